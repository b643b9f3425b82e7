// The VM's save files by name: names that begin with "<memory>" live in memory
// for the VM's lifetime; every other name is a "GD" file under the save folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vm/saves/save_compression.h"
#include "vm/saves/save_image.h"

namespace trov3vm {

// A disk name may name subfolders of the save folder but never leave it: an
// absolute name, a drive letter or a ".." component makes every call answer
// false.
class SaveStore {
 public:
  explicit SaveStore(SaveCompression* compression) : compression(compression) {}

  // Stores the first `cursor` bytes of the image; the memory device keeps them
  // uncompressed whatever `compressed` says. Creates missing folders on disk.
  bool Write(std::string_view folder, std::string_view name, const SaveImage& image,
             bool compressed);
  // Fills the image and sets its cursor to 0. A compressed disk save must hold
  // at least one byte. `stop`, when given, may end a disk save's inflate (false).
  bool Read(std::string_view name, std::string_view folder, SaveImage& image, bool compressed,
            const std::function<bool()>& stop = {});
  bool Exists(std::string_view folder, std::string_view name) const;
  // True also when nothing carries the name (or only a folder does).
  bool Delete(std::string_view folder, std::string_view name);
  // Disk to disk and memory to memory copy the bytes as stored; across devices
  // the image is decompressed into memory or compressed onto disk.
  bool Copy(std::string_view destination, std::string_view folder, std::string_view source);

  bool IsMemoryName(std::string_view name) const;

  const std::string deviceName = "<memory>";
  std::map<std::string, std::vector<uint8_t>, std::less<>> memoryFiles;
  SaveCompression* compression;  // not owned
};

}  // namespace trov3vm
