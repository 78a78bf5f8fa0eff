/*
 * Copies between open descriptors, first with copy_file_range and, when that cannot start, with
 * read/write through a 1 MB heap buffer. WriteFully serves both the fallback and outside callers.
 * Every failure comes back as an errno value, and the step callback can cancel after any step.
 */
#include "standins/vendorsdk/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform {
namespace {

// 8u << 20 is 8,388,608 bytes asked per copy_file_range call; 1u << 20 is 1,048,576 bytes per
// read.
constexpr std::size_t kRangeStep = 8u << 20;
constexpr std::size_t kBufferSize = 1u << 20;

int CopyByReading(int source, int target, std::uint64_t done,
                  const std::function<bool(std::uint64_t)>& step) {
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    const ssize_t n = ::read(source, buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (const int e = WriteFully(target, buffer.get(), std::size_t(n))) return e;
    // done starts from the caller's count, so step always hears a running total.
    done += std::uint64_t(n);
    if (!step(done)) return ECANCELED;
  }
}

}  // namespace

int WriteFully(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t w = ::write(fd, data + written, size - written);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    // A zero-byte write for a non-empty rest would repeat forever, so it ends as EIO.
    if (w == 0) return EIO;
    written += std::size_t(w);
  }
  return 0;
}

int CopyFileData(int source, int target, const std::function<bool(std::uint64_t)>& step) {
  std::uint64_t done = 0;
  for (;;) {
    // Null offsets make the kernel use and advance both descriptors' own file offsets, so the copy
    // starts where each one stands.
    const ssize_t n = ::copy_file_range(source, nullptr, target, nullptr, kRangeStep, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Nothing copied yet and the kernel or file systems cannot do it: copy by hand.
      if (done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF)) {
        return CopyByReading(source, target, done, step);
      }
      return errno;
    }
    // A zero return means the source is at its end.
    if (n == 0) return 0;
    done += std::uint64_t(n);
    if (!step(done)) return ECANCELED;
  }
}

}  // namespace platform
