// The one way the 3D code reports an error. Outside an engine's per-frame phases a
// report is shown at once; during them reports are queued and shown together, in
// report order, in one box when the phase flushes, so the frame that fails gives one
// box with the whole story. A phase that goes on failing for a cause it told already
// drops its reports unshown (CGossaEngine's phases): the player gets no box a frame.
// Reports from other threads than the main one are always queued: only the main
// thread shows boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"

namespace harroengine {

// Always false, so a caller can report and fail in one step. The text is formatted
// into at most common::kFormatLimit bytes, cut on a character boundary. Nothing is
// reported once the process is ending (platform/end_signal.h): loads then give up on
// purpose.
bool ReportEngineError(const char* format, ...) ZORNA_PRINTF(1, 2);

// Shows every queued text, each followed by one line feed, in one box; nothing when
// the queue is empty or when called off the main thread.
void FlushEngineErrors();

// A place in the queue, for a phase that may take back what it queued.
uint64_t EngineErrorMark();
// The texts this thread queued since `mark`, in report order.
std::vector<std::string> EngineErrorsSince(uint64_t mark);
// Drops the texts this thread queued since `mark` unshown (a failure the player was
// told of already); what other threads queued meanwhile stays for the next flush.
void DiscardEngineErrorsSince(uint64_t mark);
// Takes out every text queued since `mark`, by any thread, in report order.
std::vector<std::string> TakeEngineErrorsSince(uint64_t mark);

// A view's story: what one phase of the view numbered `view` (its plug-in's number; -1
// for none) queued, in report order. Outside a frame of views it is shown at once, in
// one box that names the view; inside one it waits for the frame's end. Main thread.
void TellViewStory(int32_t view, std::vector<std::string> texts);

// A frame of views: the sprite engine builds (or draws) every view of a frame in one
// go, each view taking part between BeginViewFrame and EndViewFrame (they nest). When
// the last one ends, the stories its views told are shown, one box per cause (the same
// texts), naming the views it came from, or every view when all of two or more told
// it. Main thread.
void BeginViewFrame(int32_t view);
void EndViewFrame();

// false while an engine builds its models, builds its view or draws it.
void SetEngineErrorsImmediate(bool immediate);
bool EngineErrorsImmediate();

// The thread that shows boxes: the one that started the process, unless a caller
// (a test, or a shell that runs the engine elsewhere) names another.
bool IsEngineMainThread();
void SetEngineMainThread();

}  // namespace harroengine
