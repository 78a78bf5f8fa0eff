// libFuzzer target: any bytes through the MP4 search and atom walk, as each codec of the
// family (the first byte chooses). The walk must end without reading outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/mp4/mp4_reader.h"

using formats::Codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Codec kCodecs[] = {Codec::kM4a, Codec::kM4p, Codec::kM4b, Codec::kMp4};
  const Codec codec = size ? kCodecs[data[0] % 4] : Codec::kM4a;
  formats::MemorySource source(data, size);
  formats::AudioRecord record;
  formats::Mp4Reader(codec).Read(source, record);
  if (record.length < 0 || record.bitrate < 0) std::abort();
  const auto fits = [](const formats::TagText& t) { return t.GetText().size() <= formats::kTagTextBytes; };
  if (!fits(record.title) || !fits(record.artist)) std::abort();
  return 0;
}
