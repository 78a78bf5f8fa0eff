// The column manager in a folder view: the columns of a kind of folder, the layout the
// person makes and finds again, the bounds of toggling, and what placeholder listings
// leave alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/shell_view.h"
#include "ui/dialog_driver.h"
#include "ui/desktop.h"

using namespace device;

namespace shellexttest {
namespace {

using namespace shellext;

const bool kIsolated = platform::testing::IsolateNamespace();

class ColumnManagerTest : public ViewTest {
 protected:
  // The stored layout value (256 bytes), as 16-bit entries; empty when absent.
  std::vector<int> Stored(const std::string& name) {
    std::vector<int> entries;
    auto key = platform::SettingsKey::Open(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
    if (!key) return entries;
    const auto value = key->Get(name);
    if (!value || value->type != platform::ValueType::Binary) return entries;
    for (std::size_t i = 0; i + 1 < value->data.size(); i += 2) {
      entries.push_back(static_cast<std::uint8_t>(value->data[i]) | (static_cast<std::uint8_t>(value->data[i + 1]) << 8));
    }
    return entries;
  }
  void Store(const std::string& name, const std::vector<int>& entries) {
    std::string bytes(256, '\0');
    for (std::size_t i = 0; i < entries.size(); ++i) {
      bytes[2 * i] = static_cast<char>(entries[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(entries[i] >> 8);
    }
    Settings().Set(name, platform::ValueType::Binary, bytes);
  }
};

TEST_F(ColumnManagerTest, APersonsColumnsAreStoredPerKindOfFolderAndFoundAgain) {
  g_ProductIdentity.InitFromPath("/opt/tovarin/pelagrin.so");  // a product of variant 4
  platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
  Open("Audio Tracks");
  EXPECT_EQ(View().Columns()->LayoutName(), "Vc_41001");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Name", "Size", "Type", "Length", "Bitrate", "Year", "Genre", "Composer",
                                                "BPM", "Rating", "Play Count", "Last Played", "Comment", "Added",
                                                "Modified"}));
  Frame().Command(kColumnCommandFirst + 11);  // hide Genre
  const std::vector<int> shown = Stored("Vc_41001S");
  ASSERT_EQ(shown.size(), 128u);
  EXPECT_EQ(shown[11], 0);
  EXPECT_EQ(shown[0], 1);
  Open("Artists");
  Open("Audio Tracks");
  EXPECT_EQ(ColumnOf("Genre"), -1);
  // Shown again, Artist goes back to its own place, second from the left.
  Frame().Command(kColumnCommandFirst + 1);
  EXPECT_EQ(Titles()[1], "Artist");
  EXPECT_EQ(Stored("Vc_41001O")[1], 1);
  // A person's widths are kept too.
  ASSERT_TRUE(List().UserResizeColumn(ColumnOf("Comment"), 321));
  View().SaveViewState();
  Open("Artists");
  Open("Audio Tracks");
  EXPECT_EQ(List().GetColumn(ColumnOf("Comment")).width, 321);
}

TEST_F(ColumnManagerTest, TogglingIsBoundedByTheSetAndTheNameColumnStays) {
  Open("Audio Tracks");  // the general set: 20 columns
  const std::vector<std::string> before = Titles();
  for (int d : {0, 20, 127, 500, -1}) {
    EXPECT_EQ(View().Columns()->ToggleColumn(d), d == 0 ? 1 : 0) << d;
    EXPECT_EQ(Titles(), before) << d;
  }
  // A stored layout that hides the name column or names columns the set lacks.
  frame_.reset();  // (closing the view stores its layout)
  std::vector<int> stored(128, 1);
  stored[0] = 0;
  Store("Vc_41001S", stored);
  Open("Audio Tracks");
  EXPECT_EQ(Titles().front(), "Name");
  EXPECT_EQ(List().GetColumnCount(), 20);
}

TEST_F(ColumnManagerTest, TheMenuOffersOnlyOptionalColumnsYetAStoredFlagShowsAnyColumn) {
  std::vector<int> stored(20, 0);
  for (int d : {0, 5, 15}) stored[static_cast<std::size_t>(d)] = 1;  // 15, Play Count, is never offered
  Store("Vc_41001S", stored);
  Open("Audio Tracks");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Name", "Type", "Play Count"}));
  std::string menu;
  host_.ExpectMenu([&](const platform::Menu& m) -> platform::UINT {
    menu = m.Describe();
    return m.FindText("Artist")->id;
  });
  ASSERT_TRUE(List().UserRightClickHeader());
  EXPECT_NE(menu.find("Restore Column Defaults"), std::string::npos) << menu;
  EXPECT_NE(menu.find("([x] Name)"), std::string::npos) << "the name column is greyed: " << menu;
  EXPECT_EQ(menu.find("Play Count"), std::string::npos) << menu;
  EXPECT_NE(menu.find("\nAlbum\n"), std::string::npos) << menu;  // hidden, but offered
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Name", "Artist", "Type", "Play Count"}));
  // Restoring the defaults forgets the person's choice.
  Frame().Command(kCmdRestoreColumns);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Name", "Size", "Type", "Length", "Bitrate", "Year", "Genre", "Comment"}));
}

// One layout per kind of folder: the fixed folders by their kinds, playlists and data
// folders one name for all, so a visit never adds a layout; a layout stored under a
// playlist's own id is not read.
TEST_F(ColumnManagerTest, PlaylistsAndDataFoldersShareOneLayoutPerKind) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"Audio Tracks", "Vc_41001"},        {"Artists", "Vc_41012"},          {"Albums/North Light", "Vc_41006"},
      {"Playlists", "Vc_41011"},           {"Playlists/Evening", "Vc_41020"}, {"Playlists/Jazz Mix", "Vc_41020"},
      {"Data Files", "Vc_41050"},          {"Data Files/Documents", "Vc_41050"},
      {"Data Files/Documents/Old", "Vc_41050"}, {"Device Information", "Vc_41040"},
  };
  const std::string stray = "Vc_4102" + std::to_string(catalogue_.evening.word[0]);
  Store(stray + "W", {999, 999, 999});
  for (const auto& c : cases) {
    Open(c.path);
    EXPECT_EQ(View().Columns()->LayoutName(), c.name) << c.path;
    EXPECT_NE(List().GetColumn(0).width, 999) << c.path;
    View().SaveViewState();
  }
  std::vector<std::string> layouts;
  auto key = platform::SettingsKey::Open(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
  ASSERT_TRUE(key);
  for (const std::string& name : key->ValueNames()) {
    if (name.rfind("Vc_4102", 0) == 0 || name.rfind("Vc_4105", 0) == 0) layouts.push_back(name);
  }
  std::vector<std::string> expected = {"Vc_41020O", "Vc_41020S", "Vc_41020W", "Vc_41050O", "Vc_41050S", "Vc_41050W",
                                       stray + "W"};
  std::sort(layouts.begin(), layouts.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(layouts, expected);
}

// "Compact Column Widths" leaves every title readable, an empty column's too.
TEST_F(ColumnManagerTest, CompactedColumnsAreNeverNarrowerThanTheirTitles) {
  Open("Audio Tracks");
  Frame().Command(kColumnCommandFirst + 12);  // Composer: empty for every track
  Frame().Command(kCmdCompactColumns);
  for (int c = 0; c < List().GetColumnCount(); ++c) {
    const std::string title = List().GetColumn(c).title;
    EXPECT_GE(List().GetColumn(c).width, 7 * static_cast<int>(title.size()) + 12) << title;
  }
  EXPECT_EQ(Stored("Vc_41001W")[12], List().GetColumn(ColumnOf("Composer")).width);
}

// The options sheet closed with Cancel stores nothing of the view; with OK the person's
// columns are kept while the view takes the options.
TEST_F(ColumnManagerTest, TheOptionsSheetClosedWithCancelStoresNoLayout) {
  Open("Audio Tracks");
  ASSERT_TRUE(Stored("Vc_41001W").empty());
  ASSERT_TRUE(List().UserResizeColumn(ColumnOf("Comment"), 321));
  const std::string caption = g_ProductIdentity.productName + " Options";
  host_.ExpectDialog(caption, [](platform::DialogDriver& d) { d.Cancel(); });
  Frame().Command(kCmdOptions);
  EXPECT_TRUE(Stored("Vc_41001W").empty());
  EXPECT_EQ(List().GetColumn(ColumnOf("Comment")).width, 321);
  host_.ExpectDialog(caption, [](platform::DialogDriver& d) { d.Ok(); });
  Frame().Command(kCmdOptions);
  ASSERT_FALSE(Stored("Vc_41001W").empty());
  EXPECT_EQ(Stored("Vc_41001W")[17], 321);
  EXPECT_EQ(List().GetColumn(ColumnOf("Comment")).width, 321);
}

// Names beside little else (playlists, albums) are not cut beside empty room: until the
// person has widths of their own, the name column is as wide as the longest name.
TEST_F(ColumnManagerTest, TheNameColumnOfPlaylistsFitsTheLongestName) {
  const std::string longName(90, 'n');
  device_.AddPlaylist(longName);
  Open("Playlists");
  const int fitted = List().GetColumn(0).width;
  EXPECT_GE(fitted, static_cast<int>(longName.size()) * 7) << "the long name is cut";
  EXPECT_GT(fitted, platform::ScaleDesignWidth(200));
  const std::string layout = View().Columns()->LayoutName();
  // A person's width stays whatever the names.
  Open("Artists");
  Store(layout + "W", {150, 60});
  Open("Playlists");
  EXPECT_EQ(List().GetColumn(0).width, 150);
  // The sets of other folders keep their widths.
  Open("Audio Tracks");
  EXPECT_EQ(List().GetColumn(0).width, platform::ScaleDesignWidth(400));
}

// A folder listing only text rows (the player not connected) never stores its columns.
TEST_F(ColumnManagerTest, PlaceholderRowsLeaveTheStoredLayoutAlone) {
  struct NeverConnected : MemoryDeviceBase {
    void Connect() override {}
  } away;
  away.SetConnected(false);
  Use(away);
  Store("Vc_00W", {175, 60, 75, 75, 75});
  Open("");
  EXPECT_FALSE(View().Columns()->SavesLayout());
  ASSERT_TRUE(List().UserResizeColumn(0, 999));
  Frame().Command(kCmdCompactColumns);
  View().SaveViewState();
  EXPECT_EQ(Stored("Vc_00W")[0], 175);
  EXPECT_TRUE(Stored("Vc_00S").empty());
  frame_.reset();  // before the player it asks goes
}

}  // namespace
}  // namespace shellexttest
