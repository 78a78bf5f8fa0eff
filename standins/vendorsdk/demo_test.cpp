/*
 * Builds the demo player in a fresh folder and checks what it holds through the SDK. The track
 * test reads each track's tags and downloads its bytes. It checks the downloaded size against
 * "FILE SIZE", checks the WAV or ID3 header, and, when ffprobe is installed, checks the decoded
 * length against "LENGTH". The second test walks the playlist root and the data root, downloads
 * the one data file and reads the owner-name property.
 */
#include <cstdio>
#include <set>

#include "testing/sim_player.h"

namespace platform {
namespace testing_sim {
namespace {

class DemoPlayerTest : public SimSdkTest {
 protected:
  void SetUp() override {
    SimSdkTest::SetUp();
    // The SDK and player set up by the base fixture are released before the demo player is
    // created. If creation fails, ASSERT_TRUE returns from SetUp, so Connect never runs on a
    // half-made folder.
    sdk_.reset();
    player_.reset();
    folder_ = FromPosixPath(dir_ + "/demo");
    std::string error;
    ASSERT_TRUE(CreateDemoPlayer(folder_, &error)) << error;
    Connect();
  }
};

// The duration ffprobe finds in the file, or -1 when it cannot read it.
double ProbeSeconds(const std::string& path) {
  // Only the container duration is asked for, printed as a bare number, and stderr is discarded,
  // so the pipe carries nothing but that number.
  const std::string command =
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  double seconds = -1;
  // When the output does not start with a number, the result stays -1. The EXPECT_NEAR below then
  // fails against any length from 3 to 8.
  if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
  ::pclose(p);
  return seconds;
}

TEST_F(DemoPlayerTest, HoldsTracksThatPlay) {
  const std::vector<SdkItem> tracks = Children(kAllTracks);
  EXPECT_EQ(tracks.size(), 12u);
  std::set<std::string> artists, albums, genres, codecs;
  // Without ffprobe on the PATH, only the duration checks are skipped; every other check still
  // runs.
  const bool haveProbe = std::system("ffprobe -version >/dev/null 2>&1") == 0;
  for (const SdkItem& t : tracks) {
    auto a = Attributes(t);
    EXPECT_FALSE(a["TITLE"].text.empty());
    EXPECT_GT(a["TRACK NUM"].number, 0u);
    EXPECT_GT(a["YEAR"].number, 1990u);
    artists.insert(a["ARTIST"].text);
    albums.insert(a["ALBUM"].text);
    genres.insert(a["GENRE"].text);
    codecs.insert(a["CODEC"].text);
    const std::uint32_t length = a["LENGTH"].number;
    EXPECT_GE(length, 3u);
    EXPECT_LE(length, 8u);

    // For example, track 7 with codec "MP3" is written to "<dir>/t7.MP3".
    const std::string out = dir_ + "/t" + std::to_string(t.id) + "." + a["CODEC"].text;
    ASSERT_EQ(Download(t, out), kSdkOk);
    const std::vector<char> bytes = ReadFile(out);
    ASSERT_EQ(bytes.size(), a["FILE SIZE"].number);
    // Taking 12 bytes needs at least that many; the size assertion above ties the file to the tag
    // "FILE SIZE". Twelve bytes cover "RIFF", the 4-byte size and "WAVE".
    const std::string head(bytes.begin(), bytes.begin() + 12);
    if (a["CODEC"].text == "WAV") {
      EXPECT_EQ(head.substr(0, 4), "RIFF");
      EXPECT_EQ(head.substr(8, 4), "WAVE");
    } else {
      // Every codec other than WAV must start with an ID3 tag header. The set check at the end
      // allows only MP3 and WAV.
      EXPECT_EQ(head.substr(0, 3), "ID3");
    }
    if (haveProbe) {
      EXPECT_NEAR(ProbeSeconds(out), length, 0.2) << out;
    }
  }
  EXPECT_GE(artists.size(), 3u);
  EXPECT_GE(albums.size(), 3u);
  EXPECT_GE(genres.size(), 3u);
  EXPECT_EQ(codecs, (std::set<std::string>{"MP3", "WAV"}));
}

TEST_F(DemoPlayerTest, HoldsPlaylistsADataFolderAndAnOwner) {
  std::vector<SdkItem> playlists;
  SdkItem p;
  // The loop stops at the first result that is not kSdkOk, whether it is the end of the
  // enumeration or an error. The count assertion after the loop catches an early stop.
  for (SdkResult r = sdk_->FindFirstPlaylist(kDev, kPlaylistRoot, &p); r == kSdkOk;
       r = sdk_->FindNextPlaylist(kDev, kPlaylistRoot, &p)) {
    playlists.push_back(p);
  }
  ASSERT_EQ(playlists.size(), 2u);
  for (const SdkItem& pl : playlists) EXPECT_GE(Children(pl).size(), 3u);

  const std::vector<SdkItem> top = Children(kDataRoot);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].type, kSdkDataFolder);
  const std::vector<SdkItem> inside = Children(top[0]);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].type, kSdkDataFile);
  ASSERT_EQ(Download(inside[0], dir_ + "/welcome"), kSdkOk);
  EXPECT_GT(ReadFile(dir_ + "/welcome").size(), 20u);

  // The buffer is zero-filled so the u16string built below ends at the first unwritten unit. The
  // size passed is in bytes (512), not characters.
  char16_t owner[256] = {};
  ASSERT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropOwnerName, owner, sizeof owner), kSdkOk);
  EXPECT_FALSE(std::u16string(owner).empty());
}

}  // namespace
}  // namespace testing_sim
}  // namespace platform
