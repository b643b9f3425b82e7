// QRD volume sets over arbitrary bytes. The input becomes the volume files of one
// set in a game folder of its own; a fresh loader scans it and every kind is read
// through its first links.
//
// Input: one header byte, then per file a selector byte, a 16-bit little-endian
// length and that many bytes (cut at the input's end).
//   header bits 0-2: file count - 1
//   header bit 3:    empty base ("WA.QRD"), else base "F"
//   header bit 4:    every name starts with Explorer's copy prefix, so the scan
//                    finds no set
//   selector:        kind = sel % 5 (G W D R B), volume = sel / 5 % 26 (A to Z)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/interface.h"
#include "common/memory_buffer.h"
#include "common/string_wrapper.h"
#include "formats/archive/qrd.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace qrd_set_fuzz {

namespace {

// Links read per kind: enough for every seed, small enough to stay fast.
constexpr int32_t kLinksPerKind = 16;

void ReadLink(IQRDFile2* file, int32_t link) {
  file->Exists(link);
  file->ExistsWithVolume(link);
  int32_t loaded = -1;
  if (IMemory* bytes = file->Load(link)) {
    loaded = bytes->GetSize();
    bytes->Release();
  }
  if (const char* name = file->GetEntryName(link)) {
    // The name buffer holds at most 255 bytes and the NUL.
    if (std::strlen(name) > 255) std::abort();
  }
  file->GetEntryStamp(link);
  common::CStringWrapper path;
  int32_t offset = 0;
  int32_t size = 0;
  if (file->GetEntryLocation(link, &path, &offset, &size)) {
    // A stream reader must see the same data Load gave.
    if (loaded >= 0 && loaded != size) std::abort();
    if (offset < 0 || size < 0) std::abort();
  }
}

void ReadKind(IQRDFile2* file) {
  file->AddRef();
  file->Release();
  file->GetVolumePath(0);
  file->GetVolumePath(25);
  file->GetVolumePath(26);
  const int32_t count = file->GetLinkCount();
  // Links 0 and past the end are invalid and must fail without reading.
  ReadLink(file, -1);
  ReadLink(file, 0);
  for (int32_t link = 1; link < count && link <= kLinksPerKind; ++link) ReadLink(file, link);
  if (count > kLinksPerKind + 1) ReadLink(file, count - 1);
  ReadLink(file, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("qrd-fuzz");
  if (size < 1) return 0;
  game.Empty();
  const uint8_t header = data[0];
  const int files = (header & 7) + 1;
  std::string base = (header & 0x08) != 0 ? "" : "F";
  // UTF-8 of "コピー" on the host; the engine sees its Shift-JIS form.
  if ((header & 0x10) != 0) base = "\xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc" + base;
  size_t at = 1;
  for (int i = 0; i < files && at + 3 <= size; ++i) {
    const uint8_t sel = data[at];
    size_t length = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
    at += 3;
    if (length > size - at) length = size - at;
    std::string name = base;
    name += qrdloader::kKindLetters[sel % qrdloader::kKindCount];
    name += static_cast<char>('A' + sel / qrdloader::kKindCount % qrdloader::kVolumeCount);
    name += ".QRD";
    game.Write(name, data + at, length);
    at += length;
  }
  // Listings are cached; this input's files must be seen.
  platform::Paths().InvalidateAll();

  qrdloader::CreateQRDLoader();
  IQRDFileManager3* loader = qrdloader::QueryQRDLoader(qrdloader::kQRDLoaderGuid3);
  if (loader != nullptr) {
    loader->GetFile(-1);
    loader->GetFile(qrdloader::kKindCount);
    loader->Reserved(0);
    for (int32_t kind = 0; kind < qrdloader::kKindCount; ++kind) {
      if (IQRDFile2* file = loader->GetFile3(kind)) ReadKind(file);
    }
    loader->Release();
  }
  qrdloader::DestroyQRDLoader();
  platform::TakeTranscript();
  return 0;
}

}  // namespace qrd_set_fuzz
