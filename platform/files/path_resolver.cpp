// Engine names (Shift-JIS, Windows form) -> host paths inside the allowed roots.
#include "platform/files/path_resolver.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/debug_output.h"
#include "platform/sjis.h"
#include "platform/text.h"

namespace platform {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Splits a Shift-JIS name on "\" and "/"; the trail byte of a two-byte character
// never separates. Empty components are kept (the caller skips them).
std::vector<std::string> SplitSjis(std::string_view name) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (sjis::IsLeadByte(c) && i + 1 < name.size()) {
      parts.back().push_back(name[i]);
      parts.back().push_back(name[++i]);
    } else if (IsSeparator(name[i])) {
      parts.emplace_back();
    } else {
      parts.back().push_back(name[i]);
    }
  }
  return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Shift-JIS characters of a name: each one or two bytes.
std::vector<std::string_view> SjisChars(std::string_view s) {
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < s.size();) {
    const size_t len = sjis::CharLength(s, i);
    chars.push_back(s.substr(i, len));
    i += len;
  }
  return chars;
}

// "*" any run, "?" one character; ASCII case-insensitive, Shift-JIS aware.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  auto p = SjisChars(pattern);
  auto n = SjisChars(name);
  size_t pi = 0, ni = 0, starP = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == "*") {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == "?" || EqualsFoldedAscii(p[pi], n[ni]))) {
      ++pi;
      ++ni;
    } else if (starP != std::string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

// Why an entry that exists cannot be canonicalised, from realpath's errno.
std::string UnreachableReason(int error, bool link) {
  if (error == ELOOP) return "a loop of symbolic links";
  if (link && (error == ENOENT || error == ENOTDIR)) return "a symbolic link to nothing";
  return std::string("unreachable: ") + std::strerror(error);
}

// Absolute, without ".", "..", empty components or a trailing "/": the form
// realpath gives.
bool IsPlainAbsolute(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// True when `path` exists and no component of it is a symbolic link: then it is
// its own canonical form. One call where realpath reads each component's link.
bool ExistsWithoutLinks(const std::string& path) {
  if (!IsPlainAbsolute(path)) return false;
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd < 0) return false;  // a link, absent, or an older kernel: realpath decides
  ::close(static_cast<int>(fd));
  return true;
}

// An absolute path with every existing prefix canonicalised: realpath of the
// longest existing prefix, the rest appended. False, with the reason, when a
// prefix that exists cannot be canonicalised (a dangling link, a link loop, a
// folder without permission).
bool CanonicalizeLoose(const std::string& path, std::string& out, std::string& why) {
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') abs = Join(HostCurrentFolder(), abs);
  if (ExistsWithoutLinks(abs)) {
    out = abs;
    return true;
  }
  std::vector<std::string> rest;
  std::string prefix = abs;
  for (;;) {
    if (char* real = ::realpath(prefix.c_str(), nullptr)) {
      out.assign(real);
      ::free(real);
      for (auto it = rest.rbegin(); it != rest.rend(); ++it) out = Join(out, *it);
      return true;
    }
    const int error = errno;
    // Not resolvable: the entry must be absent, not merely unreachable. A dangling
    // symbolic link exists for lstat but not for stat.
    struct stat lst {};
    if (::lstat(prefix.c_str(), &lst) == 0) {
      why = UnreachableReason(error, S_ISLNK(lst.st_mode));
      return false;
    }
    size_t slash = prefix.find_last_of('/');
    if (slash == std::string::npos || prefix == "/") {
      why = "unreachable";
      return false;
    }
    std::string last = prefix.substr(slash + 1);
    if (!last.empty()) rest.push_back(last);
    prefix = slash == 0 ? "/" : prefix.substr(0, slash);
  }
}

bool CanonicalizeLoose(const std::string& path, std::string& out) {
  std::string why;
  return CanonicalizeLoose(path, out, why);
}

// `canonical` is `root` or lies below it.
bool InsideFolder(const std::string& canonical, const std::string& root) {
  if (root.empty()) return false;
  if (root == "/") return true;
  return canonical == root ||
         (canonical.size() > root.size() && canonical.compare(0, root.size(), root) == 0 &&
          canonical[root.size()] == '/');
}

constexpr int64_t kTimestampMarginNs = 2'000'000'000;
constexpr size_t kMaxCachedFolders = 4096;

int64_t TimespecNs(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t RealNowNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return TimespecNs(t);
}

// The later of the folder's modification and status-change times.
bool FolderChangeNs(const std::string& folder, int64_t& ns) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  ns = std::max(TimespecNs(st.st_mtim), TimespecNs(st.st_ctim));
  return true;
}

}  // namespace

