// One thread that times every silent sound effect: while any plays, it ticks
// each of them once a millisecond against the sound clock (a silent effect has
// no voice to say when a pass ends); with none playing it sleeps until one
// starts. Adding and removing cost the same at any count.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace pirra {

class CEffectTicker {
 public:
  class CClient {
   public:
    // False when the effect has ended: it is then dropped. Runs on the ticker's
    // thread with its lock held, so it must never call the ticker.
    virtual bool OnTick() = 0;

   protected:
    ~CClient() = default;

   private:
    friend class CEffectTicker;
    size_t slot_ = 0;
    bool added_ = false;
  };

  CEffectTicker();
  ~CEffectTicker();  // every client must be removed first
  CEffectTicker(const CEffectTicker&) = delete;
  CEffectTicker& operator=(const CEffectTicker&) = delete;

  void Add(CClient* client);
  // Waits for a tick that runs; once this returns the client is never ticked.
  void Remove(CClient* client);

 private:
  void Run();
  void Drop(CClient* client);

  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<CClient*> clients_;
  bool quit_ = false;
  bool ended_ = false;  // Run has returned
  std::condition_variable runEnded_;
  std::thread thread_;
};

}  // namespace pirra
