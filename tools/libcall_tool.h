// zorna-tool libcall: calls into the built-in script libraries from a script of
// lines, on a game folder started as zornarun --headless starts it, with the VM
// idle and the clock virtual.
#pragma once

namespace tools {

// libcall SCRIPT --game DIR [--out DIR] [--audio OUT.wav]. Script lines (UTF-8, "#" comments):
//   Lib.Func ARG...      one call; ARG: 12, 1.5, "text", &int, $string, @int-array
//   wait MS              advances the clock (with --audio, and mixes MS of sound)
//   shot NAME.png        the sprite engine draws a frame; the main surface is written
//   array-write @v FILE  the array as little-endian int32 words (FILE in the out folder)
//   array-read @v FILE   the reverse
//   mouse X Y, press|release left|right|middle, key CODE down|up, wheel NOTCHES
//                        input into the window, handled before the next line
//   text "TEXT"          committed text: one character message per Shift-JIS byte,
//                        then the end of a composition in progress
//   compose on|off       an IME composition starts or ends
//   compose "TEXT" [START [LENGTH]]
//                        the input method's text-editing event: the pre-edit text,
//                        and the segment being converted (START, LENGTH) or, with
//                        no LENGTH or one below 0, the cursor at START (none: at the
//                        end); an empty text ends the composition
//   clipboard "TEXT"     puts the text on the clipboard; alone, prints
//                        clipboard: "TEXT"
// Each call prints "Lib.Func -> R" (R: the result word, "void" or "FAIL") and then
// " &v=N", " $v=\"text\"" and " @v[count]" for the variables it was given; message
// boxes print "box: TEXT" and the VM error dialog "error: TEXT". A bad line exits 1.
int LibCall(int argc, char** argv);

}  // namespace tools
