#include "libs/http_downloader.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/messages.h"
#include "libs/message_texts.h"
#include "platform/end_joins.h"
#include "platform/process/lazy_library.h"
#include "platform/text.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/program/hll_arguments.h"

namespace httpdownloader {

CHTTPDownloader* g_httpDownloader = nullptr;

namespace {

// libcurl, opened by the first request: a game that never downloads neither loads it
// nor its TLS stack. Only what this file uses is declared here.
struct CURL;
struct CURLU;
struct curl_slist;
using curl_off_t = int64_t;
using CURLcode = int;
using CURLUcode = int;

constexpr CURLcode CURLE_OK = 0;
constexpr CURLUcode CURLUE_OK = 0;
constexpr CURLUcode CURLUE_BAD_PORT_NUMBER = 4;
constexpr size_t CURL_ERROR_SIZE = 256;
constexpr long CURL_GLOBAL_DEFAULT = 3;
constexpr unsigned CURLU_PATH_AS_IS = 1 << 4;
constexpr unsigned CURLU_URLENCODE = 1 << 7;

enum CURLUPart {
  CURLUPART_URL = 0,
  CURLUPART_SCHEME = 1,
  CURLUPART_USER = 2,
  CURLUPART_PASSWORD = 3,
  CURLUPART_HOST = 5,
  CURLUPART_PORT = 6,
};

// An option's number is its kind (long 0, pointer 10000, function 20000, 64-bit
// 30000) plus its index.
enum CURLoption {
  CURLOPT_WRITEDATA = 10001,
  CURLOPT_ERRORBUFFER = 10010,
  CURLOPT_WRITEFUNCTION = 20011,
  CURLOPT_POSTFIELDS = 10015,
  CURLOPT_REFERER = 10016,
  CURLOPT_USERAGENT = 10018,
  CURLOPT_LOW_SPEED_LIMIT = 19,
  CURLOPT_LOW_SPEED_TIME = 20,
  CURLOPT_HTTPHEADER = 10023,
  CURLOPT_NOPROGRESS = 43,
  CURLOPT_POST = 47,
  CURLOPT_FOLLOWLOCATION = 52,
  CURLOPT_XFERINFODATA = 10057,
  CURLOPT_SSL_VERIFYPEER = 64,
  CURLOPT_CAINFO = 10065,
  CURLOPT_MAXREDIRS = 68,
  CURLOPT_CONNECTTIMEOUT = 78,
  CURLOPT_HTTPGET = 80,
  CURLOPT_SSL_VERIFYHOST = 81,
  CURLOPT_NOSIGNAL = 99,
  CURLOPT_POSTFIELDSIZE_LARGE = 30120,
  CURLOPT_XFERINFOFUNCTION = 20219,
  CURLOPT_PATH_AS_IS = 234,
  CURLOPT_CURLU = 10282,
  CURLOPT_PROTOCOLS_STR = 10318,
  CURLOPT_REDIR_PROTOCOLS_STR = 10319,
};

#define ZORNA_CURL_FUNCTIONS(X)                                          \
  X(curl_global_init, CURLcode, (long))                                  \
  X(curl_easy_init, CURL*, ())                                           \
  X(curl_easy_cleanup, void, (CURL*))                                    \
  X(curl_easy_setopt, CURLcode, (CURL*, CURLoption, ...))                \
  X(curl_easy_perform, CURLcode, (CURL*))                                \
  X(curl_easy_strerror, const char*, (CURLcode))                         \
  X(curl_free, void, (void*))                                            \
  X(curl_slist_append, curl_slist*, (curl_slist*, const char*))          \
  X(curl_slist_free_all, void, (curl_slist*))                            \
  X(curl_url, CURLU*, ())                                                \
  X(curl_url_cleanup, void, (CURLU*))                                    \
  X(curl_url_get, CURLUcode, (CURLU*, CURLUPart, char**, unsigned))      \
  X(curl_url_set, CURLUcode, (CURLU*, CURLUPart, const char*, unsigned)) \
  X(curl_url_strerror, const char*, (CURLUcode))

struct CurlApi {
  ZORNA_CURL_FUNCTIONS(ZORNA_OPTIONAL_SLOT)
};

// Null when libcurl (or one of its functions) is missing. Opened and set up once,
// by the first request, before its worker starts: curl's global set-up is not
// safe once workers run.
const CurlApi* Curl() {
  static const CurlApi* const loaded = [] {
    const CurlApi* api = platform::LoadOptionalApi<CurlApi>(
        "libcurl.so.4", ZORNA_OPTIONAL_BINDER(ZORNA_CURL_FUNCTIONS));
    return api != nullptr && api->curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? api : nullptr;
  }();
  return loaded;
}

}  // namespace

using namespace messages::libs;

// The worker's view of one transfer, handed to curl's callbacks.
struct TransferContext {
  CHTTPDownloader& owner;
  bool bodyStarted = false;
  bool tooLarge = false;

