// libFuzzer target: any bytes through the media runtime's reader as an MP3 or WMA source
// is decoded (FFmpeg's probe and decoders, the reader's conversion to the fixed format),
// the samples written to /dev/null.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/fuzz_memory_file.h"
#include "formats/wma/wm_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const formats::FuzzMemoryFile file(data, size);
  formats::ConversionJob job;
  job.source = file.Path();
  formats::ProgressReporter silent(nullptr, nullptr, 1);
  if (formats::DecodeWithWindowsMedia(job, "\\dev\\null", silent) == formats::kWmRuntimeMissing) std::abort();
  return 0;
}
