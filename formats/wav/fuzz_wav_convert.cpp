// libFuzzer target: any bytes as the WAV an encode job converts to the fixed format first
// (the format its header claims, read within its data chunk, through the PCM converter),
// the result written to /dev/null.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/fuzz_memory_file.h"
#include "formats/wav/pcm_convert.h"
#include "formats/wav/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const formats::FuzzMemoryFile file(data, size);
  formats::ConversionJob job;
  job.source = file.Path();
  platform::WAVEFORMATEX format;
  std::uint32_t dataOffset = 0;
  formats::ReadWavChunks(job.source, &format, &dataOffset);
  formats::ProgressReporter silent(nullptr, nullptr, 1);
  formats::ConvertWithAcm(job, "\\dev\\null", format, formats::FixedPcmFormat(), silent);
  return 0;
}
