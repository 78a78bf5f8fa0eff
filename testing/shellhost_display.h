// Test support for shellhost's window on a (virtual) display with a window manager, driven
// as a person drives it: keys and clicks sent with xdotool, the window's state read back
// through shellhost's script (what the view holds, the status bar, the prompt shown) and
// pictures of it saved in the pictures folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/shellhost.h"

namespace shellhosttest {

inline bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The first line that begins with `start`, without it; nullopt when none does.
inline std::optional<std::string> LineAfter(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines) {
    if (l.rfind(start, 0) == 0) return l.substr(start.size());
  }
  return std::nullopt;
}

struct Point {
  int x = 0;
  int y = 0;
};

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  Point Middle() const { return {(left + right) / 2, (top + bottom) / 2}; }
};

class ShellhostDisplayTest : public ShellhostTest {
 protected:
  using Lines = std::vector<std::string>;

  // Runs `commands` (the window's loop serving meanwhile) until `done` holds for their
  // output; false after the time limit.
  static bool WaitFor(Session& s, const Lines& commands, const std::function<bool(const Lines&)>& done,
                      Lines* last = nullptr) {
    Lines with = {"pump 60"};
    with.insert(with.end(), commands.begin(), commands.end());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20 * platform::testing::SlowFactor());
    Lines out;
    do {
      out = s.Run(with);
      if (done(out)) break;
    } while (std::chrono::steady_clock::now() < until);
    if (last != nullptr) *last = out;
    return done(out);
  }
  static bool WaitForLine(Session& s, const Lines& commands, const std::string& line, Lines* last = nullptr) {
    return WaitFor(s, commands, [&](const Lines& out) { return std::find(out.begin(), out.end(), line) != out.end(); },
                   last);
  }

  // Where a thing is on the screen ("view ROW", "header SLOT", "tree PATH").
  static std::optional<ScreenRect> RectOf(Session& s, const std::string& what) {
    const Lines out = s.Run({"screen-rect " + what});
    ScreenRect r;
    for (const std::string& line : out) {
      if (std::sscanf(line.c_str(), "rect %d %d %d %d", &r.left, &r.top, &r.right, &r.bottom) == 4) return r;
    }
    return std::nullopt;
  }
  // The middle of a thing on the screen.
  static std::optional<Point> Where(Session& s, const std::string& what) {
    const std::optional<ScreenRect> r = RectOf(s, what);
    return r ? std::optional<Point>(r->Middle()) : std::nullopt;
  }

  // shellhost's frame, raised and given the keyboard by the window manager.
  static std::string FrameWindow() {
    std::istringstream ids(Xdo("search --sync --onlyvisible --classname shellhost"));
    std::string id;
    std::string frame;
    int widest = 0;
    // The frame is its widest window (a message box is smaller).
    while (ids >> id) {
      int width = 0;
      std::sscanf(Xdo("getwindowgeometry " + id).c_str(), "%*[^G]Geometry: %dx", &width);
      if (width > widest) {
        widest = width;
        frame = id;
      }
    }
    return frame;
  }
  static int VisibleWindows() {
    std::istringstream ids(Xdo("search --onlyvisible --classname shellhost"));
    int n = 0;
    for (std::string id; ids >> id;) ++n;
    return n;
  }
  static void Activate() { Xdo("windowactivate --sync " + FrameWindow()); }
  // xdotool's words that bring the pointer to `p`: a move that waits until the display
  // has made it, none when the pointer is there already (a move to where it is would
  // never be seen, and the wait would last).
  static std::string PointerTo(Point p) {
    int x = -1, y = -1;
    std::sscanf(Xdo("getmouselocation").c_str(), "x:%d y:%d", &x, &y);
    if (x == p.x && y == p.y) return "";
    return "mousemove --sync " + std::to_string(p.x) + " " + std::to_string(p.y) + " ";
  }
  // A click where the last one was is a click of its own, not the second of a double
  // click: a person lets the desktop's double-click time pass first.
  static void PaceClickAt(Point p) {
    static Point last{-1, -1};
    static std::chrono::steady_clock::time_point when;
    constexpr auto kDoubleClick = std::chrono::milliseconds(600);  // above GTK's 400 ms
    if (last.x == p.x && last.y == p.y) std::this_thread::sleep_until(when + kDoubleClick);
    last = p;
    when = std::chrono::steady_clock::now();
  }
  static void Click(Point p, int count = 1) {
    PaceClickAt(p);
    Xdo(PointerTo(p) + "click --repeat " + std::to_string(count) + " --delay 80 1");
  }
  // A click with a modifier held ("ctrl", "shift").
  static void ClickWith(const std::string& modifier, Point p, int button = 1) {
    PaceClickAt(p);
    Xdo("keydown " + modifier);
    Xdo(PointerTo(p) + "click " + std::to_string(button));
    Xdo("keyup " + modifier);
  }
  static void RightClick(Point p) {
    PaceClickAt(p);
    Xdo(PointerTo(p) + "click 3");
  }
  static void Key(const std::string& keys) { Xdo("key --clearmodifiers --delay 60 " + keys); }

  // Shows a folder in the window, raised and given the keyboard.
  static void OpenOnScreen(Session& s, const std::string& path) {
    s.Run({"view " + path, "pump 300"});
    Activate();
  }
  // A click on a row of the view, and the wait until the view has it chosen alone.
  static bool ChooseRow(Session& s, int row, Lines* out = nullptr) {
    Click(*Where(s, "view " + std::to_string(row)));
    return WaitForLine(s, {"list-state"}, "selected " + std::to_string(row), out);
  }

  // The view's list as shellhost tells it.
  static std::string Selected(const Lines& out) { return LineAfter(out, "selected").value_or("?"); }
  static int Number(const Lines& out, const std::string& start) {
    const std::optional<std::string> v = LineAfter(out, start);
    return v ? std::atoi(v->c_str()) : -1;
  }
  static std::string Shot(Session& s, const std::string& name) {
    const std::string file = PicturesFolder() + "/view_" + name + ".png";
    std::filesystem::remove(file);
    const Lines out = s.Run({"pump 200", "shot " + file});
    EXPECT_TRUE(std::filesystem::exists(file) && std::filesystem::file_size(file) > 1000) << file << "\n" << Joined(out);
    return file;
  }
  static void ExpectRenderedAsHeld(Session& s, const std::string& when) {
    const Lines out = s.Run({"pump 100", "rendered"});
    EXPECT_TRUE(Contains(out, "as the view holds it")) << when << ":\n" << Joined(out);
  }
  // The row of the view whose first column reads `name`; -1 when none does.
  static int RowNamed(Session& s, const std::string& name) {
    const auto rows = s.Rows();
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (!rows[i].empty() && rows[i][0] == name) return static_cast<int>(i) - 1;
    }
    return -1;
  }

  // The entries of a context menu as the script's popup command describes it, without
  // marks and sub-menus' entries.
  static std::vector<std::string> MenuEntries(const Lines& described) {
    std::vector<std::string> texts;
    for (std::string t : described) {
      if (t.empty() || t[0] == ' ' || t[0] == '>' || t == "-" || t.rfind("error", 0) == 0) continue;
      for (const char* mark : {" >", "[x] "}) {
        if (const std::size_t at = t.find(mark); at != std::string::npos) t.erase(at, std::strlen(mark));
      }
      for (const char* ends : {"()", "**"}) {  // greyed, default
        if (t.size() >= 2 && t.front() == ends[0] && t.back() == ends[1]) t = t.substr(1, t.size() - 2);
      }
      std::string plain;
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '&' && i + 1 < t.size()) ++i;
        plain += t[i];
      }
      texts.push_back(plain);
    }
    return texts;
  }
  // The entries of the menu a prompt shows, as the script's prompt command lists them
  // (sub-menus' entries left out); empty when the prompt is no menu.
  static std::vector<std::string> PromptMenuEntries(const Lines& prompt) {
    std::vector<std::string> texts;
    if (!std::any_of(prompt.begin(), prompt.end(), [](const std::string& l) { return l.rfind("menu", 0) == 0; })) {
      return texts;
    }
    for (const std::string& line : prompt) {
      if (line.rfind("item ", 0) != 0) continue;
      const std::size_t tab = line.find('\t');
      const std::size_t end = line.find('\t', tab + 1);
      texts.push_back(line.substr(tab + 1, end == std::string::npos ? std::string::npos : end - tab - 1));
    }
    return texts;
  }

  void StartPlayerOf(int tracks) {
    ::setenv("SHELLHOST_TEST_TRACKS", std::to_string(tracks).c_str(), 1);
    StartManager("shellhost_test_player");
    ::unsetenv("SHELLHOST_TEST_TRACKS");
  }
};

}  // namespace shellhosttest
