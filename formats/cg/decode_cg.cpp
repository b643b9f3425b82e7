#include "formats/cg/decode_cg.h"

#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"

namespace decodecg {

namespace {

class CDecodeCG final : public IDecodeCG2 {
 public:
  explicit CDecodeCG(const ReaderContext& context) : context_(context) { context_.decoder = this; }
  CDecodeCG(const CDecodeCG&) = delete;
  CDecodeCG& operator=(const CDecodeCG&) = delete;

  int32_t AddRef() override { return ++count_; }
  int32_t Release() override;
  ICGSurface* Decode(const uint8_t* data, int32_t size) override;
  int32_t GetFormat(const uint8_t* data, int32_t size) override;

 private:
  ~CDecodeCG();

  int32_t count_ = 1;
  // Each decoder keeps the factories it was created with, so an older decoder
  // that dies after a newer one was created cannot unbind the newer one's.
  ReaderContext context_;
};

CDecodeCG* g_decoder = nullptr;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

CDecodeCG::~CDecodeCG() {
  if (g_decoder == this) g_decoder = nullptr;
}

int32_t CDecodeCG::Release() {
  const int32_t count = --count_;
  if (count >= 1) return count;
  delete this;
  return 0;
}

// ORDER: the first test that holds decides; "BM" wins over a TGA footer.
int32_t CDecodeCG::GetFormat(const uint8_t* data, int32_t size) {
  if (data == nullptr || size < 3) return kFormatUnknown;
  if (data[0] == 'P' && data[1] == 'M') return kFormatPM;
  if (data[0] == 'B' && data[1] == 'M') return kFormatBMP;
  if (std::memcmp(data, "QNT", 3) == 0) return kFormatQNT;
  if (std::memcmp(data, "QZJ", 3) == 0) return kFormatQZJ;
  // Only a JPEG that opens with the JFIF APP0 segment is recognised.
  if (size > 10 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF && data[3] == 0xE0 &&
      std::memcmp(data + 6, "JFIF", 4) == 0 && data[10] == 0) {
    return kFormatJPEG;
  }
  if (size > 8 && std::memcmp(data, kPngSignature, 8) == 0) return kFormatPNG;
  // TGA 2.0 footer: the signature text starts 18 bytes before the end and the
  // last byte ends it, so the comparison stays inside the data.
  if (size >= 18 && data[size - 1] == 0) {
    const char* text = reinterpret_cast<const char*>(data + size - 18);
    if (std::strcmp(text, "TRUEVISION-TARGA") == 0 || std::strcmp(text, "TRUEVISION-XFILE.") == 0) {
      return kFormatTGA;
    }
  }
  return kFormatUnknown;
}

ICGSurface* CDecodeCG::Decode(const uint8_t* data, int32_t size) {
  common::ClearRefusal();
  if (data == nullptr || size < 1) {
    common::Refuse("no data");
    return nullptr;
  }
  auto* surface = new (std::nothrow) CCGSurface();
  if (surface == nullptr) {
    common::Refuse("out of memory");
    return nullptr;
  }

  const int32_t format = GetFormat(data, size);
  bool decoded = false;
  if (context_.factory == nullptr) {
    common::Refuse("no surface factory");
  } else {
    switch (format) {
      case kFormatPM:
        decoded = ReadPM(data, size, *surface, context_);
        break;
      case kFormatBMP:
        decoded = ReadBMP(data, size, *surface, context_);
        break;
      case kFormatQNT:
        decoded = ReadQNT(data, size, *surface, context_);
        break;
      case kFormatJPEG:
        decoded = ReadJPEG(data, size, *surface, context_);
        break;
      case kFormatQZJ:
        decoded = ReadQZJ(data, size, *surface, context_);
        break;
      case kFormatPNG:
        decoded = ReadPNG(data, size, *surface, context_);
        break;
      case kFormatTGA:
        decoded = ReadTGA(data, size, *surface, context_);
        break;
      default:
        common::Refuse("not a recognised image");
        break;
    }
  }
  // A reader that answers true without storing a surface would hand out an
  // empty wrapper; treat it as a failure.
  if (!decoded || surface->Inner() == nullptr) {
    if (common::LastRefusal().empty() || decoded) {
      common::Refuse(std::string(FormatName(format)) + ": the image does not decode");
    }
    surface->Release();
    return nullptr;
  }
  common::ClearRefusal();
  return surface;
}

}  // namespace

const char* FormatName(int32_t format) {
  // ORDER: CGFormat.
  static const char* const kNames[] = {"PM", "BMP", "QNT", "JPEG", "QZJ", "PNG", "TGA"};
  return format >= 0 && format < static_cast<int32_t>(std::size(kNames)) ? kNames[format]
                                                                         : "unknown";
}

bool CreateDecodeCG(ISurfaceFactory* plainFactory, ISurfaceFactory* lockedFactory) {
  DestroyDecodeCG();
  ReaderContext context;
  context.factory = plainFactory;
  context.lockedFactory = lockedFactory;
  g_decoder = new (std::nothrow) CDecodeCG(context);
  return g_decoder != nullptr;
}

void DestroyDecodeCG() {
  CDecodeCG* decoder = g_decoder;
  g_decoder = nullptr;
  if (decoder != nullptr) decoder->Release();
}

IDecodeCG2* QueryDecodeCG(const common::GUID& guid) {
  if (g_decoder == nullptr) return nullptr;
  if (!(guid == kDecodeCGGuid) && !(guid == kDecodeCG2Guid)) return nullptr;
  g_decoder->AddRef();
  return g_decoder;
}

}  // namespace decodecg
