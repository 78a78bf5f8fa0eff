// The track records' road to the audio files: the mapping between the player's record and
// the formats' own, field by field, and what the track record's read and the timed write
// add to the formats' entry points.
#include "transfer/audio_file_tags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "device/codec.h"
#include "platform/paths/paths.h"
#include "testing/audio_fixtures.h"
#include "testing/temp_home.h"

using namespace device;
using namespace formats;

namespace transfer {
namespace {

// The texts and the 32-bit numbers that go across, each with its place in either record.
struct TextField {
  const char* name;
  FixedString256 TrackRecord::*track;
  TagText AudioRecord::*file;
};
// A copy of the mapping's field list made apart from it, so a row that points to the wrong member
// in either list shows up as a mismatch.
const TextField kTexts[] = {
    {"artist", &TrackRecord::artist, &AudioRecord::artist},
    {"album", &TrackRecord::album, &AudioRecord::album},
    {"title", &TrackRecord::title, &AudioRecord::title},
    {"genre", &TrackRecord::genre, &AudioRecord::genre},
    {"comment", &TrackRecord::comment, &AudioRecord::comment},
    {"composer", &TrackRecord::composer, &AudioRecord::composer},
    {"grouping", &TrackRecord::grouping, &AudioRecord::grouping},
};
// Only the 32-bit numbers; tempo and compilation have other widths and are checked at the end of
// the first test.
struct NumberField {
  const char* name;
  std::int32_t TrackRecord::*track;
  std::int32_t AudioRecord::*file;
};
const NumberField kNumbers[] = {
    {"length", &TrackRecord::length, &AudioRecord::length},
    {"trackNumber", &TrackRecord::trackNumber, &AudioRecord::trackNumber},
    {"trackCount", &TrackRecord::trackCount, &AudioRecord::trackCount},
    {"year", &TrackRecord::year, &AudioRecord::year},
    {"bitrate", &TrackRecord::bitrate, &AudioRecord::bitrate},
    {"sampleRate", &TrackRecord::sampleRate, &AudioRecord::sampleRate},
    {"discNumber", &TrackRecord::discNumber, &AudioRecord::discNumber},
    {"discCount", &TrackRecord::discCount, &AudioRecord::discCount},
};

// Sets one field to a marker, maps it there and back, and expects the marker in that field alone;
// every other field must keep the empty or zero value a fresh record starts with.
TEST(AudioRecordMappingTest, EachFieldGoesToItsOwnPlaceBothWays) {
  // One field set at a time, so a field that lands in another's place shows.
  for (const TextField& set : kTexts) {
    SCOPED_TRACE(set.name);
    TrackRecord track;
    (track.*set.track).Set("value");
    const AudioRecord file = AudioRecordOf(track);
    TrackRecord back;
    StoreAudioRecord(file, back);
    for (const TextField& f : kTexts) {
      // Rows are told apart by address, since each row is its own array element.
      const std::string want = &f == &set ? "value" : "";
      EXPECT_EQ((file.*f.file).Str(), want) << f.name;
      EXPECT_EQ((back.*f.track).Str(), want) << f.name;
    }
  }
  for (const NumberField& set : kNumbers) {
    SCOPED_TRACE(set.name);
    TrackRecord track;
    track.*set.track = 7;
    const AudioRecord file = AudioRecordOf(track);
    TrackRecord back;
    StoreAudioRecord(file, back);
    for (const NumberField& f : kNumbers) {
      EXPECT_EQ(file.*f.file, &f == &set ? 7 : 0) << f.name;
      EXPECT_EQ(back.*f.track, &f == &set ? 7 : 0) << f.name;
    }
    // Neither table lists these two, so a number row that spilled into them would show here.
    EXPECT_EQ(back.tempo, 0);
    EXPECT_EQ(back.compilation, 0);
  }
  // The numbers of other widths.
  TrackRecord track;
  // A negative value checks that the sign survives the move between fields of other widths, both
  // ways.
  track.tempo = -120;
  track.compilation = 1;
  const AudioRecord file = AudioRecordOf(track);
  EXPECT_EQ(file.tempo, -120);
  EXPECT_EQ(file.compilation, 1);
  TrackRecord back;
  StoreAudioRecord(file, back);
  EXPECT_EQ(back.tempo, -120);
  EXPECT_EQ(back.compilation, 1);
  // The reverse of the loop above: setting tempo and compilation must leave every table number at
  // zero.
  for (const NumberField& f : kNumbers) EXPECT_EQ(back.*f.track, 0) << f.name;
}

TEST(AudioRecordMappingTest, ATextThePlayersRecordHoldsGoesAcrossWhole) {
  // 256 bytes, the last character two bytes long: the whole field.
  const std::string full = std::string(254, 'a') + "\xC3\xA9";
  TrackRecord track;
  track.title.Set(full);
  // ASSERT rather than EXPECT: if the track record's own field cut the text, the checks after it
  // would test a shorter string.
  ASSERT_EQ(track.title.Str(), full);
  const AudioRecord file = AudioRecordOf(track);
  EXPECT_EQ(file.title.Str(), full);
  TrackRecord back;
  StoreAudioRecord(file, back);
  EXPECT_EQ(back.title.Str(), full);
}

// Besides each known code, nvf, 0, 12 and -1 must all give kNone, through the switch's default.
TEST(AudioRecordMappingTest, EveryCodecCodeHasItsKind) {
  const struct {
    int code;
    Codec kind;
  } cases[] = {
      {kCodecWav, Codec::kWav},   {kCodecMp3, Codec::kMp3},      {kCodecWma, Codec::kWma},
      {kCodecNvf, Codec::kNone},  {kCodecM4a, Codec::kM4a},      {kCodecAa, Codec::kAudible},
      {kCodecM4p, Codec::kM4p},   {kCodecM4b, Codec::kM4b},      {kCodecMp4, Codec::kMp4},
      {kCodecOgg, Codec::kOgg},   {kCodecFlac, Codec::kFlac},    {0, Codec::kNone},
      {12, Codec::kNone},         {-1, Codec::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatsCodec(c.code), c.kind) << c.code;
}

// The kind comes from the path's extension, matched whatever its case, and not from the record's
// codec field; the size is left at 0 for the formats to measure.
TEST(AudioRecordMappingTest, TheKindIsThePathsNameAndTheSizeFitsTheRecord) {
  TrackRecord track;
  track.path.Set("C:\\Music\\Song.FLAC");
  track.codec = kCodecMp3;  // the tags of another file (a conversion's source) say otherwise
  track.fileSize = 99;
  AudioRecord file = AudioRecordOf(track);
  EXPECT_EQ(file.path, "C:\\Music\\Song.FLAC");
  EXPECT_EQ(file.codec, Codec::kFlac);
  EXPECT_EQ(file.fileSize, 0u);

  // 0x80000000 is one past the largest int32 and 5 << 30 is 5 GiB; std::min in StoreAudioRecord
  // clamps both to 0x7FFFFFFF rather than letting them wrap.
  const struct {
    std::uint64_t size;
    std::int32_t stored;
  } sizes[] = {{0, 0}, {1234, 1234}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000000u, 0x7FFFFFFF},
               {std::uint64_t(5) << 30, 0x7FFFFFFF}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.size);
    file.fileSize = s.size;
    TrackRecord back;
    // Each field here gets a value other than a fresh record's, so an overwrite by
    // StoreAudioRecord would show.
    back.path.Set("C:\\kept.wma");
    back.codec = kCodecWma;
    back.playOnly = 1;
    back.playCount = 3;
    back.rating = 80;
    back.extraNumber1 = 1;
    StoreAudioRecord(file, back);
    EXPECT_EQ(back.fileSize, s.stored);
    // What the formats' record does not decide stays.
    EXPECT_EQ(back.path.Str(), "C:\\kept.wma");
    EXPECT_EQ(back.codec, kCodecWma);
    EXPECT_EQ(back.playOnly, 1);
    EXPECT_EQ(back.playCount, 3);
    EXPECT_EQ(back.rating, 80);
    EXPECT_EQ(back.extraNumber1, 1);
  }
}

class TrackFileTest : public TempHome {
 protected:
  // Turns a POSIX path under the temporary root into the platform's form, which ReadAudioFileTags
  // stores as given.
  std::string Path(const std::string& name) const { return platform::FromPosixPath(root_ + "/" + name); }
};

// Every file opens: a WAV with a reader, an nvf whose code is known but has no reader, and a name
// with no extension, whose code is 0.
TEST_F(TrackFileTest, AReadTakesTheNamesCodeAndResetsWhatOnlyThePlayerKeeps) {
  ASSERT_TRUE(audiotest::MakeTone(root_ + "/tone.wav", 2));
  audiotest::WriteBytes(root_ + "/other.nvf", "nothing");
  audiotest::WriteBytes(root_ + "/noextension", "nothing");
  const struct {
    const char* file;
    int result;
    int codec;
    int length;
  } cases[] = {
      {"tone.wav", 1, kCodecWav, 2},
      // No reader: path, size and codec are stored all the same.
      {"other.nvf", 0, kCodecNvf, 0},
      {"noextension", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TrackRecord r;
    r.artist.Set("kept");
    r.year = 1999;
    r.playCount = 7;
    r.rating = 60;
    // Nonzero starting values, so the reset to 0 can be seen.
    r.extraNumber1 = r.extraNumber2 = r.extraNumber3 = 9;
    EXPECT_EQ(ReadAudioFileTags(Path(c.file), r), c.result);
    EXPECT_EQ(r.path.Str(), Path(c.file));
    // The size is stored even when no reader exists, since the formats' read still runs and
    // StoreAudioRecord copies its size.
    EXPECT_EQ(static_cast<std::uint64_t>(r.fileSize), std::filesystem::file_size(root_ + "/" + c.file));
    EXPECT_EQ(r.codec, c.codec);
    EXPECT_EQ(r.length, c.length);
    // The test expects the formats' read to set these numbers for every case here, including the
    // ones with no reader.
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.year, 0);
    EXPECT_EQ(r.artist.Str(), "kept");  // no file here has tags
    EXPECT_EQ(r.playCount, 0);
    EXPECT_EQ(r.rating, 0);
    EXPECT_EQ(r.extraNumber1, 0);
    EXPECT_EQ(r.extraNumber2, 0);
    EXPECT_EQ(r.extraNumber3, 0);
  }
}

// Open fails, so ReadAudioFileTags returns after storing the path, before the codec is set or
// anything is reset.
TEST_F(TrackFileTest, AMissingFileStoresOnlyThePath) {
  TrackRecord r;
  r.artist.Set("kept");
  r.codec = kCodecWma;
  r.fileSize = 5;
  r.year = 1999;
  r.playCount = 7;
  r.rating = 60;
  EXPECT_EQ(ReadAudioFileTags(Path("absent.mp3"), r), 0);
  EXPECT_EQ(r.path.Str(), Path("absent.mp3"));
  EXPECT_EQ(r.artist.Str(), "kept");
  EXPECT_EQ(r.codec, kCodecWma);
  EXPECT_EQ(r.fileSize, 5);
  EXPECT_EQ(r.year, 1999);
  EXPECT_EQ(r.playCount, 7);
  EXPECT_EQ(r.rating, 60);
}

using TagWriteTest = TempHome;

TEST_F(TagWriteTest, AHugeFileIsWrittenInItsTagsRoom) {
  // 2.2 GB (sparse): the write changes the tag alone, well within the time limit.
  const std::string tone = root_ + "/tone.wav";
  const std::string path = root_ + "/padded.mp3";
  ASSERT_TRUE(audiotest::MakeTone(tone, 2) && audiotest::Tool({"lame", "--quiet", "-b", "64", "--id3v2-only",
                                                           "--pad-id3v2-size", "4000", "--tt", "Old", tone, path}));
  // 2200 MiB is 2306867200 bytes, more than a 32-bit signed size holds.
  const std::uint64_t huge = std::uint64_t(2200) << 20;
  std::filesystem::resize_file(path, huge);
  TrackRecord record;
  record.path.Set(platform::FromPosixPath(path));
  record.title.Set("New Title");
  // Runs under the default limit of kTagWriteLimit, 5000 ms.
  ASSERT_EQ(WriteAudioFileTagsTimed(record), 1);
  // An unchanged size means the new title fit in the 4000 bytes of padding reserved when the file
  // was made.
  EXPECT_EQ(std::filesystem::file_size(path), huge);
  TrackRecord back;
  ReadAudioFileTags(platform::FromPosixPath(path), back);
  EXPECT_EQ(back.title.Str(), "New Title");
  // The copy written beside the file must be gone once it has replaced the file.
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tagwrite"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace transfer
