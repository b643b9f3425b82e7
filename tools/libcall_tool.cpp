// zorna-tool libcall: the built-in libraries called one line at a time on a
// started game, through the same resolver, dispatcher and argument words as
// CALLHLL, so a library's behaviour can be watched without a script to run.
#include "tools/libcall_tool.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_system.h"
#include "common/main_system.h"
#include "common/message_texts.h"
#include "common/window_interfaces.h"
#include "libs/binding.h"
#include "platform/audio/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/files/host_files.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "platform/window/clipboard.h"
#include "platform/window/text_input.h"
#include "platform/window/window.h"
#include "sprite/sprite_engine.h"
#include "tools/libcall_audio.h"
#include "tools/tool.h"
#include "tools/writers/png_writer.h"
#include "vm/exec/vm.h"
#include "vm/interfaces/vm_wrappers.h"
#include "vm/memory/page.h"
#include "vm/program/value_types.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "libcall";
// No dispatcher writes this into a result word: every word it writes is a 32-bit
// value, zero- or sign-extended.
constexpr uintptr_t kUntouched = static_cast<uintptr_t>(0xA5A5A5A5A5A5A5A5ull);

// One failed script line: where and why.
struct LineError {
  std::string reason;
};

// Script variables across lines. Strings and arrays live in VM pages, as the
// script's own would; the int references are plain 32-bit slots.
class Variables {
 public:
  // The memory manager is only referenced, and the destructor releases pages into it, so it has to
  // outlive this object.
  explicit Variables(trov3vm::CMemoryFrameManager& memory) : memory_(memory) {}
  ~Variables() {
    for (const auto& [name, page] : strings_) memory_.ReleasePage(page);
    for (const auto& [name, page] : arrays_) memory_.ReleasePage(page);
    for (int32_t page : temporaries_) memory_.ReleasePage(page);
  }

  // A new name starts at 0. Map entries do not move when others are added, so the address stays
  // good for the rest of a call that names several variables.
  int32_t* Int(const std::string& name) { return &ints_[name]; }

  // Only the page number is kept across lines; the wrapper is looked up again on each use. A name
  // seen for the first time gets an empty string.
  IString* String(const std::string& name) {
    auto found = strings_.find(name);
    if (found == strings_.end()) {
      const int32_t page = memory_.NewStringPage("");
      trov3vm::VMPage* record = memory_.GetPageOfKind(page, trov3vm::kStringPage);
      if (record == nullptr) return nullptr;
      // A variable's string, which a library may set (a pushed text may not be).
      record->temporary = false;
      found = strings_.emplace(name, page).first;
    }
    return StringOf(found->second);
  }

  // The array's page is made on first use and its number kept, so a later line with the same name
  // reaches the same array.
  IVMArray2* Array(const std::string& name) {
    auto found = arrays_.find(name);
    if (found == arrays_.end()) {
      const int32_t page = memory_.NewArrayPage(trov3vm::VT_ARRAY_INT, -1);
      if (page < 0) return nullptr;
      found = arrays_.emplace(name, page).first;
    }
    trov3vm::VMPage* page = memory_.GetPageOfKind(found->second, trov3vm::kArrayPage);
    return page != nullptr ? page->GetArrayWrapper() : nullptr;
  }

  // A by-value string: gone after the call, as CALLHLL drops it.
  IString* Literal(std::string_view sjis) {
    const int32_t page = memory_.NewStringPage(sjis);
    if (page < 0) return nullptr;
    // The number is noted so that DropLiterals can release the page once the library has returned.
    temporaries_.push_back(page);
    return StringOf(page);
  }

  void DropLiterals() {
    for (int32_t page : temporaries_) memory_.ReleasePage(page);
    // Without clearing the list, the next call or the destructor would release the same pages a
    // second time.
    temporaries_.clear();
  }

 private:
  IString* StringOf(int32_t number) {
    trov3vm::VMPage* page = memory_.GetPageOfKind(number, trov3vm::kStringPage);
    return page != nullptr ? page->GetStringWrapper() : nullptr;
  }

  trov3vm::CMemoryFrameManager& memory_;
  std::map<std::string, int32_t> ints_;
  std::map<std::string, int32_t> strings_;
  std::map<std::string, int32_t> arrays_;
  std::vector<int32_t> temporaries_;
};

