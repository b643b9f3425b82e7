// Two passes: the first reads every line, lays out the code (each instruction's
// size is fixed by its opcode), defines labels and collects the records with their
// names and type words unresolved; texts used as operands are added to their
// tables here, so the tables fill in source order. The second resolves names,
// labels and types and writes the code words.
#include "tools/asm/assembler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/sjis.h"
#include "tools/asm/asm_text.h"
#include "vm/program/opcodes.h"

namespace tools {
namespace {

constexpr size_t kMaxErrors = 50;
// Code offsets are int32 words in jumps and in the image.
constexpr uint64_t kMaxCodeBytes = INT32_MAX;

// Labels and options have no kind of their own. A label reaches ReadLine as a word ending in ':',
// and an option reaches TakeOptions as a word holding '=' or as a text whose prefix ends in '='.
enum class TokenKind { kWord, kText, kComma, kOpen, kClose };

// A word stays as written until something asks for a name, a number or a label, because its
// meaning depends on where it stands. Words that Tokenize makes hold at least one character, but
// TakeOptions also builds word tokens for option values, and those are empty after a bare "key=".
struct Token {
  TokenKind kind = TokenKind::kWord;
  std::string text;              // a word as written (UTF-8); a text's Shift-JIS bytes
  std::string prefix;            // a text's glued "name:" or "name=", with its last character
  // Intern() fills this in with the table index, and Resolve() tests it before anything else, so
  // an interned text is not looked up a second time.
  std::optional<int32_t> value;  // set when pass 1 already resolved it (texts)

  bool IsWord() const { return kind == TokenKind::kWord; }
  bool IsText() const { return kind == TokenKind::kText; }
};

// Changes ASCII letters only. Bytes of multi-byte characters lie outside 'a' to 'z' and pass
// through, so the result does not depend on the locale.
std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper;
}

// Made once: a source of many unknown words would otherwise compare each with
// every opcode.
const std::map<std::string, std::string_view>& OpcodeNamesByUpperCase() {
  static const std::map<std::string, std::string_view> names = [] {
    std::map<std::string, std::string_view> made;
    for (int op = 0; op < trov3vm::kOpcodeCount; ++op) {
      const std::string_view name = trov3vm::GetOpcodeInfo(static_cast<uint32_t>(op)).name;
      // If two opcode names differ only in case, the one with the higher number stays in the map.
      // The map feeds the spelling hint of an error message, so this does not affect which opcode
      // gets assembled.
      if (!name.empty()) made[UpperCase(name)] = name;
    }
    return made;
  }();
  return names;
}

bool EndsWith(std::string_view s, char c) {
  return !s.empty() && s.back() == c;
}

bool StartsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

// A word runs to one of these. Not strchr: it finds a NUL byte in its own terminator,
// so a NUL in the source made an empty word that never advanced.
bool EndsWord(char c) {
  // The carriage return is in the set so that a line ending in CR LF leaves no CR glued to its
  // last word. The ';' lets a comment start directly after a word, and the '"' is what lets a
  // prefix such as str: be joined to the text behind it.
  return std::string_view(" \t\r,()\";").find(c) != std::string_view::npos;
}

bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  // Rejecting the NUL here means that the rest of the tokenizer and the parsers after it do not
  // meet one in a word. The column is counted in bytes from 1.
  if (const size_t nul = line.find('\0'); nul != std::string_view::npos) {
    error = "a NUL byte at column " + std::to_string(nul + 1) + " (the source is text)";
    return false;
  }
  // Expects i on the opening quote and leaves it just past the closing one. Only text and kind are
  // set, so a prefix the caller has already stored in the token survives.
  auto readText = [&](size_t& i, Token& token) {
    const size_t start = ++i;  // past the opening quote
    while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
    // The scan steps over a backslash together with the byte after it, so \" does not end the
    // text. When a backslash is the last byte of the line, the step of two carries i beyond the
    // end, which is why the test is >= and not ==.
    if (i >= line.size()) {
      error = "unterminated text (a text ends with '\"' on the same line)";
      return false;
    }
    token.kind = TokenKind::kText;
    if (!DecodeQuotedText(line.substr(start, i - start), token.text, error)) return false;
    ++i;
    return true;
  };
  // Each branch moves i forward or leaves the function, so the loop ends. In the last branch the
  // current byte cannot be one that ends a word, since those are handled above, and so the word
  // has at least one byte.
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == ';') {
      break;
    } else if (c == ',' || c == '(' || c == ')') {
      Token t;
      t.kind = c == ',' ? TokenKind::kComma : c == '(' ? TokenKind::kOpen : TokenKind::kClose;
      t.text = std::string(1, c);
      tokens.push_back(std::move(t));
      ++i;
    } else if (c == '"') {
      Token t;
      if (!readText(i, t)) return false;
      tokens.push_back(std::move(t));
    } else {
      const size_t start = i;
      while (i < line.size() && !EndsWord(line[i])) ++i;
      Token t;
      t.text = std::string(line.substr(start, i - start));
      // A word that stopped at a quote becomes the prefix of that text if it ends in ':' or '='.
      // For example str:"abc" gives one text token with prefix "str:" and text abc, while foo"abc"
      // gives a word followed by a separate text.
      if (i < line.size() && line[i] == '"' && (EndsWith(t.text, ':') || EndsWith(t.text, '='))) {
        t.prefix = std::move(t.text);
        if (!readText(i, t)) return false;
      }
      tokens.push_back(std::move(t));
    }
  }
  return true;
}

// Type words as written: one word, or "ref" and one word.
struct PendingType {
  // One entry for a plain type, two for "ref" and a type. ResolveType decides whether the type is
  // a reference from this count alone, so nothing else may be added to the list.
  std::vector<std::string> words;
};

struct PendingVariable {
  int line = 0;
  PendingType type;
  std::string name;
};

// .func, .functype and .delegate.
struct PendingRecord {
  int line = 0;
  std::string name;
  PendingType returnType;
  // Parameters come first, then locals, in one list. An operand that names a local variable
  // resolves to its position in this list, so the order of the .arg and .local lines decides the
  // numbers in the code.
  std::vector<PendingVariable> variables;
  // The number of leading entries of variables that are parameters. It is written to the image
  // unless the args= option gave another number.
  int32_t argumentCount = 0;
  bool localSeen = false;
  // The code offset where the directive stood. It becomes the record's address unless a .func has
  // an at= option.
  uint32_t offset = 0;
  std::optional<Token> at;
  std::optional<int32_t> arguments;
  int32_t crc = 0;
  int32_t scenario = 0;
};

struct PendingStruct {
  int line = 0;
  std::string name;
  // Kept as tokens because the functions they name may be declared further down the source.
  std::optional<Token> constructor, destructor;
  std::vector<PendingVariable> members;
};

struct PendingGlobal {
  int line = 0;
  PendingType type;
  std::string name;
  std::optional<Token> group;
};

struct PendingInitialValue {
  int line = 0;
  Token global;
  std::optional<Token> value;
  // When absent, the type is taken from the declaration of the global.
  std::optional<PendingType> type;
};

struct PendingLibraryFunction {
  int line = 0;
  std::string name;
  PendingType returnType;
  std::vector<std::pair<PendingType, std::string>> arguments;
};

struct PendingLibrary {
  std::string name;
  std::vector<PendingLibraryFunction> functions;
};

struct PendingCase {
  int line = 0;
  Token key;
  Token target;
};

struct PendingSwitch {
  int line = 0;
  // The word "int" stands for 2 and "string" for 4; other numbers can be written directly in the
  // directive. Only type 4 accepts unprefixed quoted case keys.
  int32_t type = 2;
  std::optional<Token> defaultTarget;
  std::vector<PendingCase> cases;
};

// An instruction, or a .data run (opcode -1, `width` bytes per value).
struct CodeItem {
  // The source line is carried along because operand errors appear in the second pass, when the
  // text is no longer being read.
  int line = 0;
  uint32_t offset = 0;
  int opcode = -1;
  int width = 0;
  std::vector<Token> operands;
  // An index into functions_, or -1 before the first .func. It decides which local variables and
  // which struct's members the operands can name.
  int function = -1;  // the .func in force
};

struct Option {
  // One value is the usual case. Two occur for "key=ref TYPE", which .gset uses for its type; the
  // other directives that take a value test for exactly one.
  std::string key;
  std::vector<Token> values;  // empty for a flag
};

