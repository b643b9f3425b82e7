#include "vm/saves/save_store.h"

#include <new>

#include "common/files.h"
#include "common/path.h"
#include "platform/sjis.h"

namespace trov3vm {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The names come from the script: they may reach into subfolders of the save
// folder, never out of it.
bool IsSafeDiskName(std::string_view name) {
  if (name.empty()) return true;
  if (IsSeparator(name[0])) return false;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return false;
  size_t start = 0;
  size_t i = 0;
  while (i <= name.size()) {
    if (i < name.size() && platform::sjis::IsLeadByte(static_cast<unsigned char>(name[i]))) {
      i += 2;  // a trail byte 0x5C is not a separator
      continue;
    }
    if (i >= name.size() || IsSeparator(name[i])) {
      if (name.substr(start, i - start) == "..") return false;
      start = i + 1;
    }
    ++i;
  }
  return true;
}

// The host-independent path of a disk save; false for a refused name.
bool DiskPath(std::string_view folder, std::string_view name, std::string& path) {
  if (!IsSafeDiskName(name)) return false;
  try {
    path = common::AddTrailingBackslash(folder);
    path.append(name);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

bool SaveStore::IsMemoryName(std::string_view name) const {
  return name.substr(0, deviceName.size()) == deviceName;
}

bool SaveStore::Write(std::string_view folder, std::string_view name, const SaveImage& image,
                      bool compressed) {
  const uint32_t length = image.cursor > 0 ? static_cast<uint32_t>(image.cursor) : 0;
  if (length > image.buffer.size) return false;
  if (IsMemoryName(name)) {
    try {
      auto [it, added] = memoryFiles.try_emplace(std::string(name));
      std::vector<uint8_t> bytes(image.buffer.data, image.buffer.data + length);
      it->second.swap(bytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  std::string path;
  if (!DiskPath(folder, name, path)) return false;
  // A fresh install has no save folder yet, and a name may hold subfolders: the
  // file's writer makes them (common::MakeSaveFoldersFor).
  if (compressed) {
    if (compression == nullptr) return false;
    return compression->WriteFile(path, image.buffer.data, static_cast<int32_t>(length));
  }
  return image.WriteToFile(path);
}

bool SaveStore::Read(std::string_view name, std::string_view folder, SaveImage& image,
                     bool compressed, const std::function<bool()>& stop) {
  if (IsMemoryName(name)) {
    const auto it = memoryFiles.find(name);
    if (it == memoryFiles.end()) return false;
    const std::vector<uint8_t>& bytes = it->second;
    if (bytes.size() > INT32_MAX) return false;
    return image.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  std::string path;
  if (!DiskPath(folder, name, path)) return false;
  if (!compressed) return image.ReadFromFile(path, stop);
  image.cursor = 0;
  if (compression == nullptr || !compression->ReadFile(path, image.buffer, stop) ||
      image.buffer.size < 1) {
    image.buffer.size = 0;
    return false;
  }
  return true;
}

bool SaveStore::Exists(std::string_view folder, std::string_view name) const {
  if (IsMemoryName(name)) return memoryFiles.find(name) != memoryFiles.end();
  std::string path;
  return DiskPath(folder, name, path) && common::FileExists(path);
}

bool SaveStore::Delete(std::string_view folder, std::string_view name) {
  if (IsMemoryName(name)) {
    if (const auto it = memoryFiles.find(name); it != memoryFiles.end()) memoryFiles.erase(it);
    return true;
  }
  std::string path;
  if (!DiskPath(folder, name, path)) return false;
  if (!common::FileExists(path)) return true;
  return common::DeleteFileByPath(path);
}

bool SaveStore::Copy(std::string_view destination, std::string_view folder,
                     std::string_view source) {
  const bool fromMemory = IsMemoryName(source);
  const bool toMemory = IsMemoryName(destination);
  // The memory device holds plain images and the disk "GD" files, so only a copy
  // across devices changes the form.
  const bool decompress = !fromMemory && toMemory;
  const bool compress = fromMemory && !toMemory;
  SaveImage read;
  if (!Read(source, folder, read, decompress)) return false;
  SaveImage copy;
  if (read.buffer.size != 0 && !copy.WriteBytes(read.buffer.data, read.buffer.size)) return false;
  return Write(folder, destination, copy, compress);
}

}  // namespace trov3vm
