// The main window in this process: set-up, the request server without a device, the
// now-playing cache and the tray icon's state, the close confirmation, the HTTP port.
#include "manager/manager_wnd.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "common/identity.h"
#include "device/messages.h"
#include "manager/manager_app.h"
#include "driver/driver_clsdk3.h"
#include "standins/vendorsdk/simplayer.h"
#include "platform/paths/paths.h"
#include "testing/trayhub.h"
#include "manager/utilities.h"
#include "testing/processes.h"
#include "platform/settings/settings.h"
#include "ui/scripted_host.h"
#include "web/http/http_server.h"

namespace manager {

using namespace device;

namespace {

// A namespace-scope constant, so the isolation runs during static initialisation, before any test
// in this file.
const bool kIsolated = platform::testing::IsolateNamespace();

class ManagerWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings key is kept so that tests can change settings such as VX_Disable or the install
    // mask before calling Make.
    key_.emplace(trayhubtest::PrepareWindowInThisProcess());  // over the in-memory player
  }
  std::unique_ptr<OmbrixManagerWnd> Make() {
    // The constructor calls MakeHostedDevice only when the install mask has the driver bit; Create
    // then runs OnCreate, which connects the client and starts or skips the HTTP server.
    auto wnd = std::make_unique<OmbrixManagerWnd>(MakeHostedDevice);
    EXPECT_TRUE(wnd->Create());
    return wnd;
  }
  std::optional<platform::SettingsKey> key_;
};

TEST_F(ManagerWndTest, CreationConnectsTheOwnClientAndShowsTheTrayIcon) {
  auto wnd = Make();
  ASSERT_NE(wnd->GetDevice(), nullptr);
  ASSERT_NE(wnd->GetClient(), nullptr);
  EXPECT_TRUE(wnd->GetClient()->IsConnectedToManager());
  EXPECT_EQ(wnd->GetClient()->GetManagerWindow(), wnd->GetSafeHwnd());
  ASSERT_NE(wnd->GetHttpServer(), nullptr);
  // The prepared settings set VX_Disable, so OnCreate never calls Start and the server reports
  // port 0.
  EXPECT_EQ(wnd->GetHttpServer()->port(), 0);  // VX_Disable
  EXPECT_TRUE(wnd->GetTrayIcon().shown);
  EXPECT_EQ(wnd->GetTrayIcon().icon, 189);
  // The now-playing cache still holds its start values: the text "Playback Stopped" and a length
  // of 0, which shows as 0:00.
  EXPECT_EQ(wnd->GetTrayIcon().tooltip, "Dozi Digital Jukebox\nNow Playing: Playback Stopped (0:00)");
  // The manager's own thread never waits for itself through its client.
  EXPECT_THROW(wnd->GetClient()->GetModelName(), KernelDeviceClientException);
}

TEST_F(ManagerWndTest, NowPlayingNoticesFeedTheTooltip) {
  auto wnd = Make();
  const platform::HWND h = wnd->GetSafeHwnd();
  KernelId first;
  wnd->GetDevice()->GetFirstAudioTrack(first);  // "Harbour", 180 s
  platform::SendMessage(h, WM_NOWPLAYING, first.word[0], 0);
  // The 180-second length is shown as minutes and seconds: 180 gives 3:00.
  EXPECT_EQ(wnd->GetTrayIcon().tooltip, "Dozi Digital Jukebox\nNow Playing: Harbour (3:00)");
  const int modifies = wnd->GetTrayIcon().modifies;
  platform::SendMessage(h, WM_NOWPLAYING, first.word[0], 0);
  // OnNowPlaying returns before updating the icon when the track id equals the cached one, so the
  // modify count stays the same.
  EXPECT_EQ(wnd->GetTrayIcon().modifies, modifies);  // the same track changes nothing
  platform::SendMessage(h, WM_PLAYBACKSTOPPED, 0, 0);
  EXPECT_EQ(NowPlayingText(), "Playback Stopped");
  // After a stop the id is 0xFFFFFFFF, so the next notice for any real track, including the last
  // one, is taken as a change.
  EXPECT_EQ(NowPlayingTrackId(), 0xFFFFFFFFu);

  auto* memory = dynamic_cast<MemoryDeviceBase*>(wnd->GetDevice());
  KernelId long_ = memory->AddTrack({.title = "A title that is much too long for the tray's tooltip", .length = 185});
  platform::SendMessage(h, WM_NOWPLAYING, long_.word[0], 0);
  // The tooltip is cut at 63 bytes: the 34-byte prefix plus 29 bytes of the title, which also
  // drops the "(3:05)" suffix.
  EXPECT_EQ(wnd->GetTrayIcon().tooltip, std::string("Dozi Digital Jukebox\nNow Playing: A title that is much too long"));  // 63 bytes
  EXPECT_EQ(NowPlayingLength(), 185);
  // GetTrackTitle throws for an unknown id, so the catch sets the error text; NowPlayingLength is
  // never reached and keeps 185.
  platform::SendMessage(h, WM_NOWPLAYING, 999999, 0);  // no such track
  EXPECT_EQ(NowPlayingText(), "Could not read name of current track.");
}

