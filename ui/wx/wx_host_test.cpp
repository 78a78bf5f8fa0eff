// The real-window host on a (virtual) display: messages from other threads and processes
// and timers reach their windows while a modal dialog runs; PumpMessages keeps the
// toolkit's events going; what code changes shows on screen and what a person does
// reaches the core; message boxes answer with the button chosen; pickers cancel; the
// clipboard holds text and file lists. Runs under tests/gui/headless; skipped without a
// display.
#include "ui/wx/wx_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <X11/keysym.h>
#include <gtk/gtk.h>

#include "testing/person.h"
#include "testing/processes.h"
#include "testing/tray.h"
#include "ui/data_exchange.h"
#include "ui/desktop.h"
#include "ui/list_view.h"
#include "ui/menu.h"
#include "ui/property_sheet.h"
#include "ui/tree_view.h"
#include "ui/ui_window.h"
#include "platform/window/wait.h"

namespace platform {
namespace {

const bool kIsolated = testing::IsolateNamespace();
constexpr int kName = 100;
constexpr int kCount = 101;
constexpr int kFlag = 102;
constexpr int kBar = 103;

const DialogTemplate& TestTemplate() {
  using namespace layout;
  static const DialogTemplate t = MakeTemplate(
      900, "Test Dialog",
      Column({Row({Text("Name:"), Edit(kName).Width(20)}), Row({Text("Count:"), Edit(kCount).Number().Width(6)}),
              Check(kFlag, "Flag"), Progress(kBar),
              Buttons({DefaultButton(IDOK, "OK"), Button(IDCANCEL, "Cancel")})}));
  return t;
}

class TestDialog : public Dialog {
 public:
  TestDialog() : Dialog(TestTemplate()) {}
  std::string name = "first";
  int count = 3;
  int flag = 0;
  void DoDataExchange(DataExchange& dx) override {
    dx.Text(kName, name);
    dx.Int(kCount, count, 0, 99);
    dx.Check(kFlag, flag);
  }
};

class WxHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (HasDisplay()) host_ = WxHost::Open("wx_host_test").release();
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override {
    if (host_ == nullptr) GTEST_SKIP() << "no display (run under tests/gui/headless)";
  }
  void TearDown() override {
    if (host_ != nullptr) host_->SetPromptObserver({});
  }
  static WxHost* host_;
};
WxHost* WxHostTest::host_ = nullptr;

const RenderedControl* Find(const std::vector<RenderedControl>& controls, int id) {
  for (const auto& c : controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// While a modal dialog runs, posts from another thread and from another process, and the
// window's timer, are served by the dialog's loop.
TEST_F(WxHostTest, MessagesAndTimersArriveWhileADialogIsOpen) {
  RegisterClass("Wx Test Receiver");
  std::atomic<int> posted{0};
  int ticks = 0;
  HWND receiver = CreateWindow("Wx Test Receiver", 0, [&](HWND h, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_USER + 5 || m == WM_USER + 1) ++posted;
    if (m == WM_TIMER && w == 7) {
      ++ticks;
      KillTimer(h, 7);
    }
    return 0;
  });
  ASSERT_NE(receiver, 0u);
  bool served = false;
  host_->SetPromptObserver([&](WxPrompt& p) {
    SetTimer(receiver, 7, 30);
    std::thread([receiver] { PostMessage(receiver, WM_USER + 1, 0, 0); }).join();
    testing::ChildProcess poster("window_test_helper", {"poster", std::to_string(receiver), "0", "1"});
    served = host_->PumpUntil([&] { return posted.load() == 2 && ticks == 1; }, 10000);
    p.Cancel();
  });
  TestDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(served);
  DestroyWindow(receiver);
}

// A window that a modal dialog's command opens and waits for (a transfer's window over the
// dialog that started it) takes a person's clicks: the dialog's hold on the input does not
// leave it dead, and the dialog has it back once the window is gone.
TEST_F(WxHostTest, AWindowOpenedOverAModalDialogTakesClicks) {
  auto click = [](const Rect& r) {
    // Away first: a move to where the pointer already is would never be seen.
    testing::ChildProcess xdotool("/usr/bin/xdotool",
                                  {"mousemove", "--sync", "0", "0", "mousemove", "--sync", std::to_string((r.left + r.right) / 2),
                                   std::to_string((r.top + r.bottom) / 2), "click", "1"});
    return xdotool.Wait() == 0;
  };
  bool overTookIt = false, dialogHasItBack = false;
  UiWindow* modal = nullptr;
  host_->SetPromptObserver([&](WxPrompt& p) {
    host_->SetPromptObserver({});
    modal = p.window();
    TestDialog over;
    ASSERT_TRUE(over.Create(modal->GetSafeHwnd()));
    over.ShowWindow(SW_SHOW);
    std::optional<Rect> box;
    host_->PumpUntil([&] { return (box = host_->ScreenRect(over, kFlag)).has_value(); }, 10000);
    ASSERT_TRUE(box.has_value());
    for (int i = 0; i < 3 && !overTookIt; ++i) {
      ASSERT_TRUE(click(*box));
      overTookIt = host_->PumpUntil([&] { return over.IsDlgButtonChecked(kFlag) != 0; }, 2000);
    }
    over.DestroyWindow();
    const std::optional<Rect> own = host_->ScreenRect(*modal, kFlag);
    ASSERT_TRUE(own.has_value());
    for (int i = 0; i < 3 && !dialogHasItBack; ++i) {
      ASSERT_TRUE(click(*own));
      dialogHasItBack = host_->PumpUntil([&] { return modal->IsDlgButtonChecked(kFlag) != 0; }, 2000);
    }
    p.Cancel();
  });
  TestDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(overTookIt);
  EXPECT_TRUE(dialogHasItBack);
}

// A long operation that only calls PumpMessages still lets the toolkit run.
TEST_F(WxHostTest, PumpMessagesRunsTheToolkitsEvents) {
  TestDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(SW_SHOW);
  bool called = false;
  host_->CallSoon([&] { called = true; });
  for (int i = 0; i < 200 && !called; ++i) PumpMessages(1);
  EXPECT_TRUE(called);
  dialog.DestroyWindow();
}

// What code sets shows in the widgets; what a person types, clicks and refuses reaches
// the core.
TEST_F(WxHostTest, CodeChangesShowAndAPersonsActionsReachTheCore) {
  std::vector<std::string> faults;
  host_->SetPromptObserver([&](WxPrompt& p) {
    UiWindow& w = *p.window();
    w.SetDlgItemText(kName, "second");
    w.EnableDlgItem(kCount, false);
    w.Progress(kBar).SetRange32(0, 4);
    w.Progress(kBar).SetPos(3);
    auto shown = p.Controls();
    if (Find(shown, kName)->text != "second") faults.push_back("text not shown");
    if (Find(shown, kCount)->enabled) faults.push_back("still enabled");
    if (Find(shown, kBar)->position != 3 || Find(shown, kBar)->rangeMax != 4) faults.push_back("bar not shown");
    if (p.Type(kCount, "7")) faults.push_back("typed into a disabled field");
    w.EnableDlgItem(kCount, true);
    p.Type(kCount, "1x");  // a number field takes no letters: the core refuses, the widget follows
    if (Find(p.Controls(), kCount)->text != "3") faults.push_back("letters stayed in the number field");
    p.Type(kCount, "42");
    p.SetCheck(kFlag, true);
    p.Click(IDOK);
  });
  TestDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(dialog.name, "second");
  EXPECT_EQ(dialog.count, 42);
  EXPECT_EQ(dialog.flag, 1);
}

// A text in the Western code page (tags and notes of Windows programs) shows in the real
// box as what it says, and comes back to the byte when the person leaves it alone; the
// toolkit takes only UTF-8 and would show, and give back, an empty box.
TEST_F(WxHostTest, ATextThatIsNotUtf8ShowsAndComesBackWhole) {
  const std::string stored = "Caf\xe9 \x93Noir\x94";
  const struct {
    const char* typed;     // nullptr: left alone
    const char* expected;  // nullptr: the stored bytes
  } kCases[] = {{nullptr, nullptr}, {"Caf\xc3\xa9 Blanc", "Caf\xc3\xa9 Blanc"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed != nullptr ? "typed over" : "left alone");
    std::string shown;
    host_->SetPromptObserver([&](WxPrompt& p) {
      shown = Find(p.Controls(), kName)->text;
      if (c.typed != nullptr) p.Type(kName, c.typed);
      p.Click(IDOK);
    });
    TestDialog dialog;
    dialog.name = stored;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(shown, "Caf\xc3\xa9 \xe2\x80\x9cNoir\xe2\x80\x9d");
    EXPECT_EQ(dialog.name, c.expected != nullptr ? std::string(c.expected) : stored);
  }
}

using platform::testing::Person;

// What a person does with the display's own pointer and keys, under a window manager
// (a CTest entry of its own runs these with one).
class WxHostPersonTest : public WxHostTest {};

// A pop-up menu opened from a modal dialog (a context menu of its list, say) runs the
// command a person clicks or picks with the keys, like one opened from any other window.
TEST_F(WxHostPersonTest, APopupMenuOpenedFromAModalDialogRunsTheCommandAPersonPicks) {
  Person person;
  ASSERT_TRUE(person.ok());
  Menu menu;
  menu.Append(MF_STRING, 41, "First");
  menu.Append(MF_STRING, 42, "Second");
  menu.Append(MF_STRING, 43, "Third");
  for (const bool mouse : {true, false}) {
    UINT chosen = 0;
    bool shown = false;
    host_->SetPromptObserver([&](WxPrompt& p) {
      if (p.kind() == WxPrompt::Kind::Dialog) {
        chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 200, 200, p.window()->GetSafeHwnd());
        p.Cancel();
        return;
      }
      ASSERT_EQ(p.kind(), WxPrompt::Kind::Menu);
      shown = true;
      if (mouse) {
        const std::optional<Rect> r = p.ItemRect(42);
        ASSERT_TRUE(r.has_value());
        person.ClickAt((r->left + r->right) / 2, (r->top + r->bottom) / 2);
      } else {
        person.Key(XK_Down);
        person.Key(XK_Down);
        person.Key(XK_Return);
      }
      // The menu closes on the person's act; one still open then is closed for them.
      if (!host_->PumpUntil([&] { return !p.ItemRect(42).has_value(); }, 5000)) p.Cancel();
    });
    TestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(shown);
    EXPECT_EQ(chosen, 42u) << (mouse ? "clicked" : "keys");
  }
}

// After the rows are filled again with one row selected again (as a list does after an
// edit), a click on another row selects that row alone, in the widget and in the core.
constexpr int kRows = 104;

// A dialog of four rows that fills them again, some selected, as a list does after an edit.
class RowsDialog : public Dialog {
 public:
  RowsDialog() : Dialog(Template()) {}
  static const DialogTemplate& Template() {
    using namespace layout;
    static const DialogTemplate t = MakeTemplate(
        903, "Rows", Column({layout::ListView(kRows).Lines(6).Width(40), Buttons({DefaultButton(IDOK, "OK")})}));
    return t;
  }
  void Fill(const std::vector<int>& selected) {
    ListViewControl& list = ListView(kRows);
    list.DeleteAllItems();
    for (int i = 0; i < 4; ++i) {
      const int row = list.InsertItem(i, "Row " + std::to_string(i));
      if (std::find(selected.begin(), selected.end(), i) != selected.end()) {
        list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
      }
    }
  }
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    ListView(kRows).InsertColumn(0, {"Name", 200});
    Fill({});
    return true;
  }
};

