// shellhost's folder view on a (virtual) display with a window manager, driven as a
// person drives it: keys and clicks sent to the window with xdotool. The list's keys,
// its styles, sorting and moving columns by their headers, the media keys, the end of the
// play queue, a refresh that keeps the selection, the status bar, names with line breaks,
// the folders' pictures and a library copy named in upper case. Each case saves pictures
// of the window in the pictures folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "common/shell_utilities.h"
#include "testing/shellhost_display.h"

using namespace device;

namespace shellhosttest {
namespace {

const bool kIsolated = platform::testing::IsolateNamespace();

class ViewOnDisplayTest : public ShellhostDisplayTest {};

// Up, Down, Page Down, End and Enter work in the list as Ctrl+A, Delete and a double
// click do.
TEST_F(ViewOnDisplayTest, KeysMoveTheSelectionAndOpenRows) {
  StartPlayerOf(200);
  Session s(home_, true);
  s.Run({"view Audio Tracks", "pump 300"});
  Activate();
  const std::optional<Point> first = Where(s, "view 0");
  ASSERT_TRUE(first);
  Click(*first);
  Lines out;
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "selected 0", &out)) << Joined(out);
  Key("Down");
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "focused 1", &out)) << Joined(out);
  EXPECT_EQ(Selected(out), " 1");
  Key("Next");  // Page Down: a page further, the list scrolled with it
  EXPECT_TRUE(WaitFor(s, {"list-state"}, [](const Lines& o) { return Number(o, "focused ") > 5; }, &out)) << Joined(out);
  Key("End");
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "focused 199", &out)) << Joined(out);
  EXPECT_GT(Number(out, "top "), 150);
  Key("Up");
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "selected 198", &out)) << Joined(out);
  Shot(s, "keys_moved");
  Key("ctrl+a");
  EXPECT_TRUE(WaitFor(s, {"list-state"}, [](const Lines& o) { return LineAfter(o, "selected").value_or("").size() > 600; },
                      &out))
      << Joined(out);
  // Delete asks first (its box holds the window's loop until it is answered); Escape
  // keeps the tracks.
  const int before = VisibleWindows();
  Key("Delete");
  s.Start({"pump 100"});
  bool asked = false;
  for (int i = 0; i < 200 * platform::testing::SlowFactor() && !asked; ++i) {
    asked = VisibleWindows() > before;
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(asked);
  Key("Escape");
  s.Finish();
  EXPECT_EQ(VisibleWindows(), before);
  EXPECT_EQ(s.Rows().size(), 201u);

  // Enter and a double click open a folder's row.
  s.Run({"view /", "pump 300"});
  const int audio = RowNamed(s, "Audio Tracks");
  ASSERT_GE(audio, 0);
  Click(*Where(s, "view " + std::to_string(audio)));
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "selected " + std::to_string(audio), &out)) << Joined(out);
  Key("Return");
  EXPECT_TRUE(WaitForLine(s, {"where"}, "Audio Tracks", &out)) << Joined(out);
  s.Run({"view /", "pump 300"});
  const int playlists = RowNamed(s, "Playlists");
  ASSERT_GE(playlists, 0);
  Click(*Where(s, "view " + std::to_string(playlists)), 2);
  EXPECT_TRUE(WaitForLine(s, {"where"}, "Playlists", &out)) << Joined(out);
}

// View > Large Icons, List and Details change the list shown at once.
TEST_F(ViewOnDisplayTest, TheViewMenuChangesTheListsStyleAtOnce) {
  StartManager("trayhub");
  Session s(home_, true);
  s.Run({"view Albums", "pump 300"});
  Activate();
  Lines out;
  const struct {
    const char* key;  // the entry's mnemonic in the View menu
    const char* mode;
    const char* picture;
  } styles[] = {{"l", "mode large icons", "large_icons"}, {"i", "mode list", "list"}, {"d", "mode details", "details"}};
  for (const auto& style : styles) {
    Key("alt+v");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the menu opens
    Key(style.key);
    EXPECT_TRUE(WaitForLine(s, {"list-state"}, style.mode, &out)) << style.mode << "\n" << Joined(out);
    ExpectRenderedAsHeld(s, style.mode);
    Shot(s, std::string("style_") + style.picture);
  }
}

