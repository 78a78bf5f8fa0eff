// For libFuzzer targets over code that opens its input by name: the bytes in an unnamed
// file of memory, named by its /proc path in the system's form.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/paths/paths.h"

namespace formats {

class FuzzMemoryFile {
 public:
  FuzzMemoryFile(const std::uint8_t* data, std::size_t size) : fd_(::memfd_create("fuzz", 0)) {
    if (fd_ < 0) std::abort();
    for (std::size_t at = 0; at < size;) {
      const ssize_t n = ::write(fd_, data + at, size - at);
      if (n <= 0) std::abort();
      at += static_cast<std::size_t>(n);
    }
    path_ = platform::FromPosixPath("/proc/self/fd/" + std::to_string(fd_));
  }
  ~FuzzMemoryFile() { ::close(fd_); }
  FuzzMemoryFile(const FuzzMemoryFile&) = delete;
  FuzzMemoryFile& operator=(const FuzzMemoryFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace formats
