// zorna-tool swf: what the Flash content kind reads of a movie.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/compression.h"
#include "parts/swf/swf_movie.h"
#include "platform/host_files.h"
#include "tools/tool.h"

namespace tools {

int Swf(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "info") != 0) return UsageError("swf");
  if (argc > 3) return BadArgument("swf", argv[3]);
  const std::string input = argv[2];
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("swf", input);
  IDecompressor* decompressor = selk::CreateDecompressor();
  if (decompressor == nullptr) return Failure("swf", input, "the decompressor cannot be created");
  partsengine::SwfMovie movie(decompressor);
  const bool parsed = movie.Parse(bytes.data(), bytes.size());
  decompressor->Release();
  if (!parsed) return Failure("swf", input, Printable(movie.FailureText()));
  int frames = 0;
  for (const partsengine::SwfTagHeader& h : movie.TagHeaders())
    if (h.code == partsengine::CSWFTagShowFrame::kCode) ++frames;
  std::printf("size %d %d\n", movie.XMax() - movie.XMin(), movie.YMax() - movie.YMin());
  std::printf("rate %.2f\n", movie.FrameRate() / 256.0);
  std::printf("frames %d\n", frames);
  for (const partsengine::SwfTagHeader& h : movie.TagHeaders())
    std::printf("tag %d %s %u\n", h.code, partsengine::SwfTagName(h.code).c_str(), h.length);
  // The message text line by line, each made safe for the terminal.
  const std::string& text = movie.MessageText();
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::printf("%s\n", Printable(text.substr(start, end - start)).c_str());
    start = end + 1;
  }
  return 0;
}

}  // namespace tools
