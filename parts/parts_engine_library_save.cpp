// Functions 170 to 172: the parts state image packed into a script int array,
// element 0 the image's byte count, then the zlib stream in little-endian words.
#include <vector>

#include "common/compression.h"
#include "common/file_image.h"
#include "parts/parts_engine_library_internal.h"
#include "vm/interfaces/int_array.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace partsengine::library {

using trov3vm::HLLArgumentBlock;

namespace {

bool SaveInto(CPartsEngine& engine, IVMArray* array, bool hiddenToo) {
  std::vector<int32_t> words;
  return array != nullptr && PackStateImage(engine, hiddenToo, words) &&
         trov3vm::WriteIntArray(array, words);
}

bool LoadFrom(CPartsEngine& engine, IVMArray* array) {
  std::vector<int32_t> words;
  return trov3vm::ReadIntArray(array, words, false) &&
         UnpackStateImage(engine, words.data(), words.size());
}

}  // namespace

bool PackStateImage(CPartsEngine& engine, bool hiddenToo, std::vector<int32_t>& words) {
  fileimage::CFileImageMaker image;
  const bool saved = hiddenToo ? engine.Save(image) : engine.SaveWithoutHideParts(image);
  return saved && !image.failed && selk::PackImageWords(image.bytes, words);
}

bool UnpackStateImage(CPartsEngine& engine, const int32_t* words, size_t count) {
  std::vector<uint8_t> image;
  if (words == nullptr || !selk::UnpackImageWords({words, count}, kMaxStateImageBytes, image))
    return false;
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
