// A small writer of code-image bodies and files for loader tests and the fuzz
// target: chunks are spelled field by field, so a test can also write wrong ones.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "common/compression.h"
#include "common/file_image.h"

namespace codeimage {

struct Var {
  std::string_view name;
  int32_t type = 10;
  int32_t structType = -1;
  int32_t arrayRank = 0;
};

class CBodyMaker {
 public:
  CBodyMaker& Tag(std::string_view tag) {
    out.WriteBytes(tag.data(), tag.size());
    return *this;
  }
  CBodyMaker& Int(int32_t value) {
    out.WriteInt32(value);
    return *this;
  }
  CBodyMaker& Float(float value) {
    out.WriteFloat(value);
    return *this;
  }
  CBodyMaker& Str(std::string_view text) {
    out.WriteCString(text);
    return *this;
  }
  CBodyMaker& Raw(std::initializer_list<uint8_t> bytes) {
    out.WriteBytes(std::data(bytes), bytes.size());
    return *this;
  }
  CBodyMaker& Variable(const Var& v) {
    return Str(v.name).Int(v.type).Int(v.structType).Int(v.arrayRank);
  }
  CBodyMaker& Variables(std::initializer_list<Var> vars) {
    for (const Var& v : vars) Variable(v);
    return *this;
  }
  // One FUNC record (the chunk's tag and count are written by the caller).
  CBodyMaker& Function(int32_t address, std::string_view name, int32_t argumentCount,
                       std::initializer_list<Var> vars = {}) {
    Int(address).Str(name).Int(0).Int(0).Int(-1).Int(argumentCount);
    Int(static_cast<int32_t>(vars.size())).Int(0);
    return Variables(vars);
  }
  CBodyMaker& Strings(std::string_view tag, std::initializer_list<std::string_view> texts) {
    Tag(tag).Int(static_cast<int32_t>(texts.size()));
    for (auto t : texts) Str(t);
    return *this;
  }
  // A CODE chunk: opcode words and operand words as they come, 16-bit and 32-bit.
  struct Word {
    bool op;
    int32_t value;
  };
  CBodyMaker& Code(std::initializer_list<Word> words) {
    fileimage::CFileImageMaker code;
    for (const Word& w : words) {
      if (w.op) {
        code.WriteInt16(static_cast<int16_t>(w.value));
      } else {
        code.WriteInt32(w.value);
      }
    }
    Tag("CODE").Int(static_cast<int32_t>(code.bytes.size()));
    out.WriteBytes(code.bytes.data(), code.bytes.size());
    return *this;
  }

  fileimage::CFileImageMaker out;
};

inline CBodyMaker::Word Op(int32_t opcode) {
  return {true, opcode};
}
inline CBodyMaker::Word Arg(int32_t value) {
  return {false, value};
}

// The 16-byte header and the deflated body; `unpacked` overrides the stored size.
inline std::vector<uint8_t> PackImage(const std::vector<uint8_t>& body, int64_t unpacked = -1) {
  std::vector<uint8_t> stream;
  if (ICompressor* c = selk::CreateCompressor(6)) {
    if (IMemory* m = c->Compress(body.data(), static_cast<int32_t>(body.size()))) {
      stream.assign(m->GetData(), m->GetData() + m->GetSize());
      m->Release();
    }
    c->Release();
  }
  fileimage::CFileImageMaker file;
  file.WriteBytes("OD2", 3);
  file.WriteByte(0);
  file.WriteInt32(0);
  file.WriteInt32(static_cast<int32_t>(unpacked < 0 ? int64_t(body.size()) : unpacked));
  file.WriteInt32(static_cast<int32_t>(stream.size()));
  file.WriteBytes(stream.data(), stream.size());
  return file.bytes;
}

}  // namespace codeimage
