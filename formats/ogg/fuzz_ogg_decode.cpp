// libFuzzer target: any bytes through the Ogg Vorbis decoding loop (pages, header packets,
// chained streams, synthesis), the samples written to /dev/null.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/ogg/ogg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats::MemorySource source(data, size);
  formats::OutputFile output;
  if (!output.Create("\\dev\\null", true)) std::abort();
  platform::WAVEFORMATEX format;
  formats::ProgressReporter silent(nullptr, nullptr, 1);
  const int result = formats::DecodeOggStream(source, output, format, nullptr, silent);
  if (result == formats::kOggLibraryMissing) std::abort();
  if (result == 0 && (format.nChannels == 0 || format.nSamplesPerSec == 0)) std::abort();
  return 0;
}
