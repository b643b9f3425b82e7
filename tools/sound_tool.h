// zorna-tool sound: sound-effect blocks as the engine reads and plays them.
#pragma once

namespace tools {

// sound info FILE | sound play FILE [--count N] [--volume P] [--out OUT.wav]
int Sound(int argc, char** argv);

}  // namespace tools
