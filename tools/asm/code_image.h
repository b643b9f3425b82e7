// The code image as tables, and its writer: the "OD2" header, the zlib body of
// tagged chunks, and the ".DebugA" file that goes with it. The tables keep every
// field as the chunks carry it, also values the loader refuses, so tests can build
// malformed images on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// A variable record: a local or parameter, a struct member, a functype parameter.
struct ImageVariable {
  std::string name;  // Shift-JIS, as every text of the image
  int32_t type = 0;
  int32_t structType = -1;
  int32_t arrayRank = 0;
};

struct ImageGlobal : ImageVariable {
  int32_t groupIndex = -1;  // written only after a VERS chunk of 5 or more
};

// A FUNC record; FNCT and DELG records use it without address, scenario flag and CRC.
struct ImageFunction {
  int32_t address = 0;
  std::string name;
  int32_t scenarioFlag = 0;
  int32_t returnType = 0;
  int32_t returnStructType = -1;
  int32_t argumentCount = 0;
  int32_t crc = 0;
  std::vector<ImageVariable> variables;  // parameters first
};

struct ImageStruct {
  std::string name;
  int32_t constructor = -1;
  int32_t destructor = -1;
  std::vector<ImageVariable> members;
};

// A GSET record. The value follows the type: int32 for the int-like codes, a
// float for 11, a text for 12; any other code writes `intValue` as an int32 when
// `hasValue`, else nothing.
struct ImageInitialValue {
  int32_t globalIndex = 0;
  int32_t type = 0;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
  bool hasValue = true;
};

struct ImageLibraryArgument {
  std::string name;  // the loader reads and drops it
  int32_t type = 0;
};

struct ImageLibraryFunction {
  std::string name;
  int32_t returnType = 0;
  std::vector<ImageLibraryArgument> arguments;
};

struct ImageLibrary {
  std::string name;
  std::vector<ImageLibraryFunction> functions;
};

struct ImageSwitch {
  int32_t type = 2;  // 2 integer, 4 string (keys are STR0 indexes)
  int32_t defaultTarget = -1;
  std::vector<std::pair<int32_t, int32_t>> cases;  // key, target; written in this order
};

// A chunk written byte for byte: `tag` (normally four bytes, any length allowed)
// followed by `bytes`.
struct ImageRawChunk {
  std::string tag;
  std::vector<uint8_t> bytes;
};

struct ImageHeader {
  std::string magic = "OD2";  // written as given (three bytes normally)
  uint8_t byte3 = 0;
  int32_t zero = 0;
  std::optional<uint32_t> unpackedSize;  // default: the body's size
  std::optional<uint32_t> packedSize;    // default: the zlib stream's size
  int level = -1;                        // the body's zlib level; 0 stores it as it is
};

struct CodeImage {
  std::vector<uint8_t> code;
  std::vector<std::string> messages;             // MSG0
  std::vector<std::string> stringConstants;      // STR0
  std::vector<std::string> fileNames;            // FNAM
  std::vector<std::string> groupNames;           // OBJG
  std::vector<ImageFunction> functions;          // FUNC
  std::vector<ImageFunction> functypes;          // FNCT
  std::vector<ImageFunction> delegateTypes;      // DELG
  std::vector<ImageStruct> structs;              // STRT
  std::vector<ImageGlobal> globals;              // GLOB
  std::vector<ImageInitialValue> initialValues;  // GSET
  std::vector<ImageLibrary> libraries;           // HLL0
  std::vector<ImageSwitch> switches;             // SWI0
  int32_t version = 6;                           // VERS
  std::optional<int32_t> debugKey;               // KEYC
  std::optional<int32_t> gameVersion;            // GVER
  std::optional<int32_t> mainFunction;           // MAIN
  std::optional<int32_t> messageFunction;        // MSGF
  std::optional<int32_t> jumpFunction;           // OJMP

  // Written after the generated chunks, in this order.
  std::vector<ImageRawChunk> rawChunks;
  // Tags whose chunks come first, in this order (generated before raw ones of the
  // same tag). A generated chunk named here is written even when its table is empty.
  std::vector<std::string> order;
  // Generated chunks left out (VERS included).
  std::vector<std::string> omitted;
  ImageHeader header;
};

class CCodeImageWriter {
 public:
  // The generated chunks' tags in their default order.
  static const std::vector<std::string>& DefaultOrder();
  // The inflated body: every chunk, tag and fields, one after the other.
  static std::vector<uint8_t> WriteBody(const CodeImage& image);
  // Header and zlib stream around a body. False only when compression fails.
  static bool WrapBody(const std::vector<uint8_t>& body, const ImageHeader& header,
                       std::vector<uint8_t>& file);
  // The whole file: WrapBody(WriteBody(image), image.header).
  static bool Write(const CodeImage& image, std::vector<uint8_t>& file);
};

// The debug-information file: "TDBG", version 3, "KEYC", the key.
std::vector<uint8_t> MakeDebugInfoFile(int32_t key);
// "<path without its extension>.DebugA"; the extension is the part after the last
// '.' of the last path component.
std::string DebugInfoPathFor(std::string_view codeImagePath);

}  // namespace tools
