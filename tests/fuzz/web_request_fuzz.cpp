// The debugger server's requests without a socket. An even first byte: the rest is
// what a client sent, framed whole and in uneven pieces, which must agree; a whole
// request keeps to the limits, a refusal has one of its statuses. An odd first
// byte: the rest is a request's pieces (flags, path, query, Host, Origin, body, NUL
// between them), put to the server's rule, checked against a plain model of it,
// and, when let through, to the page kit and every window's API, whose answers
// must keep their form: 200 or 404, JSON that parses, listings inside the roots.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/web_api.h"
#include "debugger/web_kit.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/web/web_request_frame.h"
#include "platform/web/web_server.h"
#include "platform/web/web_transport.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace web_request_fuzz {

namespace {

using platform::HttpRequestFramer;
using State = HttpRequestFramer::State;

constexpr platform::HttpFrameLimits kLimits{32 * 1024, platform::kWebBodyLimit};
constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
constexpr uint16_t kPort = 4242;

void Check(bool condition) {
  if (!condition) std::abort();
}

// A whole request fitted to a reader of shorter head lines (a small limit here, so
// that short inputs meet it): the body as it came, no longer than it was, each head
// line within the limit or one of the request's own lines, and a request line whose
// target moved aside holding the path alone, or "/".
void CheckFitted(std::string_view request) {
  const size_t limit = 8 + request.size() % 200;
  std::string fitted;
  std::string moved;
  if (!platform::FitHeadLines(request, limit, fitted, moved)) {
    Check(fitted.empty() && moved.empty());
    return;
  }
  const size_t headEnd = request.find("\r\n\r\n");
  const size_t end = fitted.find("\r\n\r\n");
  Check(end != std::string::npos && fitted.size() <= request.size());
  Check(std::string_view(fitted).substr(end + 4) == request.substr(headEnd + 4));
  const std::string_view head = request.substr(0, headEnd + 2);
  for (size_t pos = 0; pos <= end;) {
    const size_t next = fitted.find("\r\n", pos);
    const std::string_view line = std::string_view(fitted).substr(pos, next - pos);
    if (pos == 0 && !moved.empty()) {
      const size_t first = line.find(' ');
      const size_t last = line.rfind(' ');
      Check(first < last);
      const std::string_view target = line.substr(first + 1, last - first - 1);
      Check(target == "/" || std::string_view(moved).starts_with(target));
    } else {
      Check(line.size() + 2 <= limit || head.find(line) != std::string_view::npos);
    }
    pos = next + 2;
  }
  const std::string_view requestLine = request.substr(0, request.find("\r\n"));
  Check(moved.empty() || requestLine.find(moved) != std::string_view::npos);
}

void FrameRaw(std::string_view bytes) {
  HttpRequestFramer whole(kLimits);
  const State state = whole.Scan(bytes);
  HttpRequestFramer pieces(kLimits);
  State pieceState = State::kHead;
  uint32_t seed = static_cast<uint32_t>(bytes.size()) * 2654435761u + 1;
  for (size_t fed = 0; fed < bytes.size();) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    fed = std::min(bytes.size(), fed + 1 + seed % 97);
    pieceState = pieces.Scan(bytes.substr(0, fed));
    if (pieceState == State::kComplete || pieceState == State::kRefused) break;
  }
  Check(pieceState == state && pieces.Length() == whole.Length() &&
        pieces.Refusal() == whole.Refusal());
  switch (state) {
    case State::kComplete: {
      const size_t length = whole.Length();
      Check(length <= bytes.size() && length <= kLimits.head + 3 * kLimits.body);
      Check(whole.BodyLength() <= kLimits.body);
      Check(bytes.substr(0, length).find("\r\n\r\n") != std::string_view::npos);
      // What follows a request is none of its business.
      HttpRequestFramer alone(kLimits);
      Check(alone.Scan(bytes.substr(0, length)) == State::kComplete && alone.Length() == length);
      CheckFitted(bytes.substr(0, length));
      break;
    }
    case State::kRefused: {
      const int status = whole.Refusal();
      Check(status == 400 || status == 413 || status == 415 || status == 431 || status == 501);
      break;
    }
    case State::kHead:
      Check(bytes.size() <= kLimits.head);
      break;
    case State::kBody:
      Check(whole.BodyLength() <= kLimits.body);
      break;
  }
}

