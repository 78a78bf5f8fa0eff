/*
 * Builds three option pages: General, the web server's and About. Each page's layout is a dialog
 * template made once, on the first call, in a function-local static. The General and web pages
 * keep a table of bindings that ties each control to a setting. DoDataExchange moves values
 * between the controls and that table, and OnOK writes them back to the settings. The web page
 * also keeps the skin outside the table, restarts the HTTP server on OK, and has buttons for the
 * password file and the access log. The About page only fills its product line from the module
 * version.
 */
#include "manager/option_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/folders.h"
#include "common/identity.h"
#include "common/settings.h"
#include "common/version.h"
#include "manager/utilities.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "ui/data_exchange.h"
#include "web/http/http_server.h"
#include "web/pages/skin_files.h"

using namespace web;

using namespace device;

namespace manager {

using namespace platform::layout;
using platform::Shown;

namespace {

// A file of a folder the settings hold in the system's form.
std::string FileIn(std::string_view folder, std::string_view name) {
  // The folder is copied without its trailing backslash and then joined with exactly one
  // backslash, so a stored folder with or without a closing separator gives the same file path.
  std::string base;
  StripTrailingBackslash(base, folder);
  return base + "\\" + std::string(name);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // Settings hold paths in the system's form, so the path is converted before the check; the
  // error_code overload makes a failed check read as false instead of throwing.
  return std::filesystem::exists(platform::ToPosixPath(path), ec);
}

}  // namespace

// ---- the general page ----

const platform::DialogTemplate& OptionGeneralTemplate() {
  using P = COptionGeneral;
  // A function-local static, so the template is built once on first use, and the language makes
  // that first initialisation safe across threads.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "General",
      Column({Check(P::kNoCloseConfirm, "Do not ask to confirm when exiting Manager."),
              Check(P::kContextMenu, "Enable File Manager Context Menu Integration (experimental)."),
              Check(P::kNoManagerTimeout, "Increase file manager-Manager communications timeout."),
              Text("Try this option if connecting to your player fails with time-out errors while its "
                   "tracks are being counted.")
                  .Width(48),
              Check(P::kNoSystrayProgress, "Do not show Connect/Disconnect progress window."),
              Text("Try this option if the little progress window hangs while your player connects.").Width(48)}),
      platform::kFrameChild);
  return t;
}

// Every General control is a check box bound to one setting; Exchange fills the boxes from the
// settings and reads them back, and only OnOK writes them.
COptionGeneral::COptionGeneral()
    : PropertyPage(OptionGeneralTemplate()),
      bindings_({{kNoCloseConfirm, setting::Gen_DisableOmbMgrCloseConfirm, Shown::kCheck},
                 {kContextMenu, setting::Gen_Tx_EnableContextMenu, Shown::kCheck},
                 {kNoManagerTimeout, setting::Gen_DisableManagerTimeout, Shown::kCheck},
                 {kNoSystrayProgress, setting::Gen_DisableSystrayProgress, Shown::kCheck}}) {}

void COptionGeneral::DoDataExchange(platform::DataExchange& dx) { bindings_.Exchange(dx); }

void COptionGeneral::OnOK() { bindings_.Write(); }

// ---- the web server's page ----

const platform::DialogTemplate& HttpOptionsTemplate() {
  using P = VexhalOptionsDlg;
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "Pallidor HTTP Options",
      Column({Group("General",
                    {Check(P::kDisable, "Disable the Pallidor HTTP Server completely."),
                     Row({Text("Port:"), Edit(P::kPort).Number().Width(6)}),
                     Row({Text("Skin:"), Combo(P::kSkin).DropDownList().Width(20)}),
                     Check(P::kOldSkinMode, "Old Skin Mode")}),
              Group("Remote Access",
                    {Check(P::kBlockRemote, "Block other computers from accessing your device."),
                     Check(P::kRequireAuthentication, "Require username and password for remote access."),
                     Row({Button(P::kEditPasswords, "Edit Usernames and Passwords")})}),
              Group("Access Logging",
                    {Check(P::kLogLocal, "Log local accesses."), Check(P::kLogRemote, "Log remote accesses."),
                     Check(P::kLogPages, "Log page accesses."),
                     Row({Button(P::kViewLog, "View Log"), Button(P::kClearLog, "Clear Log")})})}),
      platform::kFrameChild);
  return t;
}

VexhalOptionsDlg::VexhalOptionsDlg(HttpServer* server, std::string portSuffix)
    : PropertyPage(HttpOptionsTemplate()),
      server_(server),
      portSuffix_(std::move(portSuffix)),
      bindings_({{kDisable, setting::VX_Disable, Shown::kCheck},
                 // A port outside 1..9999 reads as the suffix's own.
                 {kPort, setting::HttpPortSetting(portSuffix_), Shown::NumberIn(1, 9999)},
                 {kBlockRemote, setting::VX_BlockRemote, Shown::kCheck},
                 {kRequireAuthentication, setting::VX_RequireAuthentication, Shown::kCheck},
                 {kLogLocal, setting::VX_LogLocal, Shown::kCheck},
                 {kLogRemote, setting::VX_LogRemote, Shown::kCheck},
                 {kLogPages, setting::VX_LogPages, Shown::kCheck},
                 {kOldSkinMode, setting::VX_OldSkinMode, Shown::kCheck}}) {
  bindings_.Stored().Read(setting::VX_Skin);  // what OK compares the page's skin with
  // The page's skin starts as the one currently selected; OnInitDialog may replace it with the
  // first entry in the list when no listed skin matches it.
  skin = GetSelectedSkin();
  // The three buttons are routed by control id to the handlers below; no binding is involved.
  HandleCommand(kEditPasswords, [this] { OnEditPasswords(); });
  HandleCommand(kViewLog, [this] { OnViewLog(); });
  HandleCommand(kClearLog, [this] { OnClearLog(); });
}

