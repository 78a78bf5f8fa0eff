// The tray icon and its menu: the icon's picture and tooltip, the menu built for a right
// click, and its commands. Members of OmbrixManagerWnd; they run on its thread.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "common/identity.h"
#include "common/settings.h"
#include "device/sortable.h"
#include "device/track_names.h"
#include "manager/manager_wnd.h"
#include "manager/option_pages.h"
#include "manager/utilities.h"
#include "options/tree_prop_sheet.h"
#include "options/volume_dialog.h"
#include "platform/paths/paths.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "ui/desktop.h"
#include "web/http/http_server.h"
#include "device/stream_playlist.h"

namespace manager {

using namespace web;

using namespace device;

namespace {

// These are used for tray_.icon: the first while IsConnectedModel reports the model connected, the
// second otherwise.
constexpr int kIconConnected = 189;
constexpr int kIconDisconnected = 190;
// This is the upper bound on the tooltip's bytes; the length actually kept comes from
// Utf8PrefixLength over the whole text.
constexpr std::size_t kTooltipBytes = 63;

// The file manager's command line: two panes, a new window, on the player's namespace
// folder under My Computer.
constexpr const char* kPlayerFolderParameters =
    "/e,/n,::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{6E3F1B27-C48A-4D05-9B7E-52A0F8C3D1"
    "31}";

// The short name of the hosted player that the menu's items end with: the product's
// family word ("Jukebox" of "Ombrix Jukebox").
std::string DeviceLabel() {
  // Returns everything after the first space of the product name, or the whole name if there is no
  // space: "A B C" gives "B C" and "A" gives "A".
  const std::string& product = g_ProductIdentity.productName;
  const std::size_t space = product.find(' ');
  return space == std::string::npos ? product : product.substr(space + 1);
}

}  // namespace

// Looks for an executable shellhost beside the program first, then in each PATH entry in order,
// and returns the first one found, or an empty string when none is found.
std::string FindFileManager(const std::filesystem::path& programFolder, std::string_view pathVariable) {
  if (!programFolder.empty()) {
    const std::filesystem::path beside = programFolder / "shellhost";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  std::string_view dirs = pathVariable;
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    // The last entry leaves an empty view, which ends the loop. For "/usr/bin::/opt" it checks
    // /usr/bin, then the current directory for the empty middle entry, then /opt; a trailing colon
    // adds no current-directory entry.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty PATH entry is searched as the current directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/shellhost";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

namespace {

// The file manager of this program: beside it, else on PATH.
std::string FindThisProgramsFileManager() {
  std::error_code ec;
  // If /proc/self/exe cannot be read, an empty folder is passed so the check beside the program is
  // skipped; an unset PATH searches nothing.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const char* path = std::getenv("PATH");
  return manager::FindFileManager(ec ? std::filesystem::path() : self.parent_path(), path != nullptr ? path : "");
}

template <class F>
auto Quietly(F&& f, decltype(f()) fallback) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

void OmbrixManagerWnd::UpdateTrayIcon(int action) {
  // Presence is whether a device object exists at all; connected is 0 when the query throws.
  const int presence = device_ ? 1 : 0;
  const int connected = device_ ? (Quietly([&] { return device_->IsConnected(); }, 0) != 0 ? 1 : 0) : 0;
  // If nothing changed since the last call, no shell call is made, so a caller that needs a redraw
  // sets cachedConnection_ to -1 first, as OnTrayCommand does.
  if (presence == cachedDriverPresence_ && connected == cachedConnection_) return;
  if (presence != cachedDriverPresence_) {
    // A device appearing or going away removes the icon. It is added anew below only if a device
    // now exists and the tray bit of mask_ is set.
    RemoveTrayIcon();
    action = platform::NIM_ADD;
  }
  cachedDriverPresence_ = presence;
  cachedConnection_ = connected;
  // The cache is updated before this check, so while there is no device or the tray bit is off,
  // later calls with the same state also return early.
  if (!device_ || (mask_ & kInstallJukeboxTray) == 0) return;

  const int length = NowPlayingLength();
  char buffer[1024];
  // Seconds become minutes plus zero-padded seconds: 125 gives "2:05".
  std::snprintf(buffer, sizeof buffer, "%s\nNow Playing: %s (%d:%02d)", "Dozi Digital Jukebox",
                NowPlayingText().c_str(), length / 60, length % 60);
  std::string tip(buffer);
  // Cuts the tooltip to the length Utf8PrefixLength returns for kTooltipBytes.
  tip.resize(platform::Utf8PrefixLength(tip, kTooltipBytes));
  // The picture follows the connected model, not IsConnected, and falls back to the disconnected
  // one when the query throws.
  const int model = Quietly([&] { return device_->IsConnectedModel("Dozi"); }, 0);
  tray_.tooltip = tip;
  tray_.icon = model != 0 ? kIconConnected : kIconDisconnected;
  tray_.picture = model != 0 ? kTrayIconConnected : kTrayIconDisconnected;
  // adds counts each add sent, while modifies counts only changes to an icon already shown. The
  // end-to-end test waits on adds after the tray host restarts.
  if (action == platform::NIM_ADD) {
    tray_.shown = true;
    ++tray_.adds;
  } else if (tray_.shown) {
    ++tray_.modifies;
  }
  platform::TrayIcon icon{hwnd_, TRAY_ICON_ID, WM_TRAYNOTIFY, tray_.picture, tray_.tooltip};
  // Any action other than NIM_ADD is sent as NIM_MODIFY.
  platform::ShellNotifyIcon(action == platform::NIM_ADD ? platform::NIM_ADD : platform::NIM_MODIFY, icon);
}

void OmbrixManagerWnd::RemoveTrayIcon() {
  // Without a shown icon this does nothing and counts no delete.
  if (!tray_.shown) return;
  tray_.shown = false;
  ++tray_.deletes;
  platform::TrayIcon icon{hwnd_, TRAY_ICON_ID, WM_TRAYNOTIFY, {}, {}};
  platform::ShellNotifyIcon(platform::NIM_DELETE, icon);
}

platform::LRESULT OmbrixManagerWnd::OnTrayNotify(platform::WPARAM iconId, platform::LPARAM mouseMessage) {
  const auto id = static_cast<platform::UINT>(iconId);
  // A left double-click opens the player's folder only on this program's icon; a right click on
  // any icon builds and shows the menu.
  if (mouseMessage == platform::WM_LBUTTONDBLCLK && id == TRAY_ICON_ID) {
    OpenPlayerFolder();
  } else if (mouseMessage == platform::WM_RBUTTONDOWN) {
    // Remembered for OnTrayCommand, which uses it to tell whether the menu came from this
    // program's icon.
    lastTrayIconId_ = id;
    const platform::Menu menu = BuildTrayMenu(id);
    const platform::Point at = platform::GetCursorPos();
    platform::TrackPopupMenu(menu, platform::TPM_RIGHTBUTTON, at.x, at.y, hwnd_);
    platform::PostMessage(hwnd_, platform::WM_NULL, 0, 0);
  }
  return 0;
}

platform::Menu OmbrixManagerWnd::BuildTrayMenu(platform::UINT iconId) {
  const ProductIdentity& product = g_ProductIdentity;
  // On any other icon there is no device: the label is empty, the eject item and queue submenu are
  // left out, and the Browse item is omitted.
  KernelDevice* device = iconId == TRAY_ICON_ID ? device_.get() : nullptr;
  const std::string label = device != nullptr ? platform::MenuLiteral(DeviceLabel()) : std::string();
  const bool browse = iconId == TRAY_ICON_ID;
  const int connectedModel = device != nullptr ? Quietly([&] { return device->IsConnectedModel("Dozi"); }, 0) : 0;
  // With auto-connect, the Connect and Disconnect items and their enabling are skipped altogether.
  const bool autoConnect = device != nullptr && Quietly([&] { return device->IsAutoConnect(); }, 0) != 0;

  platform::Menu menu;
  if (!autoConnect) {
    menu.Append(platform::MF_STRING, ID_TRAY_CONNECT, "Connect " + label);
    menu.Append(platform::MF_STRING, ID_TRAY_DISCONNECT, "Disconnect " + label);
    menu.AppendSeparator();
  }
  if (device != nullptr && Quietly([&] { return device->SupportsEject(); }, 0) != 0) {
    menu.Append(platform::MF_STRING, ID_TRAY_EJECT, "Eject " + label);
    menu.AppendSeparator();
  }
  menu.Append(platform::MF_STRING, ID_TRAY_OPEN, "Open " + product.productName + " ...");
  if (browse) menu.Append(platform::MF_STRING, ID_TRAY_BROWSE, "Browse " + product.webServerName + " ...");

  if (device != nullptr) {
    KernelId first;
    // This is the queue's entry count. The submenu needs a non-empty queue on a connected player
    // that supports playback, and any query that throws counts as no.
    const int count = Quietly([&] { return device->GetFirstQueueEntry(first); }, 0);
    const bool live = Quietly([&] { return device->SupportsPlayback() != 0 && device->IsConnected() != 0; }, false);
    if (live && count != 0) {
      const int position = Quietly([&] { return device->GetQueuePosition(); }, 0);
      const bool paused = Quietly([&] { return device->IsPaused(); }, 0) != 0;
      platform::Menu queue;
      queue.Append(platform::MF_STRING, ID_TRAY_NEXT, "Next Track");
      queue.Append(platform::MF_STRING, ID_TRAY_PREVIOUS, "Previous Track");
      queue.AppendSeparator();
      queue.Append(platform::MF_STRING, ID_TRAY_PLAY, "Play");
      queue.Append(platform::MF_STRING, ID_TRAY_PAUSE, paused ? "Resume" : "Pause");
      queue.Append(platform::MF_STRING, ID_TRAY_STOP, "Stop");
      queue.AppendSeparator();
      queue.Append(platform::MF_STRING, ID_TRAY_VOLUME, "Set Volume");
      // The title tells what the player does now: a queue played out, or stopped, is not
      // playing, whatever entry it stands at.
      const bool stopped = device->PlaybackStoppedNow().value_or(false);
      char title[64];
      // The first matching title wins: position 3 of count 3 gives End Reached, and a stopped
      // player at position -1 shows 1/3 because the position is clamped at 0. Paused shows no
      // numbers; otherwise position 0 of 3 gives "Playing 1/3".
      if (position >= count) {
        std::snprintf(title, sizeof title, "Active Queue (End Reached)");
      } else if (stopped) {
        std::snprintf(title, sizeof title, "Active Queue (Stopped %d/%d)", std::max(position, 0) + 1, count);
      } else if (paused) {
        std::snprintf(title, sizeof title, "Active Queue (Paused)");
      } else {
        std::snprintf(title, sizeof title, "Active Queue (Playing %d/%d)", position + 1, count);
      }
      menu.AppendPopup(title, std::move(queue));
    }
  }

  menu.AppendSeparator();
  menu.Append(platform::MF_STRING, ID_TRAY_OPTIONS, product.managerName + " Options...");
  menu.Append(platform::MF_STRING, ID_TRAY_ABOUT, "About " + product.managerName + "...");
  menu.AppendSeparator();
  menu.Append(platform::MF_STRING, platform::ID_APP_EXIT, "Exit " + product.managerName);

  if (!autoConnect) {
    // Greying follows the connected model. When connected, Connect and Eject are greyed; when not,
    // Disconnect, Open and Browse are, as the menu shows before the person connects.
    const platform::UINT whenConnected = connectedModel != 0 ? platform::MF_GRAYED : platform::MF_ENABLED;
    const platform::UINT whenNot = connectedModel == 0 ? platform::MF_GRAYED : platform::MF_ENABLED;
    menu.EnableItem(ID_TRAY_CONNECT, whenConnected);
    menu.EnableItem(ID_TRAY_EJECT, whenConnected);
    menu.EnableItem(ID_TRAY_DISCONNECT, whenNot);
    menu.EnableItem(ID_TRAY_OPEN, whenNot);
    menu.EnableItem(ID_TRAY_BROWSE, whenNot);
  }
  return menu;
}

void OmbrixManagerWnd::OpenPlayerFolder() {
  // If no shellhost is found, or the shell fails to start it, an information message is shown
  // instead.
  const std::string fileManager = FindThisProgramsFileManager();
  if (fileManager.empty() || !platform::ShellOpen(fileManager, kPlayerFolderParameters)) {
    ShowMessageBox("The player's folder cannot be opened: its window program (shellhost) is not installed.",
                   platform::MB_ICONINFORMATION);
  }
}

void OmbrixManagerWnd::OnTrayCommand(platform::UINT id) {
  // The command arrives separately from the menu, so it is checked against the icon of the last
  // right click.
  const bool iconMatches = lastTrayIconId_ == TRAY_ICON_ID;
  KernelDevice* device = device_.get();
  // Read once, before the command runs; a query that throws counts as not connected.
  const bool live = device != nullptr && Quietly([&] { return device->IsConnected(); }, 0) != 0;
  // A device operation runs like a request: requests arriving while it pumps wait.
  auto run = [&](const std::function<void()>& operation) {
    // With a web server the operation runs through RunHoldingRequests, otherwise directly. Any
    // std::exception is shown as a message instead of leaving the handler.
    try {
      if (server_) {
        server_->RunHoldingRequests(hwnd_, operation);
      } else {
        operation();
      }
    } catch (const std::exception& e) {
      ShowMessageBox(e.what(), platform::MB_ICONINFORMATION);
    }
  };
  switch (id) {
    case ID_TRAY_CONNECT:
    case ID_TRAY_DISCONNECT:
    case ID_TRAY_EJECT:
      // Connect and Disconnect call the device only for this program's icon and when a device
      // exists.
      if (id != ID_TRAY_EJECT && device != nullptr && iconMatches) {
        run([&] { id == ID_TRAY_CONNECT ? device->Connect() : device->Disconnect(); });
      }
      // This forces the next UpdateTrayIcon past its early return, so the icon is redrawn after
      // the connection changes or an operation fails.
      cachedConnection_ = -1;
      UpdateTrayIcon(platform::NIM_MODIFY);
      break;
    case ID_TRAY_OPEN:
      if (iconMatches) OpenPlayerFolder();
      break;
    case ID_TRAY_BROWSE:
      // The port the server listens on, as every stream address names it.
      ShellOpenFile("http://127.0.0.1:" + std::to_string(GetStreamPort()) + "/");
      break;
    case ID_TRAY_ABOUT: {
      // The About page is added only for this program's icon with a device; the unique_ptr keeps
      // it alive until DoModal returns.
      platform::PropertySheet sheet(g_ProductIdentity.managerName + " Options");
      sheet.SetFlags(sheet.GetFlags() | platform::PSH_NOAPPLYNOW);
      std::unique_ptr<manager::CManagerOptionAbout> about;
      if (iconMatches && device != nullptr) {
        about = std::make_unique<manager::CManagerOptionAbout>(device);
        sheet.AddPage(about.get());
      }
      sheet.DoModal();
      break;
    }
    case ID_TRAY_PLAY:
      if (live) run([&] { device->PlayQueueCurrent(); });
      break;
    case ID_TRAY_STOP:
      if (live) run([&] { device->StopPlayback(); });
      break;
    case ID_TRAY_PAUSE:
      // The current pause state is read inside the same held operation that sets the opposite
      // state.
      if (live) run([&] { device->SetPaused(device->IsPaused() == 0 ? 1 : 0); });
      break;
    case ID_TRAY_PREVIOUS:
      if (live) run([&] { device->PlayPreviousInQueue(); });
      break;
    case ID_TRAY_NEXT:
      if (live) run([&] { device->PlayNextInQueue(); });
      break;
    case ID_TRAY_VOLUME:
      if (live) {
        // The volume dialog is modal and acts on the device directly, outside run.
        options::VolumeDialog volume(device);
        volume.DoModal();
      }
      break;
    case ID_TRAY_STREAMALL:
      if (iconMatches && device != nullptr) {
        // Every audio track is gathered in device order, sorted by track info, and written out as
        // the stream playlist, all within one held operation.
        run([&] {
          SortableKernelIdArray ids(device);
          KernelId track;
          for (int more = device->GetFirstAudioTrack(track); more != 0; more = device->GetNextAudioTrack(track)) {
            ids.push_back(track);
          }
          ids.SortByTrackInfo(-1);
          WriteStreamPlaylist(*device, ids);
        });
      }
      break;
    case ID_TRAY_OPTIONS: {
      // General is always a page; the web page needs this program's icon and a web server, and
      // About needs a device. Each page object lives in this scope, so it outlives DoModal.
      options::TreePropSheet::CTreePropSheet sheet(g_ProductIdentity.managerName + " Options", 0, 0);
      sheet.SetTreeViewMode(true, true, false);
      sheet.SetFlags(sheet.GetFlags() | platform::PSH_NOAPPLYNOW);
      manager::COptionGeneral general;
      sheet.AddPage(&general);
      std::unique_ptr<manager::VexhalOptionsDlg> web;
      if (iconMatches && http_) {
        // Suffix D makes the page use VX_PortD, whose default is 8047.
        web = std::make_unique<manager::VexhalOptionsDlg>(http_.get(), "D");
        sheet.AddPage(web.get());
      }
      std::unique_ptr<manager::CManagerOptionAbout> about;
      if (iconMatches && device != nullptr) {
        about = std::make_unique<manager::CManagerOptionAbout>(device);
        sheet.AddPage(about.get());
      }
      sheet.DoModal();
      break;
    }
    default:
      break;
  }
  // The views of a player the person disconnected list it without connecting again.
  if (id == ID_TRAY_DISCONNECT) {
    RefreshFolderViewsAfterDisconnect();
  } else {
    // Every other command, including one that did nothing, refreshes the folder views the usual
    // way.
    RefreshFolderViews();
  }
  // After Connect or Disconnect this usually returns early, since the earlier call already cached
  // the new state.
  UpdateTrayIcon(platform::NIM_MODIFY);
}

}  // namespace manager