// Says which list the next .arg or .local belongs to; it is the last record of that list. Structs
// are not here, because .member goes to the latest .struct whatever was declared in between.
enum class Owner { kNone, kFunction, kFunctype, kDelegate };

// One object serves one source: Run() resets the image, but the labels, the pending lists and the
// name tables are not cleared. It keeps references to the options, the image and the error string,
// so these must outlive it.
class CAssembler {
 public:
  CAssembler(const AssembleOptions& options, CodeImage& image, std::string& errors)
      : options_(options), image_(image), errors_(errors) {}

  bool Run(std::string_view text);

 private:
  void Error(int line, const std::string& message);
  void SortErrors();
  void ReportErrors();

  // Pass 1.
  void ReadLine(int line, std::string_view text);
  void Directive(int line, const std::string& name, std::vector<Token>& args);
  void Instruction(int line, const std::string& name, std::vector<Token>& args);
  void Data(int line, int width, std::vector<Token>& args);
  bool TakeName(int line, const std::vector<Token>& args, size_t& i, const char* what,
                std::string& name);
  bool TakeType(int line, const std::vector<Token>& args, size_t& i, PendingType& type);
  bool TakeOptions(int line, const std::vector<Token>& args, size_t i, const char* directive,
                   std::initializer_list<const char*> known, std::vector<Option>& options);
  bool TakeInteger(int line, const std::vector<Token>& args, size_t& i, const char* what,
                   int32_t& value);
  bool TakeTexts(int line, const std::vector<Token>& args, std::vector<std::string>& texts);
  void Intern(char kind, Token& token);
  // Moves the code offset on; false with an error past kMaxCodeBytes.
  bool Advance(int line, uint64_t bytes);
  // The text table of a table kind ('s', 'm', 'n') and the index of its first entries.
  std::map<std::string, int32_t>* TableIndex(const std::vector<std::string>& table);
  bool NoMore(int line, const std::vector<Token>& args, size_t i, const std::string& directive);
  PendingRecord* CurrentRecord();
  void RawChunk(int line, std::vector<Token>& args);
  void Header(int line, std::vector<Token>& args);
  void LibraryFunction(int line, std::vector<Token>& args);

  // Pass 2.
  void ResolveAll();
  bool ResolveType(int line, const PendingType& type, TypeSpec& typeSpec);
  bool ResolveVariable(const PendingVariable& v, ImageVariable& out);
  bool ResolveRecord(const PendingRecord& r, bool isFunction, ImageFunction& out);
  bool Resolve(char kind, const Token& token, int line, int function, int32_t library,
               bool quotedIsName, int32_t& word);
  bool ResolveName(char kind, const std::string& sjis, const std::string& shown, int line,
                   int function, int32_t library, int32_t& word);
  bool ResolvePrefixed(std::string_view prefix, std::string_view rest, int line, int function,
                       int32_t& word);
  bool ResolveLabel(std::string_view text, int line, int32_t& word);
  // The index of table `table` (an operand kind) of `owner` (a library, function or
  // struct; -1 for the image's tables), made from names() on first use in pass 2.
  template <class Names>
  const NameIndex& Indexed(char table, int32_t owner, Names names);
  bool Find(const NameIndex& names, const std::string& sjis, const std::string& shown,
            const char* noun, int line, int32_t& index);
  // The image's tables by operand kind ('c' 't' 'F' 'd' 'l' 'g' 'o'), and the members
  // of struct s.
  const NameIndex& Table(char kind);
  const NameIndex& Members(int32_t s);
  void ResolveInitialValue(const PendingInitialValue& v);
  void WriteCode();

  const AssembleOptions& options_;
  CodeImage& image_;
  std::string& errors_;
  // Pairs of source line and message. Run() reports success only if this is empty, so a step that
  // fails must go through Error() for the failure to count.
  std::vector<std::pair<int, std::string>> found_;

  uint32_t offset_ = 0;
  std::map<std::string, uint32_t> labels_;
  std::vector<CodeItem> items_;
  std::vector<PendingRecord> functions_, functypes_, delegates_;
  std::vector<PendingStruct> structs_;
  std::vector<PendingGlobal> globals_;
  std::vector<PendingInitialValue> initialValues_;
  std::vector<PendingLibrary> libraries_;
  std::vector<PendingSwitch> switches_;
  std::map<std::string, int32_t> switchNames_;
  // First index of each text in STR0, MSG0 and FNAM: looking up by scanning made
  // many distinct texts quadratic.
  std::map<std::string, int32_t> stringIndex_, messageIndex_, fileIndex_;
  // Keyed by operand kind and owner, so that member lists, local lists and library lists with the
  // same number do not collide. References into the map are kept by typeTables_, which works
  // because inserting into a std::map does not move its existing entries.
  std::map<std::pair<char, int32_t>, NameIndex> nameIndexes_;
  std::optional<Token> main_, messageFunction_, jumpFunction_;
  std::optional<int> mainLine_, messageLine_, jumpLine_;
  Owner owner_ = Owner::kNone;
  // A .functype or .delegate leaves this unchanged, so code written after one of them still
  // belongs to the last .func.
  int currentFunction_ = -1;

  // Pass 2 name tables (Shift-JIS).
  std::vector<std::string> functionNames_, structNames_, functypeNames_, delegateNames_,
      globalNames_, libraryNames_;
  TypeNameTables typeTables_;
};

void CAssembler::Error(int line, const std::string& message) {
  found_.emplace_back(line, message);
  // Only the first kMaxErrors by line are printed: a source of nothing but errors
  // keeps no more than twice that.
  if (found_.size() < 2 * kMaxErrors) return;
  // Trimming happens at 100 entries and leaves 51, so a sort is paid for once per 49 further
  // errors. One more than the printed 50 is kept so that ReportErrors can still see that there
  // were too many. An error on an early line found later still gets its place, since the list is
  // sorted again.
  SortErrors();
  found_.resize(kMaxErrors + 1);
}