PathResolver::PathResolver() {
  std::string cwd = HostCurrentFolder();
  if (!CanonicalHostPath(cwd, base_)) base_ = cwd;
}

void PathResolver::SetBaseFolder(const std::string& hostFolder) {
  std::string canonical;
  if (!CanonicalizeLoose(hostFolder, canonical)) canonical = hostFolder;
  std::lock_guard<std::mutex> guard(lock_);
  base_ = canonical;
}

void PathResolver::AddAllowedRoot(const std::string& hostFolder) {
  std::string canonical;
  if (!CanonicalizeLoose(hostFolder, canonical)) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (std::find(roots_.begin(), roots_.end(), canonical) == roots_.end()) {
    roots_.push_back(canonical);
  }
}

void PathResolver::AddUnavailableRoot(const std::string& hostFolder, const std::string& why) {
  std::string canonical;
  if (!CanonicalizeLoose(hostFolder, canonical)) return;
  std::lock_guard<std::mutex> guard(lock_);
  unavailable_.push_back({canonical, why});
}

void PathResolver::SetSaveFolder(const std::string& hostFolder) {
  std::string canonical;
  if (!CanonicalizeLoose(hostFolder, canonical)) canonical.clear();
  std::lock_guard<std::mutex> guard(lock_);
  saveFolder_ = canonical;
}

bool PathResolver::InsideSaveFolder(const std::string& hostPath) {
  std::lock_guard<std::mutex> guard(lock_);
  return hostPath != saveFolder_ && InsideFolder(hostPath, saveFolder_);
}

void PathResolver::Reset() {
  std::string cwd = HostCurrentFolder();
  std::string canonical;
  if (!CanonicalHostPath(cwd, canonical)) canonical = cwd;
  std::lock_guard<std::mutex> guard(lock_);
  roots_.clear();
  saveFolder_.clear();
  unavailable_.clear();
  cache_.clear();
  base_ = canonical;
}

std::vector<std::string> PathResolver::Roots() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> roots{base_};
  for (const std::string& root : roots_)
    if (root != base_) roots.push_back(root);
  return roots;
}

bool PathResolver::InsideRoots(const std::string& canonical) const {
  const auto inside = [&](const std::string& root) { return InsideFolder(canonical, root); };
  if (inside(base_)) return true;
  return std::any_of(roots_.begin(), roots_.end(), inside);
}

const std::vector<std::string>* PathResolver::Listing(const std::string& hostFolder, bool refresh) {
  auto it = cache_.find(hostFolder);
  if (it != cache_.end()) {
    if (!refresh) return &it->second.names;
    // A listing taken well after the folder's last change, which has not changed
    // since, is still complete (the margin covers coarse file-system timestamps).
    int64_t changed;
    if (FolderChangeNs(hostFolder, changed) && changed == it->second.changedNs &&
        it->second.listedNs - changed > kTimestampMarginNs) {
      return &it->second.names;
    }
  }
  CachedListing listing;
  listing.listedNs = RealNowNs();
  if (!FolderChangeNs(hostFolder, listing.changedNs) ||
      !ListHostFolder(hostFolder, listing.names)) {
    cache_.erase(hostFolder);
    return nullptr;
  }
  if (cache_.size() >= kMaxCachedFolders && it == cache_.end()) cache_.clear();
  auto& slot = cache_[hostFolder];
  slot = std::move(listing);
  return &slot.names;
}

