// One thread for the ends of every sound effect's passes. A voice's stop
// callback runs with the output's lock held and may only signal, so it posts
// its buffer here; the waiter thread then runs the buffer's step, which may
// call the output back (count the pass, start the next). A buffer is queued at
// most once however often it posts before its turn, and sleeping effects cost
// nothing: the thread wakes only for a post.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pirra {

class CPassEndWaiter {
 public:
  // What a buffer embeds; the links belong to the waiter, under its lock.
  class CClient {
   public:
    virtual void OnPassEnd() = 0;

   protected:
    ~CClient() = default;

   private:
    friend class CPassEndWaiter;
    CClient* next_ = nullptr;
    CClient* prev_ = nullptr;
    bool queued_ = false;
  };

  CPassEndWaiter();
  ~CPassEndWaiter();  // joins the thread; every client must be forgotten first
  CPassEndWaiter(const CPassEndWaiter&) = delete;
  CPassEndWaiter& operator=(const CPassEndWaiter&) = delete;

  // Never blocks on anything but the queue's own short lock.
  void Post(CClient* client);
  // The posts of every waiter not yet stepped to their end (or forgotten).
  static int32_t Unstepped();
  // Before a client dies: drops its post and waits for a step of it that runs.
  // Never called from a step.
  void Forget(CClient* client);

 private:
  void Run();
  void Unlink(CClient* client);

  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable stepDone_;
  CClient* head_ = nullptr;  // first in, first served
  CClient* tail_ = nullptr;
  CClient* running_ = nullptr;
  bool quit_ = false;
  bool ended_ = false;  // Run has returned
  std::condition_variable runEnded_;
  std::thread thread_;
};

}  // namespace pirra
