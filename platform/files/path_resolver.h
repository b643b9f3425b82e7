// Game data names -> host paths. Names in the engine are Shift-JIS in Windows form:
// "\" (or "/") separators, matched case-insensitively. An absolute engine name is
// the host path in that form ("\home\me\game\SaveData"), see ToEngineForm.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/host_files.h"

namespace platform {

struct FoundEntry {
  std::string name;  // Shift-JIS (raw host bytes when not convertible)
  EntryKind kind = EntryKind::None;
  bool hidden = false;
  bool system = false;  // never set on Linux; kept for the callers' tests
  uint64_t size = 0;
};

class PathResolver {
 public:
  PathResolver();  // the base is the current folder

  // Relative names start at the base folder (the game folder). The base is an
  // allowed root too. Host paths; they are canonicalised here.
  void SetBaseFolder(const std::string& hostFolder);
  const std::string& BaseFolder() const { return base_; }
  void AddAllowedRoot(const std::string& hostFolder);
  // A root that was meant to be allowed but could not be made (a save folder on a
  // read-only disk): names inside it are refused with `why`, which says so, not
  // as lying outside the allowed folders.
  void AddUnavailableRoot(const std::string& hostFolder, const std::string& why);
  // The save folder (a host folder, canonicalised here): a file written into it or
  // below it gets the folders it lacks made first (common::MakeSaveFoldersFor).
  void SetSaveFolder(const std::string& hostFolder);
  // Whether the host path lies inside the save folder (not the folder itself).
  bool InsideSaveFolder(const std::string& hostPath);
  // Forgets every root, the save folder and the base (the base becomes the current
  // folder again).
  void Reset();
  // The base and the allowed roots, canonical, the base first, each once.
  std::vector<std::string> Roots();

  // Shift-JIS engine name -> host path. Every component is matched against its
  // folder without regard to ASCII case; a component that does not exist keeps its
  // own spelling (so a new file can be created). Refused, with a log line giving
  // the reason, when the name holds "..", a drive letter, a component longer than
  // the file system takes, leads (also through a symbolic link) outside every
  // allowed root, or meets a link loop or a link to nothing.
  bool Resolve(std::string_view name, std::string& hostPath);

  // The host path of the entry the name itself denotes, for removing it: the
  // folder part is resolved as above, the last component is matched but never
  // followed, so a symbolic link there stays the link (wherever it points, or to
  // nothing) and what it points to is never reached. Refused like Resolve when
  // the folder the name lives in lies outside every allowed root. A name without
  // a last component ("", ".") denotes its folder, canonicalised.
  bool ResolveName(std::string_view name, std::string& hostPath);

  // Lists the entries of a folder that match the wildcard pattern of the last
  // component ("*" and "?", ASCII case-insensitive; "*.*" matches every name, as
  // on Windows). The folder part goes through Resolve. Sorted by host name. "."
  // and ".." are never listed. False when the folder is refused or cannot be
  // listed; true (possibly with no entries) otherwise.
  bool Find(std::string_view pattern, std::vector<FoundEntry>& entries);

  // Forget cached listings after this process created or removed entries.
  void Invalidate(const std::string& hostFolder);
  void InvalidateAll();

  // One Shift-JIS name component as a new host entry is named: UTF-8, or the raw
  // bytes when not convertible.
  static std::string HostName(std::string_view component);

  // Host path -> engine form: each component converted to Shift-JIS (raw bytes when
  // not convertible), "/" -> "\".
  static std::string ToEngineForm(const std::string& hostPath);

 private:
  bool InsideRoots(const std::string& canonical) const;
  // The sorted names of a folder (cached); nullptr when it cannot be listed.
  const std::vector<std::string>* Listing(const std::string& hostFolder, bool refresh);
  bool ResolveLocked(std::string_view name, bool followLast, std::string& hostPath,
                     std::string& why);
  bool ResolveLogged(std::string_view name, bool followLast, std::string& hostPath);

  std::mutex lock_;
  std::string base_;
  std::vector<std::string> roots_;  // canonical
  std::string saveFolder_;          // canonical; empty while none is set
  struct UnavailableRoot {
    std::string folder;  // canonical as far as it exists
    std::string why;
  };
  std::vector<UnavailableRoot> unavailable_;
  // One folder's sorted names, with the folder's change time when listed and the
  // time of listing (real clock, ns): a miss re-lists unless the folder provably
  // did not change since.
  struct CachedListing {
    std::vector<std::string> names;
    int64_t changedNs = 0;
    int64_t listedNs = 0;
  };
  std::map<std::string, CachedListing> cache_;
};

// The process-wide resolver used by the engine's file helpers.
PathResolver& Paths();

}  // namespace platform