void CAssembler::SortErrors() {
  // The sort is stable so that several errors of one line stay in the order in which they were
  // found.
  std::stable_sort(found_.begin(), found_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Errors come out by line, although the second pass finds some after the first.
void CAssembler::ReportErrors() {
  SortErrors();
  for (size_t i = 0; i < found_.size() && i < kMaxErrors; ++i)
    errors_ +=
        options_.fileName + ":" + std::to_string(found_[i].first) + ": " + found_[i].second + "\n";
  if (found_.size() > kMaxErrors) errors_ += options_.fileName + ": too many errors\n";
}

bool CAssembler::Run(std::string_view text) {
  image_ = CodeImage{};
  int line = 1;
  // The <= makes an empty source one empty line and also reads the empty line after a final
  // newline. "a\n" has size 2, so the loop runs with start 0 and start 2, and the line count comes
  // to 2.
  for (size_t start = 0; start <= text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ReadLine(line, text.substr(start, end - start));
    start = end + 1;
  }
  // The listing is reset here, before ResolveAll, because WriteCode appends the instructions and
  // name uses to it. The two line lists run parallel to functions_ and structs_, so their
  // positions match the indexes used in the code.
  if (options_.listing != nullptr) {
    *options_.listing = AsmListing{};
    options_.listing->lineCount = line - 1;
    for (const auto& f : functions_) options_.listing->functionLines.push_back(f.line);
    for (const auto& s : structs_) options_.listing->structLines.push_back(s.line);
  }
  // The second pass runs even when the first found errors, so one run can report both kinds.
  ResolveAll();
  // Done after the directives have been read, so a key given in the options overrides one from
  // .keyc.
  if (options_.debugKey) image_.debugKey = options_.debugKey;
  ReportErrors();
  return found_.empty();
}

// --- Pass 1 ---

void CAssembler::ReadLine(int line, std::string_view text) {
  std::vector<Token> tokens;
  std::string error;
  if (!Tokenize(text, tokens, error)) {
    Error(line, error);
    return;
  }
  size_t i = 0;
  // Labels: words ending in ':' at the start of the line.
  while (i < tokens.size() && tokens[i].IsWord() && EndsWith(tokens[i].text, ':')) {
    // Several labels may stand before one instruction, and they all get the same offset. They are
    // recorded before the rest of the line is read, so they mark the start of what the line emits.
    // Labels share one table for the whole source, not one per function.
    const std::string name = tokens[i].text.substr(0, tokens[i].text.size() - 1);
    if (!IsBareWord(name)) {
      // emplace keeps the first definition when a name comes up again, so later references use
      // that offset while the error is reported.
      Error(line, "bad label name '" + name + "'");
    } else if (!labels_.emplace(name, offset_).second) {
      Error(line, "label '" + name + "' is defined twice");
    }
    ++i;
  }
  if (i == tokens.size()) return;
  if (!tokens[i].IsWord()) {
    Error(line, "expected an instruction, a directive or a label");
    return;
  }
  const std::string head = tokens[i].text;
  std::vector<Token> args(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, tokens.end());
  // head has at least one character, because Tokenize makes no empty words.
  if (head[0] == '.') {
    Directive(line, head, args);
  } else {
    Instruction(line, head, args);
  }
}

bool CAssembler::NoMore(int line, const std::vector<Token>& args, size_t i,
                        const std::string& directive) {
  if (i >= args.size()) return true;
  Error(line, "unexpected '" + args[i].prefix + args[i].text + "' after " + directive);
  return false;
}

// Gives the name in Shift-JIS in both forms: a quoted text was already decoded to it, and a bare
// word is converted here. Names from declarations and from operands can therefore be compared byte
// by byte. A text with a prefix is refused.
bool CAssembler::TakeName(int line, const std::vector<Token>& args, size_t& i, const char* what,
                          std::string& name) {
  if (i >= args.size() || !(args[i].IsWord() || (args[i].IsText() && args[i].prefix.empty()))) {
    Error(line, std::string("expected ") + what);
    return false;
  }
  const Token& t = args[i++];
  if (t.IsText()) {
    name = t.text;
    return true;
  }
  std::string error;
  if (!Utf8TextToSjis(t.text, name, error)) {
    Error(line, error);
    return false;
  }
  return true;
}

bool CAssembler::TakeType(int line, const std::vector<Token>& args, size_t& i, PendingType& type) {
  if (i >= args.size() || !args[i].IsWord()) {
    Error(line, "expected a type");
    return false;
  }
  // Only the words are collected. Whether they name a type is decided in pass 2, so a struct can
  // be used as a type before its own declaration.
  type.words = {args[i++].text};
  if (type.words[0] == "ref") {
    if (i >= args.size() || !args[i].IsWord()) {
      Error(line, "'ref' needs a type after it");
      return false;
    }
    type.words.push_back(args[i++].text);
  }
  return true;
}

bool CAssembler::TakeOptions(int line, const std::vector<Token>& args, size_t i,
                             const char* directive, std::initializer_list<const char*> known,
                             std::vector<Option>& options) {
  bool ok = true;
  // Goes on after a bad option so that the others on the line are reported too. Options are kept
  // in source order with repeats, and the callers assign them one after another, so the last one
  // wins.
  for (; i < args.size(); ++i) {
    Option o;
    const Token& t = args[i];
    // This is the form key="text". The prefix is cleared on the copy so that the value looks like
    // any other unprefixed quoted text to the code that resolves it.
    if (t.IsText() && EndsWith(t.prefix, '=')) {
      o.key = t.prefix.substr(0, t.prefix.size() - 1);
      Token value = t;
      value.prefix.clear();
      o.values.push_back(std::move(value));
    } else if (t.IsWord()) {
      const size_t eq = t.text.find('=');
      // Without a '=' the position is npos and substr returns the whole word, which makes it a
      // flag with no values.
      o.key = t.text.substr(0, eq);
      if (eq != std::string::npos) {
        Token value;
        value.text = t.text.substr(eq + 1);
        o.values.push_back(value);
        // The tokenizer splits "type=ref NAME" at the space, so the word after "ref" is pulled in
        // here. Otherwise it would be taken for the next option.
        if (value.text == "ref" && i + 1 < args.size() && args[i + 1].IsWord())
          o.values.push_back(args[++i]);
      }
    } else {
      Error(line, std::string("unexpected '") + t.text + "' in " + directive);
      ok = false;
      continue;
    }
    bool isKnown = false;
    for (const char* k : known) isKnown = isKnown || o.key == k;
    if (!isKnown) {
      Error(line, "unknown option '" + o.key + "' of " + directive);
      ok = false;
      continue;
    }
    options.push_back(std::move(o));
  }
  return ok;
}

bool CAssembler::TakeInteger(int line, const std::vector<Token>& args, size_t& i, const char* what,
                             int32_t& value) {
  if (i >= args.size() || !args[i].IsWord() || !ParseIntegerLiteral(args[i].text, value)) {
    Error(line, std::string("expected ") + what);
    return false;
  }
  ++i;
  return true;
}

bool CAssembler::TakeTexts(int line, const std::vector<Token>& args,
                           std::vector<std::string>& texts) {
  // Texts read before a bad item stay in the list; the error recorded for that item makes the
  // whole assembly fail.
  for (const Token& t : args) {
    std::string text, error;
    if (t.IsText() && t.prefix.empty()) {
      text = t.text;
    } else if (t.IsWord()) {
      if (!Utf8TextToSjis(t.text, text, error)) {
        Error(line, error);
        return false;
      }
    } else if (t.kind == TokenKind::kComma) {
      continue;
    } else {
      Error(line, "unexpected '" + t.prefix + t.text + "'");
      return false;
    }
    texts.push_back(std::move(text));
  }
  return true;
}

// Texts standing for table entries are placed as soon as they are read, so each
// table fills in the order of the source.
void CAssembler::Intern(char kind, Token& token) {
  if (!token.IsText()) return;
  std::vector<std::string>* table = nullptr;
  // An explicit prefix decides the table whatever the operand kind is, so str:"x" can stand where
  // an integer is expected and yields its string index. Without a prefix the kind decides, and a
  // kind other than 's', 'm' and 'n' places nothing.
  if (token.prefix == "str:" || (token.prefix.empty() && kind == 's')) {
    table = &image_.stringConstants;
  } else if (token.prefix == "msg:" || (token.prefix.empty() && kind == 'm')) {
    table = &image_.messages;
  } else if (token.prefix == "file:" || (token.prefix.empty() && kind == 'n')) {
    table = &image_.fileNames;
  }
  if (table == nullptr) return;  // a name; resolved in pass 2
  // The size is read before the text is appended, so it is the index the text will have. A text
  // that is already in the table gets the first index back and adds no entry.
  const auto [it, added] =
      TableIndex(*table)->try_emplace(token.text, static_cast<int32_t>(table->size()));
  if (added) table->push_back(token.text);
  token.value = it->second;
}

std::map<std::string, int32_t>* CAssembler::TableIndex(const std::vector<std::string>& table) {
  // The table is recognised by its address, so callers must pass the image's own vector and not a
  // copy.
  if (&table == &image_.stringConstants) return &stringIndex_;
  if (&table == &image_.messages) return &messageIndex_;
  return &fileIndex_;
}

bool CAssembler::Advance(int line, uint64_t bytes) {
  // The sum is made in 64 bits, since bytes is a uint64_t, and so it cannot wrap before the
  // comparison. On failure the offset stays where it was.
  if (offset_ + bytes > kMaxCodeBytes) {
    Error(line, "the code grows past " + std::to_string(kMaxCodeBytes) + " bytes");
    return false;
  }
  offset_ += static_cast<uint32_t>(bytes);
  return true;
}

// The pointer goes to the last element of a vector and is valid only until another record is added
// to it, so it should be used within the line that asked for it. The owner is set right after a
// record is pushed, so back() has an element to return.
PendingRecord* CAssembler::CurrentRecord() {
  switch (owner_) {
    case Owner::kFunction:
      return &functions_.back();
    case Owner::kFunctype:
      return &functypes_.back();
    case Owner::kDelegate:
      return &delegates_.back();
    default:
      return nullptr;
  }
}

void CAssembler::Instruction(int line, const std::string& name, std::vector<Token>& args) {
  const int opcode = trov3vm::FindOpcode(name);
  if (opcode < 0) {
    std::string hint;
    const auto& names = OpcodeNamesByUpperCase();
    if (const auto it = names.find(UpperCase(name)); it != names.end())
      hint = " (opcode names are case-sensitive: " + std::string(it->second) + ")";
    Error(line, "unknown opcode '" + name + "'" + hint);
    return;
  }
  const auto& info = trov3vm::GetOpcodeInfo(static_cast<uint32_t>(opcode));
  CodeItem item;
  item.line = line;
  // The offset must be taken before Advance moves it on.
  item.offset = offset_;
  item.opcode = opcode;
  item.function = currentFunction_;
  for (Token& t : args) {
    // Commas between operands are dropped, so "a, b" and "a b" read the same.
    if (t.kind == TokenKind::kComma) continue;
    if (t.kind != TokenKind::kWord && t.kind != TokenKind::kText) {
      Error(line, "unexpected '" + t.text + "' among the operands");
      return;
    }
    item.operands.push_back(std::move(t));
  }
  // The offset moves on before the operand count is tested. A line with too few or too many
  // operands still takes up its opcode's size, and the labels after it keep their places.
  if (!Advance(line, trov3vm::InstructionLength(static_cast<uint32_t>(opcode)))) return;
  if (item.operands.size() != static_cast<size_t>(info.operands)) {
    Error(line, "'" + name + "' takes " + std::to_string(info.operands) +
                    (info.operands == 1 ? " operand, " : " operands, ") +
                    std::to_string(item.operands.size()) + " given");
    return;
  }
  // Interning waits until the operand count is known to match, because info.kinds is read by
  // operand position and a rejected line should add no texts to the tables.
  for (size_t k = 0; k < item.operands.size(); ++k) Intern(info.kinds[k], item.operands[k]);
  items_.push_back(std::move(item));
}

void CAssembler::Data(int line, int width, std::vector<Token>& args) {
  CodeItem item;
  item.line = line;
  item.offset = offset_;
  item.width = width;
  item.function = currentFunction_;
  for (Token& t : args) {
    if (t.kind == TokenKind::kComma) continue;
    if (!t.IsWord() && !t.IsText()) {
      Error(line, "unexpected '" + t.text + "'");
      return;
    }
    // With kind 'i' only prefixed texts such as msg:"..." are placed. A plain quoted text stays
    // unresolved and is reported in pass 2.
    Intern('i', t);
    item.operands.push_back(std::move(t));
  }
  if (item.operands.empty()) {
    Error(line, "expected at least one value");
    return;
  }
  // The size is width times the number of values, computed in 64 bits: three values of .data16
  // take 6 bytes.
  if (!Advance(line, uint64_t{static_cast<uint32_t>(width)} * item.operands.size())) return;
  items_.push_back(std::move(item));
}

void CAssembler::Directive(int line, const std::string& name, std::vector<Token>& args) {
  size_t i = 0;
  // Stores the value only if nothing follows it on the line. Errors are reported inside the two
  // helpers, so there is no else branch.
  auto integerDirective = [&](const char* what, auto store) {
    int32_t value;
    if (TakeInteger(line, args, i, what, value) && NoMore(line, args, i, name)) store(value);
  };
  auto functionReference = [&](std::optional<Token>& place, std::optional<int>& placeLine) {
    if (args.size() != 1) {
      Error(line, name + " takes one function name or number");
      return;
    }
    // Only the token is kept, as the function may not be declared yet. The line is stored with it,
    // and ResolveAll relies on both being set together. A repeated directive replaces the earlier
    // one.
    place = args[0];
    placeLine = line;
  };

  if (name == ".vers") {
    integerDirective("a version number", [&](int32_t v) { image_.version = v; });
  } else if (name == ".gver") {
    integerDirective("a game version", [&](int32_t v) { image_.gameVersion = v; });
  } else if (name == ".keyc") {
    integerDirective("a debug key", [&](int32_t v) { image_.debugKey = v; });
  } else if (name == ".main") {
    functionReference(main_, mainLine_);
  } else if (name == ".msgf") {
    functionReference(messageFunction_, messageLine_);
  } else if (name == ".ojmp") {
    functionReference(jumpFunction_, jumpLine_);
  } else if (name == ".str" || name == ".msg" || name == ".file") {
    if (args.size() != 1 || !args[0].IsText() || !args[0].prefix.empty()) {
      Error(line, name + " takes one quoted text");
      return;
    }
    auto& table = name == ".str"   ? image_.stringConstants
                  : name == ".msg" ? image_.messages
                                   : image_.fileNames;
    // Unlike Intern, these directives append an entry even for a text that is already there, so a
    // source can lay out a table exactly. The index map keeps the first position: after .str "a",
    // .str "b", .str "a" the table has 3 entries and an operand "a" means 0.
    TableIndex(table)->try_emplace(args[0].text, static_cast<int32_t>(table.size()));
    table.push_back(args[0].text);
  } else if (name == ".group") {
    std::string group;
    if (TakeName(line, args, i, "a group name", group) && NoMore(line, args, i, name))
      image_.groupNames.push_back(group);
  } else if (name == ".struct") {
    PendingStruct s;
    s.line = line;
    std::vector<Option> options;
    if (!TakeName(line, args, i, "a struct name", s.name) ||
        !TakeOptions(line, args, i, ".struct", {"ctor", "dtor"}, options))
      return;
    for (auto& o : options) {
      if (o.values.size() != 1) {
        Error(line, "option '" + o.key + "' needs a function after '='");
        return;
      }
      (o.key == "ctor" ? s.constructor : s.destructor) = o.values[0];
    }
    structs_.push_back(std::move(s));
  } else if (name == ".member") {
    if (structs_.empty()) {
      Error(line, "'.member' before any '.struct'");
      return;
    }
    PendingVariable v;
    v.line = line;
    if (TakeType(line, args, i, v.type) && TakeName(line, args, i, "a member name", v.name) &&
        NoMore(line, args, i, name))
      structs_.back().members.push_back(std::move(v));
  } else if (name == ".func" || name == ".functype" || name == ".delegate") {
    PendingRecord r;
    r.line = line;
    // Taken before the code that follows, so the address is that of the next instruction or data
    // run.
    r.offset = offset_;
    if (!TakeName(line, args, i, "a name", r.name) || !TakeType(line, args, i, r.returnType))
      return;
    std::vector<Option> options;
    if (name == ".func") {
      if (!TakeOptions(line, args, i, ".func", {"crc", "scenario", "at", "args"}, options)) return;
    } else if (!NoMore(line, args, i, name)) {
      return;
    }
    for (auto& o : options) {
      // The default of 1 is what a bare "scenario" flag stores. The other integer options must
      // have a value, which replaces it.
      int32_t value = 1;
      if (o.key == "at") {
        if (o.values.size() != 1) {
          Error(line, "option 'at' needs a label or an offset after '='");
          return;
        }
        // Left as a token, since the label can be defined later in the source.
        r.at = o.values[0];
        continue;
      }
      if (!(o.key == "scenario" && o.values.empty()) &&
          (o.values.size() != 1 || !o.values[0].IsWord() ||
           !ParseIntegerLiteral(o.values[0].text, value))) {
        Error(line, "option '" + o.key + "' needs an integer after '='");
        return;
      }
      if (o.key == "crc") r.crc = value;
      if (o.key == "scenario") r.scenario = value;
      if (o.key == "args") r.arguments = value;
    }
    if (name == ".func") {
      functions_.push_back(std::move(r));
      owner_ = Owner::kFunction;
      currentFunction_ = static_cast<int>(functions_.size()) - 1;
    } else if (name == ".functype") {
      functypes_.push_back(std::move(r));
      owner_ = Owner::kFunctype;
    } else {
      delegates_.push_back(std::move(r));
      owner_ = Owner::kDelegate;
    }
  } else if (name == ".arg" || name == ".local") {
    PendingRecord* r = CurrentRecord();
    if (r == nullptr) {
      Error(line, "'" + name + "' before any '.func', '.functype' or '.delegate'");
      return;
    }
    PendingVariable v;
    v.line = line;
    if (!TakeType(line, args, i, v.type) || !TakeName(line, args, i, "a variable name", v.name) ||
        !NoMore(line, args, i, name))
      return;
    if (name == ".arg") {
      // The count of parameters only makes sense if they are the first entries of variables, so a
      // parameter after a local is refused.
      if (r->localSeen) {
        Error(line, "'.arg' after '.local': parameters come first");
        return;
      }
      ++r->argumentCount;
    } else {
      r->localSeen = true;
    }
    r->variables.push_back(std::move(v));
  } else if (name == ".global") {
    PendingGlobal g;
    g.line = line;
    std::vector<Option> options;
    if (!TakeType(line, args, i, g.type) || !TakeName(line, args, i, "a global name", g.name) ||
        !TakeOptions(line, args, i, ".global", {"group"}, options))
      return;
    for (auto& o : options) {
      if (o.values.size() != 1) {
        Error(line, "option 'group' needs a group after '='");
        return;
      }
      g.group = o.values[0];
    }
    globals_.push_back(std::move(g));
  } else if (name == ".gset") {
    PendingInitialValue v;
    v.line = line;
    if (args.empty() || args[0].kind == TokenKind::kComma) {
      Error(line, "expected a global");
      return;
    }
    v.global = args[i++];
    // The second argument is the value unless it is a word starting with "type=", which means that
    // the value was left out. ResolveInitialValue later decides whether the type allows that.
    if (i < args.size() && !(args[i].IsWord() && StartsWith(args[i].text, "type="))) {
      v.value = args[i++];
    }
    std::vector<Option> options;
    if (!TakeOptions(line, args, i, ".gset", {"type"}, options)) return;
    for (auto& o : options) {
      PendingType type;
      for (const auto& t : o.values) type.words.push_back(t.text);
      if (type.words.empty()) {
        Error(line, "option 'type' needs a type after '='");
        return;
      }
      v.type = type;
    }
    initialValues_.push_back(std::move(v));
  } else if (name == ".library") {
    PendingLibrary lib;
    if (TakeName(line, args, i, "a library name", lib.name) && NoMore(line, args, i, name))
      libraries_.push_back(std::move(lib));
  } else if (name == ".libfunc") {
    LibraryFunction(line, args);
  } else if (name == ".switch") {
    PendingSwitch s;
    s.line = line;
    if (i >= args.size() || !args[i].IsWord() || !IsBareWord(args[i].text)) {
      Error(line, "expected a switch name");
      return;
    }
    const std::string switchName = args[i++].text;
    if (i < args.size() && args[i].IsWord() && args[i].text == "int") {
      s.type = 2;
      ++i;
    } else if (i < args.size() && args[i].IsWord() && args[i].text == "string") {
      s.type = 4;
      ++i;
    } else if (!TakeInteger(line, args, i, "'int', 'string' or a switch type number", s.type)) {
      return;
    }
    std::vector<Option> options;
    if (!TakeOptions(line, args, i, ".switch", {"default"}, options)) return;
    for (auto& o : options) {
      if (o.values.size() != 1) {
        Error(line, "option 'default' needs a label or an offset after '='");
        return;
      }
      s.defaultTarget = o.values[0];
    }
    // The index stored is the position the switch is about to take in switches_, so emplace and
    // push_back belong together. The name is registered after the options have passed, so a line
    // that fails earlier leaves no name without a switch.
    if (!switchNames_.emplace(switchName, static_cast<int32_t>(switches_.size())).second) {
      Error(line, "switch '" + switchName + "' is defined twice");
      return;
    }
    switches_.push_back(std::move(s));
  } else if (name == ".case") {
    if (switches_.empty()) {
      Error(line, "'.case' before any '.switch'");
      return;
    }
    std::vector<Token> operands;
    for (Token& t : args)
      if (t.kind != TokenKind::kComma) operands.push_back(std::move(t));
    if (operands.size() != 2) {
      Error(line, "'.case' takes a key and a target");
      return;
    }
    PendingSwitch& s = switches_.back();
    PendingCase c{line, std::move(operands[0]), std::move(operands[1])};
    // A quoted key becomes the index of its text in the string table, so the cases of a string
    // switch hold string indexes. Any other key is resolved as an integer operand in pass 2.
    if (c.key.IsText() && c.key.prefix.empty()) {
      if (s.type != 4) {
        Error(line, "a quoted case key needs a string switch");
        return;
      }
      Intern('s', c.key);
    } else {
      Intern('i', c.key);
    }
    s.cases.push_back(std::move(c));
  } else if (name == ".data8") {
    Data(line, 1, args);
  } else if (name == ".data16") {
    Data(line, 2, args);
  } else if (name == ".data32") {
    Data(line, 4, args);
  } else if (name == ".raw") {
    RawChunk(line, args);
  } else if (name == ".order" || name == ".omit") {
    TakeTexts(line, args, name == ".order" ? image_.order : image_.omitted);
  } else if (name == ".header") {
    Header(line, args);
  } else {
    Error(line, "unknown directive '" + name + "'");
  }
}

void CAssembler::LibraryFunction(int line, std::vector<Token>& args) {
  if (libraries_.empty()) {
    Error(line, "'.libfunc' before any '.library'");
    return;
  }
  PendingLibraryFunction f;
  f.line = line;
  size_t i = 0;
  if (!TakeName(line, args, i, "a library function name", f.name) ||
      !TakeType(line, args, i, f.returnType))
    return;
  if (i >= args.size() || args[i].kind != TokenKind::kOpen) {
    Error(line, "expected '(' before the parameters");
    return;
  }
  ++i;
  bool closed = false;
  while (i < args.size() && !closed) {
    // A ')' directly after the '(' means no parameters. Once there is a parameter this branch no
    // longer applies, so a ')' after a comma reaches TakeType and is reported as a missing type.
    if (args[i].kind == TokenKind::kClose && f.arguments.empty()) {
      closed = true;
      ++i;
      break;
    }
    PendingType type;
    if (!TakeType(line, args, i, type)) return;
    // The parameter name is optional and stays empty when a ',' or ')' follows the type.
    std::string argName;
    if (i < args.size() && (args[i].IsWord() || args[i].IsText()) &&
        !TakeName(line, args, i, "a parameter name", argName))
      return;
    f.arguments.emplace_back(std::move(type), std::move(argName));
    if (i < args.size() && args[i].kind == TokenKind::kComma) {
      ++i;
    } else if (i < args.size() && args[i].kind == TokenKind::kClose) {
      closed = true;
      ++i;
    } else {
      Error(line, "expected ',' or ')' after a parameter");
      return;
    }
  }
  if (!closed) {
    Error(line, "expected ')' after the parameters");
    return;
  }
  // The function is added only once the whole line has been read, so a bad line leaves no
  // half-filled entry behind.
  if (NoMore(line, args, i, ".libfunc")) libraries_.back().functions.push_back(std::move(f));
}

void CAssembler::RawChunk(int line, std::vector<Token>& args) {
  ImageRawChunk chunk;
  size_t i = 0;
  if (!TakeName(line, args, i, "a chunk tag", chunk.tag)) return;
  // Appends a value as four bytes, lowest first: 1 becomes 01 00 00 00. The cast to unsigned makes
  // the shifts well defined for negative values.
  auto put32 = [&](int32_t v) {
    for (int k = 0; k < 4; ++k) chunk.bytes.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * k)));
  };
  for (; i < args.size(); ++i) {
    const Token& t = args[i];
    int32_t value;
    if (t.kind == TokenKind::kComma) continue;
    if (t.IsText() && t.prefix.empty()) {
      // A plain quoted text gets a terminating zero byte, while the bytes: form below writes
      // exactly the bytes given. "ab" takes 3 bytes and bytes:"ab" takes 2.
      chunk.bytes.insert(chunk.bytes.end(), t.text.begin(), t.text.end());
      chunk.bytes.push_back(0);
    } else if (t.IsText() && t.prefix == "bytes:") {
      chunk.bytes.insert(chunk.bytes.end(), t.text.begin(), t.text.end());
    } else if (t.IsWord() && ParseIntegerLiteral(t.text, value)) {
      put32(value);
    } else if (t.IsWord() && StartsWith(t.text, "byte:") &&
               ParseIntegerLiteral(t.text.substr(5), value) && value >= -128 && value <= 255) {
      // The range -128 to 255 covers both the signed and the unsigned reading of a byte, so
      // byte:-1 and byte:255 both give FF.
      chunk.bytes.push_back(static_cast<uint8_t>(value));
    } else if (t.IsWord() && StartsWith(t.text, "float:") &&
               ParseFloatLiteral(t.text.substr(6), value)) {
      put32(value);
    } else {
      Error(line, "bad '.raw' item '" + t.prefix + (t.IsText() ? "\"...\"" : t.text) + "'");
      return;
    }
  }
  image_.rawChunks.push_back(std::move(chunk));
}