// A click on a header puts the sort arrow on that column wherever it is shown; a header
// dragged to another place moves its column there; the grid lines are drawn.
TEST_F(ViewOnDisplayTest, HeadersSortAndMoveColumnsUnderGridLines) {
  StartManager("trayhub");
  Session s(home_, true);
  s.Run({"view Audio Tracks", "pump 300"});
  Activate();
  const auto titles = [&] { return s.Rows().at(0); };
  const std::vector<std::string> before = titles();
  ASSERT_GE(before.size(), 4u);
  EXPECT_EQ(before[1], "Size");  // shown before "Type", whose column comes first in the list
  ExpectRenderedAsHeld(s, "opened");
  const std::optional<Point> size = Where(s, "header 1");
  ASSERT_TRUE(size);
  Click(*size);
  Lines out;
  EXPECT_TRUE(WaitFor(s, {"rendered"}, [](const Lines& o) { return Contains(o, "as the view holds it"); }, &out))
      << Joined(out);
  Shot(s, "sorted_by_size");
  // "Size" dragged onto the fourth header.
  const std::optional<Point> to = Where(s, "header 3");
  ASSERT_TRUE(to);
  PaceClickAt(*size);
  Xdo(PointerTo(*size) + "mousedown 1");
  for (int step = 1; step <= 8; ++step) {
    Xdo("mousemove --sync " + std::to_string(size->x + (to->x - size->x) * step / 8) + " " + std::to_string(size->y));
  }
  Xdo("mouseup 1");
  EXPECT_TRUE(WaitFor(s, {}, [&](const Lines&) { return titles().size() > 3 && titles()[3] == "Size"; }))
      << Joined(titles());
  ExpectRenderedAsHeld(s, "moved");
  Shot(s, "column_moved");
}

// A click on the "Added" header sorts by the dates the column shows (2024 before 2026,
// 09:00 AM before 01:00 PM of one day), one on "Samplerate" by the rates (8 kHz first).
TEST_F(ViewOnDisplayTest, DatesAndRatesSortByWhatTheyShow) {
  ::setenv("SHELLHOST_TEST_TIMES", "1", 1);
  StartManager("shellhost_test_player");
  ::unsetenv("SHELLHOST_TEST_TIMES");
  Session s(home_, true);
  // The name, "Samplerate" and "Added" alone, all three on the screen.
  s.Run({"view Audio Tracks", "command 20005", "command 20006", "command 20007", "command 20008", "command 20010",
         "command 20011", "command 20017", "command 20009", "command 20018", "pump 300"});
  Activate();
  // A date as a number that orders as the date does: year, month, day, 24-hour time.
  const auto when = [](const std::string& shown) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    char half[3] = {};
    if (std::sscanf(shown.c_str(), "%d/%d/%d %d:%d %2s", &month, &day, &year, &hour, &minute, half) != 6) return -1LL;
    hour = hour % 12 + (std::strcmp(half, "PM") == 0 ? 12 : 0);
    return ((((year * 100LL + month) * 100 + day) * 100 + hour) * 100) + minute;
  };
  const auto clickHeader = [&](const std::string& title) {
    const std::vector<std::string> titles = s.Rows().at(0);
    const auto at = std::find(titles.begin(), titles.end(), title);
    ASSERT_NE(at, titles.end()) << title;
    const std::optional<Point> header = Where(s, "header " + std::to_string(at - titles.begin()));
    ASSERT_TRUE(header) << title;
    Click(*header);
  };
  // The first click sorts downwards, the second upwards.
  for (const int direction : {-1, 1}) {
    clickHeader("Added");
    Lines out;
    EXPECT_TRUE(WaitFor(s, {"rendered"}, [](const Lines& o) { return Contains(o, "as the view holds it"); }, &out))
        << Joined(out);
    const std::vector<std::string> added = Column(s.Rows(), "Added");
    ASSERT_GE(added.size(), 6u);
    for (std::size_t i = 1; i < added.size(); ++i) {
      EXPECT_LE(when(added[i - 1]) * direction, when(added[i]) * direction) << added[i - 1] << " | " << added[i];
    }
    Shot(s, direction < 0 ? "sorted_by_added_down" : "sorted_by_added_up");
  }
  clickHeader("Samplerate");
  clickHeader("Samplerate");
  EXPECT_TRUE(WaitFor(s, {}, [&](const Lines&) {
    const std::vector<std::string> rates = Column(s.Rows(), "Samplerate");
    return !rates.empty() && rates.front() == "8 kHz" && rates.back() == "48 kHz";
  })) << Joined(Column(s.Rows(), "Samplerate"));
  ExpectRenderedAsHeld(s, "sorted by rate");
  Shot(s, "sorted_by_samplerate");
}