bool PathResolver::ResolveLocked(std::string_view name, bool followLast, std::string& hostPath,
                                 std::string& why) {
  if (name.find('\0') != std::string_view::npos) {
    why = "NUL byte";
    return false;
  }
  if (base_.empty()) {
    std::string cwd = HostCurrentFolder();
    if (!CanonicalHostPath(cwd, base_)) base_ = cwd;
  }
  bool absolute = !name.empty() && IsSeparator(name[0]);
  std::vector<std::string> parts = SplitSjis(name);
  bool first = true;
  std::string folder;  // `path` before its last component
  std::string last;
  std::string path = absolute ? "/" : base_;
  bool matching = true;
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      why = "\"..\"";
      return false;
    }
    if (first && !absolute && part.size() >= 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'))) {
      why = "drive letter";
      return false;
    }
    first = false;
    std::string utf8;
    bool converted = SjisToUtf8(part, utf8);
    if (!converted) utf8 = part;  // as HostName
    if (utf8.find('/') != std::string::npos || part.find('/') != std::string::npos) {
      why = "bad character";
      return false;
    }
    std::string chosen = utf8;
    if (matching) {
      bool found = false;
      for (int pass = 0; pass < 2 && !found; ++pass) {
        const std::vector<std::string>* names = Listing(path, pass == 1);
        if (!names) break;
        // Exact spelling first, then the converted name folded, then the raw bytes.
        const std::string* folded = nullptr;
        const std::string* raw = nullptr;
        for (const std::string& n : *names) {
          if (n == utf8) {
            chosen = n;
            found = true;
            break;
          }
          if (!folded && EqualsFoldedAscii(n, utf8)) folded = &n;
          if (!raw && converted && EqualsFoldedAscii(n, part)) raw = &n;
        }
        if (!found && folded) {
          chosen = *folded;
          found = true;
        } else if (!found && raw) {
          chosen = *raw;
          found = true;
        }
      }
      if (!found) matching = false;
    }
    if (chosen.size() > kMaxHostNameBytes) {
      why = "a name longer than " + std::to_string(kMaxHostNameBytes) + " bytes";
      return false;
    }
    folder = path;
    last = chosen;
    path = Join(path, chosen);
  }

  std::string canonical;
  if (followLast || last.empty()) {
    if (!CanonicalizeLoose(path, canonical, why)) return false;
  } else {
    if (!CanonicalizeLoose(folder, canonical, why)) return false;
    canonical = Join(canonical, last);
  }
  if (canonical.size() > kMaxHostPathBytes) {
    why = "a path longer than " + std::to_string(kMaxHostPathBytes) + " bytes";
    return false;
  }
  if (!InsideRoots(canonical)) {
    why = "outside the allowed folders";
    for (const UnavailableRoot& root : unavailable_) {
      if (InsideFolder(canonical, root.folder)) why = root.why;
    }
    return false;
  }
  hostPath = canonical;
  return true;
}

bool PathResolver::ResolveLogged(std::string_view name, bool followLast, std::string& hostPath) {
  std::string why;
  bool ok;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ok = ResolveLocked(name, followLast, hostPath, why);
  }
  if (!ok) DebugOutput("path refused (" + why + "): " + std::string(name));
  return ok;
}

bool PathResolver::Resolve(std::string_view name, std::string& hostPath) {
  return ResolveLogged(name, true, hostPath);
}

bool PathResolver::ResolveName(std::string_view name, std::string& hostPath) {
  return ResolveLogged(name, false, hostPath);
}

bool PathResolver::Find(std::string_view pattern, std::vector<FoundEntry>& entries) {
  entries.clear();
  // The last component is the pattern; everything before it names the folder.
  size_t cut = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(pattern[i]);
    if (sjis::IsLeadByte(c) && i + 1 < pattern.size()) {
      ++i;
    } else if (IsSeparator(pattern[i])) {
      cut = i + 1;
    }
  }
  std::string_view folderPart = pattern.substr(0, cut);
  std::string_view namePart = pattern.substr(cut);
  std::string folder;
  if (!Resolve(folderPart, folder)) return false;

  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const std::vector<std::string>* listing = Listing(folder, true);
    if (!listing) return false;
    names = *listing;
  }
  if (namePart.empty()) return true;
  for (const std::string& n : names) {
    std::string sjis;
    if (!Utf8ToSjis(n, sjis)) sjis = n;
    if (!WildcardMatch(namePart, sjis)) continue;
    FoundEntry e;
    e.name = sjis;
    HostEntryInfo info;
    std::string full = Join(folder, n);
    if (StatHost(full, info)) {
      e.kind = info.kind;
      e.size = info.size;
    } else {
      e.kind = EntryKind::Other;  // a dangling link
    }
    e.hidden = !n.empty() && n[0] == '.';
    entries.push_back(std::move(e));
  }
  return true;
}

void PathResolver::Invalidate(const std::string& hostFolder) {
  std::string key = hostFolder;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  std::string canonical;
  bool hasCanonical = CanonicalHostPath(key, canonical);
  std::lock_guard<std::mutex> guard(lock_);
  cache_.erase(key);
  if (hasCanonical) cache_.erase(canonical);
}

void PathResolver::InvalidateAll() {
  std::lock_guard<std::mutex> guard(lock_);
  cache_.clear();
}

std::string PathResolver::HostName(std::string_view component) {
  std::string utf8;
  if (!SjisToUtf8(component, utf8)) utf8.assign(component);
  return utf8;
}

std::string PathResolver::ToEngineForm(const std::string& hostPath) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t slash = hostPath.find('/', start);
    std::string part =
        hostPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    std::string sjis;
    if (!Utf8ToSjis(part, sjis)) sjis = part;
    out += sjis;
    if (slash == std::string::npos) break;
    out.push_back('\\');
    start = slash + 1;
  }
  return out;
}

PathResolver& Paths() {
  static PathResolver resolver;
  return resolver;
}

}  // namespace platform
