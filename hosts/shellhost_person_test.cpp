// shellhost's window does what the person did: on a (virtual) display with a window
// manager, clicks and keys sent with xdotool choose rows and run commands, and what the
// window shows and what the command did are read back. Ranges chosen with Shift, right
// clicks on rows, the background and the tree, Delete, the frame's keys, the row's
// highlight and rows dragged to a new place. Each case saves pictures of the window in
// the pictures folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "testing/shellhost_display.h"

#include <png.h>

#include "testing/person_last.h"  // last: the X headers' macros

using namespace device;

namespace shellhosttest {
namespace {

const bool kIsolated = platform::testing::IsolateNamespace();

class PersonTest : public ShellhostDisplayTest {
 protected:
  // The entries of the menu a person's act shows (a right click), as its prompt lists
  // them; a picture of it is saved, then it is closed. Empty when no menu showed.
  static std::vector<std::string> MenuShownBy(Session& s, const std::function<void()>& act, const std::string& picture) {
    s.Run({"on-prompt"});
    act();
    s.Run({"pump " + std::to_string(10000 * platform::testing::SlowFactor())});
    return PromptMenuEntries(s.Run({"prompt", "prompt-shot " + PicturesFolder() + "/view_" + picture + ".png", "prompt-end"}));
  }
  // The prompt a key opens (a message box), as the script's prompt command shows it; a
  // picture of it is saved and it stays open, taking the script's commands.
  static Lines PromptAfterKey(Session& s, const std::string& key, const std::string& picture) {
    s.Run({"on-prompt"});
    Key(key);
    s.Run({"pump " + std::to_string(10000 * platform::testing::SlowFactor())});
    return s.Run({"prompt", "prompt-shot " + PicturesFolder() + "/view_" + picture + ".png"});
  }
};

// A range chosen with a click and a Shift+click, or with Shift and the arrows, is the
// view's selection: the status bar counts it and Delete takes every row of it.
TEST_F(PersonTest, AShiftRangeIsTheSelectionTheCommandsUse) {
  StartPlayerOf(30);
  Session s(home_, true);
  OpenOnScreen(s, "Audio Tracks");
  Lines out;
  ASSERT_TRUE(ChooseRow(s, 2, &out)) << Joined(out);
  ClickWith("shift", *Where(s, "view 5"));
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "selected 2 3 4 5", &out)) << Joined(out);
  EXPECT_TRUE(WaitFor(s, {"status"}, [](const Lines& o) { return Contains(o, "0: 4 files selected"); }, &out))
      << Joined(out);
  Shot(s, "shift_click_range");

  ASSERT_TRUE(ChooseRow(s, 10, &out)) << Joined(out);
  Key("shift+Down shift+Down shift+Down");
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "selected 10 11 12 13", &out)) << Joined(out);
  EXPECT_TRUE(WaitFor(s, {"status"}, [](const Lines& o) { return Contains(o, "0: 4 files selected"); }, &out))
      << Joined(out);
  Shot(s, "shift_arrows_range");

  // Delete takes the four rows, and the selection lands on the row after them.
  const auto rows = s.Rows();
  ASSERT_EQ(rows.size(), 31u);
  const std::string next = rows[1 + 14][0];
  out = PromptAfterKey(s, "Delete", "delete_range_question");
  EXPECT_TRUE(Contains(out, "message Are you sure you want to delete the selected items?")) << Joined(out);
  s.Start({"prompt-leave"});
  Key("Return");
  s.Finish();
  EXPECT_TRUE(WaitFor(s, {}, [&](const Lines&) { return s.Rows().size() == 27; })) << Joined(s.Run({"rows"}));
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "selected 10", &out)) << Joined(out);
  EXPECT_EQ(s.Rows()[1 + 10][0], next);
  EXPECT_TRUE(WaitFor(s, {"status"}, [](const Lines& o) { return Contains(o, "0: 1 file selected"); }, &out))
      << Joined(out);
  Shot(s, "deleted_range");
}

