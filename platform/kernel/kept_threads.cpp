#include "platform/kernel/kept_threads.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Never destroyed: its threads may wait on it while the process ends.
class KeptThreads {
 public:
  void Run(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        // Handed to one thread: a job that hangs there holds up no other job.
        Slot* slot = idle_.back();
        idle_.pop_back();
        slot->job = std::move(job);
        slot->wake.notify_one();
        return;
      }
    }
    std::thread([this, job = std::move(job)]() mutable { Serve(std::move(job)); }).detach();
  }

 private:
  static constexpr auto kIdleLimit = std::chrono::seconds(2);

  struct Slot {
    std::condition_variable wake;
    std::function<void()> job;
  };

  void Serve(std::function<void()> job) {
    Slot slot;
    for (;;) {
      job();
      job = nullptr;  // what the job holds goes before the thread waits again
      std::unique_lock<std::mutex> lock(mutex_);
      idle_.push_back(&slot);
      if (!slot.wake.wait_for(lock, kIdleLimit, [&] { return slot.job != nullptr; })) {
        std::erase(idle_, &slot);
        return;
      }
      job = std::move(slot.job);
      slot.job = nullptr;
    }
  }

  std::mutex mutex_;
  std::vector<Slot*> idle_;  // threads waiting for a job, each on its own slot
};

KeptThreads& Threads() {
  static auto* threads = new KeptThreads;
  return *threads;
}

}  // namespace

void RunOnKeptThread(std::function<void()> job) { Threads().Run(std::move(job)); }

int OpenRegularFileWithin(const std::string& posixPath, OpenFileError& error, unsigned limitMs, std::uint64_t* size) {
  // Most files lie on a local disk: opened here, without the hand-over to a kept thread
  // and back (two wake-ups, some 40 us a file sent).
  if (const int fd = OpenRegularFileOnLocalDisk(posixPath, error, size); fd >= 0) return fd;
  struct Open {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool givenUp = false;
    int fd = -1;
    OpenFileError error = OpenFileError::kNone;
    std::uint64_t size = 0;
  };
  auto open = std::make_shared<Open>();
  RunOnKeptThread([open, posixPath] {
    OpenFileError error = OpenFileError::kNone;
    std::uint64_t size = 0;
    const int fd = OpenRegularFile(posixPath, error, &size);
    std::lock_guard<std::mutex> lock(open->mutex);
    if (open->givenUp) {
      if (fd >= 0) ::close(fd);
      return;
    }
    open->fd = fd;
    open->error = error;
    open->size = size;
    open->finished = true;
    open->done.notify_all();
  });
  std::unique_lock<std::mutex> lock(open->mutex);
  if (!open->done.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return open->finished; })) {
    open->givenUp = true;
    error = OpenFileError::kNotAnswering;
    return -1;
  }
  error = open->error;
  if (size != nullptr) *size = open->size;
  return open->fd;
}

}  // namespace platform