TEST_F(WxHostPersonTest, AClickOnAnotherRowSelectsItAloneAfterTheRowsAreFilledAgain) {
  Person person;
  ASSERT_TRUE(person.ok());
  RowsDialog dialog;
  std::vector<int> after;
  host_->SetPromptObserver([&](WxPrompt& p) {
    ListViewControl& list = dialog.ListView(kRows);
    // Row 1 was edited: the list is filled again with it selected.
    dialog.Fill({1});
    // The window manager may still be placing the dialog: a click that landed before it
    // was placed changes nothing and is made again where the row now is.
    for (int attempt = 0; attempt < 3 && list.GetSelectedRows() == std::vector<int>{1}; ++attempt) {
      host_->Settle(2000);
      const std::optional<Rect> three = host_->ScreenRect(dialog, kRows, 3);
      ASSERT_TRUE(three.has_value());
      person.ClickAt((three->left + three->right) / 2, (three->top + three->bottom) / 2);
      host_->PumpUntil([&] { return list.GetSelectedRows() != std::vector<int>{1}; }, 3000);
    }
    host_->Settle(2000);
    after = list.GetSelectedRows();
    p.Cancel();
  });
  dialog.DoModal();
  EXPECT_EQ(after, std::vector<int>{3});
}

// A list that takes no input reads so: its rows are drawn in the desktop's grey, not in
// the colour of a list one can use.
TEST_F(WxHostTest, ADisabledListIsDrawnGreyed) {
  RowsDialog dialog;
  int darkest[2] = {255, 255};  // enabled, disabled
  host_->SetPromptObserver([&](WxPrompt& p) {
    for (const bool enabled : {true, false}) {
      dialog.EnableDlgItem(kRows, enabled);
      host_->Settle(2000);
      const std::optional<Rect> row = host_->ScreenRect(dialog, kRows, 0);
      ASSERT_TRUE(row.has_value());
      for (COLORREF c : host_->ScreenPixels(*row)) {
        const int grey = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
        darkest[enabled ? 0 : 1] = std::min(darkest[enabled ? 0 : 1], grey);
      }
    }
    p.Cancel();
  });
  dialog.DoModal();
  EXPECT_LT(darkest[0], 100) << "the usable list's text";
  EXPECT_GT(darkest[1], darkest[0] + 40) << "the disabled list's text is as dark as the usable one's";
}

