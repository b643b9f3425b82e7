#include "sound/effect_ticker.h"

#include <chrono>

#include "common/threads.h"

namespace pirra {

namespace {

constexpr auto kTick = std::chrono::milliseconds(1);

}  // namespace

CEffectTicker::CEffectTicker() : thread_([this] { Run(); }) {}

CEffectTicker::~CEffectTicker() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  added_.notify_one();
  // A join at the end (common::JoinWait): a tick or step held past the end's bound
  // ends the process there rather than keep it.
  common::JoinWait(
      [this](int32_t ms) {
        std::unique_lock lock(mutex_);
        return common::WaitUntil(runEnded_, lock, ms, [this] { return ended_; });
      },
      "the sound effect ticker");
  thread_.join();
}

void CEffectTicker::Add(CClient* client) {
  {
    std::lock_guard lock(mutex_);
    if (client->added_) return;
    client->added_ = true;
    client->slot_ = clients_.size();
    clients_.push_back(client);
  }
  added_.notify_one();
}

void CEffectTicker::Drop(CClient* client) {
  CClient* last = clients_.back();
  clients_[client->slot_] = last;
  last->slot_ = client->slot_;
  clients_.pop_back();
  client->added_ = false;
}

void CEffectTicker::Remove(CClient* client) {
  std::lock_guard lock(mutex_);
  if (client->added_) Drop(client);
}

void CEffectTicker::Run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (clients_.empty()) {
      added_.wait(lock, [&] { return quit_ || !clients_.empty(); });
      continue;
    }
    for (size_t i = clients_.size(); i-- > 0;) {
      if (!clients_[i]->OnTick()) Drop(clients_[i]);
    }
    added_.wait_for(lock, kTick, [&] { return quit_; });
  }
  ended_ = true;
  runEnded_.notify_all();
}

}  // namespace pirra