TEST_F(ManagerWndTest, WithoutTheDriverBitRequestsAreAnsweredUnchanged) {
  // A mask with only the tray bit makes the constructor skip the device factory and OnCreate skip
  // the client and the HTTP server.
  key_->SetDword("Kor_InstallResult", kInstallJukeboxTray);
  auto wnd = Make();
  EXPECT_EQ(wnd->GetDevice(), nullptr);
  EXPECT_EQ(wnd->GetClient(), nullptr);
  EXPECT_EQ(wnd->GetHttpServer(), nullptr);
  EXPECT_FALSE(wnd->GetTrayIcon().shown);

  std::atomic<bool> done{false};
  std::string model = "unset";
  int raised = 0;
  // A second client in its own thread sends its requests through the request block; this thread
  // must pump messages so that WM_DEVICEREQUEST reaches Serve.
  std::thread caller([&] {
    KernelDeviceClient client;
    if (client.ConnectToManager(0, KernelId(5), KernelId(1), 0) == 1) {
      try {
        model = client.GetModelName();
        client.GetTrackTitle(KernelId(101));
      } catch (const KernelDeviceClientException&) {
        ++raised;
      }
    }
    done = true;
  });
  while (!done) PumpMessages();
  caller.join();
  // Without a hosted device the requests come back unchanged: the model name is empty and neither
  // call throws.
  EXPECT_EQ(model, "");
  EXPECT_EQ(raised, 0);
}

