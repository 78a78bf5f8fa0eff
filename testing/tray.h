// A small freedesktop system tray (trayer) on the test's display, for tests of tray icons
// on real windows; stopped with the object.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

namespace platform::testing {

class Tray {
 public:
  // The tray's height in pixels; it draws its icons a little smaller.
  static constexpr int kHeight = 24;

  Tray() {
    const std::string height = std::to_string(kHeight);
    const char* argv[] = {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                          "--height", height.c_str(), "--SetDockType", "true", nullptr};
    if (posix_spawnp(&pid_, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
  }
  ~Tray() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

}  // namespace platform::testing
