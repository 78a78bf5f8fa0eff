// A file whose read hangs (a FUSE folder, testing/hanging_folder.h) sent by the launcher
// with its transfer window on a display with a window manager, driven by real clicks:
// "Skip files with corrupt tags" ticked in the library's options sheet opened from
// shellhost's view skips the file after the timed read's limit and the run ends; unticked,
// the window answers while the read hangs and Cancel ends the run. Pictures of the window
// during the hang and at the end go to the pictures folder. trayhub copying such a file
// into the player keeps serving and gives the copy up; the launcher handed such a data
// file skips it after a few seconds, says so and sends the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/settings.h"
#include "platform/paths/paths.h"
#include "standins/vendorsdk/sdk_results.h"
#include "standins/vendorsdk/simplayer.h"
#include "platform/window/wait.h"
#include "device/messages.h"
#include "testing/ports.h"
#include "ui/ui_window.h"
#include "ui/wx/wx_host.h"
#include "platform/window/window.h"
#include "testing/audio_fixtures.h"
#include "testing/hanging_folder.h"
#include "testing/shellhost.h"
#include "transfer/log_file.h"
#include "transfer/transfer_dialog.h"

namespace {

const bool kIsolated = platform::testing::IsolateNamespace();

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::HangingFolder;
using platform::testing::SlowFactor;
using shellhosttest::Joined;
using shellhosttest::kStartDisplay;
using shellhosttest::Xdo;
using transfer::CTransferDialog;
using Lines = std::vector<std::string>;

constexpr const char* kHangs = "02 Hangs.mp3";

void ClickAt(const platform::Rect& r) {
  Xdo("mousemove --sync " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2) +
      " click 1");
}

// The "rect L T R B" a script command printed.
std::optional<platform::Rect> RectIn(const Lines& lines) {
  for (const std::string& line : lines) {
    platform::Rect r;
    if (std::sscanf(line.c_str(), "rect %d %d %d %d", &r.left, &r.top, &r.right, &r.bottom) == 4) return r;
  }
  return std::nullopt;
}