TEST_F(ManagerWndTest, CloseAsksAndNoKeepsEverything) {
  auto wnd = Make();
  const platform::HWND h = wnd->GetSafeHwnd();
  {
    platform::ScriptedHost host;
    // Answering No makes OnClose return before it disconnects, removes the tray icon or destroys
    // the window.
    host.ExpectMessageBox(platform::IDNO, "Do you still want to close Kestrova Manager?");
    platform::SendMessage(h, platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(host.shown()[0].flags, platform::MB_YESNO | platform::MB_ICONQUESTION);
  }
  EXPECT_TRUE(platform::IsWindow(h));
  EXPECT_TRUE(wnd->GetTrayIcon().shown);
  // OnClose reads this setting on every close, so changing it between two closes is enough to drop
  // the question.
  key_->SetDword("Gen_DisableOmbMgrCloseConfirm", 1);
  {
    platform::ScriptedHost host;  // no box expected
    platform::SendMessage(h, platform::WM_CLOSE, 0, 0);
  }
  EXPECT_FALSE(platform::IsWindow(h));
  EXPECT_FALSE(wnd->GetTrayIcon().shown);
  // The close disconnected the hosted device before the window was destroyed.
  EXPECT_EQ(wnd->GetDevice()->IsConnected(), 0);
}

// Without a desktop tray the manager gives the tray's "Connect" itself; a request that
// arrives while connecting pumps messages waits until it is done.
TEST_F(ManagerWndTest, ConnectsItsPlayerOnceTheMessageLoopRuns) {
  // The factory hands over a disconnected device, so the player is connected only by the Connect
  // command that OnCreate posts when no tray is shown.
  auto wnd = std::make_unique<OmbrixManagerWnd>([] {
    auto device = MakeHostedDevice();
    if (device) device->Disconnect();
    return device;
  });
  ASSERT_TRUE(wnd->Create());
  ASSERT_NE(wnd->GetDevice(), nullptr);
  EXPECT_EQ(wnd->GetDevice()->IsConnected(), 0);
  // The posted ID_TRAY_CONNECT runs only now, once messages are dispatched; before this the device
  // is still disconnected.
  PumpMessages();
  EXPECT_EQ(wnd->GetDevice()->IsConnected(), 1);
  platform::PostMessage(wnd->GetSafeHwnd(), platform::WM_COMMAND, ID_TRAY_DISCONNECT, 0);
  PumpMessages();
  EXPECT_EQ(wnd->GetDevice()->IsConnected(), 0);
}

// Without a tray nobody clicks "Connect" when the player is plugged back in: the manager
// does, or its web pages would call the player not connected while it is there.
TEST_F(ManagerWndTest, WithoutATrayAPlayerPluggedBackInIsConnectedAgain) {
  const std::string dir = platform::testing::MakeTempFolder("replug");
  ASSERT_FALSE(dir.empty());
  const std::string folder = platform::FromPosixPath(dir + "/player");
  std::string error;
  ASSERT_TRUE(platform::CreateSimPlayer(folder, {}, &error)) << error;
  platform::SetVendorSdkInstalled(true);
  std::unique_ptr<driver::KernelDriverCLSDK3> driver;
  // A driver over a simulated player folder is used in place of the in-memory device, so the
  // player can be unplugged and plugged back in.
  auto wnd = std::make_unique<OmbrixManagerWnd>([&] {
    driver = std::make_unique<driver::KernelDriverCLSDK3>(folder);
    driver->Initialize();
    return driver->CreateDevice(KernelId(5), KernelId(1));
  });
  ASSERT_TRUE(wnd->Create());
  KernelDevice& device = *wnd->GetDevice();
  // Dispatches messages until the condition holds or 20 seconds pass, sleeping 1 ms when the queue
  // is empty; the one-second tray timer posts the reconnect.
  auto pumpUntil = [](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    platform::MSG msg;
    while (!done() && std::chrono::steady_clock::now() < end) {
      if (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
        platform::DispatchMessage(&msg);
      } else {
        platform::Sleep(1);
      }
    }
    return done();
  };
  ASSERT_TRUE(pumpUntil([&] { return device.IsConnected() == 1; }));
  platform::SdkResult code = 0;
  std::shared_ptr<platform::SimPlayer> player = platform::SimPlayer::Open(folder, &code, nullptr);
  ASSERT_NE(player, nullptr);
  // Two rounds check that the reconnect happens every time the player comes back, not only the
  // first time.
  for (int round = 0; round < 2; ++round) {
    player->Unplug();
    ASSERT_TRUE(pumpUntil([&] { return device.IsConnected() == 0; })) << round;
    player->Replug();
    EXPECT_TRUE(pumpUntil([&] { return device.IsConnected() == 1; })) << round;
  }
  // The window goes first, so the device has let go of the player before the player and then its
  // folder are removed.
  wnd.reset();
  player.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST_F(ManagerWndTest, OccupiedPortIsReported) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  // Searches from a starting point based on the process id for a port this socket can bind and
  // listen on, so parallel runs are unlikely to pick the same one.
  for (int p = 9000 + ::getpid() % 900; p < 10000; ++p) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(p));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0) {
      port = p;
      break;
    }
  }
  ASSERT_NE(port, 0);
  // Removing VX_Disable makes OnCreate start the server, on the port that VX_PortD names, which
  // this socket already holds.
  key_->DeleteValue("VX_Disable");
  key_->SetDword("VX_PortD", static_cast<std::uint32_t>(port));
  {
    platform::ScriptedHost host;
    host.ExpectMessageBox(platform::IDOK, "Could not start Pallidor HTTP server.  Port was already occupied.");
    ::testing::internal::CaptureStderr();
    auto wnd = Make();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(wnd->GetHttpServer()->port(), 0);
    // The box cannot tell a port in use from one this user may not take (below 1024): the
    // log names the port and the system's reason.
    EXPECT_NE(log.find("trayhub: the web server cannot listen on port " + std::to_string(port) + ": " +
                       std::strerror(EADDRINUSE)),
              std::string::npos)
        << log;
  }
  ::close(fd);
  // Once the socket is closed, the same settings let a new window listen on the port.
  auto wnd = Make();
  EXPECT_EQ(wnd->GetHttpServer()->port(), port);
}

}  // namespace

}  // namespace manager
