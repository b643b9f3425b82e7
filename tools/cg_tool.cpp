// zorna-tool cg info|topng|toqnt FILE [-o OUT]: decodes an image the way the
// runtime does and shows it, or writes it as PNG or QNT.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "formats/cg/decode_cg.h"
#include "formats/cg/encode_qnt.h"
#include "graphics/surface/surface_factory.h"
#include "platform/files/host_files.h"
#include "tools/tool.h"
#include "tools/writers/png_writer.h"

namespace tools {

namespace {

// The factories and the decoder for one run of the tool.
class DecoderScope {
 public:
  // An early return leaves decoder_ null, which is how Cg learns of the failure. The object still
  // counts as constructed, so the destructor also runs after a partial setup.
  DecoderScope() {
    if (!surfacefactory::CreateSurfaceFactories()) return;
    if (!decodecg::CreateDecodeCG(
            surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
            surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid))) {
      return;
    }
    decoder_ = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
  }
  // Tears down in reverse order: the decoder reference first, then the decoder module, and last
  // the surface factories that module was given.
  ~DecoderScope() {
    common::SafeRelease(decoder_);
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
  }
  // A copy would release the same decoder pointer and destroy the shared factories a second time.
  DecoderScope(const DecoderScope&) = delete;
  DecoderScope& operator=(const DecoderScope&) = delete;

  // The pointer is borrowed: the scope keeps the reference, so callers must not release it or use
  // it after the scope ends.
  IDecodeCG2* decoder() const { return decoder_; }

 private:
  IDecodeCG2* decoder_ = nullptr;
};

// "a.d/pic" has its only dot in the folder name, so ".png" is appended; "pic.qnt" becomes
// "pic.png".
std::string DefaultOutput(const std::string& input, const char* extension) {
  const size_t slash = input.find_last_of('/');
  const size_t dot = input.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? input.substr(0, dot) : input) + extension;
}

bool WritePng(ICGSurface* surface, const std::string& path) {
  const int32_t width = surface->GetWidth();
  const int32_t height = surface->GetHeight();
  // Colour-only pictures carry alpha 255 that means nothing; write them as RGB.
  const int channels = surface->HasAlpha() ? 4 : 3;
  // The cast makes the product size_t from the first factor on: 30000 x 30000 x 4 is 3.6 billion,
  // more than an int32_t holds.
  std::vector<uint8_t> rows(static_cast<size_t>(width) * height * channels);
  uint8_t* to = rows.data();
  for (int32_t y = 0; y < height; ++y) {
    // The address is asked for anew on each row, so padding between the surface's rows never
    // reaches the tightly packed buffer.
    const uint8_t* from = surface->GetPixelAddress(0, y);
    // The source steps 4 bytes a pixel whatever is written. With 3 channels the fourth byte is
    // skipped: pixel 2 is read at byte 8 and stored at byte 6.
    for (int32_t x = 0; x < width; ++x, from += 4, to += channels) std::memcpy(to, from, channels);
  }
  return WritePngFile(path, width, height, rows.data(), channels == 4);
}

// Owns both the encoder and the memory it returns and releases each on the paths that got it.
// False covers a failed encode as well as a failed write; Cg reports both through WriteFailure.
bool WriteQnt(ICGSurface* surface, const std::string& path) {
  IEncodeCG* encoder = encodecg::CreateEncodeCG(encodecg::kEncodeCGGuid);
  if (encoder == nullptr) return false;
  IMemory* file = encoder->Encode(surface, 0);
  encoder->Release();
  if (file == nullptr) return false;
  const bool written =
      platform::WriteHostFileAtomic(path, file->GetData(), static_cast<size_t>(file->GetSize()));
  file->Release();
  return written;
}

void PrintInfo(int32_t format, ICGSurface* surface) {
  std::printf("format: %s (%d)\n", decodecg::FormatName(format), format);
  std::printf("size: %d x %d\n", surface->GetWidth(), surface->GetHeight());
  std::printf("bits per pixel: %d\n", surface->GetBitsPerPixel());
  std::printf("pitch: %d\n", surface->GetPitch());
  const bool pixel = surface->HasPixel();
  const bool alpha = surface->HasAlpha();
  std::printf("flags: %s\n", pixel && alpha ? "pixel alpha"
                             : pixel        ? "pixel"
                             : alpha        ? "alpha"
                                            : "none");
  std::printf("offsets: %d, %d\n", surface->GetOffsetX(), surface->GetOffsetY());
}

}  // namespace

int Cg(int argc, char** argv) {
  if (argc < 3) return UsageError("cg");
  const std::string command = argv[1];
  const std::string input = argv[2];
  std::string output;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else {
      return BadArgument("cg", argv[i]);
    }
  }
  if (command != "info" && command != "topng" && command != "toqnt")
    return UsageError("cg", "unknown action '" + command + "'");

  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("cg", input);
  // The decoder takes its size as int32_t, so this limit is what keeps the cast below exact.
  if (bytes.size() > INT32_MAX) return Failure("cg", input, "too large (2 GiB or more)");
  // Declared before the surface is obtained and destroyed on return, so surface->Release() below
  // runs while the factories still exist.
  DecoderScope scope;
  if (scope.decoder() == nullptr) return Failure("cg", input, "the decoder cannot be created");
  const auto size = static_cast<int32_t>(bytes.size());
  const int32_t format = scope.decoder()->GetFormat(bytes.data(), size);
  ICGSurface* surface = scope.decoder()->Decode(bytes.data(), size);
  if (surface == nullptr) return Failure("cg", input, common::LastRefusal());

  int result = 0;
  if (command == "info") {
    PrintInfo(format, surface);
  } else {
    const bool png = command == "topng";
    if (output.empty()) output = DefaultOutput(input, png ? ".png" : ".qnt");
    // "topng a.png" derives "a.png" again as its default output; this stops it before the source
    // is replaced.
    if (output == input) {
      result = UsageError("cg", "the output would overwrite '" + input + "'; give -o OUT");
    } else if (!(png ? WritePng(surface, output) : WriteQnt(surface, output))) {
      // The error goes into result instead of being returned, so that the surface is released on
      // this path too.
      result = WriteFailure("cg", output);
    }
  }
  surface->Release();
  return result;
}

}  // namespace tools
