// The MP4 walk over atoms built by hand: the facts, every item kind, and damaged sizes
// and numbers that must end the walk cleanly.
#include "formats/mp4/mp4_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/audio_fixtures.h"

namespace formats {
namespace {

using audiotest::Atom;
using audiotest::Be16;
using audiotest::Be32;
using audiotest::Item;
using audiotest::Moov;

// Every file the reader tests build starts with this file-type atom, so the atoms under test never
// begin at offset 0.
const std::string kFtyp = Atom("ftyp", "M4A " + Be32(0) + "M4A mp42");

// Media data of filler bytes; it pushes the movie atom away from the start or after it, and makes
// files large enough to be read in part.
std::string Mdat(std::size_t bytes) { return Atom("mdat", std::string(bytes, '\x11')); }

// A number item: two bytes of padding, then 16-bit values.
std::string Numbers(std::uint16_t a, std::uint16_t b) { return Be16(0) + Be16(a) + Be16(b) + Be16(0); }

// One item of each kind the record-filling checks cover, plus a 300-byte "covr" item that no check
// reads, which the walk must step over to reach nothing after it; the trailing number given to
// Item is passed as it stands.
const std::string kAllItems = Item("\xA9nam", "Name") + Item("\xA9" "ART", "Artist") + Item("\xA9" "alb", "Album") +
                              Item("\xA9wrt", "Writer") + Item("\xA9grp", "Group") + Item("\xA9" "cmt", "Remark") +
                              Item("\xA9" "day", "1999-02-03") + Item("gnre", Be16(18), 0) +
                              Item("trkn", Numbers(4, 12), 0) + Item("disk", Numbers(2, 3), 0) +
                              Item("tmpo", Be16(128), 21) + Item("cpil", std::string(1, '\1'), 21) +
                              Item("covr", std::string(300, '\xFF'), 13);

// One row of the table: a label for SCOPED_TRACE, the codec handed to the reader, the file bytes,
// Read's expected return, and the checks on the record.
struct Case {
  const char* what;
  Codec codec;
  std::string file;
  int result;
  std::function<void(const AudioRecord&)> check;
};

// Each case is run by the loop at the end with a fresh source and record, so one case's damage
// cannot leak into the next.
TEST(Mp4Reader, WalksItemsAndSurvivesDamagedAtoms) {
  const std::vector<Case> cases = {
      {"every item kind, moov before the media", Codec::kM4a,
       kFtyp + Moov(1000, 200500, kAllItems) + Mdat(400000), 1,
       [](const AudioRecord& r) {
         // 200,500 units at a scale of 1,000 are 200.5 seconds; the half second is dropped.
         EXPECT_EQ(r.length, 200);
         EXPECT_EQ(r.title.Str(), "Name");
         EXPECT_EQ(r.artist.Str(), "Artist");
         EXPECT_EQ(r.album.Str(), "Album");
         EXPECT_EQ(r.composer.Str(), "Writer");
         EXPECT_EQ(r.grouping.Str(), "Group");
         EXPECT_EQ(r.comment.Str(), "Remark");
         // Only the year of the "1999-02-03" date item reaches the record.
         EXPECT_EQ(r.year, 1999);
         EXPECT_EQ(r.genre.Str(), "Rock");  // number 18 is list entry 17
         EXPECT_EQ(r.trackNumber, 4);
         EXPECT_EQ(r.trackCount, 12);
         EXPECT_EQ(r.discNumber, 2);
         EXPECT_EQ(r.discCount, 3);
         EXPECT_EQ(r.tempo, 128);
         EXPECT_EQ(r.compilation, 1);
       }},
      {"moov after the media in a file shorter than 500,000 bytes", Codec::kM4a,
       kFtyp + Mdat(20000) + Moov(44100, 44100 * 3, Item("\xA9nam", "Late")), 1,
       [](const AudioRecord& r) {
         // 132,300 units at 44,100 per second are 3 seconds, found although "moov" follows a
         // 20,000-byte "mdat".
         EXPECT_EQ(r.length, 3);
         EXPECT_EQ(r.title.Str(), "Late");
       }},
      {"zero time scale", Codec::kM4a, kFtyp + Moov(0, 1000, Item("\xA9nam", "T")), 1,
       [](const AudioRecord& r) {
         // A zero scale leaves length and bitrate at 0 without stopping the walk: the title is
         // still read and Read returns 1.
         EXPECT_EQ(r.length, 0);
         EXPECT_EQ(r.bitrate, 0);
         EXPECT_EQ(r.title.Str(), "T");
       }},
      {"zero duration", Codec::kM4a, kFtyp + Moov(1000, 0, Item("\xA9nam", "T")), 1,
       [](const AudioRecord& r) {
         EXPECT_EQ(r.length, 0);
         EXPECT_EQ(r.bitrate, 0);
       }},
      {"numbers too short for their values", Codec::kM4a,
       kFtyp + Moov(1000, 5000, Item("trkn", Be16(0) + Be16(7)) + Item("gnre", "\x01") + Item("tmpo", "") +
                                    Item("cpil", "") + Item("disk", Be16(0) + Be16(1) + "\x02")),
       1,
       [](const AudioRecord& r) {
         // Each payload is shorter than its values need (trkn 4 bytes, gnre 1, tmpo and cpil
         // empty, disk 5), so the fields stay 0 or empty while the walk still finishes with 1.
         EXPECT_EQ(r.trackNumber, 0);
         EXPECT_EQ(r.genre.Str(), "");
         EXPECT_EQ(r.tempo, 0);
         EXPECT_EQ(r.compilation, 0);
         EXPECT_EQ(r.discNumber, 0);
       }},
      {"genre numbers outside the list", Codec::kM4a,
       kFtyp + Moov(1000, 5000, Item("\xA9nam", "G") + Item("gnre", Be16(0), 0) + Item("gnre", Be16(149), 0)), 1,
       [](const AudioRecord& r) { EXPECT_EQ(r.genre.Str(), ""); }},
      {"an item smaller than its header", Codec::kM4a,
       kFtyp + Moov(1000, 5000, Item("\xA9nam", "First") + Be32(4) + "\xA9" "ART" + Item("\xA9" "alb", "Never")),
       0,
       [](const AudioRecord& r) {
         // The item of size 4, less than its 8-byte header, ends the walk: the title before it is
         // kept, the album after it is never read, and Read returns 0.
         EXPECT_EQ(r.title.Str(), "First");
         EXPECT_EQ(r.album.Str(), "");
       }},
      {"an item running past its parent", Codec::kM4a,
       kFtyp + Moov(1000, 5000, Item("\xA9nam", "First") + Be32(100000) + "\xA9" "ART" + "data") + Mdat(200000), 0,
       [](const AudioRecord& r) { EXPECT_EQ(r.title.Str(), "First"); }},
      {"a zero-sized child of udta before meta", Codec::kM4a,
       kFtyp + Atom("moov", audiotest::Mvhd(1000, 5000) + Atom("udta", Be32(0) + "xxxx" + Atom("meta", Be32(0)))),
       0, [](const AudioRecord&) {}},
      {"udta larger than the file", Codec::kM4a,
       kFtyp + Atom("moov", audiotest::Mvhd(1000, 5000) + Be32(1 << 30) + "udta"), 0, [](const AudioRecord&) {}},
      {"no user data", Codec::kM4a, kFtyp + Atom("moov", audiotest::Mvhd(1000, 5000)), 0,
       [](const AudioRecord& r) { EXPECT_EQ(r.length, 5); }},
      {"no movie header", Codec::kM4a, kFtyp + Mdat(1000), 0, [](const AudioRecord&) {}},
      {"an audiobook whose list is followed by free space", Codec::kM4b,
       kFtyp + Moov(1000, 60000, Item("\xA9nam", "Book"), Atom("free", std::string(16, '\0'))), 1,
       [](const AudioRecord& r) {
         // With kM4b the genre becomes "Audiobook" although no "gnre" item exists, and the "free"
         // atom after the list does not break the walk.
         EXPECT_EQ(r.title.Str(), "Book");
         EXPECT_EQ(r.genre.Str(), "Audiobook");
       }},
      {"the same list in an m4a keeps its genre", Codec::kM4a,
       kFtyp + Moov(1000, 60000, Item("\xA9nam", "Book"), Atom("free", std::string(16, '\0'))), 1,
       [](const AudioRecord& r) { EXPECT_EQ(r.genre.Str(), ""); }},
      {"a protected file's low estimate becomes 128", Codec::kM4p,
       kFtyp + Moov(1000, 100000, Item("\xA9nam", "P")) + Mdat(1000000), 1,
       [](const AudioRecord& r) {
         // 100,000 units at 1,000 per second are 100 seconds; the m4p codec applies the bitrate
         // floor named in the reader's constructor.
         EXPECT_EQ(r.length, 100);
         EXPECT_EQ(r.bitrate, 128);  // about 79 kbit/s estimated
       }},
  };
  // A new MemorySource and AudioRecord per case, with the sample rate set the same way before
  // every Read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.file.data(), c.file.size());
    AudioRecord r;
    r.sampleRate = 44100;
    // A fresh reader per case, built with the case's codec.
    EXPECT_EQ(Mp4Reader(c.codec).Read(source, r), c.result);
    c.check(r);
  }
}

TEST(Mp4Reader, MovieHeaderVersionOneHas64BitTimes) {
  // Version 1 in the top byte of the first word; then two 64-bit times as four zero words, the
  // scale 600, and the 64-bit duration as high word 1, low word 0.
  const std::string mvhd = Atom("mvhd", Be32(0x01000000) + Be32(0) + Be32(0) + Be32(0) + Be32(0) + Be32(600) +
                                            Be32(1) + Be32(0) + std::string(80, '\0'));
  // 2^32 + 0 units at 600 per second.
  const std::string file = kFtyp + Atom("moov", mvhd);
  MemorySource source(file.data(), file.size());
  AudioRecord r;
  Mp4Reader(Codec::kM4a).Read(source, r);
  // 4,294,967,296 / 600 is 7,158,278 whole seconds; reading only the low 32 bits of the duration
  // would give 0.
  EXPECT_EQ(r.length, static_cast<int>((std::uint64_t(1) << 32) / 600));
}

// Bytes in memory that are only read, never held (as a file's): the search reads them in
// pieces.
class ReadOnlySource : public ByteSource {
 public:
  explicit ReadOnlySource(const std::string& bytes) : memory_(bytes.data(), bytes.size()) {}
  // Every override forwards unchanged to the wrapped MemorySource, so the bytes and answers equal
  // the held case and only the source's type differs.
  std::uint64_t Size() const override { return memory_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    return memory_.ReadAt(offset, buffer, count);
  }
  const std::string& Path() const override { return memory_.Path(); }