// Delete on an album asks its question and says which tracks go; with nothing selected
// it says that it needs a selection.
TEST_F(PersonTest, DeleteSaysWhatGoes) {
  StartManager("trayhub");
  Session s(home_, true);
  OpenOnScreen(s, "Albums");
  const auto rows = s.Rows();
  int album = -1;
  for (std::size_t i = 1; i < rows.size() && album < 0; ++i) {
    if (!rows[i].empty() && rows[i][0].rfind("[", 0) != 0) album = static_cast<int>(i) - 1;
  }
  ASSERT_GE(album, 0) << Joined(s.Run({"rows"}));
  const std::string name = rows[static_cast<std::size_t>(album) + 1][0];
  Lines out;
  ASSERT_TRUE(ChooseRow(s, album, &out)) << Joined(out);
  out = PromptAfterKey(s, "Delete", "delete_album_question");
  EXPECT_TRUE(Contains(out, "message Are you sure you want to delete the selected items?")) << Joined(out);
  EXPECT_TRUE(Contains(out, "This deletes the")) << Joined(out);
  EXPECT_TRUE(Contains(out, " of the album \"" + name + "\" from the player.")) << Joined(out);
  s.Start({"prompt-leave"});
  Key("Escape");  // No
  s.Finish();
  EXPECT_EQ(RowNamed(s, name), album);

  ClickWith("ctrl", *Where(s, "view " + std::to_string(album)));
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "selected", &out)) << Joined(out);
  out = PromptAfterKey(s, "Delete", "delete_nothing_selected");
  EXPECT_TRUE(Contains(out, "message Please select at least one item to delete.")) << Joined(out);
  s.Start({"prompt-leave"});
  Key("Return");
  s.Finish();
}

// The window's keys work wherever the keyboard is, in the list and in the tree:
// Backspace and Alt+Up open the parent folder, Alt+Left and Alt+Right go back and
// forward, F2 renames a playlist; the Go menu shows the keys.
TEST_F(PersonTest, TheWindowsKeysWorkInBothPanes) {
  StartManager("trayhub");
  Session s(home_, true);
  OpenOnScreen(s, "Playlists/Evening Mix");
  const auto where = [&] { return s.Run({"pump 60", "where"}).back(); };
  const auto reaches = [&](const std::string& path) {
    return WaitFor(s, {"where"}, [&](const Lines& o) { return !o.empty() && o.back() == path; });
  };
  // Each key, and the folder it leads to.
  const auto keys = [&](const std::vector<std::pair<const char*, const char*>>& steps) {
    for (const auto& [key, path] : steps) {
      Key(key);
      EXPECT_TRUE(reaches(path)) << key << ": " << where();
    }
  };
  Lines out;
  // The list has the keyboard.
  Click(*Where(s, "view 0"));
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "pane view", &out)) << Joined(out);
  keys({{"BackSpace", "Playlists"}, {"alt+Left", "Playlists/Evening Mix"}, {"alt+Right", "Playlists"}});
  // The tree has the keyboard.
  Click(*Where(s, "tree Audio Tracks"));
  ASSERT_TRUE(reaches("Audio Tracks")) << where();
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "pane tree", &out)) << Joined(out);
  keys({{"alt+Up", ""}, {"alt+Left", "Audio Tracks"}, {"BackSpace", ""}});

  // F2 on a playlist, in the list and in the tree: its name dialog.
  const auto renameAsks = [&](const std::string& name, const std::string& picture) {
    const Lines shown = PromptAfterKey(s, "F2", picture);
    EXPECT_TRUE(Contains(shown, "dialog ")) << Joined(shown);
    EXPECT_TRUE(Contains(shown, name)) << Joined(shown);
    s.Run({"prompt-end"});
  };
  s.Run({"view Playlists", "pump 300"});
  const int evening = RowNamed(s, "Evening Mix");
  ASSERT_GE(evening, 0);
  ASSERT_TRUE(ChooseRow(s, evening, &out)) << Joined(out);
  renameAsks("Evening Mix", "rename_in_list");
  Click(*Where(s, "tree Playlists/Road Trip"));
  ASSERT_TRUE(reaches("Playlists/Road Trip")) << where();
  renameAsks("Road Trip", "rename_in_tree");

  out = s.Run({"menu"});
  for (const char* entry : {"&Back\tAlt+Left", "&Forward\tAlt+Right", "&Up One Level\tAlt+Up"}) {
    EXPECT_TRUE(Contains(out, entry)) << entry << "\n" << Joined(out);
  }
  Key("alt+g");
  const std::string picture = PicturesFolder() + "/view_go_menu.png";
  std::filesystem::remove(picture);
  out = s.Run({"pump 300", "screen-shot " + picture});
  EXPECT_TRUE(std::filesystem::exists(picture)) << Joined(out);
  Key("Escape");
}