// The line that shows where dropped items land is drawn over the list: below its last row
// for a drop at its end, and along its top when it is empty (an empty playlist or queue).
TEST_F(WxHostTest, TheDropLineShowsAtTheEndOfAListEvenAnEmptyOne) {
  RowsDialog dialog;
  struct Case {
    int rows;
    int mark;  // -1: none
    const char* what;
  };
  const Case cases[] = {{0, -1, "no drop, no line"}, {0, 0, "in an empty list"}, {4, 4, "below the last row"}};
  const char* out = std::getenv("TOVARIN_GUI_OUT");
  const std::string folder = std::string(out != nullptr && *out != '\0' ? out : ".") + "/gui";
  std::filesystem::create_directories(folder);
  host_->SetPromptObserver([&](WxPrompt& p) {
    ListViewControl& list = dialog.ListView(kRows);
    for (const Case& c : cases) {
      dialog.Fill({});
      while (list.GetItemCount() > c.rows) list.DeleteItem(list.GetItemCount() - 1);
      list.SetInsertMark(c.mark);
      const std::optional<Rect> shown = host_->ScreenRect(dialog, kRows);
      ASSERT_TRUE(shown.has_value());
      // The line's pixels where it belongs (at the top of an empty list, along the last
      // row's foot), once the list shows the case's rows.
      const auto rowsShown = [&] {
        for (const RenderedControl& r : p.Controls()) {
          if (r.id == kRows) return static_cast<int>(r.items.size()) == c.rows;
        }
        return false;
      };
      const auto dark = [](COLORREF px) { return GetRValue(px) < 80 && GetGValue(px) < 80 && GetBValue(px) < 80; };
      int blue = 0;
      host_->PumpUntil([&] {
        if (!rowsShown()) return false;
        Rect band = *shown;
        if (c.rows > 0) {
          const std::optional<Rect> last = host_->ScreenRect(dialog, kRows, c.rows - 1);
          if (!last) return false;
          // The screen shows the last row's text (the widget may paint it after the line).
          const std::vector<COLORREF> row = host_->ScreenPixels(*last);
          if (std::none_of(row.begin(), row.end(), dark)) return false;
          band.top = last->bottom - 3;
          band.bottom = last->bottom + 3;
        } else if (const std::optional<Rect> first = host_->ScreenRect(dialog, kRows, 0); !first) {
          // An empty list: no row text is left on the screen below the header.
          Rect rows = *shown;
          rows.top += 30;
          const std::vector<COLORREF> below = host_->ScreenPixels(rows);
          if (std::any_of(below.begin(), below.end(), dark)) return false;
        }
        blue = 0;
        for (COLORREF px : host_->ScreenPixels(band)) {
          if (GetBValue(px) > 200 && GetRValue(px) < 80 && GetGValue(px) < 80) ++blue;
        }
        return (blue > 20) == (c.mark >= 0);
      }, 3000);
      EXPECT_TRUE(rowsShown()) << c.what;
      EXPECT_EQ(blue > 20, c.mark >= 0) << c.what << ": " << blue << " pixels of the line";
      host_->SaveScreenImage(*shown, folder + "/drop_line_" + std::to_string(c.rows) + "_" + std::to_string(c.mark) + ".png");
    }
    p.Cancel();
  });
  dialog.DoModal();
}

// A program's main window: what the boxes of the layers below name as their owner.
class MainWindow : public View {
 public:
  MainWindow() : View(Template(), "MainWindowClass") {}
  static const DialogTemplate& Template() {
    using namespace layout;
    static const DialogTemplate t = MakeTemplate(
        904, "Main Window", Column({Text("The program's main window").Width(60).Lines(10)}),
        kFrameCaption | kFrameSystemMenu | kFrameThick);
    return t;
  }
};

