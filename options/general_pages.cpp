/*
 * Defines the library's General and About option pages and the page templates they are built from.
 * The General page ties its check boxes and its double-click list to stored settings through a
 * bindings table. It keeps the work folder, the browser program and the row colour as its own
 * members: they are read in the constructor, checked again and written in OnOK, and changed by its
 * buttons through ChangeField. The About page builds its title line once from the product name and
 * the module's version, and its only button asks the device driver to show its own version.
 */
#include "options/general_pages.h"

#include <array>
#include <cstdio>
#include <exception>

#include "common/folders.h"
#include "common/identity.h"
#include "common/settings.h"
#include "common/version.h"
#include "device/device_client_error.h"
#include "device/kernel_device.h"
#include "platform/paths/paths.h"
#include "ui/data_exchange.h"
#include "ui/desktop.h"

using namespace device;

namespace options {

using namespace platform::layout;
using platform::Shown;

namespace {

// An empty path is refused without asking the file system; any existing entry counts, file or
// folder, which suits a browser program but not the work folder.
bool Exists(const std::string& path) { return !path.empty() && platform::QueryFile(path).exists; }

// The default work folder, made when it is missing (as the work folders always are).
std::string MadeDefaultWorkFolder() {
  // The folder is created on every call, so each fallback also makes sure the folder is there
  // before its path is stored or shown.
  const std::string folder = DefaultWorkFolder();
  CreateDirectoryPath(folder);
  return folder;
}

// A capability of the device; 0 when it cannot be asked.
int Supports(KernelDevice* device, int (KernelDevice::*ask)()) {
  // The pages can be built without a device (the tests pass nullptr); the answer is then "not
  // supported".
  if (device == nullptr) return 0;
  try {
    // Calls the given member function through its pointer, so one helper serves any yes/no
    // question of the device.
    return (device->*ask)();
  } catch (const std::exception&) {
    // A driver that throws reads as "not supported": the double-click list then offers only its
    // two local actions, and the page still opens.
    return 0;
  }
}

}  // namespace

// Stricter than Exists: the entry must also be a directory, so a stored path naming a plain file
// falls back to the default work folder.
bool IsExistingFolder(const std::string& path) {
  if (path.empty()) return false;
  const platform::FileInfo info = platform::QueryFile(path);
  return info.exists && info.directory;
}

// ---- General ----

const platform::DialogTemplate& GeneralPageTemplate() {
  using P = OptGeneral;
  // A function-local static: the layout is built on the first call and the same template serves
  // every General page made afterwards.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "General",
      Column(
          {Group("Miscellaneous",
                 {Check(P::kDisableConfirmations, "Disable various 'operation complete' confirmation messages."),
                  Check(P::kRightPaneAutoFocus, "Right pane auto-focus.  (For users who navigate by keyboard only.)")}),
           Group("Temporary Files Directory",
                 {Row({Edit(P::kTempPath).Label("Temporary Files Directory").Width(36).Expand(),
                       Button(P::kBrowseTempPath, "Browse ..."), Button(P::kDefaultTempPath, "Use Default")})}),
           // The browser's group is not shown; its setting is kept.
           Row({Edit(P::kBrowserPath).Label("Default Web Browser").Hidden(),
                Button(P::kBrowseBrowser, "Browse ...").Label("Browse for a web browser").Hidden(),
                Button(P::kDefaultBrowser, "Use Default").Label("Default web browser").Hidden()}),
           Group("Display and Behavior",
                 {Check(P::kSpreadsheetView, "Enable 'Spreadsheet' view with gridlines and alternating row coloring."),
                  Row({Text("Row Color"), Paint(P::kRowColour).Width(5).Style(platform::kStyleSunken),
                       Button(P::kChangeColour, "Change Color")}),
                  Check(P::kFullRowSelect, "Highlight entire row when item is selected in right pane."),
                  Text("When an audio track is double-clicked, perform the following command:"),
                  Combo(P::kTrackAction).DropDownList().Width(36)})}),
      platform::kFrameChild);
  return t;
}

// Wraps the known name in a promise that is fulfilled at once, so both constructors store the same
// shared future and get() in OnInitDialog returns without waiting.
OptGeneral::OptGeneral(KernelDevice* device, std::string playerName)
    : OptGeneral(device, [&] {
        std::promise<std::string> known;
        known.set_value(std::move(playerName));
        return known.get_future().share();
      }()) {}