// "Compact Column Widths" on the display: every title stays readable, that of a column
// whose cells are all empty too.
TEST_F(ViewOnDisplayTest, CompactedColumnsKeepTheirTitles) {
  StartManager("trayhub");
  Session s(home_, true);
  // The name, the type, the composer (empty for every track), the rate and the genre.
  s.Run({"view Audio Tracks", "command 20006", "command 20007", "command 20008", "command 20010", "command 20017",
         "command 20012", "command 20009", "pump 300"});
  Activate();
  s.Run({"command 3066"});
  ExpectRenderedAsHeld(s, "compacted");
  const auto rows = s.Rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(std::find(rows[0].begin(), rows[0].end(), "Composer"), rows[0].end()) << Joined(rows[0]);
  EXPECT_TRUE(Column(rows, "Composer").size() > 0 && Column(rows, "Composer").front().empty());
  Shot(s, "compacted_columns");
}

// The media keys reach the view, also while the folder tree has the keyboard; at the end
// of the queue the view says it was reached and Play starts the queue again.
TEST_F(ViewOnDisplayTest, MediaKeysPlayAndTheQueuesEndIsTold) {
  StartManager("trayhub");
  KernelDeviceClient client;
  ASSERT_TRUE(Connect(client));
  const std::vector<KernelId> tracks = EnqueueFirstTracks(client, 2);
  ASSERT_EQ(tracks.size(), 2u);
  Session s(home_, true);
  s.Run({"view Active Queue", "pump 300"});
  Activate();
  // The keyboard in the list, no row chosen: the status bar's last part is the player's.
  const Point first = *Where(s, "view 0");
  Click(first);
  Xdo("keydown ctrl");
  Click(first);
  Xdo("keyup ctrl");
  Lines out;
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "selected", &out)) << Joined(out);
  Key("XF86AudioNext");  // the second entry
  EXPECT_TRUE(WaitFor(s, {"status"}, [&](const Lines& o) {
    return Contains(o, "2: Playing") && Contains(o, client.GetTrackTitle(tracks[1]));
  }, &out)) << Joined(out);
  Key("XF86AudioPlay");  // play/pause: as the Pause button
  EXPECT_TRUE(WaitFor(s, {}, [&](const Lines&) { return client.IsPaused() == 1; }));
  Key("XF86AudioPlay");
  EXPECT_TRUE(WaitFor(s, {}, [&](const Lines&) { return client.IsPaused() == 0; }));
  // The demo's tracks last a few seconds: the last one ends and the queue has played out.
  EXPECT_TRUE(WaitForLine(s, {"status"}, "2: Playback Stopped: the end of the queue was reached.", &out)) << Joined(out);
  Click(*Where(s, "tree Active Queue"));  // the keyboard in the folder tree
  Key("XF86AudioNext");
  EXPECT_TRUE(WaitForLine(s, {"status"}, "2: Nothing to play: the end of the queue was reached.", &out)) << Joined(out);
  Shot(s, "queue_played_out");
  s.Run({"command 2601"});  // Play
  EXPECT_TRUE(WaitFor(s, {"status"}, [&](const Lines& o) { return Contains(o, client.GetTrackTitle(tracks[0])); }, &out))
      << Joined(out);
  Key("XF86AudioStop");
  EXPECT_TRUE(WaitFor(s, {"status"}, [](const Lines& o) { return Contains(o, "2: Playback Stopped"); }, &out))
      << Joined(out);
}

