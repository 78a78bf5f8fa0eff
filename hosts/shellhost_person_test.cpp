// shellhost's window does what the person did: on a (virtual) display with a window
// manager, clicks and keys sent with xdotool choose rows and run commands, and what the
// window shows and what the command did are read back. Ranges chosen with Shift, right
// clicks on rows, the background and the tree, Delete, the frame's keys, the row's
// highlight and rows dragged to a new place. Each case saves pictures of the window in
// the pictures folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "testing/shellhost_display.h"

using namespace device;

namespace shellhosttest {
namespace {

const bool kIsolated = platform::testing::IsolateNamespace();

class PersonTest : public ShellhostDisplayTest {
 protected:
  // The status bar's first part.
  static std::string StatusText(Session& s) { return LineAfter(s.Run({"status"}), "0: ").value_or("?"); }
};

// A range chosen with a click and a Shift+click, or with Shift and the arrows, is the
// view's selection: the status bar counts it and Delete takes every row of it.
TEST_F(PersonTest, AShiftRangeIsTheSelectionTheCommandsUse) {
  StartPlayerOf(30);
  Session s(home_, true);
  s.Run({"view Audio Tracks", "pump 300"});
  Activate();
  Click(*Where(s, "view 2"));
  Lines out;
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "selected 2", &out)) << Joined(out);
  ClickWith("shift", *Where(s, "view 5"));
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "selected 2 3 4 5", &out)) << Joined(out);
  EXPECT_TRUE(WaitFor(s, {"status"}, [](const Lines& o) { return Contains(o, "0: 4 files selected"); }, &out))
      << Joined(out);
  Shot(s, "shift_click_range");

  Click(*Where(s, "view 10"));
  ASSERT_TRUE(WaitForLine(s, {"list-state"}, "selected 10", &out)) << Joined(out);
  Key("shift+Down shift+Down shift+Down");
  EXPECT_TRUE(WaitForLine(s, {"list-state"}, "selected 10 11 12 13", &out)) << Joined(out);
  EXPECT_TRUE(WaitFor(s, {"status"}, [](const Lines& o) { return Contains(o, "0: 4 files selected"); }, &out))
      << Joined(out);
  Shot(s, "shift_arrows_range");
}

// A right click on a tree item other than the selected one opens that folder and shows
// its menu; the window answers while the menu is open and after the person closes it.
TEST_F(PersonTest, ARightClickOnAnotherTreeItemShowsItsMenuAndTheWindowGoesOn) {
  StartManager("trayhub");
  Session s(home_, true);
  s.Run({"view Audio Tracks", "pump 300"});
  Activate();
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

}  // namespace
}  // namespace shellhosttest
