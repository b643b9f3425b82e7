// The parts state image packed into a script int array, element 0 the image's byte
// count, then the zlib stream in little-endian words.
#include <functional>
#include <vector>

#include "common/compression.h"
#include "common/file_image.h"
#include "parts/parts_engine_library_internal.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/interfaces/int_array.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace partsengine::library {

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

namespace {

// An image of many megabytes packs and unpacks for seconds, which an end does not wait
// for: a save then leaves the array as it was, a load changes nothing.
bool EndStops() {
  return trov3vm::StopScriptCallIfEnding();
}

bool SaveInto(CPartsEngine& engine, IVMArray* array, bool hiddenToo) {
  std::vector<int32_t> words;
  if (array == nullptr || !PackStateImage(engine, hiddenToo, words, EndStops)) return false;
  // Packed whole: written whole.
  trov3vm::ScriptCallFinishes finish;
  return trov3vm::WriteIntArray(array, words);
}

bool LoadFrom(CPartsEngine& engine, IVMArray* array) {
  std::vector<int32_t> words;
  return trov3vm::ReadIntArray(array, words, false, EndStops) &&
         UnpackStateImage(engine, words.data(), words.size(), EndStops);
}

// Without the engine object there is nothing to save into or load from: the call
// is refused. An array and a ref array both arrive as the array's own interface.
bool SaveRow(const HLLArgumentBlock& args, uintptr_t* result, bool hiddenToo) {
  CPartsEngine* engine = GetPartsEngine();
  if (engine == nullptr) return false;
  PutBool(result, SaveInto(*engine, ArrayArg<IVMArray>(args, 0), hiddenToo));
  return true;
}

}  // namespace

bool PackStateImage(CPartsEngine& engine, bool hiddenToo, std::vector<int32_t>& words,
                    const std::function<bool()>& stop) {
  fileimage::CFileImageMaker image;
  const bool saved = hiddenToo ? engine.Save(image) : engine.SaveWithoutHideParts(image);
  return saved && !image.failed && selk::PackImageWords(image.bytes, words, stop);
}

bool UnpackStateImage(CPartsEngine& engine, const int32_t* words, size_t count,
                      const std::function<bool()>& stop) {
  std::vector<uint8_t> image;
  if (words == nullptr || !selk::UnpackImageWords({words, count}, kMaxStateImageBytes, image, stop))
    return false;
  auto cursor = common::FileImageCursor::Over(image);
  return engine.Load(cursor);
}

bool Save(const HLLArgumentBlock& args, uintptr_t* result) {
  return SaveRow(args, result, true);
}

bool SaveWithoutHideParts(const HLLArgumentBlock& args, uintptr_t* result) {
  return SaveRow(args, result, false);
}

bool Load(const HLLArgumentBlock& args, uintptr_t* result) {
  CPartsEngine* engine = GetPartsEngine();
  if (engine == nullptr) return false;
  PutBool(result, LoadFrom(*engine, ArrayArg<IVMArray>(args, 0)));
  return true;
}

}  // namespace partsengine::library