// The status bar's time starts at 0:00 whenever a track starts, also the same track played
// again after Stop; the Pause button shows the player's state: released when the queue
// played out, and a Pause with nothing playing leaves it so.
TEST_F(ViewOnDisplayTest, PlayAfterStopStartsAtNoTimeAndPauseShowsThePlayer) {
  StartManager("trayhub");
  KernelDeviceClient client;
  ASSERT_TRUE(Connect(client));
  const std::vector<KernelId> tracks = EnqueueFirstTracks(client, 1);
  ASSERT_EQ(tracks.size(), 1u);
  const std::string title = client.GetTrackTitle(tracks[0]);
  const int length = client.GetTrackLength(tracks[0]);
  char text[96];
  std::snprintf(text, sizeof text, "2: Playing (0:00/%d:%02d)  %s", length / 60, length % 60, title.c_str());
  const std::string fromTheStart = text;
  Session s(home_, true);
  s.Run({"view Active Queue", "pump 300"});
  Activate();
  Lines out;
  for (int round = 0; round < 2; ++round) {
    s.Run({"command 2601"});  // Play
    EXPECT_TRUE(WaitForLine(s, {"status"}, fromTheStart, &out)) << round << "\n" << Joined(out);
    if (round == 0) {
      s.Run({"command 2603"});  // Stop
      EXPECT_TRUE(WaitForLine(s, {"status"}, "2: Playback Stopped", &out)) << Joined(out);
    }
  }
  Shot(s, "played_again_after_stop");
  s.Run({"command 2604"});  // Pause
  EXPECT_TRUE(WaitForLine(s, {"toolbar"}, "2604\tPause\t[x]", &out)) << Joined(out);
  s.Run({"command 2604"});  // and on again: the track ends by itself
  EXPECT_TRUE(WaitForLine(s, {"status"}, "2: Playback Stopped: the end of the queue was reached.", &out))
      << Joined(out);
  EXPECT_TRUE(Contains(s.Run({"toolbar"}), "2604\tPause"));
  EXPECT_FALSE(Contains(s.Run({"toolbar"}), "2604\tPause\t[x]"));
  s.Run({"command 2604"});  // nothing plays: the player takes no pause
  EXPECT_FALSE(Contains(s.Run({"pump 200", "toolbar"}), "2604\tPause\t[x]"));
  EXPECT_EQ(client.IsPaused(), 0);
  Shot(s, "queue_played_out_pause_up");
}

// A refresh from another program keeps the rows chosen and the place shown; the status
// bar follows the selection.
TEST_F(ViewOnDisplayTest, ARefreshKeepsTheSelectionAndTheStatusFollowsIt) {
  StartPlayerOf(120);
  Session s(home_, true);
  s.Run({"view Audio Tracks", "pump 300"});
  Activate();
  Click(*Where(s, "view 0"));
  Key("Next Next Down");
  Lines out;
  ASSERT_TRUE(WaitFor(s, {"list-state"}, [](const Lines& o) { return Number(o, "top ") > 0; }, &out)) << Joined(out);
  const int row = Number(out, "focused ");
  Click(*Where(s, "view " + std::to_string(row - 2)));
  Xdo("keydown ctrl");
  Click(*Where(s, "view " + std::to_string(row)));
  Xdo("keyup ctrl");
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "selected " + std::to_string(row - 2) + " " + std::to_string(row), &out))
      << Joined(out);
  const std::string selected = Selected(out);
  const int top = Number(out, "top ");
  const std::optional<std::string> name = LineAfter(s.Run({"status"}), "2: ");
  RefreshFolderViews();
  s.Run({"pump 500"});
  out = s.Run({"list-state", "status"});
  EXPECT_EQ(Selected(out), selected);
  EXPECT_EQ(Number(out, "top "), top);
  EXPECT_EQ(LineAfter(out, "2: "), name);
  ExpectRenderedAsHeld(s, "refreshed");
  Shot(s, "refreshed_keeps_selection");
  // Ctrl+click the two chosen rows: nothing chosen, no name in the status bar.
  Xdo("keydown ctrl");
  Click(*Where(s, "view " + std::to_string(row)));
  Click(*Where(s, "view " + std::to_string(row - 2)));
  Xdo("keyup ctrl");
  EXPECT_TRUE(WaitForLine(s, {"list-state", "status"}, "2: ", &out)) << Joined(out);
}

