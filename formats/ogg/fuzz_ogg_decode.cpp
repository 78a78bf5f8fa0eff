// libFuzzer target: any bytes through the Ogg Vorbis decoding loop (pages, header packets,
// chained streams, synthesis), or an Opus stream's through libopusfile, the samples
// written to /dev/null.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/ogg/ogg_decoder.h"

// libopusfile 0.12 keeps what it had read of a malformed comment header when it refuses an
// Opus stream (some 70 bytes a file, the library's own); the target's leaks still count.
extern "C" const char* __lsan_default_suppressions() { return "leak:libopusfile.so\n"; }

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
