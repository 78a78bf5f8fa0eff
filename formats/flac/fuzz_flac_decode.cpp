// libFuzzer target: any bytes through the FLAC decoding loop (metadata, frames, the
// checks of damage and of the declared sample count), the samples written to /dev/null.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/flac/flac_decoder.h"
#include "formats/fuzz_memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const formats::FuzzMemoryFile file(data, size);  // libFLAC opens its source by name
  formats::ConversionJob job;
  job.source = file.Path();
  formats::ProgressReporter silent(nullptr, nullptr, 1);
  if (formats::DecodeFlac(job, "\\dev\\null", silent) == formats::kFlacLibraryMissing) std::abort();
  return 0;
}
