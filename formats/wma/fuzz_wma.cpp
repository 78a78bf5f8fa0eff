// libFuzzer target: any bytes through the WMA reader (the media runtime's metadata editor
// over the bytes). The read must end without reading outside them, and its texts fit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/wma/wma_reader.h"

// An item count of the file makes the tag library read that many items even past the end
// (up to 65,535, each of several allocations): a small quarantine keeps such runs from
// holding gigabytes.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats::MemorySource source(data, size);
  formats::AudioRecord record;
  formats::WmaReader().Read(source, record);
  const auto fits = [](const formats::TagText& t) { return t.GetText().size() <= formats::kTagTextBytes; };
  if (!fits(record.title) || !fits(record.artist) || !fits(record.album) || !fits(record.genre)) std::abort();
  if (record.length < 0 || record.bitrate < 0) std::abort();
  return 0;
}
