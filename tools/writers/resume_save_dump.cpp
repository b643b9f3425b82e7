// Resume-save ("RSM") decoding for zorna-tool savedump: every field in file order,
// for every version the runtime reads. Without the program, names stay names and
// positions stay as stored.
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/writers/savedump.h"
#include "vm/program/value_types.h"
#include "vm/saves/resume_save.h"
#include "vm/saves/save_image.h"

namespace tools {
namespace {

using trov3vm::SaveImage;

std::string Text(const std::string& sjis) {
  return "\"" + platform::SjisToUtf8Lossy(sjis) + "\"";
}

class Dumper {
 public:
  Dumper(SaveImage& image, std::FILE* out) : in_(image), out_(out) {}

  bool Run() {
    std::string text;
    if (!in_.ReadString(text) || text != "RSM" || !in_.ReadInt32(version_) || version_ < 0 ||
        version_ > trov3vm::kResumeSaveVersion || !in_.ReadString(text))
      return false;
    std::fprintf(out_, "resume save RSM version %d key %s\n", version_, Text(text).c_str());
    if (version_ >= trov3vm::kResumeCommentVersion) {
      int32_t count = 0;
      if (!Count(count)) return Cut();
      std::fprintf(out_, "comments: %d\n", count);
      for (int32_t i = 0; i < count; ++i) {
        if (!in_.ReadString(text)) return Cut();
        std::fprintf(out_, "  %s\n", Text(text).c_str());
      }
    }
    // A file of only comments ends here.
    if (in_.Remaining() == 0) return true;
    std::fprintf(out_, "position: ");
    if (!Position()) return Cut();
    int32_t value = 0;
    if (!in_.ReadInt32(value)) return Cut();
    if (!Ints("operand stack")) return Cut();
    if (version_ <= 3 && !Ints("return addresses")) return Cut();
    if (!Ints("local pages") || !Ints("call kinds") || !Ints("struct pages")) return Cut();
    if (version_ >= 4) {
      int32_t count = 0;
      if (!Count(count)) return Cut();
      std::fprintf(out_, "return addresses: %d\n", count);
      for (int32_t i = 0; i < count; ++i) {
        std::fprintf(out_, "  ");
        if (!Position()) return Cut();
      }
    }
    int32_t pairs = 0;
    if (!in_.ReadInt32(value)) return Cut();
    std::fprintf(out_, "global page: %d\n", value);
    if (!in_.ReadInt32(value) || !Count(pairs)) return Cut();
    for (int32_t i = 0; i < pairs * 2; ++i) {
      if (!in_.ReadInt32(value)) return Cut();
    }
    if (version_ >= 9) {
      if (!in_.ReadInt32(value)) return Cut();
      std::fprintf(out_, "serial counter: %d\n", value);
    }
    int32_t pages = 0;
    if (!Count(pages)) return Cut();
    std::fprintf(out_, "pages: %d\n", pages);
    for (int32_t i = 0; i < pages; ++i) {
      if (!Page(i)) return Cut();
    }
    if (version_ >= 6) {
      int32_t names = 0;
      if (!Count(names)) return Cut();
      std::fprintf(out_, "functions: %d\n", names);
      for (int32_t i = 0; i < names; ++i) {
        if (!in_.ReadString(text)) return Cut();
        std::fprintf(out_, "  %d %s\n", i, Text(text).c_str());
      }
    }
    if (in_.Remaining() != 0) std::fprintf(out_, "(%u bytes after the end)\n", in_.Remaining());
    return true;
  }

