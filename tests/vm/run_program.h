// A program for running arbitrary code on the VM (the execution fuzz target and
// its seeds): a prelude of structs with constructor, destructor and methods, a
// functype, a delegate type, texts and format strings, globals of every kind and
// helper functions, then main, whose code is given as raw bytes and comes last.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"

namespace runprogram {

inline constexpr std::string_view kPrelude = R"(
.main main
.str "abc"
.str "%d %s %5.2f %-4d|%x %c %b %%"
.str "ねこ"
.str ""
.msg "a message"
.struct Obj ctor=Obj@0 dtor=Obj@1
.member int id
.member string name
.member array@int list
.member delegate@Handler onEvent
.struct Pair
.member struct@Obj first
.member array@struct@Obj many
.member float weight
.functype Compare int
.arg int a
.arg int b
.delegate Handler void
.arg int value
.global int gi
.global float gf
.global string gs
.global struct@Obj go
.global array@int ga
.global array@string gsa
.global array@struct@Obj goa
.global array@float gfa
.global delegate@Handler gd
.global ref int gr
.gset gi 7
.gset gs "global"
.func Obj@0 void
    SH_STRUCT_ASSIGN_IMM id, 1
    RETURN
.func Obj@1 void
    RETURN
.func Obj@Touch void
.arg int value
    SH_STRUCTREF id
    POP
    RETURN
.func compare int
.arg int a
.arg int b
    SH_LOCALREF a
    SH_LOCALREF b
    MINUS
    RETURN
.func twice int
.arg int n
    SH_LOCALREF n
    PUSH 2
    MUL
    RETURN
.func main void
.local int i
.local int j
.local float f
.local string s
.local string t
.local struct@Obj o
.local struct@Pair p
.local array@int a
.local array@string sa
.local array@struct@Obj oa
.local array@int@2 grid
.local delegate@Handler d
.local ref int r
.local ref string rs
)";

// The code image file of the prelude with `mainCode` as main's code; false when the
// prelude does not assemble (a broken build) or `mainCode` is empty (no main).
inline bool BuildImage(std::span<const uint8_t> mainCode, std::vector<uint8_t>& file) {
  if (mainCode.empty()) return false;
  tools::CodeImage image;
  std::string errors;
  if (!tools::Assemble(kPrelude, tools::AssembleOptions{}, image, errors)) return false;
  image.code.insert(image.code.end(), mainCode.begin(), mainCode.end());
  return tools::CCodeImageWriter::Write(image, file);
}

// The code bytes of main when its body is `body` (assembly after the prelude);
// empty when it does not assemble.
inline std::vector<uint8_t> MainCode(std::string_view body) {
  tools::CodeImage prelude, whole;
  std::string errors;
  if (!tools::Assemble(kPrelude, tools::AssembleOptions{}, prelude, errors)) return {};
  if (!tools::Assemble(std::string(kPrelude) + std::string(body), tools::AssembleOptions{}, whole,
                       errors))
    return {};
  return {whole.code.begin() + static_cast<std::ptrdiff_t>(prelude.code.size()), whole.code.end()};
}

}  // namespace runprogram
