// The audiobook reader with and without the runtime that describes the files.
#include "formats/audible/audible_reader.h"

#include <gtest/gtest.h>

#include "testing/temp_home.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "formats/audio_file_tags.h"
#include "testing/audio_fixtures.h"

namespace formats {
namespace {

// Each test gets the shared settings key and two five-byte files, book.aa and bad.aa. The tests
// expect the fake runtime to describe the first file and to fail on the second.
class AudibleReaderTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    shared_.emplace(platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.sharedSettingsKey));
    audiotest::WriteBytes(dir_ / "book.aa", "audio");
    audiotest::WriteBytes(dir_ / "bad.aa", "audio");
  }
  void UseRuntime(const std::string& posixPath) {
    // The setting holds the platform form of the path, converted from the POSIX one.
    shared_->SetString("iPodAudible.dll", platform::FromPosixPath(posixPath));
  }
  std::string Path(const std::string& name) { return platform::FromPosixPath(dir_ / name); }

  audiotest::ScratchFolder dir_;
  std::optional<platform::SettingsKey> shared_;
};

TEST_F(AudibleReaderTest, WithoutItsRuntimeNothingIsRead) {
  const struct {
    const char* what;
    std::string runtime;  // empty: no setting
  } cases[] = {
      {"no setting", ""},
      {"no library there", "/nonexistent/runtime.so"},
      {"a library without the entry", "libz.so.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings accumulate across cases, so the first case relies on the key made in SetUp holding
    // no runtime.
    if (!c.runtime.empty()) shared_->SetString("iPodAudible.dll", c.runtime);
    AudioRecord r;
    // The reader fails, but ReadAudioFileTags has already set the codec and the size of the five
    // bytes of "audio", so those still hold while the title stays empty.
    EXPECT_EQ(ReadAudioFileTags(Path("book.aa"), Codec::kAudible, r), 0);
    EXPECT_EQ(r.codec, Codec::kAudible);
    EXPECT_EQ(r.fileSize, 5u);
    EXPECT_EQ(r.title.Str(), "");
  }
}

TEST_F(AudibleReaderTest, TheRuntimeDescribesTheBook) {
  UseRuntime(TOVARIN_FAKE_AUDIBLE_RUNTIME);
  AudioRecord r;
  ASSERT_EQ(ReadAudioFileTags(Path("book.aa"), Codec::kAudible, r), 1);
  // These are the block's milliseconds and bitrate after Read divides each by 1000.
  EXPECT_EQ(r.length, 3723);
  EXPECT_EQ(r.bitrate, 32);
  EXPECT_EQ(r.sampleRate, 22050);
  EXPECT_EQ(r.title.Str(), "book.aa");
  EXPECT_EQ(r.artist.Str(), "An Author");
  EXPECT_EQ(r.album.Str(), "Audio Book");
  // The description comes back cut to 200 characters.
  EXPECT_EQ(r.comment.Str(), std::string(200, 'd'));
  EXPECT_EQ(r.genre.Str(), "Spoken Word");

  AudioRecord failed;
  EXPECT_EQ(ReadAudioFileTags(Path("bad.aa"), Codec::kAudible, failed), 0);
  EXPECT_EQ(failed.title.Str(), "");
}

}  // namespace
}  // namespace formats
