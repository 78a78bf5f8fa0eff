/*
 * Builds the dialog layouts of the two ZaRo pages and the VANTRO II page and ties their controls
 * to settings. Both ZaRo pages share one class and take everything that differs (template id,
 * texts, setting keys, control ids, note, warning) from a ZaroPageKind. Each template is built
 * once and reused. Click handlers first pull the controls into the bindings with UpdateData(true)
 * and then act on those values; OnOK writes the bindings back to the settings.
 */
#include "options/family_pages.h"

#include <map>
#include <memory>
#include <mutex>

#include "common/identity.h"
#include "common/settings.h"
#include "device/device_client_error.h"
#include "platform/shell/removable_drives.h"
#include "ui/data_exchange.h"
#include "ui/desktop.h"

using namespace device;

namespace options {

using namespace platform::layout;
using platform::Shown;

namespace {

// Empty note and warnWhenModeOn false: this page gets no note line and no warning on turning the
// mode on.
const ZaroPageKind kZaro = {OptZaro::kTemplateId,
                            "VANTRO ZaRo",
                            setting::MV_EnableMaxMode,
                            OptZaro::kModeId,
                            "Enable Corundel automatic filename compression.",
                            setting::MV_AutoDetect,
                            OptZaro::kDetectId,
                            "Automatically detect ZaRo.",
                            setting::MV_ManualDriveLetter,
                            OptZaro::kDriveId,
                            "Manually specify ZaRo drive letter:",
                            "ZaRo Detection",
                            "",
                            false};

// The non-empty note adds a text line under the drive row, and warnWhenModeOn makes OnModeClicked
// warn.
const ZaroPageKind kZaroNX = {OptZaroNX::kTemplateId,
                              "VANTRO ZaRo FX",
                              setting::MN_EnableMaxMode,
                              OptZaroNX::kModeId,
                              "Enable Corundel automatic filename compression and track re-ordering.",
                              setting::MN_AutoDetect,
                              OptZaroNX::kDetectId,
                              "Automatically detect ZaRo FX.",
                              setting::MN_ManualDriveLetter,
                              OptZaroNX::kDriveId,
                              "Manually specify ZaRo FX drive letter:",
                              "ZaRo FX Detection",
                              "* Supported devices: ZaRo NX, ZaRo TX, ZaRo Slim, Rhomba",
                              true};

}  // namespace

// Builds each template once per templateId and returns a reference that stays valid because
// entries are never erased; a second kind with the same templateId would get the first kind's
// layout.
const platform::DialogTemplate& ZaroPageTemplate(const ZaroPageKind& kind) {
  // Guards the map against two threads building or inserting at once.
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<platform::DialogTemplate>> made;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<platform::DialogTemplate>& t = made[kind.templateId];
  if (!t) {
    std::vector<platform::LayoutNode> detection = {Check(kind.detectId, kind.detectText),
                                                   Row({Text(kind.driveText), Combo(kind.driveId).Sorted().Width(8)})};
    // An empty note adds no line, so the detection group holds just the check and the drive row.
    if (kind.note[0] != '\0') detection.push_back(Text(kind.note).Width(50));
    t = std::make_unique<platform::DialogTemplate>(platform::MakeTemplate(
        kind.templateId, kind.caption,
        Column({Group("Corundel Mode", {Check(kind.modeId, kind.modeText)}), Group(kind.detectionGroup, detection)}),
        platform::kFrameChild));
  }
  return *t;
}

// kind_ keeps only a reference, so the kind must outlive the page; kZaro and kZaroNX are
// namespace-scope constants.
ZaroOptionPage::ZaroOptionPage(const ZaroPageKind& kind)
    : PropertyPage(ZaroPageTemplate(kind)),
      kind_(kind),
      bindings_({{kind.modeId, kind.modeSetting, Shown::kCheck},
                 {kind.detectId, kind.detectSetting, Shown::kCheck},
                 {kind.driveId, kind.driveSetting, Shown::kComboText}}) {
  HandleCommand(kind.detectId, [this] { OnDetectClicked(); });
  HandleCommand(kind.modeId, [this] { OnModeClicked(); });
}

void ZaroOptionPage::DoDataExchange(platform::DataExchange& dx) { bindings_.Exchange(dx); }

bool ZaroOptionPage::OnInitDialog() {
  platform::ListControl& drives = List(kind_.driveId);
  drives.ResetContent();
  // Lists only removable drives, as "E:" without a backslash; GetDriveType is asked about the root
  // "E:\".
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    const std::string root = std::string(1, letter) + ":";
    if (platform::GetDriveType(root + "\\") == platform::DRIVE_REMOVABLE) drives.AddString(root);
  }
  PropertyPage::OnInitDialog();
  // A stored drive that is no longer removable stays as the box's text.
  drives.SelectString(bindings_.Text(kind_.driveId));
  // The drive box is usable only while automatic detection is off (the check's value is 0).
  EnableDlgItem(kind_.driveId, bindings_.Number(kind_.detectId) == 0);
  return true;
}

