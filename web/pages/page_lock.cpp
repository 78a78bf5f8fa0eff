#include "web/pages/page_lock.h"

namespace web {

bool PageLock::Lock(const std::string& peer, bool local, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock<std::mutex> lock(mu_);
  const std::uint64_t ticket = nextTicket_++;
  turns_.Push(peer, local, ticket);
  const auto myTurn = [&] { return !held_ && *turns_.Front() == ticket; };
  if (!turnCv_.wait_until(lock, deadline, myTurn)) {
    turns_.Remove(peer, local, ticket);
    turnCv_.notify_all();  // the next in line may be another now
    return false;
  }
  turns_.PopFront();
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

std::size_t PageLock::Waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return turns_.size();
}

}  // namespace web
