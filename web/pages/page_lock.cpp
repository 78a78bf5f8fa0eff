/*
 * Grants the page lock in turns: each page draws a ticket, joins the peer-fair queue, and
 * AwaitTurn lets it go only from the head, when nothing holds the lock alone and, for a page that
 * would hold it alone, when no page shares it. Lock then marks it held alone and takes the
 * device's lock outside mu_, undoing the mark on timeout. Every release or give-up wakes all
 * waiters, since each checks its own turn.
 */
#include "web/pages/page_lock.h"

namespace web {

bool PageLock::AwaitTurn(std::unique_lock<std::mutex>& lock, const std::string& peer, bool local, bool shared,
                         std::chrono::steady_clock::time_point deadline) {
  // The ticket makes each Turn unique, so comparing with the head matches only this page's Turn.
  const Turn turn{nextTicket_++, shared};
  turns_.Push(peer, local, turn);
  const auto mayGo = [&] { return *turns_.Front() == turn && !held_ && (shared || sharedHolders_ == 0); };
  if (!turnCv_.wait_until(lock, deadline, mayGo)) {
    turns_.Remove(peer, local, turn);
    turnCv_.notify_all();  // the next in line may be another now
    return false;
  }
  turns_.PopFront();
  // A page sharing the lock after this one may go in beside it.
  if (shared) turnCv_.notify_all();
  return true;
}

bool PageLock::Lock(const std::string& peer, bool local, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock<std::mutex> lock(mu_);
  if (!AwaitTurn(lock, peer, local, false, deadline)) return false;
  // Set before mu_ is let go, so the page whose turn comes next cannot go in while this one waits
  // for the device's lock.
  held_ = true;
  lock.unlock();
  if (deviceLock_.try_lock_until(deadline)) return true;
  lock.lock();
  held_ = false;
  turnCv_.notify_all();
  return false;
}

void PageLock::Unlock() {
  deviceLock_.unlock();
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = false;
  }
  turnCv_.notify_all();
}

bool PageLock::LockShared(const std::string& peer, bool local, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock<std::mutex> lock(mu_);
  if (!AwaitTurn(lock, peer, local, true, deadline)) return false;
  ++sharedHolders_;
  return true;
}

void PageLock::UnlockShared() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    --sharedHolders_;
  }
  turnCv_.notify_all();
}

std::size_t PageLock::Waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return turns_.size();
}

std::size_t PageLock::SharedHolders() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sharedHolders_;
}

}  // namespace web