void VexhalOptionsDlg::DoDataExchange(platform::DataExchange& dx) {
  // The skin combo is exchanged by its text, apart from the bindings, because the skin is written
  // by OnOK itself and not by bindings_.Write.
  dx.ComboText(kSkin, skin);
  bindings_.Exchange(dx);
}

bool VexhalOptionsDlg::OnInitDialog() {
  PropertyPage::OnInitDialog();
  platform::ListControl& combo = List(kSkin);
  // The list is refilled from ListSkins every time the page opens, so skins added or removed since
  // are shown as they are now.
  for (const std::string& name : ListSkins()) combo.AddString(name);
  // The first entry that begins with the page's skin (case ignored), else the first one.
  const std::string wanted = platform::ToLowerAscii(skin);
  // A prefix match ignoring case: a page skin "classic" selects an entry "Classic Blue" if that
  // comes first, even when an exact "Classic" comes later.
  int found = -1;
  for (int i = 0; i < combo.GetCount() && found < 0; ++i) {
    if (platform::ToLowerAscii(combo.GetItemText(i)).rfind(wanted, 0) == 0) found = i;
  }
  if (found >= 0) {
    combo.SetCurSel(found);
  } else if (combo.GetCount() > 0) {
    // With no match, the first entry is selected and the skin is set to its text, so OK stores a
    // skin that exists; with an empty list the skin stays as read.
    combo.SetCurSel(0);
    skin = combo.GetItemText(0);
  }
  return true;
}

void VexhalOptionsDlg::OnOK() {
  // The settings are written before the server is touched, so the restart below reads the new
  // values.
  bindings_.Write();
  bindings_.Stored().Write(setting::VX_Skin, skin);
  if (server_ == nullptr) return;
  // The server is always stopped, so a changed port or a newly ticked Disable box takes effect; it
  // is started again only when Disable is unticked.
  server_->Stop();
  if (bindings_.Number(kDisable) == 0 && !server_->Start(port)) {
    ShowMessageBox("Could not start Pallidor HTTP server.  Port was already occupied.", platform::MB_ICONINFORMATION);
  }
}

void VexhalOptionsDlg::OnEditPasswords() {
  std::string folder;
  // The password file lives in the application-data folder; when that setting cannot be read, the
  // file is neither created nor opened.
  if (!ReadSettingString(setting::Gen_AppDataDir.name, folder)) {
    ShowMessageBox("Could not read install directory from registry.", platform::MB_ICONINFORMATION);
    return;
  }
  const std::string path = FileIn(folder, "httpauth.txt");
  if (!Exists(path)) {
    // It will hold passwords: readable by the person alone from the start.
    const int fd = ::open(platform::ToPosixPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string text =
          "# One user entry per line in this format: username:password\r\n"
          "# Hash indicates rest of line is a comment.\r\n";
      const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      // A partial write removes the file, so the check below reports a failure instead of opening
      // a file with half a header.
      if (!written) platform::RemoveFile(path);
    }
  }
  if (Exists(path)) {
    // Opens the existing or newly made file with the desktop's handler for it.
    ShellOpen(path, "");
  } else {
    ShowMessageBox("Could not create password file.", platform::MB_ICONINFORMATION);
  }
}

void VexhalOptionsDlg::OnClearLog() {
  std::string folder;
  // When the install folder cannot be read, the log is left alone and no message is shown.
  if (!ReadSettingString(setting::InstallFolder.name, folder)) return;
  // The log names the people who signed in: readable by the person alone.
  const int fd =
      ::open(platform::ToPosixPath(FileIn(folder, "httplog.html")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  ShowMessageBox("Log cleared.", platform::MB_ICONINFORMATION);
}

void VexhalOptionsDlg::OnViewLog() {
  std::string folder;
  if (!ReadSettingString(setting::InstallFolder.name, folder)) return;
  // The log is handed to the desktop to open; nothing checks here that it exists.
  ShellOpenFile(FileIn(folder, "httplog.html"));
}

// ---- the About page ----

const platform::DialogTemplate& ManagerAboutTemplate() {
  using P = CManagerOptionAbout;
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "About",
      Row({Picture(platform::IDC_STATIC, "multimedia-player"),
           Column({Text("", P::kProductLine).Style(platform::kStyleTitle).Width(36),
                   Text("Manages your portable jukebox from the desktop."),
                   Text("Copyright (C) Quorvane Software. All rights reserved.")})
               .Expand()}),
      platform::kFrameChild);
  return t;
}

// The product line is the manager's name, a space and the module version; DoDataExchange puts it
// into the title text of the template.
CManagerOptionAbout::CManagerOptionAbout(KernelDevice* device) : PropertyPage(ManagerAboutTemplate()), device_(device) {
  std::string version;
  GetModuleVersion(version);
  productLine = g_ProductIdentity.managerName + " " + version;
}

void CManagerOptionAbout::DoDataExchange(platform::DataExchange& dx) { dx.Text(kProductLine, productLine); }

}  // namespace manager
