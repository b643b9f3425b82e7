// The system mouse cursor's visibility, kept as Windows' ShowCursor keeps it: a
// display count that each call moves by one, the cursor visible while it is not
// negative. Headless: only the count.
#pragma once

namespace platform {

// Moves the count up (show) or down and answers the new count.
int ShowCursor(bool show);
int CursorDisplayCount();

}  // namespace platform
