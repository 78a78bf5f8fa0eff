// Dialogs through the scripted host: data exchange both ways with range refusals, the ways
// a dialog ends, radio groups, the driver's refusals, and messages that reach a dialog's
// handle from timers and from another process while work runs.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "testing/processes.h"
#include "platform/paths/paths.h"
#include "ui/data_exchange.h"
#include "ui/dialog_driver.h"
#include "ui/scripted_host.h"
#include "platform/window/wait.h"

namespace platform {
namespace {

// Evaluated while this file's statics are initialized, so the isolation call runs before any test
// here.
const bool kIsolated = testing::IsolateNamespace();

// The ids after kModeA follow on: kModeB is 1005, kModeC 1006, kOtherX 1007 and kOtherY 1008. A
// radio group's value is the position of its checked button within the group, so kModeB checked
// means mode 1.
enum : int { kCount = 1001, kName = 1002, kLoud = 1003, kModeA = 1004, kModeB, kModeC, kOtherX, kOtherY };

// Built once and shared by every numbers dialog here; ExpectDialog waits for id 700. Each Group
// starting with a GroupStart radio forms its own radio group, so a choice in Mode leaves Other
// alone.
const DialogTemplate& NumbersTemplate() {
  using namespace layout;
  static const DialogTemplate t = MakeTemplate(
      700, "Numbers",
      Column({Row({Text("Track &count:"), Edit(kCount).Number()}), Row({Text("Name:"), Edit(kName)}),
              Check(kLoud, "Loud"),
              Group("Mode", {Radio(kModeA, "A").GroupStart(), Radio(kModeB, "B"), Radio(kModeC, "C")}),
              Group("Other", {Radio(kOtherX, "X").GroupStart(), Radio(kOtherY, "Y")}),
              Buttons({DefaultButton(IDOK, "OK"), Button(IDCANCEL, "Cancel")})}));
  return t;
}

// The field values are what the boxes show on opening, and they remain unchanged unless the dialog
// ends by OK with no refusal.
class NumbersDialog : public Dialog {
 public:
  NumbersDialog() : Dialog(NumbersTemplate()) {}
  int count = 3;
  std::string name = "mix";
  int loud = 1;
  int mode = 1;
  int other = 0;
  // Runs into the controls when the dialog opens and back on OK. The limits 1 to 99 and 8
  // characters produce the refusal texts the tests expect, and each Radio call names only the
  // first button of its group.
  void DoDataExchange(DataExchange& dx) override {
    dx.Int(kCount, count, 1, 99);
    dx.Text(kName, name, 8);
    dx.Check(kLoud, loud);
    dx.Radio(kModeA, mode);
    dx.Radio(kOtherX, other);
  }
};

// A label is the text before its control, with & markers, trailing colons and surrounding spaces
// removed. An edit with no text before it takes its group's caption. Statics cannot be found by
// id, and a repeated real id throws std::logic_error.
TEST(TemplateTest, LabelsComeFromTheTextBeforeAControlAndIdsAreUnique) {
  const DialogTemplate& t = NumbersTemplate();
  EXPECT_EQ(t.Find(kCount)->label, "Track count");
  EXPECT_EQ(t.Find(kName)->label, "Name");
  EXPECT_EQ(t.Find(kLoud)->label, "Loud");
  EXPECT_EQ(t.Find(IDOK)->label, "OK");
  EXPECT_EQ(t.Find(IDC_STATIC), nullptr);
  using namespace layout;
  EXPECT_EQ(MakeTemplate(1, "", Group("Temporary Files Directory", {Edit(5)})).Find(5)->label,
            "Temporary Files Directory");
  EXPECT_THROW(MakeTemplate(1, "Twice", Column({Edit(5), Check(5, "again")})), std::logic_error);
  EXPECT_NO_THROW(MakeTemplate(1, "Statics", Column({Text("a"), Text("b")})));
  const struct {
    const char* in;
    const char* out;
  } kLabels[] = {{"&Browse ...", "Browse ..."}, {"Starting Number:", "Starting Number"}, {"R&&B:", "R&B"},
                 {"  Volume  ", "Volume"},      {"Path: :", "Path"},                     {"", ""}};
  // The cases show "&&" keeping one ampersand, every trailing colon and space going even when a
  // space separates two colons, and empty text staying empty.
  for (const auto& c : kLabels) EXPECT_EQ(CleanLabel(c.in), c.out) << c.in;
}

TEST(DialogTest, ARefusedValueNamesTheFieldAndItsRangeAndKeepsTheDialogOpen) {
  ScriptedHost host;
  NumbersDialog dlg;
  host.ExpectDialog(700, [&](DialogDriver& d) {
    EXPECT_EQ(d.Text(kCount), "3");
    EXPECT_EQ(d.Text(kName), "mix");
    EXPECT_EQ(d.Check(kModeB), 1);
    EXPECT_EQ(d.Check(kOtherX), 1);
    // 150 is above the upper bound of 99, and the refusal comes as a message box that the host
    // answers with IDOK.
    d.Type(kCount, "150");
    host.ExpectNextMessageBox(IDOK, "between 1 and 99 in \"Track count\"");
    d.Ok();
    // After a refusal the dialog stays open and focus returns to the refused box.
    EXPECT_FALSE(d.Ended());
    EXPECT_EQ(d.Focus(), kCount);
    EXPECT_EQ(dlg.count, 3);  // nothing taken from a refused exchange
    d.Type(kCount, "");
    host.ExpectNextMessageBox(IDOK, "between 1 and 99");
    d.Ok();
    // Type returns the driver, so calls chain. With the count now valid, the over-long name is the
    // only refusal left.
    d.Type(kCount, "42").Type(kName, "too long a name");
    host.ExpectNextMessageBox(IDOK, "no more than 8 characters in \"Name\"");
    d.Ok();
    EXPECT_FALSE(d.Ended());
    // Clicking the check turns loud from 1 to 0, and clicking kModeC moves Mode to its third
    // button.
    d.Type(kName, "road").Click(kLoud).Click(kModeC).Ok();
    EXPECT_TRUE(d.Ended());
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.count, 42);
  EXPECT_EQ(dlg.name, "road");
  EXPECT_EQ(dlg.loud, 0);
  EXPECT_EQ(dlg.mode, 2);
  EXPECT_EQ(dlg.other, 0);  // the other group kept its choice
  EXPECT_FALSE(dlg.IsOpen());
  auto prompts = host.prompts();
  // One prompt for the dialog itself plus one for each of the three refusals; the dialog's entry
  // comes first and holds its final answer.
  ASSERT_EQ(prompts.size(), 4u);
  EXPECT_EQ(prompts[0].kind, PromptKind::Dialog);
  EXPECT_EQ(prompts[0].answer, IDOK);
  EXPECT_EQ(prompts[1].caption, "Numbers");  // the refusal is captioned with its dialog
}

// Paths are kept in the system's form but shown and typed as the desktop writes them.
TEST(DialogTest, APathBoxShowsAndTakesTheDesktopsForm) {
  ::setenv("TOVARIN_DRIVES", "C=/srv/c", 1);
  struct PathDialog : Dialog {
    PathDialog() : Dialog(NumbersTemplate()) {}
    std::string path;
    void DoDataExchange(DataExchange& dx) override { dx.Path(kName, path); }
  };
  // With TOVARIN_DRIVES mapping C to /srv/c, C:\music shows as /srv/c/music. A typed path under
  // the mapping gets its drive back and loses a trailing space. A path outside it gets backslashes
  // and no drive. The system's form passes as typed, and an emptied box stores an empty string.
  const struct {
    std::string stored;
    std::string shown;
    std::optional<std::string> typed;  // nullopt: left as shown
    std::string kept;
  } kCases[] = {
      {"C:\\music", "/srv/c/music", std::nullopt, "C:\\music"},  // untouched: kept to the byte
      {"C:\\music", "/srv/c/music", "/srv/c/other ", "C:\\other"},
      {"C:\\music", "/srv/c/music", "/home/a", "\\home\\a"},
      {"", "", std::nullopt, ""},
      {"", "", "D:\\x", "D:\\x"},  // the system's own form, as typed
      {"\\home\\b", "/home/b", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored + " -> " + c.typed.value_or("(as shown)"));
    ScriptedHost host;
    PathDialog dlg;
    dlg.path = c.stored;
    host.ExpectDialog(700, [&](DialogDriver& d) {
      EXPECT_EQ(d.Text(kName), c.shown);
      if (c.typed) d.Type(kName, *c.typed);
      d.Ok();
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.path, c.kept);
  }
  ::unsetenv("TOVARIN_DRIVES");
}

// The toolkit shows only UTF-8: a text of other bytes (a tag written by a Windows
// program) is shown in the western code page, never as an empty box that OK would save,
// and keeps its own bytes while it is left as shown.
TEST(DialogTest, ATextThatIsNotUtf8IsShownAndKeptToTheByte) {
  // The limit of 6 falls between the 5 stored bytes and the 7 shown bytes of the first case, so
  // that case passes only if the limit counts what is kept.
  struct TextDialog : Dialog {
    TextDialog() : Dialog(NumbersTemplate()) {}
    std::string text;
    void DoDataExchange(DataExchange& dx) override { dx.Text(kName, text, 6); }
  };
  // Text typed over the shown text is kept as typed, and text that is already UTF-8 shows and
  // stays unchanged.
  const struct {
    std::string stored;
    std::string shown;
    std::optional<std::string> typed;  // nullopt: left as shown
    std::string kept;
  } kCases[] = {
      {"Caf\xE9s", "Caf\xC3\xA9s", std::nullopt, "Caf\xE9s"},  // 7 bytes shown, 5 kept: no refusal
      {"Caf\xE9s", "Caf\xC3\xA9s", "Cafe", "Cafe"},
      {"\x93Hi\x94", "\xE2\x80\x9CHi\xE2\x80\x9D", std::nullopt, "\x93Hi\x94"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9", std::nullopt, "Caf\xC3\xA9"},  // UTF-8 as it is
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored + " -> " + c.typed.value_or("(as shown)"));
    ScriptedHost host;
    TextDialog dlg;
    dlg.text = c.stored;
    host.ExpectDialog(700, [&](DialogDriver& d) {
      EXPECT_EQ(d.Text(kName), c.shown);
      if (c.typed) d.Type(kName, *c.typed);
      d.Ok();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.text, c.kept);
  }
}

TEST(DialogTest, EveryWayOutButOkAnswersCancelWhateverWasTyped) {
  const struct {
    const char* way;
    std::function<void(DialogDriver&)> leave;
    int result;
  } kWays[] = {
      {"Cancel", [](DialogDriver& d) { d.Cancel(); }, IDCANCEL},
      {"Escape", [](DialogDriver& d) { d.Key(VK_ESCAPE); }, IDCANCEL},
      {"close box", [](DialogDriver& d) { d.Close(); }, IDCANCEL},
      {"Enter presses the default button", [](DialogDriver& d) { d.Key(VK_RETURN); }, IDOK},
  };
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.way);
    ScriptedHost host;
    NumbersDialog dlg;
    host.ExpectDialog(700, [&](DialogDriver& d) {
      d.Type(kCount, "7");
      way.leave(d);
    });
    EXPECT_EQ(dlg.DoModal(), way.result);
    // The count becomes 7 only when the dialog ends with OK. Every other way keeps the starting 3,
    // so the exchange back runs only for OK.
    EXPECT_EQ(dlg.count, way.result == IDOK ? 7 : 3);
  }
}

TEST(DialogTest, ScriptingMistakesAreTestFailures) {
  {
    ScriptedHost host;
    NumbersDialog dlg;
    int result = 0;
    // With no dialog expected, DoModal records a failure and ends as if cancelled.
    EXPECT_NONFATAL_FAILURE(result = dlg.DoModal(), "unexpected modal dialog");
    EXPECT_EQ(result, IDCANCEL);
  }
  {
    ScriptedHost host;
    NumbersDialog dlg;
    host.ExpectDialog(700, [](DialogDriver& d) { d.Type(kCount, "5"); });
    // A script that returns without ending the dialog is a failure in itself.
    EXPECT_NONFATAL_FAILURE(dlg.DoModal(), "left open by its script");
  }
  {
    ScriptedHost host;
    NumbersDialog dlg;
    host.ExpectDialog(700, [&](DialogDriver& d) {
      // The script changes the dialog's controls while it runs. The driver then refuses a disabled
      // or hidden control, an unknown id and letters in a number edit, and each refusal is a
      // nonfatal failure.
      dlg.EnableDlgItem(kLoud, false);
      EXPECT_NONFATAL_FAILURE(d.Click(kLoud), "is disabled");
      dlg.ShowDlgItem(kName, false);
      EXPECT_NONFATAL_FAILURE(d.Type(kName, "x"), "is hidden");
      EXPECT_NONFATAL_FAILURE(d.Click(4242), "does not exist");
      EXPECT_NONFATAL_FAILURE(d.Type(kCount, "12a"), "cannot type");  // a number edit takes digits
      d.Cancel();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The refused click changed nothing, and Cancel skipped the exchange back.
    EXPECT_EQ(dlg.loud, 1);
  }
  {
    ScriptedHost host;
    NumbersDialog dlg;
    host.ExpectMessageBox(IDOK);
    // A dialog that arrives while a message box answer is queued is a failure, and the answer
    // stays queued.
    EXPECT_NONFATAL_FAILURE(dlg.DoModal(), "a message box was expected next");
    EXPECT_EQ(host.pendingAnswers(), 1u);
    host.MessageBox("then", "Numbers", MB_OK);
  }
}

// A modeless progress window that counts the messages it gets.
constexpr UINT kProgressMessage = WM_USER + 5;
// These reuse 1001 and 1002 from the numbers dialog, which works because ids need to be unique
// only within one template.
enum : int { kStatus = 1001, kBar = 1002 };

const DialogTemplate& ProgressTemplate() {
  using namespace layout;
  static const DialogTemplate t =
      MakeTemplate(701, "Working...", Column({Text("Starting...", kStatus).Width(30), Progress(kBar)}),
                   kFrameCaption | kFrameToolWindow | kFrameVisible);
  return t;
}

// kProgressMessage is counted, and its lParam is kept in last and written into the status text;
// timer 7 counts ticks. The handlers are registered in the constructor, before Create.
class ProgressWindow : public Dialog {
 public:
  ProgressWindow() : Dialog(ProgressTemplate()) {
    HandleMessage(kProgressMessage, [this](WPARAM, LPARAM l) {
      ++received;
      last = l;
      SetDlgItemText(kStatus, "Item " + std::to_string(l));
      return 0;
    });
    HandleTimer(7, [this] { ++ticks; });
  }
  int received = 0;
  LPARAM last = -1;
  int ticks = 0;
};

TEST(DialogTest, AModelessWindowLivesWithItsHostAndHearsItsTimer) {
  ScriptedHost host;
  {
    ProgressWindow w;
    ASSERT_TRUE(w.Create());
    EXPECT_TRUE(w.IsWindowVisible());
    EXPECT_EQ(host.FindOpenWindow(701), &w);
    EXPECT_EQ(UiWindow::FromHandle(w.GetSafeHwnd()), &w);
    ASSERT_TRUE(w.SetTimer(7, 5));
    const auto start = std::chrono::steady_clock::now();
    while (w.ticks < 2 && testing::ElapsedMs(start) < 5000) PumpMessages(1);
    EXPECT_GE(w.ticks, 2);
    const HWND h = w.GetSafeHwnd();
    SendMessage(h, WM_CLOSE, 0, 0);  // a modeless window closes itself
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(host.OpenWindows().empty());
    ASSERT_TRUE(w.Create());  // and can be made again
  }
  EXPECT_TRUE(host.OpenWindows().empty());  // destroying the object closes it
}

TEST(DialogTest, AModelessProgressWindowServesMessagesPostedFromAnotherProcessWhileWorkRuns) {
  ScriptedHost host;
  ProgressWindow w;
  ASSERT_TRUE(w.Create());
  w.Progress(kBar).SetRange32(0, 1000);
  w.Progress(kBar).SetStep(1);
  constexpr int kPosts = 200;
  // The helper gets the window's handle as a decimal number and the number of posts to make, and
  // it writes a line when it has finished.
  testing::ChildProcess poster("window_test_helper", {"poster", std::to_string(w.GetSafeHwnd()), "0",
                                                      std::to_string(kPosts)});
  ASSERT_TRUE(poster.started());
  // The work: a step at a time, pumping after each, as long operations do.
  int steps = 0;
  const auto start = std::chrono::steady_clock::now();
  // Each pass does one step of work and then pumps. The loop stops when all posts have arrived or
  // after 10 s.
  while (w.received < kPosts && testing::ElapsedMs(start) < 10000) {
    w.Progress(kBar).StepIt();
    ++steps;
    PumpMessages(1);
  }
  EXPECT_EQ(poster.ReadLine(), "done 0");
  EXPECT_EQ(w.received, kPosts);
  EXPECT_EQ(w.last, kPosts - 1);  // in order, none lost
  EXPECT_EQ(w.GetDlgItemText(kStatus), "Item " + std::to_string(kPosts - 1));
  EXPECT_GT(steps, 0);
  EXPECT_TRUE(w.IsOpen());
}

// The host is destroyed while the window is still open, and destroying the window afterwards must
// still succeed.
TEST(DialogTest, AWindowOutlivingItsHostForgetsIt) {
  ProgressWindow w;
  {
    ScriptedHost host;
    ASSERT_TRUE(w.Create());
  }
  EXPECT_TRUE(w.DestroyWindow());  // the host is gone: nothing to tell
}

TEST(DialogTest, FilesDroppedOnAWindowArriveInTheSystemsFormOnlyWhenItTakesThem) {
  ScriptedHost host;
  ProgressWindow w;
  std::vector<std::string> dropped;
  // The handler is set before the window exists, but it is called only for drops the window takes.
  w.HandleDropFiles([&](const std::vector<std::string>& paths, Point) { dropped = paths; });
  EXPECT_FALSE(w.UserDropFiles({"/home/me/a.mp3"}));  // not made yet
  ASSERT_TRUE(w.Create());
  EXPECT_FALSE(w.UserDropFiles({"/home/me/a.mp3"}));  // does not take files
  // Only after DragAcceptFiles does the window take drops. The handler then gets each path in the
  // system's form, with spaces kept.
  w.DragAcceptFiles();
  EXPECT_TRUE(w.UserDropFiles({"/home/me/a.mp3", "/mnt/music/b c.flac"}));
  EXPECT_EQ(dropped, (std::vector<std::string>{FromPosixPath("/home/me/a.mp3"), FromPosixPath("/mnt/music/b c.flac")}));
}

// A pane of a frame: other processes find it by its class and reach it by posting.
TEST(ViewTest, AViewIsFoundByItsClassAndHearsPostsFromAnotherProcess) {
  ScriptedHost host;
  using namespace layout;
  static const DialogTemplate t = MakeTemplate(0, "", Column({ListView(1001).Expand()}), kFrameChild);
  View view(t, "Test Folder View Class");
  int posted = 0;
  // The handler returns the running count.
  view.HandleMessage(kProgressMessage, [&](WPARAM, LPARAM) { return ++posted; });
  ASSERT_TRUE(view.Create(0));
  // The class name is matched without regard to case.
  EXPECT_EQ(FindWindow("test folder view class"), view.GetSafeHwnd());
  EXPECT_EQ(host.OpenWindows(), (std::vector<UiWindow*>{&view}));
  EXPECT_EQ(view.ListView(1001).GetItemCount(), 0);
  testing::ChildProcess poster("window_test_helper", {"poster", std::to_string(view.GetSafeHwnd()), "0", "3"});
  const auto start = std::chrono::steady_clock::now();
  while (posted < 3 && testing::ElapsedMs(start) < 10000) PumpMessages(1);
  EXPECT_EQ(posted, 3);
  view.Destroy();
  EXPECT_EQ(FindWindow("Test Folder View Class"), 0u);
  EXPECT_TRUE(host.OpenWindows().empty());
}

}  // namespace
}  // namespace platform
