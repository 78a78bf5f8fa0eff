// Pages take the page lock in fair turns: a local peer's first, then the remote peers in
// turn, and a page that waited its time gives up without disturbing the others.
#include "web/pages/page_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace web {

namespace {

using namespace std::chrono_literals;

// Waits (a bounded while) until the lock's count (Waiting, SharedHolders) is `count`.
bool Reaches(const PageLock& lock, std::size_t (PageLock::*what)() const, std::size_t count) {
  for (int i = 0; i < 20000 && (lock.*what)() != count; ++i) std::this_thread::sleep_for(1ms);
  return (lock.*what)() == count;
}
bool WaitersReach(const PageLock& lock, std::size_t count) { return Reaches(lock, &PageLock::Waiting, count); }
bool SharersReach(const PageLock& lock, std::size_t count) { return Reaches(lock, &PageLock::SharedHolders, count); }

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

TEST(PageLockTest, ReadingPagesShareTheLockAndAChangingPageWaitsForThemInItsTurn) {
  std::recursive_timed_mutex device;
  PageLock lock(device);
  ASSERT_TRUE(lock.LockShared("10.0.0.2", false, 1s));
  ASSERT_TRUE(lock.LockShared("10.0.0.3", false, 1s));  // beside the first
  EXPECT_EQ(lock.SharedHolders(), 2u);
  // Shared holders leave the device's lock to its other users.
  EXPECT_TRUE(device.try_lock());
  device.unlock();

  // A changing page gives up within its time while they hold it.
  EXPECT_FALSE(lock.Lock("127.0.0.1", true, 20ms));
  EXPECT_EQ(lock.Waiting(), 0u);

  std::mutex orderMu;
  std::vector<std::string> order;
  const auto note = [&](const char* name) {
    std::lock_guard<std::mutex> guard(orderMu);
    order.push_back(name);
  };
  std::promise<void> changingIn, changingGo;
  std::thread changing([&] {
    if (!lock.Lock("10.0.0.4", false, 60s)) return;
    note("changing");
    changingIn.set_value();
    changingGo.get_future().wait();
    lock.Unlock();
  });
  ASSERT_TRUE(WaitersReach(lock, 1));
  // A reading page behind the waiting changing page waits its turn, though the lock is
  // only shared now.
  std::thread reading([&] {
    if (!lock.LockShared("10.0.0.5", false, 60s)) return;
    note("reading");
    lock.UnlockShared();
  });
  ASSERT_TRUE(WaitersReach(lock, 2));
  EXPECT_EQ(lock.SharedHolders(), 2u);

  lock.UnlockShared();
  EXPECT_EQ(lock.Waiting(), 2u);  // one holder left: the changing page still waits
  lock.UnlockShared();
  changingIn.get_future().wait();
  EXPECT_FALSE(device.try_lock());  // taken with the page lock by the changing page
  EXPECT_EQ(lock.Waiting(), 1u);
  changingGo.set_value();
  changing.join();
  reading.join();
  EXPECT_EQ(order, (std::vector<std::string>{"changing", "reading"}));
  EXPECT_EQ(lock.SharedHolders(), 0u);
}

TEST(PageLockTest, ReadingPagesGoInByTurnsAndTogether) {
  // While a page holds the lock alone, a remote reading page, a remote changing page and
  // then the person's reading page queue. The local page's turn comes first, the remote
  // reading page's next: both go in together, and the changing page waits for them.
  std::recursive_timed_mutex device;
  PageLock lock(device);
  ASSERT_TRUE(lock.Lock("127.0.0.1", true, 1s));
  std::promise<void> leave;
  std::shared_future<void> leaving = leave.get_future().share();
  std::atomic<bool> changed{false};
  std::vector<std::thread> threads;
  const auto reading = [&](const char* peer, bool local) {
    threads.emplace_back([&, peer, local] {
      if (!lock.LockShared(peer, local, 60s)) return;
      leaving.wait();
      lock.UnlockShared();
    });
  };
  reading("10.0.0.2", false);
  ASSERT_TRUE(WaitersReach(lock, 1));
  threads.emplace_back([&] {
    if (!lock.Lock("10.0.0.3", false, 60s)) return;
    changed = true;
    lock.Unlock();
  });
  ASSERT_TRUE(WaitersReach(lock, 2));
  reading("127.0.0.1", true);
  ASSERT_TRUE(WaitersReach(lock, 3));

  lock.Unlock();
  EXPECT_TRUE(SharersReach(lock, 2));
  EXPECT_EQ(lock.Waiting(), 1u);
  EXPECT_FALSE(changed);
  leave.set_value();
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(changed);
  EXPECT_EQ(lock.SharedHolders(), 0u);
}

}  // namespace

}  // namespace web