void CAssembler::Header(int line, std::vector<Token>& args) {
  std::vector<Option> options;
  if (!TakeOptions(line, args, 0, ".header", {"magic", "byte3", "zero", "unpacked", "packed"},
                   options))
    return;
  for (auto& o : options) {
    if (o.values.size() != 1) {
      Error(line, "option '" + o.key + "' needs a value after '='");
      return;
    }
    const Token& v = o.values[0];
    if (o.key == "magic") {
      std::string error;
      // A quoted magic is already in Shift-JIS and is taken as it is; a bare word has to be
      // converted first.
      if (v.IsText()) {
        image_.header.magic = v.text;
      } else if (!Utf8TextToSjis(v.text, image_.header.magic, error)) {
        Error(line, error);
      }
      continue;
    }
    int32_t value;
    if (!v.IsWord() || !ParseIntegerLiteral(v.text, value)) {
      Error(line, "option '" + o.key + "' needs an integer after '='");
      return;
    }
    if (o.key == "byte3") image_.header.byte3 = static_cast<uint8_t>(value);
    if (o.key == "zero") image_.header.zero = value;
    if (o.key == "unpacked") image_.header.unpackedSize = static_cast<uint32_t>(value);
    if (o.key == "packed") image_.header.packedSize = static_cast<uint32_t>(value);
  }
}

