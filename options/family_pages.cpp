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

namespace {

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

const platform::DialogTemplate& ZaroPageTemplate(const ZaroPageKind& kind) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<platform::DialogTemplate>> made;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<platform::DialogTemplate>& t = made[kind.templateId];
  if (!t) {
    std::vector<platform::LayoutNode> detection = {Check(kind.detectId, kind.detectText),
                                                   Row({Text(kind.driveText), Combo(kind.driveId).Sorted().Width(8)})};
    if (kind.note[0] != '\0') detection.push_back(Text(kind.note).Width(50));
    t = std::make_unique<platform::DialogTemplate>(platform::MakeTemplate(
        kind.templateId, kind.caption,
        Column({Group("Corundel Mode", {Check(kind.modeId, kind.modeText)}), Group(kind.detectionGroup, detection)}),
        platform::kFrameChild));
  }
  return *t;
}

ZaroOptionPage::ZaroOptionPage(const ZaroPageKind& kind)
    : PropertyPage(ZaroPageTemplate(kind)), kind_(kind) {
  mode = static_cast<int>(stored_.Read(kind.modeSetting));
  autoDetect = static_cast<int>(stored_.Read(kind.detectSetting));
  drive = stored_.Read(kind.driveSetting);
  HandleCommand(kind.detectId, [this] { OnDetectClicked(); });
  HandleCommand(kind.modeId, [this] { OnModeClicked(); });
}

void ZaroOptionPage::DoDataExchange(platform::DataExchange& dx) {
  dx.Check(kind_.modeId, mode);
  dx.Check(kind_.detectId, autoDetect);
  dx.ComboText(kind_.driveId, drive);
}

bool ZaroOptionPage::OnInitDialog() {
  platform::ListControl& drives = List(kind_.driveId);
  drives.ResetContent();
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    const std::string root = std::string(1, letter) + ":";
    if (platform::GetDriveType(root + "\\") == platform::DRIVE_REMOVABLE) drives.AddString(root);
  }
  PropertyPage::OnInitDialog();
  // A stored drive that is no longer removable stays as the box's text.
  drives.SelectString(drive);
  EnableDlgItem(kind_.driveId, autoDetect == 0);
  return true;
}

void ZaroOptionPage::OnDetectClicked() {
  if (!UpdateData(true)) return;
  EnableDlgItem(kind_.driveId, autoDetect == 0);
}

void ZaroOptionPage::OnModeClicked() {
  if (!UpdateData(true) || !kind_.warnWhenModeOn || mode == 0) return;
  ShowMessageBox(
      "After enabling Corundel, please delete all existing files\non your ZaRo NX before continuing to using " +
          g_ProductIdentity.suiteName + ".",
      platform::MB_ICONEXCLAMATION);
}

void ZaroOptionPage::OnOK() {
  stored_.Write(kind_.modeSetting, mode);
  stored_.Write(kind_.detectSetting, autoDetect);
  stored_.Write(kind_.driveSetting, drive);
}

OptZaro::OptZaro() : ZaroOptionPage(kZaro) {}
OptZaroNX::OptZaroNX() : ZaroOptionPage(kZaroNX) {}

// ---- VANTRO II ----

const platform::DialogTemplate& VantroIIPageTemplate() {
  using P = OptVantroII;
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

OptVantroII::OptVantroII() : PropertyPage(VantroIIPageTemplate()) {
  alphaSort = stored_.Read(setting::Gen_Tx_ForceAlphaSort);
  hideInternalMemory = stored_.Read(setting::N2_HideInternalMemory);
  hideTuner = stored_.Read(setting::N2_HideFMTuner);
  cardReader = stored_.Read(setting::N2_CardReaderPath);
  HandleCommand(kBrowse, [this] { OnBrowse(); });
}

void OptVantroII::DoDataExchange(platform::DataExchange& dx) {
  dx.Check(kAlphaSort, alphaSort);
  dx.Check(kHideInternalMemory, hideInternalMemory);
  dx.Check(kHideTuner, hideTuner);
  dx.Path(kCardReader, cardReader);
}

void OptVantroII::OnBrowse() {
  const std::optional<std::string> folder =
      platform::PickFolder(TopLevel().GetSafeHwnd(), "Select the folder where your card reader is mounted:");
  if (!folder || folder->empty()) return;
  if (!UpdateData(true)) return;
  cardReader = *folder;
  UpdateData(false);
}

void OptVantroII::OnOK() {
  stored_.Write(setting::Gen_Tx_ForceAlphaSort, alphaSort);
  stored_.Write(setting::N2_HideInternalMemory, hideInternalMemory);
  stored_.Write(setting::N2_HideFMTuner, hideTuner);
  stored_.Write(setting::N2_CardReaderPath, cardReader);
}

}  // namespace options