// Each binding ties a control id to its setting and to how the control shows it (a tick or a list
// index); OnInitDialog later edits the list index through the bindings.
OptGeneral::OptGeneral(KernelDevice* device, std::shared_future<std::string> playerName)
    : PropertyPage(GeneralPageTemplate()),
      device_(device),
      playerName_(std::move(playerName)),
      bindings_({{kDisableConfirmations, setting::Gen_DisableCompletionConfirmations, Shown::kCheck},
                 {kRightPaneAutoFocus, setting::Gen_Acc_RightPaneAutoFocus, Shown::kCheck},
                 {kSpreadsheetView, setting::Gen_EnableSpreadsheetView, Shown::kCheck},
                 {kTrackAction, setting::Gen_TrackDefaultAction, Shown::kListIndex},
                 {kFullRowSelect, setting::Gen_EnableFullRowSelect, Shown::kCheck}}) {
  StoredSettings& stored = bindings_.Stored();
  // These three values have no binding, so the page reads and writes them itself.
  tempPath = stored.Read(setting::Gen_TempPath);
  browserPath = stored.Read(setting::Gen_ExtBrowserPath);
  rowColour = stored.Read(setting::Gen_SpreadsheetColor);
  // The fallback runs at construction, before any window exists, so an unusable stored folder is
  // already replaced, and the default folder created, when the page first shows.
  if (!IsExistingFolder(tempPath)) tempPath = MadeDefaultWorkFolder();
  if (!Exists(browserPath)) browserPath = kDefaultBrowserPath;

  // The handlers capture this, so the page must outlive its window.
  HandleCommand(kBrowseTempPath, [this] { OnBrowseTempPath(); });
  HandleCommand(kDefaultTempPath, [this] { OnDefaultTempPath(); });
  HandleCommand(kBrowseBrowser, [this] { OnBrowseBrowser(); });
  HandleCommand(kDefaultBrowser, [this] { OnDefaultBrowser(); });
  HandleCommand(kChangeColour, [this] { OnChangeColour(); });
}

// The bound controls are exchanged first, then the two paths; Path, unlike Text, converts between
// the stored form of a folder and the form the control shows.
void OptGeneral::DoDataExchange(platform::DataExchange& dx) {
  bindings_.Exchange(dx);
  dx.Path(kTempPath, tempPath);
  dx.Text(kBrowserPath, browserPath);
}

// The list is emptied and refilled each time the window is made, so its entries always match the
// device's current answer.
bool OptGeneral::OnInitDialog() {
  platform::ListControl& actions = List(kTrackAction);
  actions.ResetContent();
  actions.AddString("Properties (Edit Tag)");
  // get() waits here until the desktop has named its player, if the name is still pending.
  actions.AddString("Play in " + playerName_.get());
  // With playback the entries are 0 Properties, 1 Play in, 2 Play on Jukebox, 3 Queue on Jukebox;
  // without it only 0 and 1 exist.
  if (Supports(device_, &KernelDevice::SupportsPlayback) != 0) {
    actions.AddString("Play on Jukebox");
    actions.AddString("Queue on Jukebox");
  }
  int& trackAction = bindings_.Number(kTrackAction);
  // A stored index the list does not offer becomes 0 before the base class shows the values.
  // Example: stored 3 without playback gives a count of 2, so 0 is shown and later written on OK;
  // stored 7 with playback also becomes 0.
  if (trackAction < 0 || trackAction >= actions.GetCount()) trackAction = 0;
  return PropertyPage::OnInitDialog();
}

void OptGeneral::OnOK() {
  // Checked again on OK because the person may have typed any text into the field since the
  // constructor checked the stored value.
  if (!IsExistingFolder(tempPath)) {
    // As the person typed it (the field's path is kept in the system's form).
    const std::string typed = IsOpen() ? GetDlgItemText(kTempPath) : platform::ShownPath(tempPath);
    char text[1400];
    // snprintf cuts a longer path short to fit the buffer instead of writing past it.
    std::snprintf(text, sizeof text, "'%s'\nis not a valid directory.  Setting temp directory to the default.",
                  typed.c_str());
    ShowMessageBox(text, platform::MB_ICONINFORMATION);
    tempPath = MadeDefaultWorkFolder();
  }
  // Any existing entry is accepted as the browser; only a missing one falls back to the preset.
  if (!Exists(browserPath)) browserPath = kDefaultBrowserPath;
  // The page's own three values are written first, then every bound control through the bindings.
  StoredSettings& stored = bindings_.Stored();
  stored.Write(setting::Gen_TempPath, tempPath);
  stored.Write(setting::Gen_ExtBrowserPath, browserPath);
  stored.Write(setting::Gen_SpreadsheetColor, rowColour);
  bindings_.Write();
}