// --- Pass 2 ---

template <class Names>
const NameIndex& CAssembler::Indexed(char table, int32_t owner, Names names) {
  // names() is called only when the index is missing, so its list must be complete by then. This
  // holds because the first lookups come in pass 2, after the last declaration has been read. A
  // name added later would not be found.
  auto it = nameIndexes_.find({table, owner});
  if (it == nameIndexes_.end())
    it = nameIndexes_.emplace(std::pair{table, owner}, NameIndex(names())).first;
  return it->second;
}

const NameIndex& CAssembler::Table(char kind) {
  return Indexed(kind, -1, [&]() -> const std::vector<std::string>& {
    switch (kind) {
      case 'c':
        return functionNames_;
      case 't':
        return structNames_;
      case 'F':
        return functypeNames_;
      case 'd':
        return delegateNames_;
      case 'l':
        return libraryNames_;
      case 'g':
        return globalNames_;
      default:
        return image_.groupNames;
    }
  });
}

const NameIndex& CAssembler::Members(int32_t s) {
  return Indexed('e', s, [&] {
    std::vector<std::string> out;
    for (const auto& m : structs_[static_cast<size_t>(s)].members) out.push_back(m.name);
    return out;
  });
}

bool CAssembler::Find(const NameIndex& names, const std::string& sjis, const std::string& shown,
                      const char* noun, int line, int32_t& index) {
  index = names.Find(sjis);
  // -2 means that more than one entry has the name, and other negative results mean none has.
  // Duplicate declarations are therefore accepted, and only a reference by name to one of them is
  // an error.
  if (index == -2) {
    Error(line, std::string("several ") + noun + "s are named '" + shown + "'; use its number");
    return false;
  }
  if (index < 0) {
    Error(line, std::string("unknown ") + noun + " '" + shown + "'");
    return false;
  }
  return true;
}

