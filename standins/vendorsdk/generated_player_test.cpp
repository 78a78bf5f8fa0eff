/*
 * Builds generated players in a temporary folder, opens each one with SimPlayer::Open and checks
 * its snapshot. The first test counts tracks, artists, albums, play-only tracks, playlists, data
 * files and hostile artist names for 650 tracks. The second compares tags across seeds and expects
 * creation in a used folder to fail.
 */
#include "standins/vendorsdk/generated_player.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/processes.h"
#include "platform/paths/paths.h"
#include "standins/vendorsdk/simplayer.h"

namespace platform {
namespace {

class GeneratedPlayerTest : public testing::TempFolderTest {
 protected:
  SimPlayer::Snapshot Generate(const std::string& name, int tracks, unsigned seed) {
    std::string error;
    EXPECT_TRUE(CreateGeneratedPlayer(FromPosixPath(dir_ + "/" + name), {.tracks = tracks, .seed = seed}, &error))
        << error;
    SdkResult code = kSdkOk;
    auto player = SimPlayer::Open(FromPosixPath(dir_ + "/" + name), &code, &error, true);
    EXPECT_TRUE(player) << error;
    // A failed open yields an empty snapshot, so the test reports failing counts instead of
    // crashing.
    return player ? player->TakeSnapshot() : SimPlayer::Snapshot{};
  }
};

TEST_F(GeneratedPlayerTest, HoldsALargeVariedCatalogue) {
  const SimPlayer::Snapshot s = Generate("p", 650, 3);
  std::set<std::string> artists, albums, genres;
  int tracks = 0, playOnly = 0, withoutArtist = 0, files = 0;
  for (const auto& [id, it] : s.items) {
    if (it.type == kSdkDataFile) ++files;
    if (it.type != kSdkTrack) continue;
    ++tracks;
    playOnly += it.playOnly != 0;
    withoutArtist += it.artist.empty();
    if (!it.artist.empty()) artists.insert(it.artist);
    albums.insert(it.album);
    genres.insert(it.genre);
  }
  EXPECT_EQ(tracks, 650);
  // 650 / 13 = 50 artists.
  EXPECT_EQ(artists.size(), 650u / 13);
  // 650 / 11 / 2 = 29. The set also counts "" from tracks without an album.
  EXPECT_GE(albums.size(), 650u / 11 / 2);
  EXPECT_GT(playOnly, 0);
  EXPECT_GT(withoutArtist, 0);
  EXPECT_TRUE(genres.count(""));
  // Hostile names: a slash, markup, a line break, names apart only by case.
  for (const char* name : {"AC/DC", "<b>Bold</b> Move", "Line\r\nBreak", "The Glass Ferns", "the glass ferns"}) {
    EXPECT_TRUE(artists.count(name)) << name;
  }
  ASSERT_EQ(s.playlists.size(), 5u);
  std::size_t longest = 0;
  for (const auto& [id, pl] : s.playlists) longest = std::max(longest, pl.tracks.size());
  // The long playlist holds min(1000, tracks) entries, which is 650 here.
  EXPECT_EQ(longest, 650u);  // up to 1,000 entries
  // Six data files across the two folders.
  EXPECT_EQ(files, 6);
}

TEST_F(GeneratedPlayerTest, SameSeedSameCatalogueAndANonEmptyFolderIsRefused) {
  auto tags = [](const SimPlayer::Snapshot& s) {
    std::vector<std::string> out;
    // Every item in the snapshot is included, folders and files too, in the snapshot's own order.
    for (const auto& [id, it] : s.items) out.push_back(it.artist + "|" + it.album + "|" + it.name + "|" + it.genre);
    return out;
  };
  const auto first = tags(Generate("a", 120, 9));
  EXPECT_EQ(tags(Generate("b", 120, 9)), first);
  // Only the seed differs, so the names drawn should differ.
  EXPECT_NE(tags(Generate("c", 120, 10)), first);

  std::string error;
  // Folder "a" already holds the first player, so creation must fail with "not empty" in the error
  // text.
  EXPECT_FALSE(CreateGeneratedPlayer(FromPosixPath(dir_ + "/a"), {.tracks = 5}, &error));
  EXPECT_NE(error.find("not empty"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
