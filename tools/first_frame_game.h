// A game that times the sample game's first frames, for the first-frame benchmark and
// the tests of a second start: the sample's start-up file, 3D archive and shader
// sources, and a program that draws one frame of a sprite through the device, then
// sets the sample's 3D view up as the sample does and draws one frame with it, and
// shows both frames' milliseconds (each from Update to the view shown) in a message
// box: "first frames ms: 2d N 3d M". The 3D view's functions and the declarations
// are taken from the sample's own source, so the scene is the sample's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// `sampleSource`: the sample's main.zasm; `sampleGame`: a built copy of the sample
// game. Writes the game into `folder` (made when missing); false with the reason.
bool WriteFirstFrameGame(const std::string& sampleSource, const std::string& sampleGame,
                         const std::string& folder, std::string& error);

// The two times from the text of a headless message-box transcript; false when it
// holds no such message.
bool ReadFirstFrameTimes(std::string_view transcript, int32_t& frame2d, int32_t& frame3d);

}  // namespace tools