 private:
  MemorySource memory_;
};

TEST(Mp4Reader, FindsNamesAcrossBlockBoundaries) {
  // Held bytes are searched in place, others in pieces of 64 KiB that overlap by 3: both
  // find the same first name.
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "read");
    // Builds both kinds of source over the same bytes on each call and searches the one `held`
    // picks.
    auto find = [&](const std::string& bytes, std::uint64_t start, int blocks, const char* name) {
      MemorySource memory(bytes.data(), bytes.size());
      ReadOnlySource plain(bytes);
      return FindAtomName(held ? static_cast<ByteSource&>(memory) : plain, start, blocks, name);
    };
    // Blocks of 5,000 that overlap by 4 start every 4,996 bytes (0, 4996, 9992); pieces of 64 KiB
    // that overlap by 3 start every 65,533 (65533, 131066). The offsets sit on and around those
    // edges and near the end.
    for (const std::size_t at : {0, 4995, 4996, 4997, 5000, 9992, 65530, 65532, 65533, 65534, 131066, 199970}) {
      SCOPED_TRACE(at);
      std::string bytes(200000, '\0');
      bytes.replace(at, 4, "udta");
      bytes.replace(at + 20, 4, "udta");  // only the first counts
      EXPECT_EQ(find(bytes, 0, 100, "udta"), std::optional<std::uint64_t>(at));
      // Starting one byte past the first hit skips it and finds the copy 20 bytes on.
      EXPECT_EQ(find(bytes, at + 1, 100, "udta"), std::optional<std::uint64_t>(at + 20));
    }
    // One block is 5,000 bytes: a name must lie wholly inside it.
    std::string bytes(20000, '\0');
    bytes.replace(4997, 4, "udta");
    // A name at 4997 runs to byte 5000, one past block 0 (0 to 4999), but lies wholly in block 1
    // (4996 to 9995); starting at 5000 puts it before the search.
    EXPECT_EQ(find(bytes, 0, 1, "udta"), std::nullopt);
    EXPECT_EQ(find(bytes, 0, 2, "udta"), std::optional<std::uint64_t>(4997));
    EXPECT_EQ(find(bytes, 5000, 2, "udta"), std::nullopt);
    // A name cut by the end of the bytes is none; a start past the end finds nothing.
    EXPECT_EQ(find(std::string(19998, '\0') + "ud", 0, 10, "udta"), std::nullopt);
    // 30,000 lies past the 20,000 bytes.
    EXPECT_EQ(find(bytes, 30000, 10, "udta"), std::nullopt);
  }
}

