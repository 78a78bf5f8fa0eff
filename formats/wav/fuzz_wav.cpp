// libFuzzer target: any bytes through the RIFF chunk walk and the WAV reader. The walk
// must end, and what it reports must lie inside the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/wav/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats::MemorySource source(data, size);
  platform::WAVEFORMATEX format;
  std::uint32_t dataOffset = 0;
  const bool reached = formats::ReadWavChunks(source, format, dataOffset);
  if (dataOffset > size || (reached && dataOffset < 20)) std::abort();
  formats::AudioRecord record;
  formats::WavReader().Read(source, record);
  if (record.length < 0 || record.bitrate < 0) std::abort();
  return 0;
}
