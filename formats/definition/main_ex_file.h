// The game's one definition object: the binary definition file beside the code
// image ("code.tvb" gives "code.ex"; a missing one is no error) and, in debug mode,
// the definition texts of Data\EX under the game folder, which take precedence.
// Handles of the second file are its own plus kHandleOffset; every query routes by
// the handle, and a name or tree path is looked up in the second file first.
#pragma once

#include <cstdint>
#include <string>

#include "common/interface.h"
#include "common/main_system.h"
#include "common/string_wrapper.h"
#include "formats/definition/ex_file.h"

namespace mainex {

inline constexpr int32_t kHandleOffset = 1000000000;

// IEXFile with slot 51.
class IMainEXFile : public IEXFile {
 public:
  // Loads the binary file (path with its extension replaced by ".ex") and, with
  // `loadSecond`, the text folder; false when either fails or an argument is null.
  virtual bool LoadFiles(bool loadSecond, const char* path, const char* folder) = 0;

 protected:
  ~IMainEXFile() = default;
};

class CMainEXFile final : public common::CRefCounted<IMainEXFile> {
 public:
  CMainEXFile() = default;

  // The inner loads belong to LoadFiles: these do nothing and answer true.
  bool LoadBinaryFile(const char* path) override;
  bool LoadTextFolder(const char* folder) override;
  bool LoadTextFile(const char* path) override;
  bool LoadTextMemory(const void* data, int32_t size) override;
  // Reloads both files; a failing one shows a message. Always true.
  bool Reload() override;

#define ZORNA_EX_QUERY(result, name, parameters) result name parameters override;
#include "formats/definition/ex_file_queries.inc"
#undef ZORNA_EX_QUERY

  bool LoadFiles(bool loadSecond, const char* path, const char* folder) override;

  // Takes references to files loaded elsewhere (either may be null), in place of
  // the ones held.
  void SetFiles(exfile::CEXFile* mainFile, exfile::CEXFile* secondFile);

  // As LoadFiles computed them.
  const std::string& BinaryFilePath() const {
    return binaryFilePath_;
  }
  const std::string& TextFolderPath() const {
    return textFolderPath_;
  }
  // Borrowed; null until loaded.
  exfile::CEXFile* MainFile() const {
    return main_;
  }
  exfile::CEXFile* SecondFile() const {
    return second_;
  }

 private:
  ~CMainEXFile() override;

  // The inner file that answers `h`, with `h` moved into its own space; null when
  // there is none. Handles at or above the offset go to the second file when one
  // is loaded.
  exfile::CEXFile* Route(int32_t& h) const;
  // A handle query's answer in the second file's range; 0 stays 0.
  static int32_t Offset(int32_t handle);
  // One routed query: `failure` for handle 0 or without a file that answers.
  template <class R, class... P, class... A>
  R Ask(R failure, int32_t h, R (exfile::CEXFile::*slot)(int32_t, P...), A... args) const;
  // A handle query: the second file's answer moves into its range.
  template <class... P, class... A>
  int32_t AskHandle(int32_t h, int32_t (exfile::CEXFile::*slot)(int32_t, P...), A... args) const;
  // A string getter: the caller's text changes only when the value is a string.
  template <class... P, class... A>
  void AskText(int32_t h, void (exfile::CEXFile::*slot)(int32_t, P...), A... args) const;
  // An Exists query: what the second file does not know, the main file is asked.
  template <class... P, class... A>
  bool AskExists(int32_t h, bool (exfile::CEXFile::*slot)(int32_t, P...), A... args) const;

  exfile::CEXFile* main_ = nullptr;
  exfile::CEXFile* second_ = nullptr;
  std::string binaryFilePath_;
  std::string textFolderPath_;
};

// Releases the previous object and makes a new, empty one.
bool CreateMainEXFile();
void DestroyMainEXFile();
// Borrowed; null while none exists.
CMainEXFile* GetMainEXFile();
// The start-up load: the game folder's code image name with ".ex", and in debug
// mode the folder Data\EX. False without the object or the start-up values, or
// when a file fails to load (its message has been shown).
bool LoadMainEXFiles(IMainSystem* mainSystem);

}  // namespace mainex
