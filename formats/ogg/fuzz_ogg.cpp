// libFuzzer target: any bytes through the Ogg reader: the page walk of the quick road
// (headers, first audio page, last page) and, when it declines, vorbisfile; an Opus
// stream through libopusfile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/ogg/ogg_reader.h"

// libopusfile 0.12 keeps what it had read of a malformed comment header when it refuses an
// Opus stream (some 70 bytes a file), and vorbisfile 1.3.7 8 bytes of some malformed Vorbis
// streams, with nothing of ours between: the libraries' own; the target's leaks still count.
extern "C" const char* __lsan_default_suppressions() { return "leak:libopusfile.so\nleak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats::MemorySource source(data, size);
  formats::AudioRecord record;
  formats::OggReader().Read(source, record);
  if (record.length < 0 || record.bitrate < 0) std::abort();
  const auto fits = [](const formats::TagText& t) { return t.GetText().size() <= formats::kTagTextBytes; };
  if (!fits(record.title) || !fits(record.comment)) std::abort();
  return 0;
}
