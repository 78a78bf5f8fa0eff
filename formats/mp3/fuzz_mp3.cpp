// libFuzzer target: any bytes through the MP3 reader (the ID3v2 structure and its fields,
// the ID3v1 tag, the tag sizes and the scan of the frames) and through the writer's plan
// of a write-back, which rebuilds the tag from the frames read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/mp3/id3v2_tag.h"
#include "formats/mp3/mp3_reader.h"
#include "formats/mp3/mp3_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  formats::MemorySource source(data, size);
  formats::AudioRecord record;
  const int result = formats::Mp3Reader().Read(source, record);
  if (result == 1 && (record.bitrate < 1 || record.bitrate > 999 || record.length < 0 || record.length >= 86400)) {
    std::abort();
  }
  const auto fits = [](const formats::TagText& t) { return t.GetText().size() <= formats::kTagTextBytes; };
  if (!fits(record.title) || !fits(record.comment)) std::abort();

  record.title.Set("Fuzzed title");
  record.trackNumber = 300;
  formats::TagEdit edit;
  if (formats::Mp3Writer().Plan(source, record, edit) && edit.renderHead) {
    // The new head has the size asked for and reads back whole.
    const std::optional<std::string> head = edit.renderHead(edit.headMinimum + 100);
    if (!head || head->size() != edit.headMinimum + 100) std::abort();
    formats::MemorySource written(head->data(), head->size());
    formats::Id3v2Tag tag;
    if (!formats::ReadId3v2Tag(written, tag) || !tag.complete) std::abort();
  }
  return 0;
}