// The keyboard's focus moving between the panes reaches the view as on the desktop: a
// click into the tree leaves the view active without the keyboard (the frame hears it
// from its tree), a click into the list gives it back (the view hears WM_SETFOCUS and
// tells the frame it is active), and a right click on a row then shows the row's menu,
// not the folder's.
TEST_F(ViewOnDisplayTest, TheViewHearsThatItGotTheFocus) {
  StartManager("trayhub");
  Session s(home_, true);
  s.Run({"view Audio Tracks", "pump 300"});
  Activate();
  Lines out;
  Click(*Where(s, "view 0"));
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "selected 0", &out)) << Joined(out);
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "pane view", &out)) << Joined(out);
  Click(*Where(s, "tree Audio Tracks"));
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "pane tree", &out)) << Joined(out);
  // The folder's menu, as the view offers it without the keyboard, and the row's.
  const Lines folderMenu = s.Run({"select none", "popup"});
  const Lines rowMenu = s.Run({"select 1", "popup"});
  ASSERT_NE(folderMenu, rowMenu);
  const std::optional<Point> row = Where(s, "view 1");
  ASSERT_TRUE(row);
  Click(*row);
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "pane view", &out)) << Joined(out);
  EXPECT_TRUE(Contains(out, "selected 1")) << Joined(out);
  RightClick(*row);
  s.Run({"on-prompt", "pump " + std::to_string(10000 * platform::testing::SlowFactor())});
  out = s.Run({"prompt", "prompt-shot " + PicturesFolder() + "/view_focus_row_menu.png", "prompt-end"});
  // The menu shown holds the row's entries, and is not the folder's.
  EXPECT_EQ(PromptMenuEntries(out), MenuEntries(rowMenu)) << Joined(out) << Joined(rowMenu);
  EXPECT_NE(PromptMenuEntries(out), MenuEntries(folderMenu)) << Joined(out);
}

// A manager that stops leaves rows that say so, with no counts beside them.
TEST_F(ViewOnDisplayTest, AStoppedManagersRowsShowNoCounts) {
  StartManager("trayhub");
  Session s(home_, true);
  s.Run({"view Audio Tracks", "pump 300"});
  Lines out;
  ASSERT_TRUE(WaitFor(s, {"status"}, [](const Lines& o) { return Contains(o, " MB free."); }, &out)) << Joined(out);
  manager_->Kill(SIGTERM);
  manager_->Wait();
  manager_.reset();
  s.Run({"command " + std::to_string(0x6003)});  // the frame's Refresh
  EXPECT_TRUE(WaitForLine(s, {"status"}, "0: ", &out)) << Joined(out);
  Shot(s, "manager_stopped_status");
}

// Names holding line breaks show as one line; the folders of the root and of Playlists
// each have a picture of their own.
TEST_F(ViewOnDisplayTest, OddNamesAndPictures) {
  ::setenv("SHELLHOST_TEST_ODD_NAMES", "1", 1);
  StartManager("shellhost_test_player");
  ::unsetenv("SHELLHOST_TEST_ODD_NAMES");
  Session s(home_, true);
  s.Run({"view Playlists", "pump 300"});
  EXPECT_GE(RowNamed(s, "Late  Night Mix"), 0);
  ExpectRenderedAsHeld(s, "playlists");
  Shot(s, "playlists_pictures_and_names");
  s.Run({"view Audio Tracks", "pump 300"});
  EXPECT_GE(RowNamed(s, "Line - Break - 01 - Two  Lines"), 0);
  Shot(s, "names_with_line_breaks");
  s.Run({"view /", "pump 300"});
  Shot(s, "root_pictures");
}

// A copy of the library named in upper case loads and shows the player.
TEST_F(ViewOnDisplayTest, AnUpperCaseCopyOfTheLibraryLoads) {
  StartManager("trayhub");
  std::filesystem::copy_file(home_ + "/lib/ombrixj1.so", home_ + "/lib/OMBRIXJ1.SO",
                             std::filesystem::copy_options::overwrite_existing);
  Session upper(home_, true, "OMBRIXJ1.SO");
  const Lines out = upper.Run({"view /", "pump 300"});
  EXPECT_FALSE(Contains(out, "misnamed")) << Joined(out);
  EXPECT_GE(RowNamed(upper, "Audio Tracks"), 0);
  Shot(upper, "upper_case_copy");
}

}  // namespace
}  // namespace shellhosttest
