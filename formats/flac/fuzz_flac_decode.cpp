// libFuzzer target: any bytes through the FLAC decoding loop (metadata, frames, the
// checks of damage and of the declared sample count), the samples written to /dev/null.
// libFLAC reads a file by name, so the bytes go into an unnamed file of memory first.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/flac/flac_decoder.h"
#include "platform/paths/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("fuzz_flac_decode", 0);
  if (fd < 0) std::abort();
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = ::write(fd, data + at, size - at);
    if (n <= 0) std::abort();
    at += static_cast<std::size_t>(n);
  }
  formats::ConversionJob job;
  job.source = platform::FromPosixPath("/proc/self/fd/" + std::to_string(fd));
  formats::ProgressReporter silent(nullptr, nullptr, 1);
  const int result = formats::DecodeFlac(job, "\\dev\\null", silent);
  ::close(fd);
  if (result == formats::kFlacLibraryMissing) std::abort();
  return 0;
}
