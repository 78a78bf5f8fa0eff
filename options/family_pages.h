// The pages of particular flash and memory players: the two ZaRo pages (one design with
// its own settings, ids and texts per family: the Corundel mode, automatic detection of
// the player's drive and the drive chosen by hand among the removable drives) and the
// VANTRO II page.
#pragma once

#include <string>

#include "common/setting_table.h"
#include "ui/bindings/setting_bindings.h"
#include "ui/property_sheet.h"

namespace options {

// What tells one ZaRo page from the other.
struct ZaroPageKind {
  int templateId;
  const char* caption;
  setting::Dword modeSetting;
  int modeId;
  const char* modeText;
  setting::Dword detectSetting;
  int detectId;
  const char* detectText;
  setting::String driveSetting;
  int driveId;
  const char* driveText;
  const char* detectionGroup;
  const char* note;  // empty: none
  bool warnWhenModeOn;
};

class ZaroOptionPage : public platform::PropertyPage {
 public:
  explicit ZaroOptionPage(const ZaroPageKind& kind);
  void DoDataExchange(platform::DataExchange& dx) override;
  // Lists the removable drives D: to Z:, selects the stored one and enables the list only
  // while detection is off.
  bool OnInitDialog() override;
  void OnOK() override;

  const ZaroPageKind& Kind() const { return kind_; }

 private:
  void OnDetectClicked();
  void OnModeClicked();
  const ZaroPageKind& kind_;
  platform::SettingBindings bindings_;  // the mode, the detection and the drive ("E:" or empty)
};

class OptZaro : public ZaroOptionPage {
 public:
  static constexpr int kTemplateId = 643;
  static constexpr int kModeId = 1186;
  static constexpr int kDetectId = 1114;
  static constexpr int kDriveId = 1189;
  OptZaro();
};

class OptZaroNX : public ZaroOptionPage {
 public:
  static constexpr int kTemplateId = 644;
  static constexpr int kModeId = 1187;
  static constexpr int kDetectId = 1190;
  static constexpr int kDriveId = 1188;
  OptZaroNX();
};

class OptVantroII : public platform::PropertyPage {
 public:
  static constexpr int kTemplateId = 562;
  static constexpr int kAlphaSort = 1045;
  static constexpr int kHideInternalMemory = 1098;
  static constexpr int kHideTuner = 1097;
  static constexpr int kCardReader = 1053;
  static constexpr int kBrowse = 1040;

  OptVantroII();
  void DoDataExchange(platform::DataExchange& dx) override;
  void OnOK() override;

 private:
  void OnBrowse();
  platform::SettingBindings bindings_;
};

const platform::DialogTemplate& ZaroPageTemplate(const ZaroPageKind& kind);
const platform::DialogTemplate& VantroIIPageTemplate();

}  // namespace options