bool Contains(const Lines& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Waits for `done` (looked at every 50 ms); false after `seconds` (times the slow factor).
bool WaitUntil(const std::function<bool()>& done, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * SlowFactor());
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Whether a window on the display has a title that `title` (a regular expression) matches whole.
bool WindowTitled(const std::string& title) { return !Xdo("search --name '^" + title + "$'").empty(); }

class HangingReadTest : public shellhosttest::ShellhostTest {
 protected:
  void SetUp() override {
    ShellhostTest::SetUp();
    if (HasFatalFailure()) return;
    // The install step's layout, with the library and the family's launcher.
    install_ = home_ + "/install";
    fs::remove_all(install_);
    fs::create_directories(install_);
    const std::string tools = platform::testing::ToolsFolder();
    for (const char* name : {"tovarin.so", "ombrixj1.so"}) fs::copy_file(tools + "/../lib/tovarin.so", install_ + "/" + name);
    fs::copy_file(tools + "/../lib/tovarinwx.so", install_ + "/tovarinwx.so");
    fs::copy_file(tools + "/tovarinxx", install_ + "/tovarinj1");
    auto key = platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
    key.SetString("", platform::FromPosixPath(install_));
    // The run's end is what is looked at: no question about playlists of the folder.
    key.SetDword("JB_Tx_DisableAskAutoPlaylistCreation", 1);
    // Three tagged tracks; the second one's reads hang once mounted.
    source_ = home_ + "/collection";
    fs::remove_all(source_);
    fs::create_directories(source_);
    ASSERT_TRUE(audiotest::MakeTone(source_ + "/tone.wav", 1));
    ASSERT_TRUE(audiotest::Tool({"lame", "--quiet", "-b", "64", source_ + "/tone.wav", source_ + "/tone.mp3"}));
    const std::string audio = audiotest::ReadBytes(source_ + "/tone.mp3");
    fs::remove(source_ + "/tone.wav");
    fs::remove(source_ + "/tone.mp3");
    for (const auto& [file, title] : {std::pair{"01 First.mp3", "First"}, {kHangs, "Hangs"}, {"03 Third.mp3", "Third"}}) {
      std::string tag = "TAG";
      for (const std::string f : {title, "Artist", "Album"}) tag += f + std::string(30 - f.size(), '\0');
      tag += std::string(34, '\0') + '\xff';
      audiotest::WriteBytes(source_ + "/" + file, audio + tag);
    }
    // The tests' own connection to the display, for pictures of the screen.
    ::setenv("DISPLAY", kStartDisplay.c_str(), 1);
    screen_ = platform::WxHost::Open("hanging_read_display_test");
    ::unsetenv("DISPLAY");
    ASSERT_NE(screen_, nullptr);
  }

  // The options sheet opened from the view, the box of the Tag Handling page set as
  // `ticked` with a real click when it is not, and the sheet closed with a real click on
  // OK. A picture of the page as the box was left.
  void SetTimedReads(Session& s, bool ticked) {
    constexpr int kTreeId = 0x7EEE;     // the sheet's tree of pages
    constexpr int kTimedReads = 1048;   // "Skip files with corrupt tags. (slower)"
    s.Run({"view /", "pump 300"});
    Xdo("windowactivate --sync $(DISPLAY='" + kStartDisplay + "' xdotool search --onlyvisible --classname shellhost | head -1)");
    // Configuration: the sheet takes the script while it is open.
    s.Run({"on-prompt", "command 2605"});
    Lines out = s.Run({"prompt-rect " + std::to_string(kTreeId) + " Jukebox/Tag Handling"});
    std::optional<platform::Rect> page = RectIn(out);
    ASSERT_TRUE(page) << Joined(out);
    ClickAt(*page);
    std::optional<platform::Rect> box;
    ASSERT_TRUE(WaitUntil([&] { return (box = RectIn(s.Run({"pump 100", "prompt-rect " + std::to_string(kTimedReads)}))).has_value(); }, 20));
    const std::string check = std::to_string(kTimedReads) + "\tSkip files with corrupt tags. (slower)\tcheck ";
    out = s.Run({"prompt"});
    if (!Contains(out, check + (ticked ? "1" : "0"))) {
      ClickAt(*box);
      EXPECT_TRUE(WaitUntil([&] { return Contains(out = s.Run({"pump 100", "prompt"}), check + (ticked ? "1" : "0")); }, 20))
          << Joined(out);
    }
    s.Run({"prompt-shot " + shellhosttest::PicturesFolder() + "/hanging_options_" + (ticked ? "ticked" : "unticked") + ".png"});
    out = s.Run({"prompt-rect " + std::to_string(platform::IDOK)});
    const std::optional<platform::Rect> ok = RectIn(out);
    ASSERT_TRUE(ok) << Joined(out);
    ClickAt(*ok);
    s.Run({"pump 500", "prompt-leave"});
    std::uint32_t value = 7;
    EXPECT_TRUE(WaitUntil([&] { return ReadSettingDword("JB_EnableTimedTagReads", value) && value == (ticked ? 1u : 0u); }, 20))
        << "the sheet wrote " << value;
  }

  // The launcher sending the mounted folder, its window on the display. LeakSanitizer
  // stops every thread of a program that ends, and a thread in a read that hangs never
  // stops: under the sanitizers this launcher's leak check is left to the other tests.
  std::unique_ptr<ChildProcess> Launch(const std::vector<std::string>& names) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>&1 </dev/null", "/usr/bin/env",
                                     "DISPLAY=" + kStartDisplay,
                                     "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0",
                                     install_ + "/tovarinj1"};
    args.insert(args.end(), names.begin(), names.end());
    return std::make_unique<ChildProcess>("/bin/sh", args);
  }

  // The launcher's transfer window (0 while it has none).
  static platform::HWND TransferWindow(int pid) {
    platform::HWND found = 0;
    platform::EnumWindows([&](platform::HWND w) {
      platform::DWORD owner = 0;
      platform::GetWindowThreadProcessId(w, &owner);
      if (static_cast<int>(owner) == pid && platform::GetClassName(w) == "#32770") found = w;
      return found == 0;
    });
    return found;
  }

  // A picture of what the screen shows of the window titled `title` (found by the window
  // manager, so also while the window's program does not answer).
  void Shot(const std::string& title, const std::string& name) {
    ASSERT_TRUE(WaitUntil([&] { return WindowTitled(title); }, 20)) << "no window titled " << title << "; shown:\n"
                                                                     << Xdo("search --onlyvisible --name . getwindowname %@");
    std::istringstream ids(Xdo("search --name '^" + title + "$'"));
    std::string id;
    ids >> id;
    // Where the window's own area lies (the window manager's frame round it aside).
    int x = 0, y = 0, w = 0, h = 0;
    std::string geometry;
    if (FILE* p = ::popen(("DISPLAY='" + kStartDisplay + "' xwininfo -id " + id + " 2>/dev/null").c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
        geometry += buffer;
        std::sscanf(buffer, " Absolute upper-left X: %d", &x);
        std::sscanf(buffer, " Absolute upper-left Y: %d", &y);
        std::sscanf(buffer, " Width: %d", &w);
        std::sscanf(buffer, " Height: %d", &h);
      }
      ::pclose(p);
    }
    ASSERT_TRUE(w > 0 && h > 0) << geometry;
    const std::string file = shellhosttest::PicturesFolder() + "/hanging_" + name + ".png";
    fs::remove(file);
    screen_->Settle(2000);
    EXPECT_TRUE(screen_->SaveScreenImage(platform::Rect{x, y, x + w, y + h}, file)) << file;
  }

  std::string TransferLog() {
    return audiotest::ReadBytes(platform::ToPosixPath(transfer::GetReportPath("_txlog.txt")));
  }

  // The log's line of the file named `name` (the file that hangs when none is named).
  std::string HangingFilesLine(const std::string& name = kHangs) {
    std::istringstream log(TransferLog());
    for (std::string line; std::getline(log, line);) {
      if (line.find(name) != std::string::npos) return line;
    }
    return "(no line)";
  }

  // Whether the process `pid` has ended: gone, or a zombie (its last thread may still wait
  // in a read that hangs).
  static bool Ended(int pid) {
    const std::string fields = audiotest::ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = fields.rfind(')');
    return end == std::string::npos || fields.compare(end, 3, ") Z") == 0;
  }

  // The titles of the player's tracks that are not in `before`.
  std::vector<std::string> NewTitles(const std::vector<std::string>& before) {
    std::vector<std::string> added;
    for (const std::string& t : TitlesOnThePlayer()) {
      if (std::find(before.begin(), before.end(), t) == before.end()) added.push_back(t);
    }
    return added;
  }

  std::vector<std::string> TitlesOnThePlayer() {
    device::KernelDeviceClient client;
    std::vector<std::string> titles;
    if (!shellhosttest::Connect(client)) return titles;
    device::KernelId track;
    for (int n = client.GetFirstAudioTrack(track); n != 0; n = client.GetNextAudioTrack(track)) {
      titles.push_back(client.GetTrackTitle(track));
    }
    std::sort(titles.begin(), titles.end());
    return titles;
  }

  // Close pressed with a real click: the launcher ends, also while the read still hangs.
  void CloseAndExpectTheLauncherToEnd(ChildProcess& launcher, HangingFolder& hang) {
    const platform::HWND window = TransferWindow(launcher.pid());
    const std::optional<platform::Rect> close = platform::GetControlScreenRect(window, CTransferDialog::kCloseId);
    ASSERT_TRUE(close);
    ClickAt(*close);
    std::string said;
    const auto start = std::chrono::steady_clock::now();
    while (auto line = launcher.ReadLine(30000 * SlowFactor())) said += *line + "\n";
    const bool ended = platform::testing::ElapsedMs(start) < 30000 * SlowFactor();
    hang.Release();  // a launcher that could not end can now
    EXPECT_TRUE(ended) << "the launcher did not end while the read hung:\n" << said;
    EXPECT_EQ(launcher.Wait(), 1) << said;
  }

  std::string install_, source_;
  std::unique_ptr<platform::WxHost> screen_;
};

