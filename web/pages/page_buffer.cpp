#include "web/pages/page_buffer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/folders.h"
#include "platform/paths/paths.h"
#include "web/http/http_exception.h"
#include "web/http/response.h"

namespace web {

namespace {

// What goes to the file (and comes back from it) at a time.
constexpr std::size_t kFileBlock = 64 * 1024;

[[noreturn]] void CannotKeep(const char* step, int error) {
  throw FileException(FileException::Cause::Generic,
                      std::string("the page could not be kept in the work folder (") + step + ": " +
                          std::strerror(error) + ")");
}

// An unnamed file in the private work folder: it goes with its descriptor. Where the file
// system has no unnamed files, a named one is removed at once.
int OpenSpillFile() {
  std::string folder;
  if (!GetPrivateWorkFolder(folder, {})) CannotKeep("the work folder is not private", EACCES);
  const std::string posix = platform::ToPosixPath(folder);
  int fd = ::open(posix.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = posix + "/page-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) CannotKeep("open", errno);
  ::unlink(name.c_str());
  return fd;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) CannotKeep("write", n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

PageBuffer::~PageBuffer() {
  if (fd_ >= 0) ::close(fd_);
}

void PageBuffer::Write(std::string_view text) {
  if (fd_ < 0) {
    const std::size_t wanted = memory_.size() + text.size();
    if (wanted <= memoryBytes_) {
      if (wanted > memory_.capacity()) {
        // Grown within the bound: a fresh string takes the size asked for, where reserve
        // may double it.
        std::string grown;
        grown.reserve(std::min(memoryBytes_, std::max(wanted, memory_.capacity() * 2)));
        grown.append(memory_);
        memory_.swap(grown);
      }
      memory_.append(text);
      return;
    }
    fd_ = OpenSpillFile();
    staged_.reserve(kFileBlock);
  }
  if (staged_.size() + text.size() < kFileBlock) {
    staged_.append(text);
    return;
  }
  WriteStaged();
  WriteAll(fd_, text);
  fileBytes_ += text.size();
}

void PageBuffer::WriteStaged() {
  WriteAll(fd_, staged_);
  fileBytes_ += staged_.size();
  staged_.clear();
}

void PageBuffer::SendTo(Connection& connection) const {
  connection.Write(memory_);
  if (fd_ >= 0) {
    std::string block(kFileBlock, '\0');
    for (std::uint64_t at = 0; at < fileBytes_;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), fileBytes_ - at));
      const ssize_t n = ::pread(fd_, block.data(), want, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) CannotKeep("read", n < 0 ? errno : EIO);
      connection.Write(std::string_view(block.data(), static_cast<std::size_t>(n)));
      at += static_cast<std::uint64_t>(n);
    }
  }
  connection.Write(staged_);
}

}  // namespace web