// An element with no address is read as 0, so the result has one word for each index of the array.
std::vector<int32_t> ArrayWords(IVMArray2& array) {
  std::vector<int32_t> words;
  for (int32_t i = 0; i < array.GetNumof(); ++i) {
    const auto* word = static_cast<const int32_t*>(array.GetAt(i));
    words.push_back(word != nullptr ? *word : 0);
  }
  return words;
}

bool ValidName(std::string_view name) {
  if (name.empty()) return false;
  // The cast to unsigned char is needed because isalnum is undefined for negative values, which
  // bytes above 0x7F would give where char is signed.
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Splits a line at blanks; a double-quoted token keeps its blanks (\" and \\ inside).
bool Tokenize(std::string_view line, std::vector<std::string>& tokens, LineError& error) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string token;
    if (line[i] == '"') {
      // The opening quote stays as the token's first character and the closing one is dropped, so
      // "a b" becomes the token "a b without its end quote. Later code tells a text from a bare
      // word by that first character, skips it when converting, and adds the closing quote back in
      // messages. An empty text is still a token of one character, so no token is ever empty.
      token += '"';
      ++i;
      for (;; ++i) {
        if (i >= line.size()) {
          error.reason = "the text argument has no closing quote";
          return false;
        }
        if (line[i] == '"') break;
        // The backslash is dropped and the next character taken as it is, whichever it is: \n
        // gives a plain n, not a line break.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        token += line[i];
      }
      ++i;
      // Refuses a line such as "a"b, which would otherwise split into two arguments with no blank
      // between them.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        error.reason = "a blank must follow the closing quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') token += line[i++];
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

bool ParseInt(const std::string& text, int32_t& value) {
  // strtoll sets errno on overflow but does not clear it on success, so an old value would make a
  // good number fail.
  errno = 0;
  char* end = nullptr;
  // The base is chosen here, not left to strtoll, so a leading zero does not mean octal: 010 is
  // ten. Only a lower-case 0x, with or without a minus, selects hexadecimal.
  const bool hex = text.rfind("0x", 0) == 0 || text.rfind("-0x", 0) == 0;
  const long long parsed = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
  if (end == text.c_str() || *end != '\0' || errno != 0) return false;
  // Up to 0xFFFFFFFF: colours and flags are written as unsigned words.
  if (parsed < INT32_MIN || parsed > static_cast<long long>(UINT32_MAX)) return false;
  // Values above INT32_MAX wrap to the negative number with the same bits: 0xFFFFFFFF is parsed as
  // 4294967295 and becomes -1.
  value = static_cast<int32_t>(static_cast<uint32_t>(parsed));
  return true;
}

// The whole token must be used up, and a number out of float's range is refused through errno. The
// output is written even on failure, so it counts only when the answer is true.
bool ParseFloat(const std::string& text, float& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && errno == 0;
}

uintptr_t ValueWord(int32_t value) {
  // Sign-extended, as CALLHLL passes every value.
  return static_cast<uintptr_t>(static_cast<intptr_t>(value));
}

uintptr_t PointerWord(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

// The line up to a "#" that is not inside a quoted text.
std::string_view WithoutComment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // The character after a backslash is skipped, so an escaped quote does not end the text, in
    // line with Tokenize. In A.B "x#\"y" # note the first # is kept and the line is cut at the
    // second.
    if (quoted && line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == '#' && !quoted) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Message boxes and error dialogs raised since the last call, in order, one line
// each (line breaks written as \n).
void PrintTranscript() {
  // Error dialogs are cut where the call stack's label begins; a dialog without the label keeps
  // its whole text, since find then answers npos.
  const std::string stackLabel = std::string("\n\n") + messages::common::kCallStackLabel;
  for (const platform::TranscriptEntry& entry : platform::TakeTranscript()) {
    std::string text = entry.text;
    // The caption alone decides whether an entry is shown as an error or as a plain box.
    const bool dialog = entry.caption == messages::common::kCaption;
    if (dialog) text = text.substr(0, text.find(stackLabel));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string shown = platform::TerminalText(text);
    // Works on the escaped text: the four characters \x0A become the two characters \n, which
    // keeps an entry on one line.
    for (size_t at = 0; (at = shown.find("\\x0A", at)) != std::string::npos;)
      shown.replace(at, 4, "\\n");
    std::printf("%s: %s\n", dialog ? "error" : "box", shown.c_str());
  }
}

// Carries out the script's lines one at a time and keeps what must last between them: the
// variables and the cursor position. A false answer with a reason in the error means that the line
// could not be carried out.
class Runner {
 public:
  Runner(trov0::CMainSystem& system, trov3vm::CTolvaVM& vm, platform::VirtualClock& clock,
         fs::path out, LibCallAudio* audio)
      : system_(system), clock_(clock), out_(std::move(out)), audio_(audio), vars_(vm.Memory()) {}

  bool RunLine(std::string_view line, LineError& error) {
    std::vector<std::string> tokens;
    if (!Tokenize(line, tokens, error)) return false;
    // Blank lines, and lines that held only a comment, arrive here with no tokens and count as
    // done.
    if (tokens.empty()) return true;
    const std::string& verb = tokens[0];
    if (verb == "wait") return Wait(tokens, error);
    if (verb == "shot") return Shot(tokens, error);
    if (verb == "array-write" || verb == "array-read") return MoveArray(tokens, error);
    if (verb == "mouse" || verb == "press" || verb == "release" || verb == "click" ||
        verb == "key" || verb == "wheel") {
      return Input(tokens, error);
    }
    if (verb == "text" || verb == "compose") return Typing(tokens, error);
    if (verb == "clipboard") return Clipboard(tokens, error);
    // A first word with a dot that is none of the commands above is taken as LIBRARY.FUNCTION;
    // without a dot it can only be a mistyped command.
    if (verb.find('.') == std::string::npos) {
      error.reason = "unknown command '" + verb + "'";
      return false;
    }
    return Call(tokens, error);
  }

 private:
  bool Wait(const std::vector<std::string>& tokens, LineError& error) {
    int32_t ms = 0;
    if (tokens.size() != 2 || !ParseInt(tokens[1], ms) || ms < 0) {
      error.reason = "wait takes one count of milliseconds";
      return false;
    }
    // The clock moves before the messages are pumped, so whatever handles them already sees the
    // time after the wait. A wait of 0 is allowed: no time passes, but a new key frame begins and
    // the queue is pumped.
    clock_.Advance(static_cast<uint64_t>(ms));
    system_.Window().GetKeyState()->NextFrame();
    system_.Window().PumpMessages();
    if (audio_ != nullptr) audio_->Render(static_cast<uint32_t>(ms));
    return true;
  }

  // One input message into the headless window's queue, handled before the next line;
  // a click is a press and its release back to back, in one frame. Each input line
  // begins a frame of its own for the key state, as a wait does.
  bool Input(const std::vector<std::string>& tokens, LineError& error) {
    namespace wm = platform::wm;
    const std::string& verb = tokens[0];
    system_.Window().GetKeyState()->NextFrame();
    platform::WindowMessage message;
    message.window = system_.Window().GetNativeWindow();
    if (verb == "mouse") {
      int32_t x = 0, y = 0;
      if (tokens.size() != 3 || !ParseInt(tokens[1], x) || !ParseInt(tokens[2], y)) {
        error.reason = "mouse takes a view position X Y";
        return false;
      }
      // Outside the view the point still maps; the device then answers no position.
      system_.Window().ViewToClient(x, y, &cursorX_, &cursorY_);
      message.message = wm::kMouseMove;
    } else if (verb == "press" || verb == "release" || verb == "click") {
      const bool down = verb != "release";
      // A missing or surplus argument turns into an empty name, which falls through to the error
      // below.
      const std::string button = tokens.size() == 2 ? tokens[1] : "";
      if (button == "left") {
        message.message = down ? wm::kLButtonDown : wm::kLButtonUp;
      } else if (button == "right") {
        message.message = down ? wm::kRButtonDown : wm::kRButtonUp;
      } else if (button == "middle") {
        message.message = down ? wm::kMButtonDown : wm::kMButtonUp;
      } else {
        error.reason = verb + " takes left, right or middle";
        return false;
      }
    } else if (verb == "key") {
      int32_t code = 0;
      if (tokens.size() != 3 || !ParseInt(tokens[1], code) || code < 1 || code > 255 ||
          (tokens[2] != "down" && tokens[2] != "up")) {
        error.reason = "key takes a virtual-key code 1..255 and down or up";
        return false;
      }
      message.message = tokens[2] == "down" ? wm::kKeyDown : wm::kKeyUp;
      message.wParam = static_cast<uint64_t>(code);
    } else {
      int32_t notches = 0;
      // The delta is 120 per notch and has to fit a signed 16-bit number: 273 notches make 32760,
      // while 274 would make 32880, past the limit of 32767.
      if (tokens.size() != 2 || !ParseInt(tokens[1], notches) || notches < -273 || notches > 273) {
        error.reason = "wheel takes a count of notches -273..273";
        return false;
      }
      message.message = wm::kMouseWheel;
      // The delta sits in the upper half of the low 32 bits. Narrowing to 16 bits first keeps a
      // negative count from filling the bits above: -1 notch is -120, or 0xFF88, and gives
      // 0xFF880000.
      message.wParam = static_cast<uint64_t>(static_cast<uint16_t>(notches * 120)) << 16;
    }
    // Key messages carry no position. For the rest x goes into the low 16 bits and y into the next
    // 16, so x 10 and y 2 give 0x0002000A. The masks keep a negative x from spilling into y.
    if (message.message != wm::kKeyDown && message.message != wm::kKeyUp) {
      message.lParam = static_cast<int64_t>((static_cast<uint32_t>(cursorX_) & 0xFFFF) |
                                            ((static_cast<uint32_t>(cursorY_) & 0xFFFF) << 16));
    }
    platform::InjectWindowMessage(message);
    if (verb == "click") {
      // Button-up messages follow their down message by one.
      message.message += 1;
      platform::InjectWindowMessage(message);
    }
    system_.Window().PumpMessages();
    // A pump stops after one button message: the release needs its own.
    if (verb == "click") system_.Window().PumpMessages();
    return true;
  }

  // Typed text as the window gets it: committed text (one character message per
  // Shift-JIS byte, ending a composition), a composition's start or end, or the
  // input method's text-editing event; handled before the next line.
  bool Typing(const std::vector<std::string>& tokens, LineError& error) {
    namespace wm = platform::wm;
    platform::NativeWindow* window = system_.Window().GetNativeWindow();
    // Bare on and off are the commands. A quoted "on" still has its opening quote here, so it is
    // taken as text to compose.
    if (tokens[0] == "compose" && tokens.size() == 2 && (tokens[1] == "on" || tokens[1] == "off")) {
      platform::InjectWindowMessage(
          {window, tokens[1] == "on" ? wm::kImeStartComposition : wm::kImeEndComposition, 0, 0});
    } else if (tokens[0] == "compose") {
      // A start or length left out is passed on as -1.
      int32_t start = -1, length = -1;
      if (tokens.size() < 2 || tokens.size() > 4 || tokens[1].empty() || tokens[1][0] != '"' ||
          (tokens.size() > 2 && !ParseInt(tokens[2], start)) ||
          (tokens.size() > 3 && !ParseInt(tokens[3], length))) {
        error.reason = "compose takes on, off, or a quoted text with a START and a LENGTH";
        return false;
      }
      platform::TextEditing(window, std::string_view(tokens[1]).substr(1), start, length);
    } else {
      // The converted text serves only as a check that a Shift-JIS form exists; the window is
      // handed the token's own UTF-8, without its opening quote.
      std::string sjis;
      if (!QuotedText(tokens, sjis, error)) return false;
      platform::TextCommitted(window, std::string_view(tokens[1]).substr(1));
    }
    system_.Window().PumpMessages();
    return true;
  }

  // With a text, puts it on the clipboard; alone, prints what the clipboard holds.
  bool Clipboard(const std::vector<std::string>& tokens, LineError& error) {
    if (tokens.size() == 1) {
      // The string starts empty and the call's answer is not looked at, so a clipboard that yields
      // no text prints as an empty one.
      std::string sjis;
      platform::GetClipboardText(sjis);
      std::printf("clipboard: \"%s\"\n", platform::TerminalText(sjis).c_str());
      return true;
    }
    std::string sjis;
    if (!QuotedText(tokens, sjis, error)) return false;
    platform::SetClipboardText(sjis);
    return true;
  }

  // The line's one quoted text, in Shift-JIS.
  static bool QuotedText(const std::vector<std::string>& tokens, std::string& sjis,
                         LineError& error) {
    if (tokens.size() != 2 || tokens[1].empty() || tokens[1][0] != '"') {
      error.reason = tokens[0] + " takes one quoted text";
      return false;
    }
    if (!platform::Utf8ToSjis(std::string_view(tokens[1]).substr(1), sjis)) {
      error.reason = "the text " + tokens[1] + "\" has no Shift-JIS form";
      return false;
    }
    return true;
  }

  bool Shot(const std::vector<std::string>& tokens, LineError& error) {
    if (tokens.size() != 2) {
      error.reason = "shot takes one file name";
      return false;
    }
    fenno::CPLOV* sprites = fenno::GetSpriteEngine();
    // The frame is drawn at this point, so the picture shows the effect of every line before this
    // one without a wait in between.
    if (sprites == nullptr || !sprites->Update()) {
      error.reason = "the sprite engine did not draw the frame";
      return false;
    }
    auto* surface = static_cast<IMainSurface*>(system_.QueryInterface(&common::kMainSurfaceGuid));
    if (surface == nullptr || !surface->HasPixel()) {
      error.reason = "there is no main surface";
      return false;
    }
    const int32_t width = surface->GetWidth();
    const int32_t height = surface->GetHeight();
    std::vector<uint8_t> rows;
    rows.reserve(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
      // The address is asked for again on each row, so nothing here depends on how far apart the
      // rows lie in memory.
      const uint8_t* pixel = surface->GetPixelAddress(0, y);
      // Each pixel takes four bytes on the surface, of which the first three are copied in the
      // order they have. A surface of 640 by 480 gives 921600 bytes.
      for (int32_t x = 0; x < width; ++x, pixel += 4) rows.insert(rows.end(), pixel, pixel + 3);
    }
    // The output folder is an absolute path, which matters because the current folder is the
    // game's while a script runs. A relative file name lands inside it; an absolute one replaces
    // it.
    const std::string path = (out_ / tokens[1]).string();
    if (!WritePngFile(path, width, height, rows.data(), false)) {
      error.reason = path + ": cannot be written";
      return false;
    }
    return true;
  }

  bool MoveArray(const std::vector<std::string>& tokens, LineError& error) {
    if (tokens.size() != 3 || tokens[1].size() < 2 || tokens[1][0] != '@' ||
        !ValidName(std::string_view(tokens[1]).substr(1))) {
      error.reason = tokens[0] + " takes an array @NAME and a file name";
      return false;
    }
    // A name not used before makes an empty variable here, so a read can fill an array that no
    // earlier line has mentioned.
    IVMArray2* array = vars_.Array(tokens[1].substr(1));
    if (array == nullptr) {
      error.reason = "no memory for the array";
      return false;
    }
    const std::string path = (out_ / tokens[2]).string();
    if (tokens[0] == "array-write") {
      std::vector<uint8_t> bytes;
      // Words are written lowest byte first whatever the host's own order: 0x01020304 becomes the
      // bytes 04 03 02 01.
      for (int32_t word : ArrayWords(*array))
        for (int shift = 0; shift < 32; shift += 8)
          bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(word) >> shift));
      if (!platform::WriteHostFileAtomic(path, bytes.data(), bytes.size())) {
        error.reason = path + ": cannot be written";
        return false;
      }
      return true;
    }
    std::vector<uint8_t> bytes;
    if (!platform::ReadHostFile(path, bytes)) {
      error.reason = path + ": cannot be read";
      return false;
    }
    // The upper limit keeps the count below within an int32_t. An empty file passes and asks for
    // an array of 0 words.
    if (bytes.size() % 4 != 0 || bytes.size() / 4 > static_cast<size_t>(INT32_MAX)) {
      error.reason = path + ": not a whole number of 32-bit words";
      return false;
    }
    const auto count = static_cast<int32_t>(bytes.size() / 4);
    if (!array->Realloc(&count, 1)) {
      error.reason = "the array cannot hold " + std::to_string(count) + " words";
      return false;
    }
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* b = &bytes[static_cast<size_t>(i) * 4];
      // The top byte is made unsigned before its shift, because 0x80 or more moved up by 24 bits
      // does not fit a signed int. This undoes the byte order of array-write.
      const int32_t word = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                                (static_cast<uint32_t>(b[3]) << 24));
      array->SetAt(i, &word);
    }
    return true;
  }

  // One argument token into its word; the variables it names are noted for the report.
  bool ArgumentWord(const std::string& token, uintptr_t& word, std::vector<std::string>& shown,
                    LineError& error) {
    // Reading the first character needs no check, because Tokenize never produces an empty token.
    // That character decides the kind: a variable reference, a quoted text or a number.
    const char sigil = token[0];
    if (sigil == '&' || sigil == '$' || sigil == '@') {
      const std::string name = token.substr(1);
      if (!ValidName(name)) {
        error.reason = "bad variable name in '" + token + "'";
        return false;
      }
      void* pointer = nullptr;
      if (sigil == '&') pointer = vars_.Int(name);
      if (sigil == '$') pointer = vars_.String(name);
      if (sigil == '@') pointer = vars_.Array(name);
      if (pointer == nullptr) {
        error.reason = "no memory for '" + token + "'";
        return false;
      }
      word = PointerWord(pointer);
      // Only variables are noted, in argument order, so that Call can print what the library left
      // in them. A variable given twice is printed twice.
      shown.push_back(token);
      return true;
    }
    if (sigil == '"') {
      std::string sjis;
      if (!platform::Utf8ToSjis(std::string_view(token).substr(1), sjis)) {
        error.reason = "the text " + token + "\" has no Shift-JIS form";
        return false;
      }
      // The text has to stay alive until the dispatcher returns, so it is not released here; Call
      // drops it afterwards, and also when a later argument is refused.
      IString* text = vars_.Literal(sjis);
      if (text == nullptr) {
        error.reason = "no memory for a text argument";
        return false;
      }
      word = PointerWord(text);
      return true;
    }
    int32_t value = 0;
    // Integers are tried first, so 1 is passed as the number 1, while 1.0 fails here and goes on
    // to the float branch.
    if (ParseInt(token, value)) {
      word = ValueWord(value);
      return true;
    }
    float real = 0;
    // A float must contain a dot or an exponent letter, so bare words that strtof would accept,
    // such as inf and nan, are refused.
    if (token.find_first_of(".eE") != std::string::npos && ParseFloat(token, real)) {
      // The word holds the float's bit pattern, not its rounded value: 1.0 is passed as
      // 0x3F800000.
      word = ValueWord(std::bit_cast<int32_t>(real));
      return true;
    }
    error.reason = "bad argument '" + token + "'";
    return false;
  }

  // Looks the variable up again by name at the time of printing, so it shows the state after the
  // call: an int's value, a string's text or an array's element count.
  std::string Shown(const std::string& token) {
    const std::string name = token.substr(1);
    switch (token[0]) {
      case '&':
        return token + "=" + std::to_string(*vars_.Int(name));
      case '$':
        return token + "=\"" + platform::TerminalText(vars_.String(name)->Get()) + "\"";
      default:
        return token + "[" + std::to_string(vars_.Array(name)->GetNumof()) + "]";
    }
  }

  bool Call(const std::vector<std::string>& tokens, LineError& error) {
    const std::string& target = tokens[0];
    // The split is at the first dot, so any further dots stay in the function's name.
    const size_t dot = target.find('.');
    const std::string libraryName = target.substr(0, dot);
    const std::string functionName = target.substr(dot + 1);
    libs::LibraryBinding binding;
    // Binding can succeed without a built-in module behind it, so that pointer is tested as well.
    if (!libs::BindLibraryModule(libraryName, binding) || binding.builtin == nullptr) {
      error.reason = "no built-in library '" + libraryName + "'";
      return false;
    }
    const libs::ResolvedFunction function = libs::ResolveLibraryFunction(functionName, binding);
    const trov3vm::HLLDispatchFunction dispatcher = libs::GetLibraryDispatcher(binding);
    if (function.address == nullptr || function.number < 0 || dispatcher == nullptr) {
      error.reason = "the library '" + libraryName + "' has no function '" + functionName + "'";
      return false;
    }
    // The first token is the target and not an argument, hence the minus one. The limit keeps the
    // index into the block's words within range.
    if (tokens.size() - 1 > static_cast<size_t>(trov3vm::kMaxLibraryArguments)) {
      error.reason = "more than " + std::to_string(trov3vm::kMaxLibraryArguments) + " arguments";
      return false;
    }
    trov3vm::HLLArgumentBlock block;
    std::vector<std::string> shown;
    for (size_t i = 1; i < tokens.size(); ++i) {
      if (!ArgumentWord(tokens[i], block.words[i - 1], shown, error)) {
        // Texts made for the arguments before the bad one are already in VM pages and would
        // otherwise stay until the next call.
        vars_.DropLiterals();
        return false;
      }
    }
    // The marker is there to be overwritten: if it is still in place after the call, the function
    // gave no result and the line reports void.
    uintptr_t result = kUntouched;
    const bool known = dispatcher(static_cast<uint32_t>(function.number), &block, &result);
    // The block holds pointers to these texts, so they can go only now that the dispatcher is
    // back.
    vars_.DropLiterals();
    if (audio_ != nullptr) audio_->Settle();
    // Boxes and errors raised by the call are printed ahead of its result line.
    PrintTranscript();
    // A result is shown as the signed value of its low 32 bits, so a word of 0xFFFFFFFF prints as
    // -1. FAIL means the dispatcher answered false; the line still counts as carried out and the
    // script goes on.
    std::string line = target + " -> ";
    if (!known)
      line += "FAIL";
    else if (result == kUntouched)
      line += "void";
    else
      line += std::to_string(static_cast<int32_t>(static_cast<uint32_t>(result)));
    for (const std::string& token : shown) line += " " + Shown(token);
    std::printf("%s\n", line.c_str());
    return true;
  }

  trov0::CMainSystem& system_;
  platform::VirtualClock& clock_;
  // Base folder for the files of shot, array-write and array-read.
  fs::path out_;
  LibCallAudio* audio_;  // null: the sound plays through SDL
  // The cursor in client coordinates, carried by every mouse message.
  int32_t cursorX_ = 0;
  int32_t cursorY_ = 0;
  Variables vars_;
};

