// The transfer option pages: OptTransfers, the options sheet's page for transfers in
// general (pauses between copies to the computer, the formats transfers to the player
// skip, folder recursion, closing the transfer window), and OptTransfersAdvanced, the
// automatic tagging and tag write-back settings, which the transfer preparation sheet
// shows as its "Options" tab.
//
// Both are property pages of the UI core: a sheet adds them with AddPage. Each binds its
// controls to their settings in its binding table, which reads them when the page is made
// (an absent value keeps the default) and writes those that differ in OnOK, which the
// sheet calls for each page that was shown when it closes with OK.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/setting_table.h"
#include "ui/bindings/setting_bindings.h"
#include "ui/property_sheet.h"

namespace transfer {

class OptTransfers : public platform::PropertyPage {
 public:
  static constexpr int kTemplateId = 637;
  static constexpr int kPauseEnableId = 1131;
  static constexpr int kPauseLengthId = 1132;
  static constexpr int kSkipMp3Id = 1136;
  static constexpr int kSkipWmaId = 1109;
  static constexpr int kSkipWavId = 1138;
  static constexpr int kSkipDataId = 1110;
  static constexpr int kNoRecursionId = 1137;
  static constexpr int kAutoCloseId = 1139;
  static constexpr int kStayOpenOnSkipsId = 1152;
  static constexpr int kFormatsId = 1251;

  OptTransfers();
  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;
  void OnOK() override;

  // The format list: a row's text ("MP3", ..., "Data Files") and its check.
  std::vector<std::pair<std::string, int>> formats;

 private:
  void EnablePause();
  platform::SettingBindings bindings_;

 public:
  // One of the table's values by name (made after the table): 1..7 seconds.
  const int& pauseLength = bindings_.Number(kPauseLengthId);
};

class OptTransfersAdvanced : public platform::PropertyPage {
 public:
  static constexpr int kTemplateId = 546;
  static constexpr int kDelimitersId = 1116;
  static constexpr int kUseFoldersId = 1117;
  static constexpr int kDefaultAlbumId = 1118;
  static constexpr int kWriteBackId = 1119;
  static constexpr int kUseV1Id = 1120;
  static constexpr int kUseV2Id = 1121;

  OptTransfersAdvanced();
  void DoDataExchange(platform::DataExchange& dx) override;
  void OnOK() override;

 private:
  void EnableWriteBack();
  platform::SettingBindings bindings_;

 public:
  // Two of the table's values by name (made after the table).
  const std::string& delimiterList = bindings_.Text(kDelimitersId);
  const int& writeBack = bindings_.Number(kWriteBackId);
};

const platform::DialogTemplate& OptTransfersTemplate();
const platform::DialogTemplate& OptTransfersAdvancedTemplate();

}  // namespace transfer
