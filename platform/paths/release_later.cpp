#include "platform/paths/release_later.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Holds waiting beyond this are closed by their caller, as without a releaser: a
// process removing thousands of files faster than the disk frees them must not run out
// of descriptors.
constexpr std::size_t kMaxWaiting = 64;

struct Releaser {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<int> holds;
  bool started = false;
};

// Never destroyed: its thread may still wait on it while the process ends.
Releaser& TheReleaser() {
  static Releaser* const releaser = new Releaser;
  return *releaser;
}

void ReleaseLoop(Releaser* r) {
  std::vector<int> holds;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(r->mutex);
      r->wake.wait(lock, [r] { return !r->holds.empty(); });
      holds.swap(r->holds);
    }
    for (const int hold : holds) ::close(hold);
    holds.clear();
  }
}

}  // namespace

int HoldFileAt(int dir, const char* name) {
  int fd;
  do {
    fd = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void ReleaseLater(int hold) {
  if (hold < 0) return;
  Releaser& r = TheReleaser();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.started) {
      try {
        std::thread(ReleaseLoop, &r).detach();
        r.started = true;
      } catch (const std::system_error&) {
        // No thread to be had: the hold goes here and now, as without one.
        ::close(hold);
        return;
      }
    }
    if (r.holds.size() < kMaxWaiting) {
      r.holds.push_back(hold);
      hold = -1;
    }
  }
  if (hold >= 0) {
    ::close(hold);
    return;
  }
  r.wake.notify_one();
}

}  // namespace platform
