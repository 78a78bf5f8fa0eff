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
// The lock is held alone (Lock) by a page that changes the player or a setting, or that
// walks the device, and shared (LockShared) by pages that only read what the pages' track
// cache keeps: they go in side by side, and make no request that needs the device's lock,
// so they do not take it. Turns stay in order across both kinds: a page that is to hold
// the lock alone waits at the head of the turns until the pages sharing it have left,
// and those that come after it wait for their turn behind it.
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
  // Waits for the page's turn and for the lock not to be held alone, at most `wait`;
  // false when the time ran out first. The device's lock is not taken.
  bool LockShared(const std::string& peer, bool local, std::chrono::milliseconds wait);
  void UnlockShared();

  // Pages waiting for their turn.
  std::size_t Waiting() const;
  // Pages holding the lock shared.
  std::size_t SharedHolders() const;

 private:
  struct Turn {
    std::uint64_t ticket;
    bool shared;
    bool operator==(const Turn&) const = default;
  };
  // Waits until the turn is at the head and may go in; false (and out of the turns) when
  // the deadline came first.
  bool AwaitTurn(std::unique_lock<std::mutex>& lock, const std::string& peer, bool local, bool shared,
                 std::chrono::steady_clock::time_point deadline);

  std::recursive_timed_mutex& deviceLock_;
  mutable std::mutex mu_;  // everything below
  std::condition_variable turnCv_;
  FairQueue<Turn> turns_;
  std::uint64_t nextTicket_ = 0;
  bool held_ = false;          // held alone
  std::size_t sharedHolders_ = 0;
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
    shared_ = false;
    return lock_ != nullptr;
  }
  bool TakeShared(PageLock& lock, const std::string& peer, bool local, std::chrono::milliseconds wait) {
    if (lock.LockShared(peer, local, wait)) lock_ = &lock;
    shared_ = true;
    return lock_ != nullptr;
  }
  void Release() {
    if (lock_ != nullptr) shared_ ? lock_->UnlockShared() : lock_->Unlock();
    lock_ = nullptr;
  }

 private:
  PageLock* lock_ = nullptr;
  bool shared_ = false;
};

}  // namespace web