// Ticked: the file is skipped once the timed read's limit has passed, the log says why,
// the others reach the player and the run ends.
TEST_F(HangingReadTest, TheTickedBoxSkipsTheFileWhoseReadHangs) {
  HangingFolder hang(source_, {kHangs});
  if (!hang.unavailable().empty()) GTEST_SKIP() << hang.unavailable();
  StartManager("trayhub");
  Session s(home_, true);
  SetTimedReads(s, true);
  if (HasFatalFailure()) return;
  const std::vector<std::string> before = TitlesOnThePlayer();

  std::unique_ptr<ChildProcess> launcher = Launch({hang.path()});
  ASSERT_TRUE(hang.WaitForHeldRead(kHangs, 60000 * SlowFactor()));
  // The first file is on the player; the window waits for the second one's timed read.
  ASSERT_TRUE(WaitUntil([&] { return NewTitles(before).size() == 1; }, 60));
  EXPECT_TRUE(platform::GetControlScreenRect(TransferWindow(launcher->pid()), CTransferDialog::kCancelId, 1000))
      << "the window does not answer while the timed read waits";
  Shot(".*Transferring to Device", "timed_during");
  ASSERT_TRUE(WaitUntil([] { return WindowTitled("Transfer complete\\."); }, 60))
      << TransferLog() << Xdo("search --onlyvisible --name . getwindowname %@");
  Shot("Transfer complete\\.", "timed_end");
  EXPECT_NE(HangingFilesLine().find("tag could not be read, file may be corrupted...skipped."), std::string::npos)
      << TransferLog();
  EXPECT_EQ(NewTitles(before), (std::vector<std::string>{"First", "Third"}));
  CloseAndExpectTheLauncherToEnd(*launcher, hang);
}