// "Highlight entire row" decides how a selected row shows: the whole row, or its name
// alone (then the other cells look as in a row not selected), in a window opened with
// either setting.
TEST_F(PersonTest, HighlightEntireRowSwitchedOffShowsTheNameAlone) {
  StartPlayerOf(6);
  for (const bool entire : {true, false}) {
    SCOPED_TRACE(entire ? "entire row" : "name alone");
    platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey)
        .SetDword("Gen_EnableFullRowSelect", entire ? 1 : 0);
    Session s(home_, true);
    OpenOnScreen(s, "Audio Tracks");
    Lines out;
    ASSERT_TRUE(ChooseRow(s, 2, &out)) << Joined(out);
    const std::optional<ScreenRect> name = RectOf(s, "header 0");
    const std::optional<ScreenRect> size = RectOf(s, "header 1");
    ASSERT_TRUE(name && size);
    // The colour of a cell of a row (most of its pixels), inside its edges.
    const auto colour = [&](int row, const ScreenRect& column) {
      const ScreenRect r = *RectOf(s, "view " + std::to_string(row));
      const Lines shown = s.Run({"screen-colour " + std::to_string(column.left + 24) + " " + std::to_string(r.top + 3) + " " +
                                 std::to_string(column.right - 4) + " " + std::to_string(r.bottom - 3)});
      return LineAfter(shown, "colour ").value_or("?");
    };
    const std::string selectedName = colour(2, *name);
    const std::string selectedSize = colour(2, *size);
    const std::string plainSize = colour(0, *size);  // a row of the same colouring, not selected
    EXPECT_NE(selectedName, plainSize);
    if (entire) {
      EXPECT_EQ(selectedSize, selectedName);
    } else {
      EXPECT_EQ(selectedSize, plainSize);
    }
    Shot(s, entire ? "highlight_entire_row" : "highlight_name_alone");
  }
}

// A track dragged inside a playlist shows a line on the row it lands before while the
// button is held, and lands there.
TEST_F(PersonTest, ATrackDraggedInAPlaylistLandsWhereTheLineShows) {
  StartManager("trayhub");
  Session s(home_, true);
  OpenOnScreen(s, "Playlists/Evening Mix");
  const std::vector<std::string> before = Column(s.Rows(), "Name");
  ASSERT_EQ(before.size(), 5u);
  const Point from = *Where(s, "view 0");
  const Point to = *Where(s, "view 2");
  PaceClickAt(from);
  Xdo(PointerTo(from) + "mousedown 1");
  // Each step of the move is served before the next (the toolkit folds the moves it
  // finds queued into one, and a drag begins after a few).
  for (int step = 1; step <= 8; ++step) {
    Xdo("mousemove --sync " + std::to_string(from.x) + " " + std::to_string(from.y + (to.y - from.y) * step / 8));
    s.Run({"pump 40"});
  }
  Lines out;
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "mark 2", &out)) << Joined(out);
  const std::string picture = PicturesFolder() + "/view_reorder_line.png";
  std::filesystem::remove(picture);
  s.Run({"screen-shot " + picture});
  Xdo("mouseup 1");
  std::vector<std::string> after;
  EXPECT_TRUE(WaitFor(s, {}, [&](const Lines&) {
    after = Column(s.Rows(), "Name");
    return after != before && after.size() == before.size();
  })) << Joined(after);
  EXPECT_EQ(after, (std::vector<std::string>{before[1], before[0], before[2], before[3], before[4]}));
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "mark -1", &out)) << Joined(out);
  Shot(s, "reordered");
}

