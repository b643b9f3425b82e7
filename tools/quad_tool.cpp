// zorna-tool quad draw: one free quad drawn by the software quad renderer from a
// source picture onto a target picture (any the CG reader decodes), all four bytes
// of each pixel kept.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_image.h"
#include "common/processor.h"
#include "platform/files/host_files.h"
#include "sprite/quad/quad_routines.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_record.h"
#include "sprite/transformed_sprite.h"
#include "tools/render_scope.h"
#include "tools/tool.h"
#include "tools/writers/png_writer.h"

namespace tools {
namespace {

constexpr const char* kCommand = "quad";

// A 32-bit surface over plain memory that answers HasAlpha as told. It lives on
// the stack: AddRef and Release only count.
class PictureSurface final : public ISurface {
 public:
  // The count starts at 1 for the owner on the stack. Reaching 0 frees nothing, so the object must
  // outlive every pointer handed out to it.
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override { return --refs_; }
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override {
    // The product is formed in size_t, so a large picture does not overflow int32_t. For width 4,
    // pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. Coordinates must lie inside the picture;
    // they are not checked.
    return bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width; }
  int32_t GetHeight() override { return height; }
  int32_t GetBitsPerPixel() override { return 32; }
  // Must agree with the gapless rows of bgra, since drawing code may step from row to row by the
  // pitch instead of asking for each address.
  int32_t GetPitch() override { return width * 4; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  // Answers the flag and never looks at the pixels, so one picture can be drawn as either kind of
  // source.
  bool HasAlpha() override { return alpha; }

  int32_t width = 0;
  int32_t height = 0;
  bool alpha = true;
  std::vector<uint8_t> bgra;  // B, G, R, A; rows top first, no gaps

 private:
  int32_t refs_ = 1;
};

struct Arguments {
  std::string source, target, out;
  float corners[24] = {};  // x, y, z, w, u, v of corners 0..3
  int32_t rate = 255;
  int32_t multiply[4] = {255, 255, 255, 255};
  int32_t add[4] = {0, 0, 0, 0};
  int32_t filter = 1;
  bool sourceAlpha = true;
  // Defaults to what the processor offers; --sse2 overrides it in either direction. The value goes
  // both to the renderer and into the routine key.
  bool sse2 = common::HasSSE() && common::HasSSE2();
  int32_t view[2] = {0, 0};
  fenno::QuadPath path = fenno::QuadPath::kSimd;  // the game's choice
};

// Exactly `count` comma-separated values, each whole by `parse`.
template <class T, class F>
bool ParseList(std::string_view text, T* values, size_t count, F parse) {
  for (size_t i = 0; i < count; ++i) {
    const size_t comma = text.find(',');
    const bool last = i + 1 == count;
    // A comma must follow every value but the last. For two values, "10,20" passes; "10" fails at
    // once for want of a comma, and "10,20,30" fails at the second value because one is left over.
    // Values parsed before a failure stay written, so the caller must give up on false.
    if (last != (comma == std::string_view::npos)) return false;
    if (!parse(text.substr(0, comma), values[i])) return false;
    if (!last) text.remove_prefix(comma + 1);
  }
  return true;
}

bool ParseFlag(std::string_view text, bool& value) {
  if (text != "0" && text != "1") return false;
  value = text == "1";
  return true;
}

// Answers 0 when the arguments are good, else the exit code already reported.
int Parse(int argc, char** argv, Arguments& args) {
  if (argc < 2) return UsageError(kCommand);
  if (std::string_view(argv[1]) != "draw") {
    return UsageError(kCommand, "unknown action '" + std::string(argv[1]) + "'");
  }
  std::vector<std::string_view> files;
  auto ints = [](std::string_view t, int32_t& v) { return ParseInt(t, v); };
  auto floats = [](std::string_view t, float& v) { return ParseFloat(t, v); };
  // Options and files may come in any order, and a repeated option overwrites the earlier one.
  // Ranges are not judged here: a value is good once it parses.
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? "" : arg.substr(equals + 1);
    bool good = true;
    // "-o" takes the next argument whatever it looks like, so it is tested before anything is
    // sorted into files and options.
    if (arg == "-o" && i + 1 < argc) {
      args.out = argv[++i];
    } else if (!arg.starts_with("--")) {
      files.push_back(arg);
    } else if (equals == std::string_view::npos) {
      return BadArgument(kCommand, arg);
    } else if (name == "--corners") {
      good = ParseList(value, args.corners, 24, floats);
    } else if (name == "--rate") {
      good = ParseInt(value, args.rate);
    } else if (name == "--mul") {
      good = ParseList(value, args.multiply, 4, ints);
    } else if (name == "--add") {
      good = ParseList(value, args.add, 4, ints);
    } else if (name == "--filter") {
      good = ParseInt(value, args.filter);
    } else if (name == "--src-alpha") {
      good = ParseFlag(value, args.sourceAlpha);
    } else if (name == "--sse2") {
      good = ParseFlag(value, args.sse2);
    } else if (name == "--path") {
      good = value == "simd" || value == "portable";
      // An unknown word also sets a path here, but good is false then and Parse returns before the
      // path is used.
      args.path = value == "portable" ? fenno::QuadPath::kPortable : fenno::QuadPath::kSimd;
    } else if (name == "--view") {
      good = ParseList(value, args.view, 2, ints);
    } else {
      return BadArgument(kCommand, arg);
    }
    if (!good) return UsageError(kCommand, std::string(name) + " has a bad value");
  }
  // The order of the two files matters: the source comes first, then the target that is drawn on.
  if (files.size() != 2 || args.out.empty()) return UsageError(kCommand);
  args.source = files[0];
  args.target = files[1];
  return 0;
}

// A picture as the CG reader decodes it (QNT, PM, BMP, TGA, PNG, JPEG, QZJ): its
// pixels' four bytes become the surface's (alpha 255 where the file has none).
bool Load(const RenderScope& scope, const std::string& path, PictureSurface& picture,
          std::string& reason) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) {
    reason = "cannot be read";
    return false;
  }
  // Decode takes the length as int32_t, so a longer file is refused before the cast.
  if (bytes.size() > INT32_MAX) {
    reason = "is too large";
    return false;
  }
  // The holder releases the decoded surface on every way out; the pixels are copied, so picture
  // does not depend on it afterwards.
  Held<ISurface> surface(scope.decoder()->Decode(bytes.data(), static_cast<int32_t>(bytes.size())));
  if (surface == nullptr || surface->GetBitsPerPixel() != 32 ||
      surface->GetPixelAddress(0, 0) == nullptr) {
    reason = surface == nullptr ? common::LastRefusal() : "cannot be decoded into 32-bit pixels";
    return false;
  }
  picture.width = surface->GetWidth();
  picture.height = surface->GetHeight();
  // The cast comes first so that the whole product is computed in size_t: 30000 by 30000 pixels
  // need 3,600,000,000 bytes, more than int32_t holds.
  picture.bgra.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  // Copied row by row through the row addresses, because the decoded surface may have gaps between
  // its rows while picture has none.
  for (int32_t y = 0; y < picture.height; ++y) {
    std::memcpy(picture.GetPixelAddress(0, y), surface->GetPixelAddress(0, y),
                static_cast<size_t>(picture.width) * 4);
  }
  return true;
}

}  // namespace

