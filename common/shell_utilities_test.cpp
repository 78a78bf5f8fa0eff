/*
 * Tests the string splitter, the folder-view broadcasts and the failure box of the shell openers.
 * The broadcast test builds real windows of the Explorer, folder-view and tree-pane classes and of
 * an unrelated class. It records what each child receives after a broadcast and checks that only
 * children of Explorer windows get messages. The shell test swaps the message box for a recorder
 * and the shell for one that refuses, then checks each box's text, caption and icon.
 */
#include "common/shell_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/processes.h"
#include "common/identity.h"
#include "platform/shell/shell.h"
#include "platform/window/message_box.h"
#include "platform/window/wait.h"

namespace {

// Runs during static initialization, before any test creates a window or opens a file.
const bool kIsolated = platform::testing::IsolateNamespace();

TEST(SplitStringTest, KeepsOnlyNonEmptyPieces) {
  std::vector<std::string> out = {"old"};
  // The empty piece between the two commas is dropped, and the earlier "old" entry is gone.
  EXPECT_EQ(SplitString("a,,b", ",", out), 2);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitString(";x y;", "; ", out), 2);
  EXPECT_EQ(out, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(SplitString("", ",", out), 0);
  EXPECT_TRUE(out.empty());
}

TEST(RefreshFolderViewsTest, PostsToFolderViewsAndTreesOfExplorerWindowsOnly) {
  for (const char* c : {"CabinetWClass", "ExploreWClass", "Other", "Quorvane NameSpace Extension_NSClass",
                        "SysTreeView32"}) {
    platform::RegisterClass(c);
  }
  struct Seen {
    std::string window;
    platform::UINT message;
    platform::WPARAM w;
    platform::LPARAM l;
  };
  struct Case {
    void (*broadcast)();
    platform::LPARAM code;
  };
  for (const Case& c : {Case{RefreshFolderViews, 3005}, Case{ReloadFolderViews, 3090}}) {
    std::vector<Seen> seen;
    auto record = [&](std::string name) {
      return [&seen, name](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
        // Creation and destruction messages are left out, so only what the broadcast posted is
        // counted.
        if (m != platform::WM_CREATE && m != platform::WM_DESTROY) seen.push_back({name, m, w, l});
        return 0;
      };
    };
    platform::HWND explorer = platform::CreateWindow("CabinetWClass");
    platform::HWND view = platform::CreateWindow("Quorvane NameSpace Extension_NSClass", explorer, record("view"));
    platform::HWND tree = platform::CreateWindow("SysTreeView32", explorer, record("tree"));
    platform::HWND exploring = platform::CreateWindow("ExploreWClass");
    platform::HWND view2 = platform::CreateWindow("Quorvane NameSpace Extension_NSClass", exploring, record("view2"));
    platform::HWND other = platform::CreateWindow("Other");
    // A folder view under a window of class Other must receive nothing.
    platform::HWND stray = platform::CreateWindow("Quorvane NameSpace Extension_NSClass", other, record("stray"));
    c.broadcast();
    // The broadcast posts its messages, so they arrive only once the queue is pumped.
    platform::PumpMessages(0);
    std::vector<std::string> views;
    for (const Seen& s : seen) {
      if (s.message == WM_VIEWCOMMAND) {
        views.push_back(s.window);
        EXPECT_EQ(s.l, c.code);
      }
    }
    // The names are sorted because the test does not fix the order in which windows are
    // enumerated.
    std::sort(views.begin(), views.end());
    EXPECT_EQ(views, (std::vector<std::string>{"view", "view2"}));
    std::vector<Seen> keys;
    for (const Seen& s : seen) {
      if (s.window == "tree") keys.push_back(s);
    }
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].message, platform::WM_KEYDOWN);
    EXPECT_EQ(keys[0].w, platform::VK_F5);
    EXPECT_EQ(keys[0].l, 0x003F0001);
    EXPECT_EQ(keys[1].message, platform::WM_KEYUP);
    EXPECT_EQ(keys[1].l, static_cast<platform::LPARAM>(0xC03F0001u));
    // Every window is destroyed, so the second case starts with no windows left over.
    for (platform::HWND h : {view, tree, explorer, view2, exploring, stray, other}) platform::DestroyWindow(h);
  }
}

}  // namespace

namespace {

struct Box {
  std::string text;
  std::string caption;
  platform::UINT flags;
};
// A plain function pointer cannot capture, so the recorder reaches the test's vector through this
// global.
std::vector<Box>* g_boxes = nullptr;

int RecordBox(const std::string& text, const std::string& caption, platform::UINT flags) {
  if (g_boxes != nullptr) g_boxes->push_back({text, caption, flags});
  return platform::IDOK;
}

// A file or address the desktop has no program for is not opened in silence: the box
// says what, why, and where the person chooses the program.
TEST(ShellOpenTest, WhatCouldNotBeOpenedIsToldWithWhatToDo) {
  std::vector<Box> boxes;
  g_boxes = &boxes;
  platform::SetMessageBoxShower(&RecordBox);
  const struct {
    const char* file;
    const char* shown;
    const char* remedy;
  } cases[] = {
      {"C:\\tmp\\lumarest\\123.m3u", "/tmp/lumarest/123.m3u",
       "Choose a player for M3U playlists on the \"Lumarest\" page of the player's options, which lists the desktop's "
       "players"},
      {"http://127.0.0.1:8047/", "http://127.0.0.1:8047/", "Choose a web browser in the desktop's settings"},
      {"C:\\help\\index.html", "/help/index.html", "Choose a web browser in the desktop's settings"},
      {"C:\\reports\\_txlog.txt", "/reports/_txlog.txt", "Choose a program for this kind of file in the desktop's settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    boxes.clear();
    {
      // While this object lives the shell refuses every open. ShellOpenFile and ShellOpen must
      // each show a box, hence two.
      platform::ShellOpenRecording refusing(false);
      ShellOpenFile(c.file);
      EXPECT_FALSE(ShellOpen(c.file, ""));
    }
    ASSERT_EQ(boxes.size(), 2u);
    // rfind at position 0 is a prefix test, because the remedy sentence may go on past the
    // expected text.
    EXPECT_EQ(boxes[0].text.rfind(std::string("Could not open \"") + c.shown +
                                      "\": the desktop has no program to open it.\n\n" + c.remedy,
                                  0),
              0u)
        << boxes[0].text;
    EXPECT_EQ(boxes[0].caption, g_ProductIdentity.productName);
    EXPECT_EQ(boxes[0].flags & platform::MB_ICONMASK, platform::MB_ICONWARNING);
  }
  // Opened: nothing to say.
  boxes.clear();
  {
    platform::ShellOpenRecording opening;
    ShellOpenFile("C:\\tmp\\x.m3u");
  }
  EXPECT_TRUE(boxes.empty());
  // Restoring the default shower and clearing the global keeps later tests from writing into a
  // vector that no longer exists.
  platform::SetMessageBoxShower(nullptr);
  g_boxes = nullptr;
}

}  // namespace
