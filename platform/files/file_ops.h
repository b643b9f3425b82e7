// File operations by host path beyond host_files.h: removals and a file copy that
// never follow a symbolic link met on the way, and a file's times. Callers resolve
// engine names through PathResolver first; names to be removed through
// PathResolver::ResolveName, so that a link arrives here as the link.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class HiddenFiles { Remove, Keep };

// Removes the entry named `hostPath` when it is not a folder: a file, or a symbolic
// link as a link, whatever it points to (a file, nothing, a loop, anywhere). A
// folder and a link to a folder are left (false): those go as folders.
bool RemoveFileNoFollow(const std::string& hostPath);

// Removes a folder with everything under it. In each folder: its subfolders in
// byte order (each the same way), then its other entries, then the folder itself.
// A symbolic link is removed as a link and never entered: when `hostFolder` itself
// is a link to a folder, only the link goes; a link to anything else is no folder
// (false). With HiddenFiles::Keep an entry that is not a folder and whose name
// starts with "." is left, so its folder stays and the answer is false. Stops at
// the first entry that cannot be removed; what was removed before stays removed.
// Deeper than 256 folders is refused at that depth. `stop`, when given, is asked
// every few hundred entries listed or removed: answering true stops the removal
// there (false), what was removed staying removed and the rest staying where it is.
bool RemoveTreeNoFollow(const std::string& hostFolder, HiddenFiles hidden,
                        const std::function<bool()>& stop = {});

// Copies a regular file's bytes over `destination` (replaced, or created). The
// source is opened without following a symbolic link; the bytes go to a temporary
// file in the destination's folder that is renamed over it only when complete, so
// a failed copy leaves the destination as it was. `stop`, when given, is asked between
// pieces of the copy; answering true abandons it, false.
bool CopyFileNoFollow(const std::string& source, const std::string& destination,
                      const std::function<bool()>& stop = {});

// Seconds since 1970-01-01 UTC.
struct HostFileTimes {
  int64_t creation = 0;
  int64_t lastAccess = 0;
  int64_t lastWrite = 0;
  // The file system keeps no birth time: `creation` is the earlier of the last
  // write and the last status change.
  bool creationEstimated = false;
};

// The times of a regular file that can be opened for reading; false for folders,
// missing files and files this process may not read.
bool ReadHostFileTimes(const std::string& hostPath, HostFileTimes& times);

}  // namespace platform