class SheetPage : public PropertyPage {
 public:
  SheetPage() : PropertyPage(Template()) {}
  static const DialogTemplate& Template() {
    using namespace layout;
    static const DialogTemplate t = MakeTemplate(905, "Page", Column({Check(kFlag, "Flag")}), kFrameChild);
    return t;
  }
};

// A box, a picker or a sheet belongs to the window that opened it: transient for it and
// in front of it, and that window is in front again once it has gone. A box the layers
// below show while a dialog runs names the program's main window as its owner; it is the
// dialog's all the same.
TEST_F(WxHostPersonTest, PromptsOpenInFrontOfTheWindowThatOpenedThem) {
  Person person;
  ASSERT_TRUE(person.ok());
  MainWindow main;
  ASSERT_TRUE(main.Create(0));
  main.ShowWindow(SW_SHOW);
  ASSERT_TRUE(host_->PumpUntil([&] { return host_->WindowXid(main) != 0; }, 10000));
  const unsigned long mainXid = host_->WindowXid(main);
  host_->SetOwnerWindow(main.GetSafeHwnd());
  // Waits until the window manager stacks `upper` over `lower` (and over the main window).
  auto inFront = [&](unsigned long upper, unsigned long lower) {
    return host_->PumpUntil([&] { return person.IsAbove(upper, lower) && person.IsAbove(upper, mainXid); }, 5000);
  };
  struct Seen {
    std::string what;
    unsigned long owner = 0;     // the window it was opened from
    unsigned long transient = 0;  // the window it is transient for
    bool inFront = false;          // stacked over that window
    bool ownerBack = false;        // that window in front again once it went
  };
  std::vector<Seen> seen;
  UiWindow* dialog = nullptr;
  unsigned long dialogXid = 0;
  // The prompts the dialog opens, each looked at, then closed.
  auto lookAt = [&](WxPrompt& p, const std::string& what, unsigned long owner) {
    Seen s{what, owner};
    host_->PumpUntil([&] { return person.WindowNamed(p.caption()) != None; }, 5000);
    const Window shown = person.WindowNamed(p.caption());
    s.transient = shown != None ? person.TransientFor(shown) : 0;
    s.inFront = shown != None && inFront(shown, owner);
    seen.push_back(s);
    p.Cancel();
  };
  host_->SetPromptObserver([&](WxPrompt& p) {
    if (p.kind() == WxPrompt::Kind::MessageBox) return lookAt(p, "box", dialogXid);
    if (p.kind() == WxPrompt::Kind::Picker) return lookAt(p, "picker", dialogXid);
    if (p.window() != nullptr && p.window()->GetWindowText() == "Sheet") return lookAt(p, "sheet", dialogXid);
    dialog = p.window();
    dialogXid = host_->WindowXid(*dialog);
    // As the layers below show a box: owned by the program's main window.
    ShowProcessMessageBox("Conditions produced no matches.", "Box Test", MB_OK | MB_ICONINFORMATION);
    seen.back().ownerBack = inFront(dialogXid, mainXid);
    PickFolder(0, "Pick a folder");
    seen.back().ownerBack = inFront(dialogXid, mainXid);
    PropertySheet sheet("Sheet");
    SheetPage page;
    sheet.AddPage(&page);
    sheet.DoModal();
    seen.back().ownerBack = inFront(dialogXid, mainXid);
    p.Cancel();
  });
  TestDialog opened;  // the host runs as the process's own
  opened.DoModal();
  host_->SetPromptObserver({});
  host_->SetOwnerWindow(0);
  main.Destroy();
  ASSERT_NE(dialogXid, 0u);
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.transient, dialogXid) << "transient for " << s.transient << ", the main window is " << mainXid;
    EXPECT_TRUE(s.inFront);
    EXPECT_TRUE(s.ownerBack);
  }
}

// A frame with a menu bar and a toolbar above its content, as a file manager's window.
class Browser : public View {
 public:
  Browser() : View(Template(), "BrowserClass") {
    Menu file;
    file.Append(MF_STRING, 41, "Close");
    menu_.AppendPopup("File", std::move(file));
    SetMenuBar(&menu_);
  }
  static const DialogTemplate& Template() {
    using namespace layout;
    static const DialogTemplate t = MakeTemplate(
        906, "Browser", Column({layout::Toolbar(kBar).Style(kStyleFlat | kStyleTextBesideImage), Text("The folder's view").Lines(8)}),
        kFrameCaption | kFrameSystemMenu | kFrameThick);
    return t;
  }

 private:
  Menu menu_;
};

// A window with a toolbar, as a file manager's, that a person narrows by its edge: the
// window manager keeps it as wide as the bar's buttons, none cut off at its edge.
TEST_F(WxHostPersonTest, ANarrowedWindowCutsNoToolbarButtonOff) {
  Browser browser;
  browser.SetWindowPos(HWND_TOP, 0, 0, 900, 300, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(browser.Create(0));
  ToolbarControl& bar = browser.Toolbar(kBar);
  for (int i = 0; i < 7; ++i) bar.AddButton({.command = 100 + i, .label = "Button " + std::to_string(i)});
  browser.ShowWindow(SW_SHOW);
  ASSERT_TRUE(host_->PumpUntil([&] { return host_->WindowXid(browser) != 0; }, 10000));
  host_->Settle(2000);
  // The person drags the window's edge to 400 pixels.
  testing::ChildProcess narrow("/usr/bin/xdotool", {"windowsize", "--sync", std::to_string(host_->WindowXid(browser)), "400", "300"});
  narrow.Wait();
  std::vector<RenderedControl> controls;
  const RenderedControl* shown = nullptr;
  host_->Settle(2000);
  controls = host_->RenderedControls(browser);
  shown = Find(controls, kBar);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->cutButtons, 0) << "the window is " << host_->WindowScreenRect(browser)->Width() << " wide";
  const char* out = std::getenv("TOVARIN_GUI_OUT");
  host_->SaveWindowImage(browser, std::string(out != nullptr && *out ? out : ".") + "/narrow_toolbar.png");
  browser.Destroy();
}

