// SWF movies over arbitrary bytes: the reader, then what the player builds from a
// movie that loads (look-up tables, bitmap pixels, sound waves, call operands).
#include <cstdint>
#include <string>
#include <vector>

#include "common/compression.h"
#include "parts/swf/swf_movie.h"

namespace swf_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IDecompressor* const decompressor = selk::CreateDecompressor();
  partsengine::SwfMovie movie(decompressor);
  if (!movie.Parse(data, size)) return 0;
  partsengine::SwfDictionaries dictionaries;
  if (!dictionaries.Build(movie)) return 0;
  for (const auto& [id, bitmap] : dictionaries.bitmaps) {
    std::vector<uint8_t> surface(size_t{bitmap->width} * bitmap->height * 4);
    partsengine::ConvertSwfPixels(*bitmap, surface.data(), size_t{bitmap->width} * 4);
  }
  for (const auto& [id, sound] : dictionaries.sounds) partsengine::MakeSwfSoundWave(*sound);
  // Each DoAction's values on one stack, calls taking their operands as the player does.
  for (const auto& tag : movie.Tags()) {
    if (tag->code != partsengine::CSWFTagDoAction::kCode) continue;
    std::vector<partsengine::ActionValue> stack;
    std::vector<std::string> pool;
    for (const auto& action : static_cast<const partsengine::CSWFTagDoAction&>(*tag).actions) {
      if (action->code == partsengine::CSWFActionConstantPool::kCode) {
        pool = static_cast<const partsengine::CSWFActionConstantPool&>(*action).strings;
      } else if (action->code == partsengine::CSWFActionPush::kCode) {
        for (const auto& v : static_cast<const partsengine::CSWFActionPush&>(*action).values)
          stack.push_back(v);
      } else if (action->code == partsengine::CSWFActionCallFunction::kCode) {
        std::string name;
        std::vector<partsengine::ActionValue> arguments;
        partsengine::PopSwfCall(stack, pool, name, arguments);
      }
    }
  }
  return 0;
}

}  // namespace swf_fuzz