// The rule, written out plainly.
bool ModelAllowed(const platform::HttpExchange& e) {
  const std::string port = ":" + std::to_string(kPort);
  if (e.params.count("token") != 1 || e.params.find("token")->second != kToken) return false;
  if (e.hosts.size() != 1 || (e.hosts[0] != "127.0.0.1" + port && e.hosts[0] != "localhost" + port))
    return false;
  return e.origins.empty() ||
         (e.origins.size() == 1 &&
          (e.origins[0] == "http://127.0.0.1" + port || e.origins[0] == "http://localhost" + port));
}

struct World {
  World() {
    std::filesystem::create_directories(folder.folder / "sub");
    std::ofstream(folder.folder / "file.txt") << "x";
    std::filesystem::create_directories(folder.folder / "documents");
    ::setenv("XDG_DOCUMENTS_DIR", (folder.folder / "documents").c_str(), 1);
    std::string canonical;
    if (platform::CanonicalHostPath(folder.folder.string(), canonical)) root = canonical;
  }
  fuzzsupport::FuzzGameFolder folder{"web"};
  std::string root;
  debugger::CWebApi api;
  platform::CWebServer server;  // never started: only its (empty) token is asked for
  platform::WebHandler handler = debugger::KitHandler(api, server);
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

std::vector<std::string_view> Split(std::string_view text, char separator, size_t most) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < most) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.push_back(text);
  return parts;
}

void HandlePieces(std::string_view data) {
  World& world = TheWorld();
  std::vector<std::string_view> piece = Split(data, '\0', 6);
  piece.resize(6);
  const uint8_t flags = piece[0].empty() ? 0 : static_cast<uint8_t>(piece[0][0]);
  platform::HttpExchange e;
  e.method = (flags & 1) != 0 ? "POST" : "GET";
  e.path = std::string(piece[1]);
  for (std::string_view pair : Split(piece[2], '&', 64)) {
    const std::vector<std::string_view> nameValue = Split(pair, '=', 2);
    e.params.emplace(std::string(nameValue[0]),
                     nameValue.size() > 1 ? std::string(nameValue[1]) : std::string());
  }
  if ((flags & 2) != 0) e.params.emplace("token", kToken);
  if ((flags & 4) != 0) e.hosts.push_back("127.0.0.1:" + std::to_string(kPort));
  if ((flags & 8) != 0) e.hosts.push_back("localhost:" + std::to_string(kPort));
  if ((flags & 16) != 0) e.hosts.emplace_back(piece[3]);
  if ((flags & 32) != 0) e.origins.push_back("http://127.0.0.1:" + std::to_string(kPort));
  if ((flags & 64) != 0) e.origins.emplace_back(piece[4]);
  e.body = std::string(piece[5]);

  const bool allowed = platform::WebRequestAllowed(e, kToken, kPort);
  Check(allowed == ModelAllowed(e));
  Check(!platform::WebRequestAllowed(e, "", kPort));
  if (!allowed) return;
  const platform::WebRequest request = platform::ToWebRequest(e);
  Check(request.query.count("token") == 0 && request.body == e.body && request.path == e.path);
  // The face is a fixed file of megabytes: reading it is no request handling.
  if (request.path == "/kit/face") return;
  platform::WebResponse response;
  try {
    response = world.handler(request);
  } catch (const std::exception&) {
    // The server answers 500 then, as it does for any handler's fault.
    return;
  }
  Check(response.status == 200 || response.status == 404);
  if (response.contentType.starts_with("application/json")) {
    const debugger::Json body = debugger::Json::parse(response.body);  // throws: aborts
    if (request.path == "/kit/files" && body.value("ok", false)) {
      const std::string path = body["path"];
      Check(path.empty() || path == world.root || platform::HostPathInside(path, world.root));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    FrameRaw(rest);
  } else {
    HandlePieces(rest);
  }
  return 0;
}

}  // namespace web_request_fuzz