// A frame with a menu bar and a toolbar, as a file manager's, is mapped by the window
// manager (which sizes it a pixel or two for a moment) without a complaint of the toolkit.
TEST_F(WxHostPersonTest, AFrameStartsWithoutTheToolkitsComplaints) {
  static std::atomic<int> complaints{0};
  static std::string first;
  const guint handler = g_log_set_handler(
      "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
        if (complaints++ == 0) first = message;
      },
      nullptr);
  Browser browser;
  browser.SetWindowPos(HWND_TOP, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(browser.Create(0));
  for (int i = 0; i < 5; ++i) browser.Toolbar(kBar).AddButton({.command = 100 + i, .label = "Button " + std::to_string(i)});
  browser.ShowWindow(SW_SHOW);
  Person person;
  EXPECT_TRUE(host_->PumpUntil([&] { return person.WindowNamed("Browser") != None; }, 10000));
  host_->Settle(2000);
  browser.Destroy();
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(complaints.load(), 0) << first;
}

// A small dialog with a long caption is as wide as its title bar needs: the caption whole
// beside the frame's buttons, not "Auto-Fil...umbers".
TEST_F(WxHostPersonTest, ASmallDialogHoldsItsWholeCaption) {
  class Narrow : public Dialog {
   public:
    Narrow() : Dialog(Template()) {}
    static const DialogTemplate& Template() {
      using namespace layout;
      static const DialogTemplate t = MakeTemplate(
          908, "Auto-Fill Track Numbers",
          Column({Row({Text("Start:"), layout::Edit(kCount).Number().Width(4)}), Buttons({DefaultButton(IDOK, "OK")})}));
      return t;
    }
  } dialog;
  Person person;
  int width = 0, titleBar = 0;
  host_->SetPromptObserver([&](WxPrompt& p) {
    Window shown = None;
    host_->PumpUntil([&] {
      shown = person.WindowNamed("Auto-Fill Track Numbers");
      return shown != None && person.FrameExtents(shown).size() == 4;
    }, 5000);
    const std::optional<Rect> r = host_->WindowScreenRect(dialog);
    if (r.has_value()) width = r->Width();
    if (shown != None && person.FrameExtents(shown).size() == 4) titleBar = static_cast<int>(person.FrameExtents(shown)[2]);
    p.Cancel();
  });
  dialog.DoModal();
  ASSERT_GT(titleBar, 0) << "the window manager drew no title bar";
  const int caption = static_cast<int>(std::string("Auto-Fill Track Numbers").size()) *
                      host_->GetSystemMetric(kMetricAverageCharWidth) / 10;  // tenths of a pixel
  EXPECT_GE(width, caption + 3 * titleBar) << "a title bar of " << titleBar << " pixels";
}

