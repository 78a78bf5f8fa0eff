// The pages of Tonavel, the conversion of audio files during transfers: OptTonavel
// switches it on, shows the installed decoders and encoders and lets the person choose a
// transfer rule per source format (a right click on the format); OptTransfersTranscode
// holds the MP3 and WMA encoder settings and the threshold of the "reduce bitrate" rule.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/setting_table.h"
#include "ui/bindings/setting_bindings.h"
#include "ui/image_list.h"
#include "ui/property_sheet.h"

namespace options {

class OptTonavel : public platform::PropertyPage {
 public:
  static constexpr int kTemplateId = 6002;
  static constexpr int kEnable = 1243;
  static constexpr int kEncoders = 1237;
  static constexpr int kDecoders = 1238;
  static constexpr int kRules = 1239;
  static constexpr int kMorePlugins = 1240;
  static constexpr int kResetRules = 1241;
  static constexpr int kFirstRuleCommand = 6000;  // + the choice's index

  OptTonavel();
  void DoDataExchange(platform::DataExchange& dx) override;
  // Fills the three lists; the rule list and the reset button follow the check box.
  bool OnInitDialog() override;
  void OnOK() override;

  // The source formats of the rule list in row order (tests, hosts).
  std::vector<int> RuleFormats();

 private:
  void FillRules();
  void EnableRules();
  void OnRuleRightClick(const platform::Notification& n);
  void OnResetRules();
  // The format's choices and the index of the rule the page shows for it.
  void ChoicesOf(int format, std::vector<std::uint32_t>& choices, int& selected) const;

  platform::ImageList formatIcons_{16, 16};
  // Rules chosen on the page, and whether all were reset first: stored on OK only, so
  // Cancel leaves the rules as they were.
  std::map<int, std::uint32_t> chosenRules_;
  bool rulesReset_ = false;
  // The menu's state: the format whose rule is changed, its choices and the current one.
  int menuFormat_ = 0;
  std::vector<std::uint32_t> menuChoices_;
  int menuCurrent_ = 0;
  platform::SettingBindings bindings_;
};

class OptTransfersTranscode : public platform::PropertyPage {
 public:
  static constexpr int kTemplateId = 636;
  static constexpr int kMp3Constant = 1159;
  static constexpr int kMp3Variable = 1161;
  static constexpr int kMp3Bitrate = 1162;
  static constexpr int kMp3BitrateLabel = 1170;
  static constexpr int kMp3Quality = 1164;
  static constexpr int kMp3QualityLabel = 1172;
  static constexpr int kWmaConstant = 1179;
  static constexpr int kWmaVariable = 1181;
  static constexpr int kWmaBitrate = 1182;
  static constexpr int kWmaBitrateLabel = 1173;
  static constexpr int kWmaQuality = 1184;
  static constexpr int kWmaQualityLabel = 1174;
  static constexpr int kThreshold = 1242;

  static constexpr std::array<int, 14> kMp3Bitrates = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr std::array<int, 10> kWmaBitrates = {32, 48, 64, 80, 96, 128, 160, 192, 256, 320};
  static constexpr std::array<int, 6> kWmaQualities = {10, 25, 50, 75, 90, 98};

  OptTransfersTranscode();
  void DoDataExchange(platform::DataExchange& dx) override;
  // The sliders' ranges and ticks, their labels, and which of them show.
  bool OnInitDialog() override;
  void OnOK() override;

  // The sliders' positions, computed from the stored values; a stored value a slider
  // lacks shows the default.
  int mp3BitratePos = PositionOf(kMp3Bitrates, setting::Xc_MP3_CBRBitrate.preset, 0);
  int mp3QualityPos = 9 - static_cast<int>(setting::Xc_MP3_VBRQuality.preset);  // quality 0 is the best
  int wmaBitratePos = PositionOf(kWmaBitrates, setting::Xc_WMA_CBRBitrate.preset, 0);
  int wmaQualityPos = PositionOf(kWmaQualities, setting::Xc_WMA_VBRQuality.preset, 0);

 private:
  // The position of `value` in `table`, else `fallback`.
  template <std::size_t N>
  static constexpr int PositionOf(const std::array<int, N>& table, std::uint32_t value, int fallback) {
    for (std::size_t i = 0; i < N; ++i) {
      if (table[i] >= 0 && static_cast<std::uint32_t>(table[i]) == value) return static_cast<int>(i);
    }
    return fallback;
  }
  void UpdateLabels();
  void ShowSliders();
  void OnRateModeClicked();
  platform::SettingBindings bindings_;
};

const platform::DialogTemplate& TonavelPageTemplate();
const platform::DialogTemplate& TranscodePageTemplate();

// The address that "Help and More Plugins..." opens: the product's help site
// (`URL_Help`) + "tonavel-plugins.html"; empty when the help site is not set.
std::string TonavelPluginsAddress();

}  // namespace options
