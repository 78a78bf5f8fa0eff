// The RIFF chunk walk and the 44-byte header.
#include "formats/wav/wav_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace formats {
namespace {

std::string Le32(std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(std::uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string Chunk(const std::string& id, const std::string& body) {
  return id + Le32(static_cast<std::uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
// A 16-bit stereo 44.1 kHz "fmt " body, with `extra` bytes after the 16.
std::string Fmt(std::size_t extra = 0) {
  return Le16(1) + Le16(2) + Le32(44100) + Le32(176400) + Le16(4) + Le16(16) + std::string(extra, '\0');
}
std::string Riff(const std::string& chunks) { return "RIFF" + Le32(4 + chunks.size()) + "WAVE" + chunks; }

TEST(WavChunks, WalkFindsFormatAndData) {
  const struct {
    const char* what;
    std::string file;
    bool reachesData;
    std::uint32_t dataOffset;
    std::uint32_t avgBytes;  // 0: no format found
  } cases[] = {
      {"plain", Riff(Chunk("fmt ", Fmt()) + Chunk("data", "abcd")), true, 44, 176400},
      {"format with extra bytes", Riff(Chunk("fmt ", Fmt(2)) + Chunk("data", "ab")), true, 46, 176400},
      // An odd-sized chunk is followed by a pad byte, which is not part of the next chunk.
      {"odd chunk before the data", Riff(Chunk("fmt ", Fmt()) + Chunk("LIST", "abc") + Chunk("data", "ab")), true,
       56, 176400},
      {"a format chunk of 14 bytes is refused", Riff(Chunk("fmt ", Fmt().substr(0, 14)) + Chunk("data", "ab")),
       true, 42, 0},
      {"no data chunk", Riff(Chunk("fmt ", Fmt())), false, 36, 176400},
      {"a chunk larger than the file", Riff(Chunk("fmt ", Fmt()) + "junk" + Le32(0xFFFFFFF0)), false, 44, 176400},
      {"shorter than the RIFF header", "RIFF", false, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.file.data(), c.file.size());
    platform::WAVEFORMATEX format;
    std::uint32_t dataOffset = 0;
    EXPECT_EQ(ReadWavChunks(source, format, dataOffset), c.reachesData);
    EXPECT_EQ(dataOffset, c.dataOffset);
    EXPECT_EQ(format.nAvgBytesPerSec, c.avgBytes);
    if (c.avgBytes) {
      EXPECT_EQ(format.nChannels, 2);
      EXPECT_EQ(format.nSamplesPerSec, 44100u);
      EXPECT_EQ(format.nBlockAlign, 4);
      EXPECT_EQ(format.wBitsPerSample, 16);
      EXPECT_EQ(format.cbSize, 0);
    }
  }
}

TEST(WavChunks, ReaderWithoutFormatGivesZeros) {
  const std::string file = Riff(Chunk("data", "abcd"));
  MemorySource source(file.data(), file.size());
  AudioRecord r;
  EXPECT_EQ(WavReader().Read(source, r), 1);
  EXPECT_EQ(r.bitrate, 0);
  EXPECT_EQ(r.length, 0);
}

// A WAV without a whole sample frame holds no sound: no bitrate or playing time, which the
// transfer takes as no audio (it sent such a file, converted or not, as a silent track).
TEST(WavChunks, ReaderFindsSoundOnlyInAWholeSampleFrame) {
  const struct {
    const char* what;
    std::string file;
    int bitrate;
  } cases[] = {
      {"one frame", Riff(Chunk("fmt ", Fmt()) + Chunk("data", "abcd")), 1411},
      // Written while streamed: a size of 0, the samples after it.
      {"streamed", Riff(Chunk("fmt ", Fmt())) + "data" + Le32(0) + "abcdefgh", 1411},
      {"no samples", Riff(Chunk("fmt ", Fmt()) + Chunk("data", "")), 0},
      {"a part of a frame", Riff(Chunk("fmt ", Fmt()) + Chunk("data", "ab")), 0},
      {"no data chunk", Riff(Chunk("fmt ", Fmt())), 0},
      {"a size past the end, nothing after it", Riff(Chunk("fmt ", Fmt())) + "data" + Le32(100000), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.file.data(), c.file.size());
    AudioRecord r;
    EXPECT_EQ(WavReader().Read(source, r), 1);
    EXPECT_EQ(r.bitrate, c.bitrate);
    if (c.bitrate == 0) {
      EXPECT_EQ(r.length, 0);
    }
  }
}

// The tags of a LIST INFO chunk, before or after the samples, as WAV taggers write them;
// a damaged one gives what it holds whole and nothing more.
TEST(WavInfo, TagsOfTheInfoListWhereverItLies) {
  const std::string info = Chunk("LIST", "INFO" + Chunk("INAM", std::string("Wav Title\0", 10)) +
                                             Chunk("IART", "Wav Artist") + Chunk("IPRD", "Wav Album") +
                                             Chunk("IGNR", "Folk") + Chunk("ICRD", "2001-05-06") +
                                             Chunk("ITRK", "3/12") + Chunk("ICMT", " A comment ") +
                                             Chunk("ISFT", "Lavf60.3.100"));
  const std::string samples = Chunk("data", std::string(176400, '\0'));
  const struct {
    const char* what;
    std::string file;
    std::string title, artist, album, genre, comment;
    int year, track;
  } cases[] = {
      {"before the samples", Riff(Chunk("fmt ", Fmt()) + info + samples), "Wav Title", "Wav Artist", "Wav Album",
       "Folk", "A comment", 2001, 3},
      {"after the samples", Riff(Chunk("fmt ", Fmt()) + samples + info), "Wav Title", "Wav Artist", "Wav Album", "Folk",
       "A comment", 2001, 3},
      {"Latin-1 text", Riff(Chunk("fmt ", Fmt()) + samples + Chunk("LIST", "INFO" + Chunk("INAM", "Caf\xE9"))),
       "Caf\xC3\xA9", "", "", "", "", 0, 0},
      {"UTF-8 text", Riff(Chunk("fmt ", Fmt()) + samples + Chunk("LIST", "INFO" + Chunk("IART", "\xC3\x84rzte"))), "",
       "\xC3\x84rzte", "", "", "", 0, 0},
      {"a list of another kind", Riff(Chunk("fmt ", Fmt()) + Chunk("LIST", "adtl" + Chunk("INAM", "Label")) + samples),
       "", "", "", "", "", 0, 0},
      {"an item running past its list",
       Riff(Chunk("fmt ", Fmt()) + samples + "LIST" + Le32(20) + "INFO" + "INAM" + Le32(500) + "Cut Off"), "", "",
       "", "", "", 0, 0},
      {"a file cut short in the samples", Riff(Chunk("fmt ", Fmt()) + samples).substr(0, 1000), "", "", "", "", "", 0,
       0},
      {"a pad byte past its list", Riff(Chunk("fmt ", Fmt()) + "LIST" + Le32(13) + "INFO" + "INAM" + Le32(1) + "X"),
       "X", "", "", "", "", 0, 0},
      // Zeros after the samples are no chunks: the walk ends there.
      {"zeros after the samples", Riff(Chunk("fmt ", Fmt()) + samples + std::string(64, '\0') + info), "", "", "", "",
       "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.file.data(), c.file.size());
    AudioRecord r;
    EXPECT_EQ(WavReader().Read(source, r), 1);
    EXPECT_EQ(r.title.Str(), c.title);
    EXPECT_EQ(r.artist.Str(), c.artist);
    EXPECT_EQ(r.album.Str(), c.album);
    EXPECT_EQ(r.genre.Str(), c.genre);
    EXPECT_EQ(r.comment.Str(), c.comment);
    EXPECT_EQ(r.year, c.year);
    EXPECT_EQ(r.trackNumber, c.track);
  }
}

TEST(WavHeader, HeaderBytes) {
  platform::WAVEFORMATEX f;
  f.wFormatTag = 1;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.nAvgBytesPerSec = 176400;
  f.nBlockAlign = 4;
  f.wBitsPerSample = 16;
  f.cbSize = 22;  // not written
  unsigned char h[kWavHeaderSize];
  WriteWavHeader(h, f, 176400);
  const std::string expected = "RIFF" + Le32(176436) + "WAVE" + "fmt " + Le32(16) + Le16(1) + Le16(2) + Le32(44100) +
                               Le32(176400) + Le16(4) + Le16(16) + "data" + Le32(176400);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h), sizeof h), expected);
  // The RIFF size cannot wrap past 32 bits.
  WriteWavHeader(h, f, 0xFFFFFFF0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h) + 4, 4), Le32(0xFFFFFFFFu));
  WriteWavHeader(nullptr, f, 1);  // nothing to fill, nothing done
}

}  // namespace
}  // namespace formats