// A message box holds its whole title, shows the icon its flags name, and Enter chooses
// its default button (Yes unless another is named).
TEST_F(WxHostPersonTest, EnterChoosesTheMessageBoxsDefaultButton) {
  Person person;
  ASSERT_TRUE(person.ok());
  const struct {
    UINT flags;
    int expected;
  } cases[] = {{MB_YESNO | MB_ICONQUESTION, IDYES},
               {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
               {MB_OKCANCEL | MB_ICONEXCLAMATION, IDOK}};
  for (const auto& c : cases) {
    host_->SetPromptObserver([&](WxPrompt& p) {
      ASSERT_EQ(p.kind(), WxPrompt::Kind::MessageBox);
      if (const char* out = std::getenv("TOVARIN_GUI_OUT"); out != nullptr && c.expected == IDYES) {
        p.SaveImage(std::string(out) + "/message_box_question.png");
      }
      // A key pressed before the box is active is lost, and the box would wait for good.
      EXPECT_TRUE(host_->PumpUntil([&] { return person.ActiveCaption() == p.caption(); }, 5000));
      person.Key(XK_Return);
    });
    EXPECT_EQ(host_->MessageBox("Remove it?", "Remove the Playlist from the Player", c.flags), c.expected) << c.flags;
  }
}

// A person's double click on a tray icon reaches its window as one double click (the
// desktop reports each of its clicks), and a later double click as one more. The icons of a
// connected and of a disconnected player, as the tray shows them, differ at a glance.
TEST_F(WxHostPersonTest, ADoubleClickOnATrayIconReachesItsWindowOnce) {
  Person person;
  ASSERT_TRUE(person.ok());
  testing::Tray tray;
  ASSERT_TRUE(tray.started()) << "trayer could not be started";
  RegisterClass("Wx Tray Owner");
  int doubleClicks = 0;
  HWND owner = CreateWindow("Wx Tray Owner", 0, [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1 && l == static_cast<LPARAM>(WM_LBUTTONDBLCLK)) ++doubleClicks;
    return DefWindowProc(h, m, w, l);
  });
  TrayIcon icon{owner, 1, WM_USER + 1, "tovarin-player-connected", "Test Jukebox"};
  ASSERT_TRUE(ShellNotifyIcon(NIM_ADD, icon));
  // The tray grows to hold the icon after taking it: the icon's place holds once it lies
  // wholly on the screen, has the size the tray draws its icons at (a busy tray first
  // shows a small place that cuts the icon) and stays there while nothing else happens.
  const int screenWidth = host_->GetSystemMetric(SM_CXSCREEN);
  std::optional<Rect> place;
  ASSERT_TRUE(host_->PumpUntil(
      [&] {
        const std::optional<Rect> before = host_->TrayIconRect(owner, 1);
        host_->Settle(1000);
        place = host_->TrayIconRect(owner, 1);
        return place.has_value() && place == before && place->right <= screenWidth &&
               place->right - place->left >= testing::Tray::kHeight - 4 &&
               place->bottom - place->top >= testing::Tray::kHeight - 4;
      },
      15000))
      << "the icon never sat in the tray";
  Rect at = *place;
  for (int gesture = 1; gesture <= 2; ++gesture) {
    // A busy tray may still be taking the icon in, or move it: clicks that reached nothing
    // are made again where the icon is then (a double click counted twice stays counted
    // twice).
    bool heard = false;
    for (int attempt = 0; attempt < 5 && !heard; ++attempt) {
      const std::optional<Rect> now = host_->TrayIconRect(owner, 1);
      if (now && now->right - now->left >= testing::Tray::kHeight - 4 &&
          now->bottom - now->top >= testing::Tray::kHeight - 4) {
        at = *now;
      }
      person.DoubleClickAt((at.left + at.right) / 2, (at.top + at.bottom) / 2);
      heard = host_->PumpUntil([&] { return doubleClicks >= gesture; }, 3000);
    }
    ASSERT_TRUE(heard) << gesture;
    host_->Settle(3000);  // both clicks are in: the display took them before it answered
    EXPECT_EQ(doubleClicks, gesture);
    // The next gesture comes once the desktop's double-click time (400 ms) is over.
    const auto over = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    host_->PumpUntil([&] { return std::chrono::steady_clock::now() >= over; }, 2000);
  }

  const char* out = std::getenv("TOVARIN_GUI_OUT");
  const std::string folder = std::string(out != nullptr && *out != '\0' ? out : ".") + "/gui";
  std::filesystem::create_directories(folder);
  const std::vector<COLORREF> connected = host_->ScreenPixels(at);
  ASSERT_FALSE(connected.empty());
  EXPECT_TRUE(host_->SaveScreenImage(at, folder + "/tray_icon_connected.png"));
  icon.icon = "tovarin-player-disconnected";
  ASSERT_TRUE(ShellNotifyIcon(NIM_MODIFY, icon));
  ASSERT_TRUE(host_->PumpUntil([&] { return host_->ScreenPixels(at) != connected; }, 5000));
  host_->Settle(3000);
  const std::vector<COLORREF> disconnected = host_->ScreenPixels(at);
  EXPECT_TRUE(host_->SaveScreenImage(at, folder + "/tray_icon_disconnected.png"));
  // A green mark on the one, a red mark on the other: the rest of each icon is greys (the
  // disconnected one lighter), and the tray behind them is grey too.
  const auto marked = [](const std::vector<COLORREF>& pixels, bool green) {
    int n = 0;
    for (COLORREF c : pixels) {
      const int r = GetRValue(c), g = GetGValue(c);
      if ((green ? g - r : r - g) > 60) ++n;
    }
    return n;
  };
  // The tray decides the size it draws the icon at; a mark of 20 pixels is a dot of 5 by 4.
  const int mark = 20;
  std::printf("icon place %d x %d; marked pixels: connected %d green, %d red; "
              "disconnected %d green, %d red\n",
              at.right - at.left, at.bottom - at.top, marked(connected, true),
              marked(connected, false), marked(disconnected, true), marked(disconnected, false));
  EXPECT_GE(marked(connected, true), mark);
  EXPECT_EQ(marked(connected, false), 0);
  EXPECT_GE(marked(disconnected, false), mark);
  EXPECT_EQ(marked(disconnected, true), 0);
  EXPECT_TRUE(ShellNotifyIcon(NIM_DELETE, icon));
  DestroyWindow(owner);
}

// The tooltips of this program on screen.
int ShownTooltips() {
  int n = 0;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr; l = l->next) {
    auto* w = GTK_WIDGET(l->data);
    if (std::string(G_OBJECT_TYPE_NAME(w)).find("Tooltip") != std::string::npos && gtk_widget_get_mapped(w)) ++n;
  }
  g_list_free(windows);
  return n;
}

// The tray icon's tooltip, shown while the pointer rests on the icon, is not there while
// the menu a right click on the icon opened is open, also when the tooltip changes
// meanwhile (the manager's does every second): it would stand over the menu's entries.
TEST_F(WxHostPersonTest, TheTrayIconsTooltipGivesWayToItsMenu) {
  Person person;
  ASSERT_TRUE(person.ok());
  testing::Tray tray;
  ASSERT_TRUE(tray.started()) << "trayer could not be started";
  RegisterClass("Wx Tray Menu Owner");
  Menu menu;
  menu.Append(MF_STRING, 41, "Connect Test Jukebox");
  menu.Append(MF_STRING, 42, "Exit");
  int menus = 0;
  HWND owner = CreateWindow("Wx Tray Menu Owner", 0, [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1 && l == static_cast<LPARAM>(WM_RBUTTONDOWN)) {
      ++menus;
      TrackPopupMenu(menu, TPM_RIGHTBUTTON, 0, 0, h);
    }
    return DefWindowProc(h, m, w, l);
  });
  TrayIcon icon{owner, 1, WM_USER + 1, "tovarin-player-connected", "Test Jukebox\nNow Playing: Harbour Lights (3:05)"};
  ASSERT_TRUE(ShellNotifyIcon(NIM_ADD, icon));
  std::optional<Rect> at;
  ASSERT_TRUE(host_->PumpUntil(
      [&] {
        at = host_->TrayIconRect(owner, 1);
        return at.has_value() && at->right - at->left >= testing::Tray::kHeight - 4;
      },
      15000))
      << "the icon never sat in the tray";
  const int x = (at->left + at->right) / 2, y = (at->top + at->bottom) / 2;
  // The person right-clicks as soon as the pointer is on the icon: the tooltip's time
  // to show comes while the menu is open.
  person.MoveTo(x + 3, y + 3);
  person.MoveTo(x, y);
  int overTheMenu = -1;
  host_->SetPromptObserver([&](WxPrompt& p) {
    if (p.kind() != WxPrompt::Kind::Menu) return;
    // The manager updates the tooltip every second (the time played goes on).
    TrayIcon later = icon;
    later.tooltip = "Test Jukebox\nNow Playing: Harbour Lights (3:06)";
    EXPECT_TRUE(ShellNotifyIcon(NIM_MODIFY, later));
    icon = later;
    // Longer than the desktop's time before a tooltip shows.
    const auto over = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    overTheMenu = 0;
    host_->PumpUntil([&] {
      overTheMenu = std::max(overTheMenu, ShownTooltips());
      return std::chrono::steady_clock::now() >= over;
    }, 3000);
    p.Cancel();
  });
  for (int attempt = 0; attempt < 3 && menus == 0; ++attempt) {
    // Where the icon is now: an icon of an earlier test leaving the tray moves it along.
    if (attempt > 0) at = host_->TrayIconRect(owner, 1);
    ASSERT_TRUE(at.has_value());
    person.RightClickAt((at->left + at->right) / 2, (at->top + at->bottom) / 2);
    host_->PumpUntil([&] { return menus > 0; }, 3000);
  }
  host_->SetPromptObserver({});
  ASSERT_GT(menus, 0) << "the right click opened no menu";
  EXPECT_EQ(overTheMenu, 0) << "the tooltip stood over the open menu";
  EXPECT_EQ(host_->TrayIconTooltip(owner, 1), icon.tooltip);  // back once the menu closed
  EXPECT_TRUE(ShellNotifyIcon(NIM_DELETE, icon));
  DestroyWindow(owner);
}

