// Pages take the page lock in fair turns: a local peer's first, then the remote peers in
// turn, and a page that waited its time gives up without disturbing the others.
#include "web/pages/page_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace web {

namespace {

using namespace std::chrono_literals;

// Waits (a bounded while) until `count` pages wait for their turn.
bool WaitersReach(const PageLock& lock, std::size_t count) {
  for (int i = 0; i < 20000 && lock.Waiting() != count; ++i) std::this_thread::sleep_for(1ms);
  return lock.Waiting() == count;
}

TEST(PageLockTest, TurnsGoToLocalPeersFirstThenToRemotePeersInTurn) {
  std::recursive_timed_mutex device;
  PageLock lock(device);
  ASSERT_TRUE(lock.Lock("127.0.0.1", true, 1s));

  struct Waiter {
    const char* name;
    const char* peer;
    bool local;
  };
  // In the order they come: a remote flood, another remote peer, then the person's browser.
  const Waiter waiters[] = {
      {"A1", "10.0.0.2", false}, {"A2", "10.0.0.2", false}, {"A3", "10.0.0.2", false},
      {"B1", "10.0.0.3", false}, {"L1", "127.0.0.1", true},
  };
  std::mutex orderMu;
  std::vector<std::string> order;
  std::vector<std::thread> threads;
  for (const Waiter& w : waiters) {
    threads.emplace_back([&, w] {
      if (!lock.Lock(w.peer, w.local, 60s)) return;
      {
        std::lock_guard<std::mutex> guard(orderMu);
        order.push_back(w.name);
      }
      lock.Unlock();
    });
    ASSERT_TRUE(WaitersReach(lock, threads.size())) << w.name;
  }
  // One that gives up while the lock is held leaves the others' turns as they were.
  EXPECT_FALSE(lock.Lock("10.0.0.4", false, 10ms));
  EXPECT_EQ(lock.Waiting(), threads.size());

  lock.Unlock();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<std::string>{"L1", "A1", "B1", "A2", "A3"}));
  EXPECT_EQ(lock.Waiting(), 0u);
}

TEST(PageLockTest, ThePageWaitsForTheDevicesLockWithinItsTime) {
  // Another user of the device holds its lock: the page's turn comes, the lock does not.
  std::recursive_timed_mutex device;
  PageLock lock(device);
  std::promise<void> held, release;
  std::thread other([&] {
    std::lock_guard<std::recursive_timed_mutex> guard(device);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  EXPECT_FALSE(lock.Lock("127.0.0.1", true, 20ms));
  release.set_value();
  other.join();
  // Nothing was left held: the next page has its turn at once.
  ASSERT_TRUE(lock.Lock("127.0.0.1", true, 10s));
  lock.Unlock();
  EXPECT_TRUE(device.try_lock());
  device.unlock();
}

}  // namespace

}  // namespace web