// Unticked: the read is waited for with the window served (it answers and is drawn), and
// a click on Cancel ends the run.
TEST_F(HangingReadTest, UntickedTheWindowAnswersWhileTheReadHangsAndCancelEndsTheRun) {
  HangingFolder hang(source_, {kHangs});
  if (!hang.unavailable().empty()) GTEST_SKIP() << hang.unavailable();
  StartManager("trayhub");
  {
    // The box was ticked; the person unticks it.
    platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey)
        .SetDword("JB_EnableTimedTagReads", 1);
    Session s(home_, true);
    SetTimedReads(s, false);
    if (HasFatalFailure()) return;
  }
  const std::vector<std::string> before = TitlesOnThePlayer();

  std::unique_ptr<ChildProcess> launcher = Launch({hang.path()});
  ASSERT_TRUE(hang.WaitForHeldRead(kHangs, 60000 * SlowFactor()));
  platform::HWND window = 0;
  ASSERT_TRUE(WaitUntil([&] { return (window = TransferWindow(launcher->pid())) != 0; }, 20));
  // The first file has gone while the second one's read hangs; the window still answers.
  ASSERT_TRUE(WaitUntil([&] { return NewTitles(before).size() == 1; }, 60));
  std::optional<platform::Rect> cancel;
  ASSERT_TRUE(WaitUntil([&] { return (cancel = platform::GetControlScreenRect(window, CTransferDialog::kCancelId, 2000)).has_value(); }, 20));
  Shot(".*Transferring to Device", "untimed_during");
  ClickAt(*cancel);
  ASSERT_TRUE(WaitUntil([] { return WindowTitled("Transfer cancelled\\."); }, 60)) << TransferLog();
  Shot("Transfer cancelled\\.", "untimed_end");
  EXPECT_NE(HangingFilesLine().find("canceled while reading...skipped."), std::string::npos) << TransferLog();
  EXPECT_EQ(NewTitles(before), (std::vector<std::string>{"First"}));
  CloseAndExpectTheLauncherToEnd(*launcher, hang);
}