  // The first body bytes (or a clean end) show the request went through: only then
  // does the previous response go.
  void StartBody() {
    if (bodyStarted) return;
    bodyStarted = true;
    std::lock_guard<std::mutex> guard(owner.lock_);
    owner.received_.clear();
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* context = static_cast<TransferContext*>(self);
    CHTTPDownloader& owner = context->owner;
    if (owner.stop_) return 0;
    context->StartBody();
    const size_t bytes = size * count;
    std::lock_guard<std::mutex> guard(owner.lock_);
    const size_t taken = std::min(bytes, kResponseLimit - owner.received_.size());
    owner.received_.insert(owner.received_.end(), data, data + taken);
    if (taken == bytes) return bytes;
    context->tooLarge = true;
    return 0;  // ends the transfer
  }

  // Called often during a transfer and about once a second while it waits.
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TransferContext*>(self)->owner.stop_ ? 1 : 0;
  }
};

namespace {

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStalledSeconds = 60;  // less than 1 byte a second this long ends it
constexpr long kMaxRedirects = 5;

struct UrlDeleter {
  void operator()(CURLU* url) const { Curl()->curl_url_cleanup(url); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { Curl()->curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { Curl()->curl_slist_free_all(list); }
};

// The path and query as the request line may carry them: a byte that could end or
// split it, or start a fragment, is %-escaped; '%' stays, so escapes the script
// wrote itself pass unchanged.
std::string EscapeObjectName(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("#\"<>\\^`{|}").find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// What the text before the first "/" names: "[user[:password]@]host[:port]".
struct UrlParts {
  std::string user, password, host, port;
};

UrlParts SplitHost(std::string_view hostPart) {
  UrlParts parts;
  const size_t at = hostPart.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = hostPart.substr(0, at);
    const size_t colon = userInfo.find(':');
    parts.user = userInfo.substr(0, colon);
    if (colon != std::string_view::npos) parts.password = userInfo.substr(colon + 1);
    hostPart.remove_prefix(at + 1);
  }
  // A bracketed IPv6 address keeps its colons.
  const size_t close = hostPart.starts_with('[') ? hostPart.find(']') : 0;
  const size_t colon =
      close == std::string_view::npos ? std::string_view::npos : hostPart.find(':', close);
  parts.host = hostPart.substr(0, colon);
  if (colon != std::string_view::npos) parts.port = hostPart.substr(colon + 1);
  return parts;
}

bool ValidPort(const std::string& port) {
  int value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

void SetCurlOption(CURL* easy, CURLoption option, long value) {
  Curl()->curl_easy_setopt(easy, option, value);
}

// Hides the password in a text that is printed.
std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

}  // namespace

CHTTPDownloader::~CHTTPDownloader() {
  Finish();
}

bool CHTTPDownloader::Start(std::string_view url, std::string_view verb, std::string_view body) {
  Finish();
  // Lower case only, as the scheme was always written.
  secure_ = url.starts_with("https://");
  if (url.starts_with("http://"))
    url.remove_prefix(7);
  else if (secure_)
    url.remove_prefix(8);
  const size_t slash = url.find('/');
  host_ = url.substr(0, slash);
  objectName_ = slash == std::string_view::npos ? std::string_view() : url.substr(slash + 1);
  body_ = body;
  verb_ = verb;
  stop_ = false;
  running_ = true;
  ended_.Reset();
  Curl();  // opened here, before the worker: see Curl
  try {
    thread_ = std::thread(&CHTTPDownloader::Work, this);
  } catch (const std::system_error&) {
    running_ = false;
    common::ShowMessageBox("%s", kThreadCreateFailed);
    return false;
  }
  return true;
}

bool CHTTPDownloader::IsRun() {
  if (running_) return true;
  Finish();
  return false;
}

void CHTTPDownloader::Finish() {
  if (!thread_.joinable()) return;
  stop_ = true;  // a worker that has ended ignores it
  // A join (common::JoinWait): at the end, a request stalled where it cannot see its
  // stop (a name lookup) is left to end by itself.
  common::JoinWait(
      // During play the join below waits.
      [this](int32_t ms) { return ms < 0 || !running_ || ended_.Wait(ms); },
      "the HTTPDownloader's request");
  thread_.join();
  ReportError();
  std::lock_guard<std::mutex> guard(lock_);
  errorText_.clear();
}

void CHTTPDownloader::ReportError() {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(lock_);
    text.swap(errorText_);
  }
  if (!text.empty()) common::PrintLog(kHttpErrorReport, text.c_str());
}

int32_t CHTTPDownloader::GetReadSize() {
  ReportError();
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(received_.size());
}

bool CHTTPDownloader::ReadString(std::string& text) {
  if (running_) return false;
  Finish();
  const auto end = std::find(received_.begin(), received_.end(), uint8_t{0});
  text.assign(received_.begin(), end);
  return true;
}

void CHTTPDownloader::Work() {
  platform::HoldJoinForTest(platform::HeldJoin::kHttp);
  const std::string error = Transfer();
  if (!error.empty()) {
    std::lock_guard<std::mutex> guard(lock_);
    errorText_ += error;
  }
  running_ = false;
  ended_.Set();
}

std::string CHTTPDownloader::Transfer() {
  UrlParts parts = SplitHost(host_);
  // The object name goes after the "/" curl puts behind the host, its query included.
  const std::string object = EscapeObjectName(objectName_);

  const CurlApi* curl = Curl();
  if (curl == nullptr) return kHttpSessionError;  // no libcurl: the session cannot open
  const CurlApi& api = *curl;
  std::unique_ptr<CURLU, UrlDeleter> url(api.curl_url());
  if (url == nullptr) return kHttpSessionError;
  CURLUcode urlCode = CURLUE_OK;
  auto set = [&](CURLUPart part, const std::string& value, unsigned flags) {
    if (urlCode == CURLUE_OK) urlCode = api.curl_url_set(url.get(), part, value.c_str(), flags);
  };
  set(CURLUPART_SCHEME, secure_ ? "https" : "http", 0);
  set(CURLUPART_HOST, parts.host, 0);
  if (!parts.port.empty()) {
    if (!ValidPort(parts.port)) urlCode = CURLUE_BAD_PORT_NUMBER;
    set(CURLUPART_PORT, parts.port, 0);
  }
  if (!parts.user.empty()) set(CURLUPART_USER, parts.user, CURLU_URLENCODE);
  if (!parts.password.empty()) set(CURLUPART_PASSWORD, parts.password, CURLU_URLENCODE);
  // Only the host's parts are set one by one: curl would rewrite the %-escapes of a
  // path or query set so, while a whole URL keeps them as the script wrote them.
  char* base = nullptr;
  if (urlCode == CURLUE_OK) urlCode = api.curl_url_get(url.get(), CURLUPART_URL, &base, 0);
  if (urlCode == CURLUE_OK) {
    const std::string whole = std::string(base) + object;  // base ends with "/"
    api.curl_free(base);
    set(CURLUPART_URL, whole, CURLU_PATH_AS_IS);
  }
  if (urlCode != CURLUE_OK)
    return common::FormatString(kHttpUrlError, static_cast<int>(urlCode),
                                api.curl_url_strerror(urlCode));

  std::unique_ptr<CURL, EasyDeleter> easy(api.curl_easy_init());
  if (easy == nullptr) return kHttpSessionError;
  CURL* e = easy.get();
  // The referrer is the host as written, never its user part.
  const std::string referrer = parts.host + (parts.port.empty() ? "" : ":" + parts.port);
  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add = [&](const char* line) {
    if (curl_slist* list = api.curl_slist_append(headers.get(), line)) {
      headers.release();
      headers.reset(list);
    }
  };
  add("Cache-Control: no-cache");
  char errorBuffer[CURL_ERROR_SIZE] = {};
  TransferContext context{*this};

  api.curl_easy_setopt(e, CURLOPT_CURLU, url.get());
  api.curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  api.curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure_ ? "https" : "http,https");
  SetCurlOption(e, CURLOPT_FOLLOWLOCATION, 1L);
  SetCurlOption(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  SetCurlOption(e, CURLOPT_PATH_AS_IS, 1L);
  SetCurlOption(e, CURLOPT_NOSIGNAL, 1L);
  SetCurlOption(e, CURLOPT_SSL_VERIFYPEER, 1L);
  SetCurlOption(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!trustedCertificates_.empty())
    api.curl_easy_setopt(e, CURLOPT_CAINFO, trustedCertificates_.c_str());
  SetCurlOption(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  SetCurlOption(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  SetCurlOption(e, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
  api.curl_easy_setopt(e, CURLOPT_USERAGENT, "Downloader");
  api.curl_easy_setopt(e, CURLOPT_REFERER, referrer.c_str());
  api.curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
  api.curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TransferContext::OnBody);
  api.curl_easy_setopt(e, CURLOPT_WRITEDATA, &context);
  api.curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &TransferContext::OnProgress);
  api.curl_easy_setopt(e, CURLOPT_XFERINFODATA, &context);
  SetCurlOption(e, CURLOPT_NOPROGRESS, 0L);
  if (verb_ == "POST") {
    add("Content-Type: application/x-www-form-urlencoded");
    add("Expect:");  // the body goes at once, without waiting for "100 Continue"
    SetCurlOption(e, CURLOPT_POST, 1L);
    api.curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    api.curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.c_str());
  } else {
    SetCurlOption(e, CURLOPT_HTTPGET, 1L);
  }
  api.curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = api.curl_easy_perform(e);
  if (context.tooLarge) return common::FormatString(kHttpTooLarge, kResponseLimit);
  if (code == CURLE_OK) {
    context.StartBody();  // an empty body is a response too
    return {};
  }
  if (stop_) return kHttpStopped;
  const std::string reason = WithoutSecret(
      errorBuffer[0] != '\0' ? errorBuffer : api.curl_easy_strerror(code), parts.password);
  return common::FormatString(context.bodyStarted ? kHttpReadError : kHttpRequestError,
                              static_cast<int>(code), reason.c_str());
}

bool CreateHTTPDownloader() {
  DestroyHTTPDownloader();
  g_httpDownloader = new CHTTPDownloader();
  return true;
}

void DestroyHTTPDownloader() {
  delete g_httpDownloader;
  g_httpDownloader = nullptr;
}

// A conversion a byte at a time asks whether the process is ending once in this many
// bytes.
constexpr size_t kEndAskEvery = 4096;

bool UTF8ToSJIS(std::string& text) {
  if (text.empty()) return true;
  std::string out;
  // One pass over the whole text, a character without a Shift-JIS form put as a space
  // where it stood.
  if (!platform::Utf8ToSjisMarked(text, out, " ", [] { return trov3vm::StopScriptCallIfEnding(); }))
    return false;
  text = std::move(out);
  return true;
}

bool SJISToUTF8(std::string& text) {
  std::string out;
  // Megabytes convert for seconds, which an end does not wait for; the text then
  // stays as it was.
  if (!platform::SjisToUtf8(text, out, [] { return trov3vm::StopScriptCallIfEnding(); }))
    return false;
  text = std::move(out);
  return true;
}

bool EncodeString(std::string& text) {
  std::string out(text.size() * 2, '\0');
  for (size_t at = 0; at < text.size(); ++at) {
    // Tens of megabytes take seconds a byte at a time: an end does not wait for them.
    if (at % kEndAskEvery == 0 && trov3vm::StopScriptCallIfEnding()) return false;
    const auto b = static_cast<unsigned char>(text[at]);
    out[2 * at] = static_cast<char>('A' + b / 26);
    out[2 * at + 1] = static_cast<char>('A' + b % 26);
  }
  text = std::move(out);
  return true;
}

bool DecodeString(std::string& text) {
  if (text.size() % 2 != 0) return false;
  std::string out(text.size() / 2, '\0');
  size_t length = 0;
  for (size_t at = 0; at < text.size(); at += 2) {
    if (at % (2 * kEndAskEvery) == 0 && trov3vm::StopScriptCallIfEnding()) return false;
    // Pairs EncodeString never makes decode by the same sum, unchecked.
    const int high = static_cast<unsigned char>(text[at]) - 'A';
    const int low = static_cast<unsigned char>(text[at + 1]) - 'A';
    const auto byte = static_cast<char>(static_cast<uint8_t>(high * 26 + low));
    if (byte == '\0') break;  // the script's text ends there
    out[length++] = byte;
  }
  out.resize(length);
  text = std::move(out);
  return true;
}

namespace {

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/http_downloader.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/http_downloader.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kHTTPDownloaderFunctionCount);

// Runs `change` on a ref string argument's text and writes it back when it answers true.
template <typename Change>
bool ChangeText(const HLLArgumentBlock& args, Change change) {
  IString* target = StringArg(args, 0);
  if (target == nullptr) return false;
  std::string text = target->Get();
  if (!change(text)) return false;
  target->Set(text.c_str());
  return true;
}

bool Get(const HLLArgumentBlock& args, uintptr_t* result) {
  CHTTPDownloader* downloader = g_httpDownloader;
  PutBool(result, downloader != nullptr && downloader->Start(TextArg(args, 0), "GET", ""));
  return true;
}
bool Post(const HLLArgumentBlock& args, uintptr_t* result) {
  CHTTPDownloader* downloader = g_httpDownloader;
  PutBool(result,
          downloader != nullptr && downloader->Start(TextArg(args, 0), "POST", TextArg(args, 1)));
  return true;
}
bool IsRun(const HLLArgumentBlock&, uintptr_t* result) {
  CHTTPDownloader* downloader = g_httpDownloader;
  PutBool(result, downloader != nullptr && downloader->IsRun());
  return true;
}
bool Stop(const HLLArgumentBlock&, uintptr_t*) {
  if (CHTTPDownloader* downloader = g_httpDownloader) downloader->Finish();
  return true;
}
bool GetReadSize(const HLLArgumentBlock&, uintptr_t* result) {
  CHTTPDownloader* downloader = g_httpDownloader;
  PutInt(result, downloader != nullptr ? downloader->GetReadSize() : 0);
  return true;
}
bool ReadText(const HLLArgumentBlock& args, uintptr_t* result) {
  CHTTPDownloader* downloader = g_httpDownloader;
  PutBool(result, downloader != nullptr && ChangeText(args, [&](std::string& text) {
                    return downloader->ReadString(text);
                  }));
  return true;
}
bool ToSJIS(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ChangeText(args, UTF8ToSJIS));
  return true;
}
bool ToUTF8(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ChangeText(args, SJISToUTF8));
  return true;
}
bool Encode(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ChangeText(args, EncodeString));
  return true;
}
bool Decode(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ChangeText(args, DecodeString));
  return true;
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/http_downloader.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

std::span<const char* const> HTTPDownloaderFunctionNames() {
  return kFunctionNames;
}

bool DispatchHTTPDownloader(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without its words or its result word starts nothing.
  if (args == nullptr || result == nullptr) return number < kHTTPDownloaderFunctionCount;
  return trov3vm::hll::DispatchTable<kHandlers>(number, args, result);
}

}  // namespace httpdownloader
