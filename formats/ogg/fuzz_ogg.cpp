// libFuzzer target: any bytes through the Ogg Vorbis reader: the page walk of the quick
// road (headers, first audio page, last page) and, when it declines, vorbisfile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/ogg/ogg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats::MemorySource source(data, size);
  formats::AudioRecord record;
  formats::OggReader().Read(source, record);
  if (record.length < 0 || record.bitrate < 0) std::abort();
  const auto fits = [](const formats::TagText& t) { return t.GetText().size() <= formats::kTagTextBytes; };
  if (!fits(record.title) || !fits(record.comment)) std::abort();
  return 0;
}