int Quad(int argc, char** argv) {
  Arguments args;
  if (const int status = Parse(argc, argv, args); status != 0) return status;
  RenderScope scope;
  if (!scope.ready()) return Failure(kCommand, "", "the image components cannot be made");
  PictureSurface source, target;
  std::string reason;
  if (!Load(scope, args.source, source, reason)) return Failure(kCommand, args.source, reason);
  if (!Load(scope, args.target, target, reason)) return Failure(kCommand, args.target, reason);
  // Set after loading and only on the source; the target keeps alpha true. It changes what
  // HasAlpha answers, not the alpha bytes.
  source.alpha = args.sourceAlpha;

  // A record as the script's setters leave it; it borrows the source.
  fenno::CSpriteRecord* record = new fenno::CSpriteRecord(1);
  fenno::CSpriteLook* look = record->EditLook();
  // The colours and the filter live in the look, which EditLook can fail to supply. The record
  // must then be released by hand, as no holder owns it.
  if (look == nullptr) {
    record->Release();
    return Failure(kCommand, "", "out of memory");
  }
  record->transformMode = fenno::kTransformQuad;
  fenno::SetSpriteCorners(*record, args.corners);
  record->blendRate = args.rate;
  std::memcpy(look->multiplyColor, args.multiply, sizeof args.multiply);
  std::memcpy(look->addColor, args.add, sizeof args.add);
  look->textureFilter = args.filter;
  // Counts the reference the record now holds, besides the one that source has from the start.
  source.AddRef();
  record->surface = &source;

  fenno::CSoftwareRenderer renderer;
  renderer.useSSE2 = args.sse2;
  // Taken from the same record, SSE2 flag and view offsets as the draw below, so the printed key
  // belongs to this picture. It is printed only once the PNG is written.
  const int32_t key = fenno::QuadRoutineKey(*record, args.sse2, args.view[0], args.view[1]);
  fenno::DrawTransformedSprite(renderer, &target, {0, 0, target.width, target.height}, *record,
                               args.view[0], args.view[1], args.path);
  // Released while source is still alive, since the record points to it. The drawn pixels are
  // already in target.
  record->Release();

  if (!WritePngFile(args.out, target.width, target.height, target.bgra.data(), true)) {
    return WriteFailure(kCommand, args.out);
  }
  std::printf("key %d\n", key);
  return 0;
}

}  // namespace tools
