/* A library that must never load: planted in a game folder under the name of a library
   a program opens by name. Loaded, it leaves an empty file beside itself named after
   itself and the program that loaded it ("loaded-NAME-by-PROGRAM"), and does nothing
   else. An empty file can be made under a file-size limit of 0 too. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void RecordTheLoad(void) {
  Dl_info info;
  if (dladdr((void*)&RecordTheLoad, &info) == 0 || info.dli_fname == NULL) return;
  const char* slash = strrchr(info.dli_fname, '/');
  const int folder = slash == NULL ? 0 : (int)(slash - info.dli_fname) + 1;
  const char* name = info.dli_fname + folder;
  char record[4096];
  const int n = snprintf(record, sizeof(record), "%.*sloaded-%s-by-%s", folder, info.dli_fname,
                         name, program_invocation_short_name);
  if (n <= 0 || (size_t)n >= sizeof(record)) return;
  const int fd = open(record, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}