// trayhub's side: a data file whose read hangs is handed to the manager through the device
// layer (the launcher hands data files over without reading them). While the player's copy
// of it hangs, trayhub keeps serving: its web interface and device requests answer; the
// copy is given up once it has moved no byte for the player's limit (armed short here),
// its notice saying why, and the next file reaches the player; the file once more is
// refused with the reason, and trayhub stops when told.
TEST_F(HangingReadTest, TrayhubKeepsServingWhileAnUploadsReadHangs) {
  const std::string data = home_ + "/data";
  fs::create_directories(data);
  audiotest::WriteBytes(data + "/hang.bin", std::string(200000, 'h'));
  audiotest::WriteBytes(data + "/after.bin", std::string(1000, 'a'));
  audiotest::WriteBytes(data + "/later.bin", std::string(1000, 'l'));
  // Ends after the folder: a launcher left in the held read is reaped once it is released.
  std::unique_ptr<ChildProcess> launcher;
  HangingFolder hang(data, {"hang.bin"});
  if (!hang.unavailable().empty()) GTEST_SKIP() << hang.unavailable();
  auto key = platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
  key.SetDword("VX_Disable", 0);
  const int port = platform::testing::FreePort();
  ASSERT_NE(port, 0);
  key.SetDword("VX_PortD", static_cast<std::uint32_t>(port));
  ::setenv("LAUNCHER_TEST_STALL_MS", std::to_string(1500 * SlowFactor()).c_str(), 1);
  StartManager("launcher_test_manager");  // trayhub's start-up, the player's limit armed
  ::unsetenv("LAUNCHER_TEST_STALL_MS");

  // The completions come to a window of this test.
  static std::vector<int> results;
  results.clear();
  platform::RegisterClass("HangingReadTestNotices", [](platform::HWND w, platform::UINT m, platform::WPARAM wp,
                                                       platform::LPARAM lp) -> platform::LRESULT {
    if (m == device::WM_UPLOADDONE) results.push_back(static_cast<int>(lp));
    return platform::DefWindowProc(w, m, wp, lp);
  });
  const platform::HWND notices = platform::CreateWindow("HangingReadTestNotices");
  device::KernelDeviceClient client;
  ASSERT_TRUE(shellhosttest::Connect(client));
  client.SetProgressWindow(notices);
  const auto pumpUntil = [](const std::function<bool()>& done, int seconds) {
    return WaitUntil([&] {
      platform::PumpMessages(0);
      return done();
    }, seconds);
  };
  device::KernelId root;
  client.GetDataRootFolder(root);
  device::KernelId made;
  client.UploadDataFile(platform::FromPosixPath(hang.path() + "/hang.bin"), root, made, {});
  ASSERT_TRUE(hang.WaitForHeldRead("hang.bin", 30000 * SlowFactor()));

  EXPECT_TRUE(WaitUntil([&] { return !platform::testing::HttpGet(port, "/").empty(); }, 20));
  EXPECT_FALSE(client.GetDeviceUniqueId().empty());
  ASSERT_TRUE(pumpUntil([] { return !results.empty(); }, 30)) << "no completion for the copy that hangs";
  EXPECT_EQ(results.front(), static_cast<int>(platform::kSdkErrNotAnswering));
  client.SetProgressWindow(notices);  // as a sender names it for each file
  client.UploadDataFile(platform::FromPosixPath(hang.path() + "/after.bin"), root, made, {});
  EXPECT_TRUE(pumpUntil([] { return results.size() == 2; }, 30));
  std::vector<std::string> stored;
  platform::SdkResult code = 0;
  std::string error;
  if (auto player = platform::SimPlayer::Open(platform::FromPosixPath(home_ + "/appdata/player"), &code, &error, true)) {
    for (const auto& [id, item] : player->TakeSnapshot().items) {
      if (item.name.ends_with(".bin")) stored.push_back(item.name);
    }
  }
  EXPECT_EQ(stored, std::vector<std::string>{"after.bin"}) << error;

  // The file once more, its read still held: opening it waits for that read (the kernel
  // holds its page), so trayhub refuses it with the reason after a few seconds, and
  // answers meanwhile and after.
  int refused = 0;
  std::string reason;
  try {
    refused = client.UploadDataFile(platform::FromPosixPath(hang.path() + "/hang.bin"), root, made, {});
    client.GetLastErrorText(reason);
  } catch (const std::exception& e) {
    refused = -1;
    reason = e.what();
  }
  EXPECT_NE(refused, 0);
  EXPECT_NE(reason.find("could not be opened for reading: its disk or network share does not answer."),
            std::string::npos)
      << reason;
  EXPECT_FALSE(client.GetDeviceUniqueId().empty());

  // The installed launcher sent that file and another, its window on the display: its own
  // look at the file waits for the open a few seconds, then skips the file with the
  // reason and sends the other. The box that says a file was not sent is answered with a
  // real key, and Close ends the launcher while the read still hangs.
  launcher = Launch({hang.path() + "/hang.bin", hang.path() + "/later.bin"});
  ASSERT_TRUE(WaitUntil([] { return WindowTitled("Ombrix Jukebox"); }, 60))
      << TransferLog() << Xdo("search --onlyvisible --name . getwindowname %@");
  Shot("Ombrix Jukebox", "not_sent_box");
  // Return once the box has the keyboard (a window of that name that is not shown may
  // come first in the search).
  const auto boxShown = [] { return !Xdo("search --onlyvisible --name '^Ombrix Jukebox$'").empty(); };
  ASSERT_TRUE(WaitUntil([&] {
    Xdo("search --onlyvisible --name '^Ombrix Jukebox$' windowactivate --sync");
    if (Xdo("getactivewindow getwindowname") != "Ombrix Jukebox\n") return false;
    Xdo("key --clearmodifiers Return");
    return WaitUntil([&] { return !boxShown(); }, 2);
  }, 30)) << "the box was not answered";
  ASSERT_TRUE(WaitUntil([] { return WindowTitled("Transfer complete\\."); }, 30))
      << TransferLog() << Xdo("search --onlyvisible --name . getwindowname %@");
  Shot("Transfer complete\\.", "not_sent_end");
  EXPECT_NE(HangingFilesLine("hang.bin").find("its disk or network share does not answer...skipped."), std::string::npos)
      << TransferLog();
  EXPECT_NE(HangingFilesLine("later.bin").find("complete."), std::string::npos) << TransferLog();
  {
    const std::optional<platform::Rect> close =
        platform::GetControlScreenRect(TransferWindow(launcher->pid()), CTransferDialog::kCloseId);
    ASSERT_TRUE(close);
    ClickAt(*close);
    EXPECT_TRUE(WaitUntil([&] { return Ended(launcher->pid()); }, 30)) << "the launcher did not end";
  }

  // Told to stop, it ends while the reads still hang: its main thread is gone (the
  // process is reaped once the kernel lets go of the thread that waits in the open).
  manager_->Kill(SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return Ended(manager_->pid()); }, 30)) << "trayhub did not stop";
  hang.Release();
  manager_->Wait();
  manager_.reset();
  EXPECT_EQ(launcher->Wait(), 1);
  platform::DestroyWindow(notices);
}

}  // namespace
