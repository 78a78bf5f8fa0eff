// The page lock: pages are made one at a time under the device's lock, since everything a
// page asks the player, and what a queue command, a skin change or a search changes,
// belongs together. The lock is held only while a page is made, never while it is sent
// (PageBuffer), so that a reader that stalls holds no other page up.
//
// Waiting pages take their turns as the server's waiting requests do (FairQueue): a local
// peer's page first, remote peers in turn, each peer's own in the order they came; so a
// flood of pages from one peer delays another peer's page by about one page, not by the
// whole flood. A page that has not had its turn within its wait gives up.
//
// Every page holds the lock alone today, those that only read as well: the pages share one
// track cache (TrackCacheDevice) that is used under the lock only. Read-only pages may
// share the lock once what they use is safe side by side; pages that change the player or
// a setting must keep holding it alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "web/http/fair_queue.h"

namespace web {

class PageLock {
 public:
  // Over the device's lock, which other users of the device may also take.
  explicit PageLock(std::recursive_timed_mutex& deviceLock) : deviceLock_(deviceLock) {}
  PageLock(const PageLock&) = delete;
  PageLock& operator=(const PageLock&) = delete;

  // Waits for the page's turn and the device's lock, together at most `wait`; false when
  // the time ran out first (nothing is held then).
  bool Lock(const std::string& peer, bool local, std::chrono::milliseconds wait);
  void Unlock();

  // Pages waiting for their turn.
  std::size_t Waiting() const;

 private:
  std::recursive_timed_mutex& deviceLock_;
  mutable std::mutex mu_;  // everything below
  std::condition_variable turnCv_;
  FairQueue<std::uint64_t> turns_;
  std::uint64_t nextTicket_ = 0;
  bool held_ = false;
};

// Holds the page lock for a scope once Lock succeeded.
class PageLockHold {
 public:
  PageLockHold() = default;
  PageLockHold(const PageLockHold&) = delete;
  PageLockHold& operator=(const PageLockHold&) = delete;
  ~PageLockHold() { Release(); }
  bool Take(PageLock& lock, const std::string& peer, bool local, std::chrono::milliseconds wait) {
    if (lock.Lock(peer, local, wait)) lock_ = &lock;
    return lock_ != nullptr;
  }
  void Release() {
    if (lock_ != nullptr) lock_->Unlock();
    lock_ = nullptr;
  }

 private:
  PageLock* lock_ = nullptr;
};

}  // namespace web