// Starts the game as zornarun --headless does, runs the lines and ends it; answers
// the exit code. The caller has entered the game folder and installed the clock.
int RunScript(const std::string& scriptPath, const std::string& script, const fs::path& game,
              const fs::path& out, platform::VirtualClock& clock, LibCallAudio* audio) {
  trov0::CMainSystem system;
  if (!system.Init(nullptr, game.string(), "")) {
    // Printed before the failure message, so the game's own account of why it did not start comes
    // first.
    PrintTranscript();
    system.Shutdown();
    return Failure(kName, game.string(), "the game does not start");
  }
  platform::SetHeadlessFocus(system.Window().GetNativeWindow());
  // Activated as a focused window is: its devices answer input only then.
  platform::InjectWindowMessage(
      {system.Window().GetNativeWindow(), platform::wm::kActivate, platform::wm::kActive, 0});
  system.Window().PumpMessages();
  auto* vm =
      static_cast<trov3vm::CTolvaVM*>(static_cast<IVM*>(system.QueryInterface(&common::kVMGuid)));
  if (vm == nullptr) {
    system.Shutdown();
    return Failure(kName, game.string(), "the game has no VM");
  }
  int exitCode = 0;
  {
    // The inner block ends the runner before Shutdown: its variables release their pages into the
    // VM's memory, which has to exist still.
    Runner runner(system, *vm, clock, out, audio);
    // Shows what was raised while the game started, so that it is not mixed with the output of the
    // first line.
    PrintTranscript();
    size_t start = 0;
    // The bound includes the script's size, so an empty script still runs as one blank line. For
    // "a\nb", three characters long, the lines start at 0 and 2; the next start is 4 and ends the
    // loop. A closing line break only adds one more blank line.
    for (int number = 1; start <= script.size(); ++number) {
      size_t end = script.find('\n', start);
      if (end == std::string::npos) end = script.size();
      std::string_view line(script.data() + start, end - start);
      start = end + 1;
      // Scripts saved with Windows line ends leave a carriage return, which would otherwise become
      // part of the last token.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      line = WithoutComment(line);
      LineError error;
      const bool done = runner.RunLine(line, error);
      // Runs for a failed line as well, so its boxes come out before the reason; the first failure
      // then ends the script.
      PrintTranscript();
      if (!done) {
        exitCode = Failure(kName, scriptPath + ":" + std::to_string(number), error.reason);
        break;
      }
    }
  }
  system.Shutdown();
  // Shutting down can raise messages too, and they would be lost without this last print.
  PrintTranscript();
  return exitCode;
}

}  // namespace

