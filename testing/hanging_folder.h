// Test support: a folder whose reads of chosen files hang (launcher/hanging_folder.cpp, a
// FUSE file system), mounted at a fresh mount point for one test and gone with it. Where
// FUSE cannot be mounted (no /dev/fuse, no fusermount3, no permission) the folder says
// why, for GTEST_SKIP.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/processes.h"

namespace platform::testing {

class HangingFolder {
 public:
  // Serves the plain files of `source`; reads of the files named in `hanging` are held.
  HangingFolder(const std::string& source, const std::vector<std::string>& hanging) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      unavailable_ = "/dev/fuse cannot be opened here";
      return;
    }
    if (std::system("command -v fusermount3 >/dev/null 2>&1") != 0) {
      unavailable_ = "fusermount3 is not installed (scripts/setup installs fuse3)";
      return;
    }
    mountPoint_ = MakeTempFolder("hanging");
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>&1", ToolsFolder() + "/hanging_folder", mountPoint_,
                                     source};
    args.insert(args.end(), hanging.begin(), hanging.end());
    program_ = std::make_unique<ChildProcess>("/bin/sh", args);
    std::string said;
    while (auto line = program_->ReadLine(20000 * SlowFactor())) {
      if (*line == "mounted") return;
      said += *line + "\n";
    }
    // The program ends with 3 when FUSE cannot be mounted: a machine's limit, not a fault.
    const int code = program_->Wait();
    program_.reset();
    if (code == 3) {
      unavailable_ = "FUSE cannot be mounted here: " + said;
    } else {
      ADD_FAILURE() << "hanging_folder ended with " << code << ":\n" << said;
      unavailable_ = "hanging_folder failed";
    }
  }
  // Held reads are answered (with an error), the folder unmounted and its mount point
  // removed; a mount the program could not undo is detached lazily so that nothing waits
  // on it.
  ~HangingFolder() {
    if (program_) {
      program_->CloseInput();
      EXPECT_EQ(program_->Wait(), 0) << "hanging_folder did not end cleanly";
    }
    if (!mountPoint_.empty()) {
      ::umount2(mountPoint_.c_str(), MNT_DETACH);
      ::rmdir(mountPoint_.c_str());
    }
  }
  HangingFolder(const HangingFolder&) = delete;
  HangingFolder& operator=(const HangingFolder&) = delete;

  // Empty once mounted; else why it is not.
  const std::string& unavailable() const { return unavailable_; }
  const std::string& path() const { return mountPoint_; }

  // Waits until a read of `name` is held; false when none came within `ms`.
  bool WaitForHeldRead(const std::string& name, int ms) {
    if (!program_) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const long left = -ElapsedMs(until);
      if (left <= 0) return false;
      const std::optional<std::string> line = program_->ReadLine(static_cast<int>(left));
      if (!line) return false;
      if (*line == "hanging " + name) return true;
    }
  }
  // The held reads are answered with the files' bytes, and so is every later read.
  void Release() {
    if (program_) program_->WriteLine("release");
  }

 private:
  std::string unavailable_;
  std::string mountPoint_;
  std::unique_ptr<ChildProcess> program_;
};

}  // namespace platform::testing
