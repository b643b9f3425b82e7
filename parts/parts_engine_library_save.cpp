// Functions 170 to 172: the parts state image packed into a script int array,
// element 0 the image's byte count, then the zlib stream in little-endian words.
#include <cstring>
#include <vector>

#include "common/compression.h"
#include "common/file_image.h"
#include "parts/parts_engine_library_internal.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace partsengine::library {

using trov3vm::HLLArgumentBlock;

namespace {

template <typename Coder>
Coder* MakeCoder(const common::GUID& guid) {
  return static_cast<Coder*>(selk::CreateZlibCoder(&guid));
}

uint32_t WordAt(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool SaveInto(CPartsEngine& engine, IVMArray* array, bool hiddenToo) {
  std::vector<int32_t> words;
  if (array == nullptr || !PackStateImage(engine, hiddenToo, words)) return false;
  const int32_t count = static_cast<int32_t>(words.size());
  if (!array->Alloc(&count, 1)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!array->SetAt(i, &words[static_cast<size_t>(i)])) return false;
  }
  return true;
}

bool LoadFrom(CPartsEngine& engine, IVMArray* array) {
  if (array == nullptr) return false;
  const int32_t count = array->GetNumof();
  if (count < 2) return false;
  std::vector<int32_t> words;
  words.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const void* at = array->GetAt(i);
    if (at == nullptr) return false;
    int32_t word = 0;
    std::memcpy(&word, at, sizeof word);
    words.push_back(word);
  }
  return UnpackStateImage(engine, words.data(), words.size());
}

}  // namespace

bool PackStateImage(CPartsEngine& engine, bool hiddenToo, std::vector<int32_t>& words) {
  fileimage::CFileImageMaker image;
  const bool saved = hiddenToo ? engine.Save(image) : engine.SaveWithoutHideParts(image);
  if (!saved || image.failed || image.bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  auto* compressor = MakeCoder<ICompressor>(selk::kCompressorDefaultGuid);
  if (compressor == nullptr) return false;
  IMemory* packed =
      compressor->Compress(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
  compressor->Release();
  if (packed == nullptr) return false;
  const size_t size = static_cast<size_t>(packed->GetSize());
  const uint8_t* bytes = packed->GetData();
  words.clear();
  words.reserve(size / 4 + 2);
  words.push_back(static_cast<int32_t>(image.bytes.size()));
  for (size_t at = 0; at < size; at += 4) {
    uint8_t word[4] = {};  // the last word's pad bytes are 0
    std::memcpy(word, bytes + at, size - at < 4 ? size - at : 4);
    words.push_back(static_cast<int32_t>(WordAt(word)));
  }
  packed->Release();
  return true;
}

bool UnpackStateImage(CPartsEngine& engine, const int32_t* words, size_t count) {
  if (words == nullptr || count < 2) return false;
  const int32_t imageSize = words[0];
  const uint64_t packedSize = static_cast<uint64_t>(count - 1) * 4;
  // A stated size no stream of these bytes could reach is refused before anything
  // is sized by it.
  if (imageSize <= 0 || imageSize > kMaxStateImageBytes ||
      static_cast<uint64_t>(imageSize) > packedSize * selk::kMaxInflateRatio ||
      packedSize > static_cast<uint64_t>(INT32_MAX)) {
    return false;
  }
  std::vector<uint8_t> packed;
  packed.reserve(static_cast<size_t>(packedSize));
  for (size_t i = 1; i < count; ++i) {
    const auto word = static_cast<uint32_t>(words[i]);
    for (int shift = 0; shift < 32; shift += 8)
      packed.push_back(static_cast<uint8_t>(word >> shift));
  }
  auto* decompressor = MakeCoder<IDecompressor>(selk::kDecompressorGuid);
  if (decompressor == nullptr) return false;
  std::vector<uint8_t> image(static_cast<size_t>(imageSize));
  const bool inflated = decompressor->Decompress(image.data(), imageSize, packed.data(),
                                                 static_cast<int32_t>(packed.size()));
  decompressor->Release();
  if (!inflated) return false;
  auto cursor = common::FileImageCursor::Over(image);
  return engine.Load(cursor);
}

bool CallSave(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  // Without the engine object there is nothing to save into or load from.
  CPartsEngine* engine = GetPartsEngine();
  if (engine == nullptr) return false;
  // An array and a ref array both arrive as the array's own interface.
  auto* array = reinterpret_cast<IVMArray*>(args.words[0]);
  switch (number) {
    case 170:  // Save(ref array@int image)
    case 171:  // SaveWithoutHideParts(ref array@int image)
      PutBool(result, SaveInto(*engine, array, number == 170));
      return true;
    case 172:  // Load(array@int image)
      PutBool(result, LoadFrom(*engine, array));
      return true;
    default:
      return false;
  }
}

}  // namespace partsengine::library