// A PNG of what the screen shows in an area.
bool SaveScreenPng(platform::testing::Person& screen, const ScreenRect& r, const std::string& path) {
  std::vector<unsigned char> rgb;
  for (std::uint32_t p : screen.Pixels(r.left, r.top, r.right, r.bottom)) {
    rgb.push_back(static_cast<unsigned char>(p >> 16));
    rgb.push_back(static_cast<unsigned char>(p >> 8));
    rgb.push_back(static_cast<unsigned char>(p));
  }
  if (rgb.empty()) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(r.right - r.left);
  image.height = static_cast<png_uint_32>(r.bottom - r.top);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// A track dragged from the list onto a playlist in the tree: while it is held there the
// playlist shows as the drop's target and the drag carries the track's name; let go, the
// track is added to that playlist.
TEST_F(PersonTest, ADragIntoAPlaylistShowsWhereItLandsAndWhatItCarries) {
  StartManager("trayhub");
  Session s(home_, true);
  OpenOnScreen(s, "Audio Tracks");
  // The test's own hand: the drag runs inside shellhost's loop, which takes no script
  // meanwhile.
  platform::testing::Person hand(kStartDisplay);
  ASSERT_TRUE(hand.ok());
  const auto colour = [&](const ScreenRect& r) { return hand.Colour(r.left, r.top, r.right, r.bottom); };
  const std::optional<ScreenRect> row = RectOf(s, "view 0");
  const std::optional<ScreenRect> target = RectOf(s, "tree Playlists/Evening Mix");
  const std::optional<ScreenRect> list = RectOf(s, "view");
  ASSERT_TRUE(row && target && list);
  const std::string track = s.Rows()[1][0];
  // The item's own pixels, beside its picture.
  const ScreenRect label{target->left + 24, target->top + 2, target->right - 2, target->bottom - 2};
  const std::uint32_t plain = colour(label);
  s.Run({"on-prompt"});
  s.Start({"pump " + std::to_string(30000 * platform::testing::SlowFactor())});
  hand.MoveTo(row->left + 40, row->Middle().y);
  hand.Press();
  hand.Glide(row->left + 60, row->Middle().y + 12);
  hand.Glide(target->Middle().x, target->Middle().y);
  // The drag's picture hangs below and right of the pointer, in the selection's colours.
  const Point at = target->Middle();
  const ScreenRect carried{at.x + 14, at.y + 12, at.x + 60, at.y + 20};
  bool marked = false;
  bool pictured = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10 * platform::testing::SlowFactor());
  while (!(marked && pictured) && std::chrono::steady_clock::now() < until) {
    hand.MoveTo(at.x + 1, at.y);
    hand.MoveTo(at.x, at.y);
    const std::uint32_t highlight = colour(label);
    marked = highlight != plain;
    pictured = marked && colour(carried) == highlight;
  }
  EXPECT_TRUE(marked) << "the playlist under the drag never showed as its target";
  EXPECT_TRUE(pictured) << "the drag's picture never showed what it carries";
  const ScreenRect around{std::max(0, target->left - 20), std::max(0, target->top - 120), list->left + 400, target->bottom + 120};
  EXPECT_TRUE(SaveScreenPng(hand, around, PicturesFolder() + "/view_drag_into_playlist.png"));
  hand.Release();
  s.Finish();  // the drop's message took the script
  const Lines out = s.Run({"prompt", "prompt-end"});
  EXPECT_TRUE(Contains(out, "1 track added to playlist Evening Mix")) << Joined(out);
  EXPECT_EQ(colour(label), plain);
  const std::vector<std::string> entries = Column(s.Rows("Playlists/Evening Mix"), "Name");
  EXPECT_EQ(entries.empty() ? "" : entries.back(), track);
}