bool CAssembler::ResolveLabel(std::string_view text, int line, int32_t& word) {
  std::string_view name = text;
  int32_t delta = 0;
  const size_t sign = text.find_last_of("+-");
  // The tail is taken as a distance only if it parses as an integer, sign included; otherwise the
  // whole text is the label name. sign > 0 keeps a leading sign from leaving an empty name.
  if (sign != std::string_view::npos && sign > 0 && ParseIntegerLiteral(text.substr(sign), delta)) {
    name = text.substr(0, sign);
  }
  const auto it = labels_.find(std::string(name));
  if (it == labels_.end()) {
    Error(line, "undefined label '" + std::string(name) + "'");
    return false;
  }
  // The sum is made in unsigned arithmetic, where wrapping is defined, so a negative distance
  // works: with loop at 16, "loop-4" adds 0xFFFFFFFC and gives 12.
  word = static_cast<int32_t>(it->second + static_cast<uint32_t>(delta));
  return true;
}

// The struct of a method: its name up to the first '@' (read as Shift-JIS).
std::string MethodStructName(const std::string& function) {
  for (size_t i = 0; i < function.size(); ++i) {
    const auto c = static_cast<unsigned char>(function[i]);
    if (c == '@') return function.substr(0, i);
    // The second byte of a double-byte character can have the value of '@' (0x40), as in the pair
    // 83 40. Skipping it keeps such a character from cutting the name short.
    if (platform::sjis::IsCodePageLeadByte(c)) ++i;
  }
  // No '@' means that the function is not a method. The caller treats the empty name as having no
  // struct.
  return {};
}

bool CAssembler::ResolveName(char kind, const std::string& sjis, const std::string& shown, int line,
                             int function, int32_t library, int32_t& word) {
  // sjis is what gets compared, and shown appears only in messages. The result is the entry's
  // position in its list, which is the number the image uses for it.
  switch (kind) {
    case 'c':
      return Find(Table('c'), sjis, shown, "function", line, word);
    case 't':
      return Find(Table('t'), sjis, shown, "struct", line, word);
    case 'F':
      return Find(Table('F'), sjis, shown, "functype", line, word);
    case 'd':
      return Find(Table('d'), sjis, shown, "delegate", line, word);
    case 'l':
      return Find(Table('l'), sjis, shown, "library", line, word);
    case 'g':
      return Find(Table('g'), sjis, shown, "global", line, word);
    case 'o':
      return Find(Table('o'), sjis, shown, "group", line, word);
    case 'h': {
      // The library number can come from a literal in the source and not just from a name lookup,
      // so it is checked against the declared libraries before it is used as an index.
      if (library < 0 || static_cast<size_t>(library) >= libraries_.size()) {
        Error(line, "library function '" + shown + "' needs a declared library before it");
        return false;
      }
      const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& f : libraries_[library].functions) out.push_back(f.name);
        return out;
      };
      return Find(Indexed('h', library, names), sjis, shown, "library function", line, word);
    }
    case 'v': {
      if (function < 0) {
        Error(line, "local variable '" + shown + "' outside any '.func'");
        return false;
      }
      const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& v : functions_[function].variables) out.push_back(v.name);
        return out;
      };
      return Find(Indexed('v', function, names), sjis, shown, "local variable", line, word);
    }
    case 'e': {
      const std::string owner =
          function >= 0 ? MethodStructName(functions_[function].name) : std::string();
      // Asks the index directly instead of calling Find, so that one message covers a function
      // without '@', an undeclared struct and an ambiguous struct name.
      const int32_t s = Table('t').Find(owner);
      if (owner.empty() || s < 0) {
        Error(line, "member '" + shown +
                        "' needs a method (a '.func' named STRUCT@NAME of a declared struct)");
        return false;
      }
      return Find(Members(s), sjis, shown, "member", line, word);
    }
    default:
      Error(line, "a name cannot stand here: '" + shown + "'");
      return false;
  }
}

bool CAssembler::ResolvePrefixed(std::string_view prefix, std::string_view rest, int line,
                                 int function, int32_t& word) {
  const std::string shown(rest);
  std::string sjis, error;
  // Labels, floats, switches and system calls are handled before the conversion to Shift-JIS,
  // because they are looked up or parsed in the form in which they were written.
  if (prefix == "label") return ResolveLabel(rest, line, word);
  if (prefix == "float") {
    if (ParseFloatLiteral(rest, word)) return true;
    Error(line, "bad float '" + shown + "'");
    return false;
  }
  if (prefix == "switch") {
    const auto it = switchNames_.find(shown);
    if (it == switchNames_.end()) {
      Error(line, "unknown switch '" + shown + "'");
      return false;
    }
    word = it->second;
    return true;
  }
  if (prefix == "sys") {
    word = FindSystemCall(rest);
    if (word >= 0) return true;
    Error(line, "unknown system call '" + shown + "'");
    return false;
  }
  if (prefix == "str" || prefix == "msg" || prefix == "file") {
    Error(line, "'" + std::string(prefix) + ":' needs a quoted text");
    return false;
  }
  if (!Utf8TextToSjis(rest, sjis, error)) {
    Error(line, error);
    return false;
  }
  if (prefix == "libfn" || prefix == "member") {
    // The split is at the last dot, so an owner name may itself contain dots: "a.b.c" means owner
    // a.b and name c. The byte value of '.' does not occur as the second byte of a Shift-JIS
    // character.
    const size_t dot = sjis.find_last_of('.');
    if (dot == std::string::npos) {
      Error(line, "'" + std::string(prefix) + ":' needs OWNER.NAME");
      return false;
    }
    const std::string owner = sjis.substr(0, dot), name = sjis.substr(dot + 1);
    // The display form is split on its own, since the same dot sits at a different byte position
    // once a name with multi-byte characters has been converted.
    const std::string shownOwner = shown.substr(0, shown.find_last_of('.'));
    const std::string shownName = shown.substr(shown.find_last_of('.') + 1);
    int32_t index;
    if (prefix == "libfn") {
      return Find(Table('l'), owner, shownOwner, "library", line, index) &&
             ResolveName('h', name, shownName, line, function, index, word);
    }
    // Here the struct is given by the operand itself, so a member can be named outside that
    // struct's methods. A bare member name depends on the current function instead.
    if (!Find(Table('t'), owner, shownOwner, "struct", line, index)) return false;
    return Find(Members(index), name, shownName, "member", line, word);
  }
  static const std::pair<const char*, char> kNamePrefixes[] = {
      {"fn", 'c'},  {"struct", 't'}, {"functype", 'F'}, {"delegate", 'd'},
      {"lib", 'l'}, {"global", 'g'}, {"local", 'v'},    {"group", 'o'}};
  // The kind passed on is that of the prefix and not that of the operand, so fn:NAME gives a
  // function's index wherever it stands. Library functions and members are missing from the table
  // because they need an owner.
  for (const auto& [p, kind] : kNamePrefixes)
    if (prefix == p) return ResolveName(kind, sjis, shown, line, function, -1, word);
  Error(line, "unknown operand prefix '" + std::string(prefix) + ":'");
  return false;
}