// Files over a megabyte, read in part: the same facts and items wherever the movie lies.
TEST(Mp4Reader, LargeFilesReadTheSameFromAnySource) {
  // (A movie header in the last 396 bytes of a file over 500,000 bytes is out of the
  // search: the items make the movie longer than that.)
  const std::string items =
      Item("\xA9nam", "Big") + Item("trkn", Numbers(7, 9), 0) + Item("\xA9" "cmt", std::string(1000, 'c'));
  // The movie at the front, at the end after 1.5 MB of media, and in the middle with 300,000 bytes
  // after it.
  const std::string files[] = {
      kFtyp + Moov(1000, 300000, items) + Mdat(1500000),
      kFtyp + Mdat(1500000) + Moov(1000, 300000, items),
      kFtyp + Mdat(1200000) + Moov(1000, 300000, items) + Mdat(300000),
  };
  for (const std::string& file : files) {
    // The pointer difference is the file's index in the array.
    SCOPED_TRACE(&file - files);
    MemorySource memory(file.data(), file.size());
    ReadOnlySource plain(file);
    AudioRecord held, read;
    EXPECT_EQ(Mp4Reader(Codec::kM4a).Read(memory, held), 1);
    EXPECT_EQ(Mp4Reader(Codec::kM4a).Read(plain, read), 1);
    EXPECT_EQ(held.title.Str(), "Big");
    EXPECT_EQ(held.trackNumber, 7);
    // 300,000 units at 1,000 per second.
    EXPECT_EQ(held.length, 300);
    // The whole record must match between the two sources, not only the fields checked above.
    EXPECT_TRUE(held == read);
  }
}

}  // namespace
}  // namespace formats