int LibCall(int argc, char** argv) {
  std::string script;
  std::string game;
  std::string out;
  std::string audioPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that stands last, without its value, skips this branch and is reported as a bad
    // argument by the test for a leading dash.
    if ((arg == "--game" || arg == "--out") && i + 1 < argc) {
      (arg == "--game" ? game : out) = argv[++i];
    } else if (arg == "--audio" && i + 1 < argc) {
      audioPath = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return BadArgument(kName, arg);
    } else if (script.empty()) {
      script = arg;
    } else {
      return BadArgument(kName, arg);
    }
  }
  if (script.empty()) return UsageError(kName);
  if (game.empty()) return UsageError(kName, "--game DIR is needed");

  std::vector<uint8_t> bytes;
  // The script is read, and the paths below made absolute, before the game folder is entered, so
  // relative names count from the folder the user started in.
  if (!platform::ReadHostFile(script, bytes)) return ReadFailure(kName, script);
  std::error_code ec;
  // Remembered so that the caller's folder can be restored after the run.
  const fs::path here = fs::current_path(ec);
  const fs::path outFolder = fs::absolute(out.empty() ? fs::path(".") : fs::path(out), ec);
  if (!fs::is_directory(outFolder, ec)) return Failure(kName, out, "no such folder");
  const fs::path gameFolder = GameFolderOption(game);
  if (gameFolder.empty()) return Failure(kName, game, "no such folder");
  if (!audioPath.empty()) audioPath = fs::absolute(audioPath, ec).string();

  // As zornarun --headless: the game folder is the current folder.
  fs::current_path(gameFolder, ec);
  if (ec) return Failure(kName, game, "cannot be entered");
  // Made before the game starts and kept past its end: the engine's voices live in it.
  std::unique_ptr<LibCallAudio> audio;
  if (!audioPath.empty()) {
    audio = std::make_unique<LibCallAudio>();
    platform::audio::SetAudioDeviceOverride(audio.get());
  }
  // Headless mode and the clock are both in place before RunScript starts the game. The clock
  // begins at 0, and the tool moves it on only through wait lines.
  platform::SelectHeadless(true);
  platform::VirtualClock clock(0);
  platform::SetClock(&clock);
  int exitCode = RunScript(script, std::string(bytes.begin(), bytes.end()), gameFolder, outFolder,
                           clock, audio.get());
  // The clock is a local object, so the platform must let go of its address before this function
  // returns.
  platform::SetClock(nullptr);
  fs::current_path(here, ec);
  if (audio != nullptr) {
    // The override is taken back before the recorder is destroyed on return, so the platform keeps
    // no pointer to it.
    platform::audio::SetAudioDeviceOverride(nullptr);
    // The recording is written even when the script failed, which leaves the sound up to that
    // line. An exit code already set is kept, so the first failure is the one reported.
    if (!audio->WriteWav(audioPath) && exitCode == 0) exitCode = WriteFailure(kName, audioPath);
    // Checked after writing, so the file exists even when it may not match what the engine would
    // have played.
    if (audio->FellBehind() && exitCode == 0)
      exitCode = Failure(kName, audioPath, "the sound engine's threads fell behind the recording");
  }
  return exitCode;
}

}  // namespace tools
