// Where movies come from: loose ".swf" files of the game folder in debug mode,
// otherwise entries of the game's movie archive (code name + "YIP.uzo"), each
// entry wrapped in the YIP format. The parts engine owns one. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IUZOFactory;
class IUZOFile;
class IDecodeYIP;

namespace partsengine::swf {

class FlashEngine {
 public:
  FlashEngine() = default;
  ~FlashEngine();
  FlashEngine(const FlashEngine&) = delete;
  FlashEngine& operator=(const FlashEngine&) = delete;

  // False without the archive factory, the YIP decoder, the main system or its
  // start-up file; a missing archive file is no failure.
  bool Init();
  void Release();
  // True when the bytes are not empty; a loose file (debug mode) wins.
  bool LoadMovieBytes(const std::string& name, std::vector<uint8_t>& bytes);
  bool ExistsFlashFile(const std::string& name);
  bool DebugMode() const { return debugMode_; }

 private:
  bool OpenArchive();

  IUZOFile* archive_ = nullptr;
  IUZOFactory* factory_ = nullptr;  // during Init only
  IDecodeYIP* decoder_ = nullptr;
  bool debugMode_ = false;
};

// "Game.ini" gives "GameYIP.uzo"; a name without a dot is used whole.
std::string MakeFlashArchiveName(const char* codeName);

// The engine that ran Init last and is still alive; null before.
FlashEngine* CurrentFlashEngine();

}  // namespace partsengine::swf