// A right click on a tree item other than the selected one opens that folder and shows
// its menu; the window answers while the menu is open and after the person closes it.
TEST_F(PersonTest, ARightClickOnAnotherTreeItemShowsItsMenuAndTheWindowGoesOn) {
  StartManager("trayhub");
  Session s(home_, true);
  OpenOnScreen(s, "Audio Tracks");
  const std::optional<Point> playlists = Where(s, "tree Playlists");
  ASSERT_TRUE(playlists);
  s.Run({"on-prompt"});
  RightClick(*playlists);
  s.Run({"pump 10000"});  // the menu takes the script's next commands
  Lines out = s.Run({"prompt", "prompt-shot " + PicturesFolder() + "/view_tree_item_menu.png"});
  EXPECT_TRUE(Contains(out, "menu")) << Joined(out);
  EXPECT_TRUE(Contains(out, "New Playlist")) << Joined(out);
  // The menu waits for the person, who closes it with Escape.
  s.Start({"prompt-leave"});
  Key("Escape");
  s.Finish();
  EXPECT_EQ(s.Run({"where"}).back(), "Playlists");
  out = s.Run({"pane"});
  EXPECT_TRUE(Contains(out, "  Playlists  <")) << Joined(out);
  Shot(s, "tree_item_menu_closed");
}

// A right click on a row that is not selected selects it and shows its menu; with Ctrl
// held it shows the toolbar's menu; on the background, with rows selected, it shows the
// folder's menu.
TEST_F(PersonTest, RightClicksShowTheMenuOfWhatIsUnderThePointer) {
  StartPlayerOf(8);  // rows that leave room below them
  Session s(home_, true);
  s.Run({"view Audio Tracks", "pump 300"});
  const std::vector<std::string> folderMenu = MenuEntries(s.Run({"select none", "popup"}));
  const std::vector<std::string> rowMenu = MenuEntries(s.Run({"select 3", "popup"}));
  ASSERT_NE(folderMenu, rowMenu);
  s.Run({"select none"});
  Activate();
  Lines out;
  // The folder chosen in the tree, which keeps the keyboard; then a row of the list.
  Click(*Where(s, "tree Audio Tracks"));
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "pane tree", &out)) << Joined(out);
  EXPECT_EQ(MenuShownBy(s, [&] { RightClick(*Where(s, "view 2")); }, "right_click_row_from_tree"), rowMenu);
  out = s.Run({"list-state"});
  EXPECT_TRUE(Contains(out, "selected 2")) << Joined(out);
  // Another row than the one selected.
  ASSERT_TRUE(ChooseRow(s, 0, &out)) << Joined(out);
  EXPECT_EQ(MenuShownBy(s, [&] { RightClick(*Where(s, "view 3")); }, "right_click_other_row"), rowMenu);
  out = s.Run({"list-state"});
  EXPECT_TRUE(Contains(out, "selected 3")) << Joined(out);

  const std::vector<std::string> toolbarMenu = {"Configuration", "Help", "Reports", "Synchro", "Back", "Play",
                                                "Pause", "Stop", "Next", "Mute", "Volume/EAX"};
  EXPECT_EQ(MenuShownBy(s, [&] { ClickWith("ctrl", *Where(s, "view 5"), 3); }, "ctrl_right_click"), toolbarMenu);

  // Below the last row.
  const std::optional<ScreenRect> last = RectOf(s, "view 7");
  ASSERT_TRUE(last);
  const Point background{(last->left + last->right) / 2, last->bottom + 3 * (last->bottom - last->top)};
  ASSERT_TRUE(ChooseRow(s, 1, &out)) << Joined(out);
  EXPECT_EQ(MenuShownBy(s, [&] { RightClick(background); }, "right_click_background"), folderMenu);
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "selected", &out)) << Joined(out);  // none
}

}  // namespace
}  // namespace shellhosttest