enum { kEdit = 200, kButton, kCheck, kRadioA, kRadioB, kCombo, kChoice, kList, kListView, kTree,
       kSlider, kProgress, kSpinEdit, kSpin, kLink, kToolbar, kStatus, kPaint, kPicture, kTitle };

const DialogTemplate& EveryKindTemplate() {
  using namespace layout;
  static const DialogTemplate t = MakeTemplate(
      901, "Every Kind",
      Column({Row({Picture(kPicture, "folder"), Text("Every kind of control", kTitle).Style(kStyleTitle)}),
              Toolbar(kToolbar),
              Row({Group("Choices", {Check(kCheck, "Checked"), Radio(kRadioA, "First").GroupStart(),
                                     Radio(kRadioB, "Second"), Combo(kCombo).Width(12),
                                     Combo(kChoice).DropDownList().Width(12)}),
                   Group("Lists", {List(kList).Lines(3), Tree(kTree).Lines(4)}).Expand()}),
              ListView(kListView).Lines(4),
              Row({Text("Slide:"), Slider(kSlider).Width(16)}), Progress(kProgress),
              Row({Text("Count:"), Edit(kSpinEdit).Number().Width(4), Spin(kSpin, kSpinEdit)}),
              Row({Edit(kEdit, "typed").Width(16), Button(kButton, "Press")}),
              Link(kLink, "An address", "https://example.invalid/"), Paint(kPaint).Width(8).Lines(1),
              StatusBar(kStatus), Buttons({DefaultButton(IDOK, "OK"), Button(IDCANCEL, "Cancel")})}));
  return t;
}

// Every kind of control the core has, filled with values.
class EveryKindDialog : public Dialog {
 public:
  EveryKindDialog() : Dialog(EveryKindTemplate()) {}
  bool OnInitDialog() override {
    CheckDlgButton(kCheck, 1);
    CheckRadioButton(kRadioA, kRadioB, kRadioB);
    for (const char* s : {"one", "two"}) List(kCombo).AddString(s);
    List(kCombo).SetCurSel(1);
    for (const char* s : {"red", "green", "blue"}) List(kChoice).AddString(s);
    List(kChoice).SetCurSel(2);
    for (const char* s : {"alpha", "beta", "gamma"}) List(kList).AddString(s);
    List(kList).SetCurSel(0);
    ListViewControl& lv = ListView(kListView);
    lv.InsertColumn(0, {"Title", 160});
    lv.InsertColumn(1, {"Artist", 120});
    lv.InsertItem(0, "Harbour");
    lv.SetItemText(0, 1, "The Quays");
    lv.InsertItem(1, "Lanterns");
    lv.SetItemText(1, 1, "Mira");
    lv.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    TreeViewControl& tree = Tree(kTree);
    HTREEITEM music = tree.InsertItem("Music");
    tree.InsertItem("Albums", music);
    HTREEITEM lists = tree.InsertItem("Playlists", music);
    tree.Expand(music, TVE_EXPAND);
    tree.SelectItem(lists);
    Slider(kSlider).SetRange(0, 20);
    Slider(kSlider).SetPos(12);
    Progress(kProgress).SetRange32(0, 10);
    Progress(kProgress).SetPos(7);
    Spin(kSpin).SetRange(0, 9);
    Spin(kSpin).SetPos(4);
    SetDlgItemText(kSpinEdit, "4");
    Toolbar(kToolbar).AddButton({.command = 3001, .label = "Play", .image = -1});
    Toolbar(kToolbar).AddButton({.command = 0, .separator = true});
    Toolbar(kToolbar).AddButton({.command = 3002, .label = "Stop", .enabled = false});
    StatusBar(kStatus).SetParts({120, -1});
    StatusBar(kStatus).SetPartText(0, "2 tracks");
    EnableDlgItem(kButton, false);
    return true;
  }
  void OnPaint(int, Canvas& canvas) override {
    canvas.FillRect(canvas.ClientRect(), RGB(0x35, 0x84, 0xE4));
  }
};

