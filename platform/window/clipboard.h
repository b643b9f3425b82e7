// The system clipboard, text only. Bytes in and out are Shift-JIS; the desktop
// clipboard holds UTF-8. Headless: a clipboard inside the process.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool SetClipboardText(std::string_view sjis);
// False when the clipboard holds no text (`sjis` is then empty).
bool GetClipboardText(std::string& sjis);

}  // namespace platform