bool CAssembler::Resolve(char kind, const Token& token, int line, int function, int32_t library,
                         bool quotedIsName, int32_t& word) {
  // The steps below run in a fixed order: interned texts, quoted names, prefixes, literals, then
  // bare names by operand kind. A bare "3" is thus a number for a name operand too, and an entry
  // whose name is 3 has to be reached as fn:3 or in quotes.
  if (token.value) {
    word = *token.value;
    return true;
  }
  if (token.IsText()) {
    if (!token.prefix.empty() && EndsWith(token.prefix, ':')) {
      const std::string prefix = token.prefix.substr(0, token.prefix.size() - 1);
      std::string utf8;
      if (prefix == "label" || prefix == "switch" || prefix == "sys" || prefix == "float" ||
          prefix == "libfn" || prefix == "member") {
        Error(line, "'" + token.prefix + "' needs a bare word, not a quoted text");
        return false;
      }
      static const std::pair<const char*, char> kNamePrefixes[] = {
          {"fn", 'c'},  {"struct", 't'}, {"functype", 'F'}, {"delegate", 'd'},
          {"lib", 'l'}, {"global", 'g'}, {"local", 'v'},    {"group", 'o'}};
      for (const auto& [p, k] : kNamePrefixes)
        if (prefix == p) return ResolveName(k, token.text, token.text, line, function, -1, word);
      Error(line, "unknown operand prefix '" + token.prefix + "'");
      return false;
    }
    // Places in directives such as .main or ctor= pass true here, so an unprefixed quoted text is
    // a name there. Operands of instructions pass false and need a prefix, as in fn:"NAME".
    if (quotedIsName && token.prefix.empty())
      return ResolveName(kind, token.text, token.text, line, function, library, word);
    Error(line, "a quoted text cannot stand here");
    return false;
  }
  const std::string& w = token.text;
  const size_t colon = w.find(':');
  if (colon != std::string::npos) {
    if (colon + 1 == w.size()) {
      Error(line, "expected a name after '" + w + "'");
      return false;
    }
    return ResolvePrefixed(std::string_view(w).substr(0, colon),
                           std::string_view(w).substr(colon + 1), line, function, word);
  }
  // Tested before the integer literals, so that a number in a float operand is stored as the bits
  // of a float and not as an integer. 1.0 becomes 0x3F800000.
  if (kind == 'f') {
    if (ParseFloatLiteral(w, word)) return true;
    Error(line, "'" + w + "' is not a float");
    return false;
  }
  if (ParseIntegerLiteral(w, word)) return true;
  // A word that starts like a number but did not parse is reported as a bad number. Without this,
  // a value too large for 32 bits would come out as an undefined label or an unknown name.
  if (!w.empty() && ((w[0] >= '0' && w[0] <= '9') || w[0] == '-' || w[0] == '+')) {
    Error(line, "bad integer '" + w + "' (32 bits, decimal or 0x hexadecimal)");
    return false;
  }
  switch (kind) {
    case 'i':
    case 'j':
      // A bare word in an integer or jump operand is a label, optionally with a distance such as
      // loop+4.
      return ResolveLabel(w, line, word);
    case 's':
    case 'm':
    case 'n':
      Error(line, "'" + w + "' is not a text; write texts in double quotes");
      return false;
    case 'w': {
      const auto it = switchNames_.find(w);
      if (it == switchNames_.end()) {
        Error(line, "unknown switch '" + w + "'");
        return false;
      }
      word = it->second;
      return true;
    }
    case 'y':
      word = FindSystemCall(w);
      if (word >= 0) return true;
      Error(line, "unknown system call '" + w + "'");
      return false;
    default: {
      std::string sjis, error;
      if (!Utf8TextToSjis(w, sjis, error)) {
        Error(line, error);
        return false;
      }
      return ResolveName(kind, sjis, w, line, function, library, word);
    }
  }
}

bool CAssembler::ResolveType(int line, const PendingType& type, TypeSpec& typeSpec) {
  std::string error;
  const bool isRef = type.words.size() == 2;
  if (!ParseTypeWords(type.words.back(), isRef, typeTables_, typeSpec, error)) {
    Error(line, error);
    return false;
  }
  return true;
}

bool CAssembler::ResolveVariable(const PendingVariable& v, ImageVariable& out) {
  TypeSpec typeSpec;
  if (!ResolveType(v.line, v.type, typeSpec)) return false;
  out.name = v.name;
  out.type = typeSpec.type;
  out.structType = typeSpec.structType;
  out.arrayRank = typeSpec.arrayRank;
  return true;
}

bool CAssembler::ResolveRecord(const PendingRecord& r, bool isFunction, ImageFunction& out) {
  bool ok = true;
  TypeSpec typeSpec;
  // The call stands to the left of && so that it runs even after an earlier failure, and all
  // errors of the record are reported. The same form is used for the address and the variables
  // below.
  ok = ResolveType(r.line, r.returnType, typeSpec) && ok;
  out.name = r.name;
  out.returnType = typeSpec.type;
  out.returnStructType = typeSpec.structType;
  out.argumentCount = r.arguments.value_or(r.argumentCount);
  out.crc = r.crc;
  out.scenarioFlag = r.scenario;
  out.address = static_cast<int32_t>(r.offset);
  // The address accepts a number as well as a label. There is no current function here, so local
  // names cannot be used.
  if (isFunction && r.at) ok = Resolve('j', *r.at, r.line, -1, -1, false, out.address) && ok;
  for (const auto& v : r.variables) {
    out.variables.emplace_back();
    ok = ResolveVariable(v, out.variables.back()) && ok;
  }
  return ok;
}

void CAssembler::ResolveInitialValue(const PendingInitialValue& p) {
  ImageInitialValue v;
  if (!Resolve('g', p.global, p.line, -1, -1, true, v.globalIndex)) return;
  if (p.type) {
    TypeSpec typeSpec;
    if (!ResolveType(p.line, *p.type, typeSpec)) return;
    v.type = typeSpec.type;
  } else if (v.globalIndex >= 0 && static_cast<size_t>(v.globalIndex) < image_.globals.size()) {
    v.type = image_.globals[v.globalIndex].type;
  } else {
    Error(p.line, "global " + std::to_string(v.globalIndex) + " is not declared; give type=");
    return;
  }
  const bool intValued = v.type == 10 || (v.type >= 18 && v.type <= 25) || v.type == 27 ||
                         v.type == 32 || v.type == 47 || v.type == 51 || v.type == 52;
  if (!p.value) {
    // Types 11 and 12 and the integer-valued ones must have a value. For the remaining types it
    // may be left out, and the entry then records that it has none.
    if (v.type == 11 || v.type == 12 || intValued) {
      Error(p.line, "'.gset' needs a value");
      return;
    }
    v.hasValue = false;
  } else if (v.type == 11) {
    int32_t bits;
    if (!p.value->IsWord() || !ParseFloatLiteral(p.value->text, bits)) {
      Error(p.line, "expected a float value");
      return;
    }
    // ParseFloatLiteral returns the bits in an integer. Copying them bytewise keeps the pattern,
    // where an assignment would convert the number.
    std::memcpy(&v.floatValue, &bits, sizeof bits);
  } else if (v.type == 12) {
    if (!p.value->IsText() || !p.value->prefix.empty()) {
      Error(p.line, "expected a quoted text");
      return;
    }
    v.stringValue = p.value->text;
  } else if (!Resolve('i', *p.value, p.line, -1, -1, false, v.intValue)) {
    return;
  }
  image_.initialValues.push_back(std::move(v));
}