// Every control kind is rendered as the core holds it, and a picture of it is kept.
TEST_F(WxHostTest, EveryControlKindIsRenderedAsTheCoreHoldsIt) {
  std::vector<std::string> faults;
  bool saved = false;
  host_->SetPromptObserver([&](WxPrompt& p) {
    faults = CompareWithModel(*p.window(), p.Controls());
    const char* out = std::getenv("TOVARIN_GUI_OUT");
    saved = p.SaveImage(std::string(out != nullptr && *out ? out : ".") + "/every_control_kind.png");
    // A person picks another list row and another tree item: the core follows.
    p.Cancel();
  });
  EveryKindDialog dialog;
  dialog.DoModal();
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_TRUE(saved);
}

// A menu merged from several owners holds separators in a row and at its ends: on screen
// one line parts two groups, and none stands at the top or the bottom.
TEST_F(WxHostTest, MenusShowOneLineBetweenGroupsAndNoneAtTheirEnds) {
  Menu sub;
  sub.AppendSeparator();
  sub.Append(MF_STRING, 51, "Inner");
  sub.AppendSeparator();
  Menu menu;
  menu.AppendSeparator();
  menu.Append(MF_STRING, 41, "Large Icons");
  menu.Append(MF_STRING, 42, "Details");
  menu.AppendSeparator();
  menu.Append(MF_STRING, 43, "Properties");
  menu.AppendSeparator();
  menu.AppendSeparator();
  menu.Append(MF_STRING, 44, "Refresh");
  menu.AppendPopup("More", std::move(sub));
  menu.AppendSeparator();
  std::vector<std::string> shown;
  host_->SetPromptObserver([&](WxPrompt& p) {
    for (const RenderedMenuItem& i : p.MenuItems()) shown.push_back(std::string(i.depth, ' ') + (i.separator ? "-" : i.text));
    p.Cancel();
  });
  host_->TrackPopupMenu(menu, 100, 100, 0);
  EXPECT_EQ(shown, (std::vector<std::string>{"Large Icons", "Details", "-", "Properties", "-", "Refresh", "More", " Inner"}));
}

TEST_F(WxHostTest, MessageBoxesAnswerTheButtonChosen) {
  struct Case {
    UINT flags;
    int choose;
  };
  const Case kCases[] = {{MB_OK, IDOK},           {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO},
                         {MB_YESNOCANCEL, IDYES}, {MB_ABORTRETRYIGNORE, IDRETRY}, {MB_RETRYCANCEL, IDRETRY}};
  for (const Case& c : kCases) {
    std::string text;
    host_->SetPromptObserver([&](WxPrompt& p) {
      text = p.text();
      EXPECT_TRUE(p.Choose(static_cast<UINT>(c.choose)));
    });
    EXPECT_EQ(host_->MessageBox("Go on?", "Test", c.flags | MB_ICONQUESTION), c.choose) << c.flags;
    EXPECT_EQ(text, "Go on?");
  }
}

// A question closed without a button (Escape) is not answered Yes.
TEST_F(WxHostTest, MessageBoxesClosedWithoutAButtonNeverSayYes) {
  const std::pair<UINT, int> kCases[] = {{MB_YESNO, IDNO}, {MB_YESNOCANCEL, IDCANCEL}, {MB_OKCANCEL, IDCANCEL}, {MB_OK, IDOK}};
  for (const auto& [flags, answer] : kCases) {
    host_->SetPromptObserver([](WxPrompt& p) { p.Cancel(); });
    EXPECT_EQ(host_->MessageBox("Delete them?", "Test", flags | MB_ICONQUESTION), answer) << flags;
  }
}

TEST_F(WxHostTest, PickersCancelledAnswerNothing) {
  host_->SetPromptObserver([](WxPrompt& p) {
    EXPECT_EQ(p.kind(), WxPrompt::Kind::Picker);
    p.Cancel();
  });
  EXPECT_EQ(PickFolder(0, "Pick a folder"), std::nullopt);
  EXPECT_EQ(PickOpenFile(0, "Pick a file", "Playlists (*.m3u)|*.m3u||"), std::nullopt);
}

TEST_F(WxHostTest, ClipboardHoldsTextAndFileLists) {
  SetClipboardText("R&B \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(GetClipboardText(), "R&B \xC3\xA9t\xC3\xA9");
  SetClipboardFiles({"\\tmp\\a.mp3", "\\tmp\\b c.mp3"});
  EXPECT_EQ(GetClipboardFiles(), (std::vector<std::string>{"\\tmp\\a.mp3", "\\tmp\\b c.mp3"}));
}

// An offer on the desktop's clipboard: its formats are announced, each is made once when
// a reader asks (here through the display), and this program gets the offer itself back
// while it holds the clipboard.
TEST_F(WxHostTest, ClipboardOffersAreMadeWhenAReaderAsks) {
  struct Counting : FilesOffer {
    using FilesOffer::FilesOffer;
    std::vector<std::string> Formats() override { return {"Wx Host Test Private", std::string(kUriListFormat)}; }
    std::optional<std::string> Data(std::string_view format) override {
      ++asked;
      if (format == "Wx Host Test Private") return std::string("\x07\x00\x09", 3);
      return FilesOffer::Data(format);
    }
    int asked = 0;
  };
  auto offer = std::make_shared<Counting>(std::vector<std::string>{"/tmp/x y.mp3"});
  host_->SetClipboardOffer(offer);
  EXPECT_EQ(offer->asked, 0);
  EXPECT_EQ(host_->GetClipboardOffer(), offer);
  EXPECT_EQ(GetClipboardFiles(), std::vector<std::string>{"\\tmp\\x y.mp3"});  // read through the display
  EXPECT_EQ(GetClipboardFiles(), std::vector<std::string>{"\\tmp\\x y.mp3"});
  EXPECT_EQ(offer->asked, 1);
  SetClipboardText("another program's turn");
  std::shared_ptr<DataOffer> desktop = host_->GetClipboardOffer();
  ASSERT_NE(desktop, nullptr);
  EXPECT_NE(desktop, offer);
  EXPECT_FALSE(desktop->Offers("Wx Host Test Private"));
}

}  // namespace
}  // namespace platform
