/*
 * Gives readers bounded access to bytes at an offset. FileSource reads an opened regular file with
 * pread. MemorySource copies from a caller's buffer. BufferedSource answers small reads from one
 * block read ahead of another source. TailHeldSource holds a source's tail in memory after the
 * first read there. SourceCursor adds a stdio-style position on top of any source. Each ReadAt
 * clamps the count to Size() - offset, so it never copies past the end.
 */
#include "formats/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/paths/paths.h"

namespace formats {

FileSource::~FileSource() { Close(); }

bool FileSource::Open(std::string_view path) {
  // Closing first lets a reopen release the previous descriptor and reset the size before anything
  // else is set.
  Close();
  path_ = std::string(path);
  posixPath_ = platform::ToPosixPath(path);
  return OpenDescriptor(false);
}

bool FileSource::OpenPosix(const std::string& posixPath, bool update) {
  Close();
  // The Windows form is derived here, so Path() has that form whichever Open was used.
  path_ = platform::FromPosixPath(posixPath);
  posixPath_ = posixPath;
  return OpenDescriptor(update);
}

bool FileSource::OpenDescriptor(bool update) {
  // A FIFO named like an audio file would block the open for good.
  platform::OpenFileError error = platform::OpenFileError::kNone;
  std::uint64_t size = 0;
  // OpenRegularFile gives both the descriptor and the size, so size_ is the size at open time and
  // later reads are clamped against it.
  const int fd = platform::OpenRegularFile(posixPath_, error, &size, update ? O_RDWR : 0);
  // On failure the earlier Close has already left fd_ at -1 and size_ at 0, so IsOpen() is false
  // and every read answers 0.
  if (fd < 0) return false;
  fd_ = fd;
  size_ = size;
  return true;
}

void FileSource::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

std::size_t FileSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (fd_ < 0 || offset >= size_) return 0;
  // With size_ 100, offset 90 and count 20, count becomes 10.
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so the loop continues from where the last call
  // stopped.
  while (done < count) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, count - done,
                              static_cast<off_t>(offset + done));
    if (n <= 0) break;  // an error, or the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (offset >= size_) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  if (count) std::memcpy(buffer, data_ + offset, count);
  return count;
}

std::size_t BufferedSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // A read as large as the block goes straight to the source and leaves the held block untouched.
  if (count >= blockBytes_) return source_.ReadAt(offset, buffer, count);
  // The block is refilled whenever the request is not wholly inside it, and it then starts at the
  // requested offset. With a 65536-byte block at 0, a 10-byte read at 65530 refills from 65530.
  if (offset < start_ || offset + count > start_ + held_) {
    if (!block_) block_.reset(new unsigned char[blockBytes_]);
    held_ = source_.ReadAt(offset, block_.get(), blockBytes_);
    start_ = offset;
  }
  // Near the end a refill may hold fewer bytes than asked, or none, so the answer can be short.
  if (offset >= start_ + held_) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, start_ + held_ - offset));
  std::memcpy(buffer, block_.get() + (offset - start_), n);
  return n;
}

bool TailHeldSource::Load() {
  if (!tried_) {
    tried_ = true;
    // The constructor clamps start_ to Size(), so this cannot underflow. At the end it is 0, the
    // tail is never held, and reads go to front_.
    const std::uint64_t bytes = source_.Size() - start_;
    // The SIZE_MAX check keeps the new[] size from truncating where size_t is narrower than 64
    // bits.
    if (bytes > 0 && bytes <= SIZE_MAX) {
      tail_.reset(new unsigned char[static_cast<std::size_t>(bytes)]);
      // A short read (a file cut meanwhile, an error) holds nothing: every read then goes
      // to the source, as without this.
      held_ = source_.ReadAt(start_, tail_.get(), static_cast<std::size_t>(bytes)) == bytes;
      if (!held_) tail_.reset();
    }
  }
  return held_;
}

std::size_t TailHeldSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // Offsets before start_, and any tail that could not be held, are served through the buffered
  // front.
  if (offset < start_ || !Load()) return front_.ReadAt(offset, buffer, count);
  const std::uint64_t size = source_.Size();
  if (offset >= size) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
  std::memcpy(buffer, tail_.get() + (offset - start_), n);
  return n;
}

const unsigned char* TailHeldSource::Held(std::uint64_t offset, std::size_t count) {
  // The range test is written as count > Size() - offset rather than offset + count > Size(), so a
  // huge count cannot wrap past the check.
  if (offset < start_ || !Load() || offset > source_.Size() || count > source_.Size() - offset) return nullptr;
  return tail_.get() + (offset - start_);
}

int SourceCursor::Seek(std::int64_t offset, int whence) {
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(position);
  else if (whence == SEEK_END) base = static_cast<std::int64_t>(source.Size());
  else if (whence != SEEK_SET) return -1;
  std::int64_t target = 0;
  // A sum that overflows, or that ends before 0, returns -1 before position is written, so the
  // cursor stays put. From position 10, Seek(-20, SEEK_CUR) fails. A target past the end is
  // accepted, and reads there answer 0.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  position = static_cast<std::uint64_t>(target);
  return 0;
}

}  // namespace formats