void CAssembler::ResolveAll() {
  // The name lists must be complete before the first lookup, since Table() builds an index from
  // them once. The type tables also hold pointers to these lists and indexes, so the lists must
  // not change from here on.
  for (const auto& f : functions_) functionNames_.push_back(f.name);
  for (const auto& s : structs_) structNames_.push_back(s.name);
  for (const auto& f : functypes_) functypeNames_.push_back(f.name);
  for (const auto& d : delegates_) delegateNames_.push_back(d.name);
  for (const auto& g : globals_) globalNames_.push_back(g.name);
  for (const auto& l : libraries_) libraryNames_.push_back(l.name);
  typeTables_ = TypeNameTables{&structNames_, &functypeNames_, &delegateNames_,
                               &Table('t'),   &Table('F'),     &Table('d')};

  for (const auto& s : structs_) {
    ImageStruct out;
    out.name = s.name;
    if (s.constructor) Resolve('c', *s.constructor, s.line, -1, -1, true, out.constructor);
    if (s.destructor) Resolve('c', *s.destructor, s.line, -1, -1, true, out.destructor);
    for (const auto& m : s.members) {
      out.members.emplace_back();
      ResolveVariable(m, out.members.back());
    }
    // The struct is added even when one of its parts failed to resolve. The image's lists thus
    // keep the same numbering as the pending ones, and later references do not shift.
    image_.structs.push_back(std::move(out));
  }
  for (const auto& r : functions_) {
    image_.functions.emplace_back();
    ResolveRecord(r, true, image_.functions.back());
  }
  for (const auto& r : functypes_) {
    image_.functypes.emplace_back();
    ResolveRecord(r, false, image_.functypes.back());
  }
  for (const auto& r : delegates_) {
    image_.delegateTypes.emplace_back();
    ResolveRecord(r, false, image_.delegateTypes.back());
  }
  for (const auto& g : globals_) {
    ImageGlobal out;
    ResolveVariable(PendingVariable{g.line, g.type, g.name}, out);
    if (g.group) Resolve('o', *g.group, g.line, -1, -1, true, out.groupIndex);
    image_.globals.push_back(std::move(out));
  }
  for (const auto& v : initialValues_) ResolveInitialValue(v);
  for (const auto& lib : libraries_) {
    ImageLibrary out;
    out.name = lib.name;
    for (const auto& f : lib.functions) {
      ImageLibraryFunction fn;
      fn.name = f.name;
      TypeSpec typeSpec;
      if (ResolveType(f.line, f.returnType, typeSpec)) fn.returnType = typeSpec.type;
      for (const auto& [type, argName] : f.arguments) {
        if (ResolveType(f.line, type, typeSpec)) fn.arguments.push_back({argName, typeSpec.type});
      }
      out.functions.push_back(std::move(fn));
    }
    image_.libraries.push_back(std::move(out));
  }
  for (const auto& s : switches_) {
    ImageSwitch out;
    out.type = s.type;
    if (s.defaultTarget) Resolve('j', *s.defaultTarget, s.line, -1, -1, false, out.defaultTarget);
    for (const auto& c : s.cases) {
      int32_t key = 0, target = 0;
      // A case is added only if both its key and its target resolve. The order of the cases in the
      // source is kept.
      if (Resolve('i', c.key, c.line, -1, -1, false, key) &&
          Resolve('j', c.target, c.line, -1, -1, false, target))
        out.cases.emplace_back(key, target);
    }
    image_.switches.push_back(std::move(out));
  }
  auto functionValue = [&](const std::optional<Token>& token, std::optional<int> line,
                           std::optional<int32_t>& place) {
    int32_t value;
    // Without the directive the image's field stays unset. line has a value whenever token has
    // one, because functionReference stores both.
    if (token && Resolve('c', *token, *line, -1, -1, true, value)) place = value;
  };
  functionValue(main_, mainLine_, image_.mainFunction);
  functionValue(messageFunction_, messageLine_, image_.messageFunction);
  functionValue(jumpFunction_, jumpLine_, image_.jumpFunction);
  WriteCode();
}

void CAssembler::WriteCode() {
  // Starts from zeroes at the full size found in pass 1. Every item was placed through Advance, so
  // its bytes lie inside this buffer, and words that fail to resolve simply stay zero.
  image_.code.assign(offset_, 0);
  auto put = [&](uint32_t at, uint32_t value, int width) {
    for (int k = 0; k < width; ++k) image_.code[at + k] = static_cast<uint8_t>(value >> (8 * k));
  };
  for (const auto& item : items_) {
    if (item.opcode < 0) {
      uint32_t at = item.offset;
      for (const auto& t : item.operands) {
        int32_t value = 0;
        if (Resolve('i', t, item.line, item.function, -1, false, value)) {
          // A narrow value may be written signed or unsigned: for 2 bytes both -1 and 65535 are
          // accepted and give FF FF, while 65536 is an error. Four-byte values need no test, as
          // they are already 32 bits wide.
          const bool fits = item.width == 4 || (item.width == 2 ? value >= -32768 && value <= 65535
                                                                : value >= -128 && value <= 255);
          if (!fits) Error(item.line, "value " + std::to_string(value) + " does not fit");
          put(at, static_cast<uint32_t>(value), item.width);
        }
        // Moves on even when a value failed, so the values after it still land at their own
        // offsets.
        at += static_cast<uint32_t>(item.width);
      }
      continue;
    }
    const auto& info = trov3vm::GetOpcodeInfo(static_cast<uint32_t>(item.opcode));
    // An instruction is a 2-byte opcode followed by 4 bytes per operand. One at offset 10 with two
    // operands has its opcode at 10 and its operands at 12 and 16. The length counted in pass 1
    // has to agree with this layout.
    put(item.offset, static_cast<uint32_t>(item.opcode), 2);
    if (AsmListing* listing = options_.listing)
      listing->instructions.push_back({item.line, item.offset});
    // Reset for each instruction. Operands are resolved from left to right, so a library operand
    // must come before the library function that is looked up in it.
    int32_t library = -1;
    for (size_t k = 0; k < item.operands.size(); ++k) {
      int32_t value = 0;
      if (!Resolve(info.kinds[k], item.operands[k], item.line, item.function, library, false,
                   value))
        continue;
      if (info.kinds[k] == 'l') library = value;
      const Token& t = item.operands[k];
      int32_t literal = 0;
      // Records uses of globals and locals written as words, with the index each one resolved to.
      // Plain numbers are left out, since they carry no name.
      if (options_.listing != nullptr && (info.kinds[k] == 'g' || info.kinds[k] == 'v') &&
          t.IsWord() && t.prefix.empty() && !ParseIntegerLiteral(t.text, literal))
        options_.listing->uses.push_back({info.kinds[k], item.line, t.text, value, item.function});
      put(item.offset + 2 + 4 * static_cast<uint32_t>(k), static_cast<uint32_t>(value), 4);
    }
  }
}

}  // namespace

bool Assemble(std::string_view text, const AssembleOptions& options, CodeImage& image,
              std::string& errors) {
  // On failure the image may be partly filled, so callers should use it only when the result is
  // true.
  errors.clear();
  // No exception crosses the interface: a source too large for memory is an error.
  try {
    CAssembler assembler(options, image, errors);
    return assembler.Run(text);
  } catch (const std::exception&) {
    // Replaces whatever messages had been collected, because an exception can leave them
    // incomplete.
    errors = options.fileName + ": out of memory\n";
    return false;
  }
}

bool AssembleFile(std::string_view text, const AssembleOptions& options, std::vector<uint8_t>& file,
                  std::string& errors) {
  CodeImage image;
  // If the assembly fails, file is left untouched and errors holds the messages from Assemble.
  if (!Assemble(text, options, image, errors)) return false;
  try {
    if (CCodeImageWriter::Write(image, file)) return true;
  } catch (const std::exception&) {
  }
  // Reached both when Write returns false and when it throws; either way the caller gets one
  // message.
  errors = options.fileName + ": the code image could not be compressed\n";
  return false;
}

}  // namespace tools
