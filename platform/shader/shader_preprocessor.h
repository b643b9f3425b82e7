// The shader compiler's own preprocessor: the C preprocessor's directives and macro
// expansion over HLSL source, within the limits of shader_compiler.h, so that neither
// a macro that doubles at every level nor text nested ten thousand deep reaches the
// parser (whose grammar recurses once per nesting level and whose preprocessor has no
// bound at all).
//
// A source may be several files joined, each read as it was saved: a file that begins
// with a UTF-8 byte-order mark is UTF-8 (the mark skipped), any other Shift-JIS, whose
// character's second byte is never a backslash (0x5C ends many), in comments, strings
// and splices alike. UTF-16 text, and any other NUL, is refused at the line it begins
// on, naming its encoding. Strings reach the parser with such a second byte written
// twice, as glslang reads escapes. LF, CR LF and CR alone each end a line, as editors
// save them; a file's end ends its last line, and a file's last CR ends its line even
// when the next file begins with LF. As the C rules have it, a backslash that ends a
// line joins the next one to it before tokens are read (in a name or a string too),
// and __LINE__ and __FILE__ are defined wherever they are read.
//
// Its text keeps the source's lines: each token stands on the line of the source it
// came from (an expansion on the line of the macro's name), so compiler messages name
// source lines. No directive is left in it but #pragma, #version and #extension as
// written and #line with its number, none of which defines or expands anything; a '#'
// anywhere else is refused. Its lines end in LF.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// `fileStarts`: where each file joined into `source` after its first begins, in bytes
// from the top (out of order or out of range ones are ignored).
bool PreprocessHlsl(std::string_view source, std::span<const uint32_t> fileStarts,
                    std::string& text, std::string& error);
inline bool PreprocessHlsl(std::string_view source, std::string& text, std::string& error) {
  return PreprocessHlsl(source, {}, text, error);
}

// The line ends of one file's `text` as the preprocessor counts them: LF, CR LF and a
// CR alone each one. Every line number an author reads counts lines so.
uint64_t CountLineEnds(std::string_view text);

// The lines of one file's `text` as the preprocessor counts them: its line ends, and
// a last line without one, which the file's end ends (a file joined in front of
// another never runs into it).
uint64_t CountLines(std::string_view text);

// glslang's HLSL front end crashes on a few wrong sources instead of refusing them:
// an entry point with a parameter of no name (`float4 ps(float)`), and a variable at
// the file's level (not static) of a name that a struct or another such variable
// already has, and 'in', 'out' or 'inout' outside a parameter list or a struct (at the
// file's level, `in float;` or a lone `in`). False, with the reason, when preprocessed
// `text` holds one.
bool AvoidsParserFaults(std::string_view text, std::string_view entry, std::string& error);

// A sampler at the file's level bound to a register that is not a sampler register
// (`sampler s : register(c2)`) compiles into a layout the device refuses: false, with
// the line and the reason, when preprocessed `text` holds one.
bool BindsSamplersToSamplerRegisters(std::string_view text, std::string& error);

// The line of the first definition of `entry` at the file's level in preprocessed
// `text` (its name's line), for messages about the entry point as a whole; 0 when
// `text` defines none.
uint32_t EntryPointLine(std::string_view text, std::string_view entry);

}  // namespace platform