 private:
  // A damaged file still shows what came before the damage.
  bool Cut() {
    std::fprintf(out_, "(image ends early or is damaged here)\n");
    damaged = true;
    return true;
  }
  bool Count(int32_t& count) {
    return in_.ReadInt32(count) && count >= 0 && static_cast<uint32_t>(count) <= in_.Remaining();
  }
  bool Ints(const char* label) {
    int32_t count = 0;
    if (!Count(count)) return false;
    std::fprintf(out_, "%s: %d [", label, count);
    for (int32_t i = 0; i < count; ++i) {
      int32_t value = 0;
      if (!in_.ReadInt32(value)) return false;
      std::fprintf(out_, i == 0 ? "%d" : " %d", value);
    }
    std::fprintf(out_, "]\n");
    return true;
  }
  bool Position() {
    int32_t offset = 0;
    if (!in_.ReadInt32(offset)) return false;
    if (offset < 0 || version_ < 4) {
      std::fprintf(out_, "%d\n", offset);
      return true;
    }
    std::string name;
    int32_t relative = 0;
    int32_t crc = 0;
    if (!in_.ReadString(name) || !in_.ReadInt32(relative) || !in_.ReadInt32(crc)) return false;
    std::fprintf(out_, "%d = %s+%d crc %08x\n", offset, Text(name).c_str(), relative,
                 static_cast<uint32_t>(crc));
    return true;
  }
  bool NameOrNumber(const char* label) {
    if (version_ < 5) {
      int32_t value = 0;
      if (!in_.ReadInt32(value)) return false;
      std::fprintf(out_, " %s %d", label, value);
      return true;
    }
    std::string name;
    if (!in_.ReadString(name)) return false;
    std::fprintf(out_, " %s %s", label, Text(name).c_str());
    return true;
  }
  bool SlotTypes() {
    int32_t count = 0;
    if (!Count(count)) return false;
    std::fprintf(out_, " slots [");
    for (int32_t i = 0; i < count; ++i) {
      int32_t type = 0;
      if (!in_.ReadInt32(type)) return false;
      std::fprintf(out_, i == 0 ? "%s" : " %s", trov3vm::TypeName(type));
    }
    std::fprintf(out_, "]");
    return true;
  }
  bool Field(const char* label) {
    int32_t value = 0;
    if (!in_.ReadInt32(value)) return false;
    std::fprintf(out_, " %s %d", label, value);
    return true;
  }
  bool Page(int32_t number) {
    int32_t kind = 0;
    if (!in_.ReadInt32(kind)) return false;
    if (kind == -1) return true;
    static const char* const kKinds[] = {"global", "local",  "string",
                                         "array",  "struct", "delegate"};
    if (kind < 0 || kind > 5) return false;
    std::fprintf(out_, "  page %d %s", number, kKinds[kind]);
    if (version_ >= 1 && !Field("refs")) return false;
    if (version_ >= 9 && !Field("serial")) return false;
    bool fields = true;
    switch (kind) {
      case 0:
        fields = Field("layout") && SlotTypes();
        break;
      case 1:
        fields = NameOrNumber("function") && SlotTypes() && (version_ < 8 || Field("this"));
        break;
      case 2:
        fields = Field("temporary");
        break;
      case 3:
        fields = Field("depth") && Field("type") && NameOrNumber("struct") && Field("rank") &&
                 Field("allocated");
        break;
      case 4:
        fields = NameOrNumber("ctor") && NameOrNumber("dtor") &&
                 (version_ < 2 || Field("destructed")) && NameOrNumber("struct") && SlotTypes();
        break;
      default:
        break;
    }
    int32_t size = 0;
    if (!fields || !Count(size)) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !in_.ReadBytes(static_cast<uint32_t>(size), bytes.data())) return false;
    if (kind == 2 && size > 0 && bytes.back() == 0) {
      std::fprintf(out_, " text %s\n", Text(std::string(bytes.begin(), bytes.end() - 1)).c_str());
      return true;
    }
    std::fprintf(out_, " data %d [", size);
    for (int32_t i = 0; i + 4 <= size; i += 4) {
      const auto at = static_cast<size_t>(i);
      const int32_t word = static_cast<int32_t>(
          static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
          static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24);
      std::fprintf(out_, i == 0 ? "%d" : " %d", word);
    }
    std::fprintf(out_, "]\n");
    return true;
  }

 public:
  bool damaged = false;

 private:
  SaveImage& in_;
  std::FILE* out_;
  int32_t version_ = 0;
};

}  // namespace

bool DumpResumeSave(const uint8_t* image, size_t size, std::FILE* out, std::string* damage) {
  if (size > INT32_MAX) return false;
  SaveImage in;
  if (!in.Assign(image, static_cast<int32_t>(size))) return false;
  Dumper dumper(in, out);
  if (!dumper.Run()) return false;
  if (dumper.damaged && damage != nullptr) *damage = "a resume save that ends early or is damaged";
  return true;
}

}  // namespace tools