template <class Change>
void OptGeneral::ChangeField(Change change) {
  // Reading the controls first keeps changes made elsewhere on the page (a box ticked before a
  // button was pressed); if the read fails, nothing is changed.
  if (!UpdateData(true)) return;
  change();
  // Shows all the members again, including the one just changed.
  UpdateData(false);
}

void OptGeneral::OnBrowseTempPath() {
  const std::optional<std::string> folder =
      platform::PickFolder(TopLevel().GetSafeHwnd(), "Select a directory to use as temporary space:", tempPath);
  // A cancelled or empty choice leaves the work folder as it was.
  if (folder && !folder->empty()) ChangeField([&] { tempPath = *folder; });
}

void OptGeneral::OnDefaultTempPath() {
  ChangeField([&] { tempPath = MadeDefaultWorkFolder(); });
}

void OptGeneral::OnBrowseBrowser() {
  // A browser here is any program, whatever its name.
  const std::optional<std::string> file =
      platform::PickOpenFile(TopLevel().GetSafeHwnd(), "Select an External Web Browser...", "Programs|*||");
  if (file && !file->empty()) ChangeField([&] { browserPath = *file; });
}

void OptGeneral::OnDefaultBrowser() {
  ChangeField([&] { browserPath = kDefaultBrowserPath; });
}

void OptGeneral::OnChangeColour() {
  std::array<platform::COLORREF, 16> custom{};
  // Only the first two custom slots are preset; the other fourteen start as zero.
  custom[0] = platform::RGB(230, 230, 255);
  custom[1] = platform::RGB(230, 255, 230);
  const std::optional<platform::COLORREF> picked = platform::PickColour(TopLevel().GetSafeHwnd(), rowColour, custom);
  // A cancelled picker returns before ChangeField, so the controls are neither read nor redrawn.
  if (!picked) return;
  ChangeField([&] { rowColour = *picked; });
  // The swatch shows no value of its own, so it must be invalidated to be repainted by OnPaint in
  // the new colour.
  GetDlgItem(kRowColour)->Invalidate();
}

void OptGeneral::OnPaint(int controlId, platform::Canvas& canvas) {
  // The swatch is painted by hand in the chosen colour; every other control is left to the base
  // page.
  if (controlId == kRowColour) {
    canvas.SetBackground(rowColour);
    canvas.FillRect(canvas.ClientRect(), rowColour);
    return;
  }
  PropertyPage::OnPaint(controlId, canvas);
}

// ---- About ----

const platform::DialogTemplate& AboutPageTemplate() {
  using P = OptAbout;
  // Built once on first use and shared, like the General page's template.
  static const platform::DialogTemplate t =
      platform::MakeTemplate(P::kTemplateId, "About",
                             Row({Picture(platform::IDC_STATIC, "multimedia-player"),
                                  Column({Text("", P::kTitleLine).Style(platform::kStyleTitle).Width(36),
                                          Text("Your portable jukebox as folders of your desktop."),
                                          Text("Copyright (C) Quorvane Software. All rights reserved."),
                                          Row({Button(P::kDriverInfo, "Driver Info...")})})
                                      .Expand()}),
                             platform::kFrameChild);
  return t;
}

// The title line is set before the window exists, and DoDataExchange shows it in the title
// control.
OptAbout::OptAbout(KernelDevice* device) : PropertyPage(AboutPageTemplate()), device_(device) {
  std::string version;
  GetModuleVersion(version);
  titleLine = g_ProductIdentity.productName + " " + version;
  HandleCommand(kDriverInfo, [this] { OnDriverInfo(); });
}

void OptAbout::DoDataExchange(platform::DataExchange& dx) { dx.Text(kTitleLine, titleLine); }

void OptAbout::OnDriverInfo() {
  // Without a device the button does nothing.
  if (device_ == nullptr) return;
  try {
    // A throwing driver is ignored, so pressing the button never brings up a message box.
    device_->ShowSdkVersion();
  } catch (const std::exception&) {
    // nothing to add: the driver could not tell
  }
}

}  // namespace options