void ZaroOptionPage::OnDetectClicked() {
  // Reads the controls first so the check's new state is in the bindings; if reading fails nothing
  // changes.
  if (!UpdateData(true)) return;
  EnableDlgItem(kind_.driveId, bindings_.Number(kind_.detectId) == 0);
}

void ZaroOptionPage::OnModeClicked() {
  // Warns only for kinds that ask for it and only when the mode has just been turned on; turning
  // it off says nothing.
  if (!UpdateData(true) || !kind_.warnWhenModeOn || bindings_.Number(kind_.modeId) == 0) return;
  ShowMessageBox(
      "After enabling Corundel, please delete all existing files\non your ZaRo NX before continuing to using " +
          g_ProductIdentity.suiteName + ".",
      platform::MB_ICONEXCLAMATION);
}

// Writes whatever the bindings last held from the dialog to the settings.
void ZaroOptionPage::OnOK() { bindings_.Write(); }

OptZaro::OptZaro() : ZaroOptionPage(kZaro) {}
OptZaroNX::OptZaroNX() : ZaroOptionPage(kZaroNX) {}

// ---- VANTRO II ----

const platform::DialogTemplate& VantroIIPageTemplate() {
  using P = OptVantroII;
  // A function-local static: built on first call, with C++ guaranteeing a single initialisation
  // across threads.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "VANTRO II",
      Column({Group("Transfers", {Check(P::kAlphaSort, "Force files to transfer in alphabetical order.")}),
              Group("Model-Specific Display Options",
                    {Check(P::kHideInternalMemory, "Hide Internal Memory. (For VANTRO II 0MB.)"),
                     Check(P::kHideTuner, "Hide FM Tuner. (For VANTRO IIc.)")}),
              Group("SmartMedia Card Reader", {Text("Specify the folder where your card reader is mounted:"),
                                               Row({Edit(P::kCardReader).Label("Card reader drive").Width(30).Expand(),
                                                    Button(P::kBrowse, "Browse ...")})})}),
      platform::kFrameChild);
  return t;
}

OptVantroII::OptVantroII()
    : PropertyPage(VantroIIPageTemplate()),
      bindings_({{kAlphaSort, setting::Gen_Tx_ForceAlphaSort, Shown::kCheck},
                 {kHideInternalMemory, setting::N2_HideInternalMemory, Shown::kCheck},
                 {kHideTuner, setting::N2_HideFMTuner, Shown::kCheck},
                 {kCardReader, setting::N2_CardReaderPath, Shown::kPath}}) {
  HandleCommand(kBrowse, [this] { OnBrowse(); });
}

void OptVantroII::DoDataExchange(platform::DataExchange& dx) { bindings_.Exchange(dx); }

void OptVantroII::OnBrowse() {
  const std::optional<std::string> folder =
      platform::PickFolder(TopLevel().GetSafeHwnd(), "Select the folder where your card reader is mounted:");
  // Cancelling the picker, or getting an empty folder, leaves the page as it was.
  if (!folder || folder->empty()) return;
  // Pulls the other fields' current edits into the bindings first, so that the UpdateData(false)
  // below, which pushes every binding back to its control, does not undo them.
  if (!UpdateData(true)) return;
  bindings_.Text(kCardReader) = *folder;
  UpdateData(false);
}

void OptVantroII::OnOK() { bindings_.Write(); }

}  // namespace options
