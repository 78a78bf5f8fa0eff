#include "transfer/opt_transfers.h"

#include "common/settings.h"
#include "device/codec.h"
#include "platform/text/text.h"
#include "transfer/conversion_rules.h"
#include "ui/data_exchange.h"
#include "ui/list_view.h"

using namespace device;

namespace transfer {

using namespace platform::layout;

namespace {

constexpr const char* kDataFilesRow = "Data Files";

// The skip flag of a row of the format list.
setting::BuiltDword SkipSettingOf(const std::string& row) {
  return setting::Gen_Tx_Skip.With(row == kDataFilesRow ? "Data" : row);
}

}  // namespace

// ---- OptTransfers ----

const platform::DialogTemplate& OptTransfersTemplate() {
  using P = OptTransfers;
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "Transfers",
      Column({Row({Check(P::kPauseEnableId, "Insert pause of"), Edit(P::kPauseLengthId).Number().Width(3).Label("Insert pause of"),
                   Text("seconds between each file transferred to PC.")}),
              Group("File Formats",
                    {Text("Set a checkmark next to the file formats you wish to be ignored and skipped during file "
                          "transfers to the player.  Formats without checkmarks will be transferred as normal.")
                         .Width(56),
                     ListView(P::kFormatsId).Lines(6).Width(40).Style(platform::kStyleCheckBoxes | platform::kStyleNoSortHeader).Expand(),
                     Check(P::kSkipMp3Id, "Always skip MP3 files.").Hidden(),
                     Check(P::kSkipWmaId, "Always skip WMA files.").Hidden(),
                     Check(P::kSkipWavId, "Always skip WAV files.").Hidden(),
                     Check(P::kSkipDataId, "Always skip Data files.").Hidden()}),
              Check(P::kNoRecursionId, "Disable recursive folder search."),
              Check(P::kAutoCloseId, "Auto-close transfer dialog when done."),
              Check(P::kStayOpenOnSkipsId, "...except when files are skipped.")}),
      platform::kFrameChild);
  return t;
}

OptTransfers::OptTransfers() : PropertyPage(OptTransfersTemplate()) {
  pauseEnable = stored_.Read(setting::Gen_Tx2PC_PauseEnable);
  const int length = stored_.Read(setting::Gen_Tx2PC_PauseLength);
  pauseLength = length >= 1 && length <= 7 ? length : static_cast<int>(setting::Gen_Tx2PC_PauseLength.preset);
  skipMp3 = stored_.Read(SkipSettingOf("MP3"));
  skipWma = stored_.Read(SkipSettingOf("WMA"));
  skipWav = stored_.Read(SkipSettingOf("WAV"));
  skipData = stored_.Read(SkipSettingOf(kDataFilesRow));
  disableRecursion = stored_.Read(setting::Gen_Tx_DisableRecursion);
  autoCloseDialog = stored_.Read(setting::Gen_Tx_AutoCloseDialog);
  stayOpenOnSkips = stored_.Read(setting::Gen_Tx_DialogStayOpenOnSkips);
  HandleCommand(kPauseEnableId, [this] { EnablePause(); });
}

bool OptTransfers::OnInitDialog() {
  // The formats a transfer can send (played by the player, or converted), then data files.
  formats.clear();
  for (int code = 1; code <= 11; ++code) {
    const std::string extension = platform::ToUpperAscii(GetCodecExtension(code));
    if (extension.empty() || !IsTransferableFormat("file." + extension)) continue;
    formats.emplace_back(extension, stored_.Read(SkipSettingOf(extension)));
  }
  formats.emplace_back(kDataFilesRow, skipData);
  platform::ListViewControl& list = ListView(kFormatsId);
  list.SetExtendedStyle(platform::LVS_EX_CHECKBOXES | platform::LVS_EX_FULLROWSELECT,
                        platform::LVS_EX_CHECKBOXES | platform::LVS_EX_FULLROWSELECT);
  list.InsertColumn(0, {"Excluded Formats", 200});
  list.SetColumnWidth(0, platform::LVSCW_AUTOSIZE_USEHEADER);  // sized to fill
  for (const auto& [text, check] : formats) list.InsertItem(list.GetItemCount(), text);
  return PropertyPage::OnInitDialog();
}

void OptTransfers::DoDataExchange(platform::DataExchange& dx) {
  dx.Check(kPauseEnableId, pauseEnable);
  dx.Int(kPauseLengthId, pauseLength, 1, 7);
  dx.Check(kSkipMp3Id, skipMp3);
  dx.Check(kSkipWmaId, skipWma);
  dx.Check(kSkipWavId, skipWav);
  dx.Check(kSkipDataId, skipData);
  dx.Check(kNoRecursionId, disableRecursion);
  dx.Check(kAutoCloseId, autoCloseDialog);
  dx.Check(kStayOpenOnSkipsId, stayOpenOnSkips);
  platform::ListViewControl& list = ListView(kFormatsId);
  for (std::size_t row = 0; row < formats.size() && static_cast<int>(row) < list.GetItemCount(); ++row) {
    if (dx.IsSaving()) {
      formats[row].second = list.GetCheck(static_cast<int>(row)) ? 1 : 0;
    } else {
      list.SetCheck(static_cast<int>(row), formats[row].second != 0);
    }
  }
  EnablePause();
}

void OptTransfers::EnablePause() {
  if (IsOpen()) EnableDlgItem(kPauseLengthId, IsDlgButtonChecked(kPauseEnableId) != 0);
}

void OptTransfers::OnOK() {
  stored_.Write(setting::Gen_Tx2PC_PauseEnable, pauseEnable);
  stored_.Write(setting::Gen_Tx2PC_PauseLength, pauseLength);
  stored_.Write(SkipSettingOf("MP3"), skipMp3);
  stored_.Write(SkipSettingOf("WMA"), skipWma);
  stored_.Write(SkipSettingOf("WAV"), skipWav);
  stored_.Write(SkipSettingOf(kDataFilesRow), skipData);
  stored_.Write(setting::Gen_Tx_DisableRecursion, disableRecursion);
  stored_.Write(setting::Gen_Tx_AutoCloseDialog, autoCloseDialog);
  stored_.Write(setting::Gen_Tx_DialogStayOpenOnSkips, stayOpenOnSkips);
  // The list decides: it overrides the four flags written before it.
  for (const auto& [text, check] : formats) stored_.Write(SkipSettingOf(text), check);
}

// ---- OptTransfersAdvanced ----

const platform::DialogTemplate& OptTransfersAdvancedTemplate() {
  using P = OptTransfersAdvanced;
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "Transfers::Advanced Mode",
      Column({Group("Automatic Tag Generation",
                    {Text("Enter a list of characters Ombrix will use to break filenames into tag fields:").Width(56),
                     Row({Edit(P::kDelimitersId).Width(16), Text("(space-separated)")}),
                     Check(P::kUseFoldersId, "Use folder names when filename has too few fields to fill tag."),
                     Row({Text("Default 'Album' name when too few fields:"), Edit(P::kDefaultAlbumId).Width(20)})}),
              Group("Tag WriteBack",
                    {Check(P::kWriteBackId, "Write your tag edits during transfer back to the audio source file on the PC."),
                     Check(P::kUseV1Id, "Write-back ID3V1 tag."),
                     Check(P::kUseV2Id, "Write-back ID3V2 tag (slower on larger files).")})}),
      platform::kFrameChild);
  return t;
}

OptTransfersAdvanced::OptTransfersAdvanced() : PropertyPage(OptTransfersAdvancedTemplate()) {
  delimiterList = stored_.Read(setting::ATM_DelimiterList, EmptyText::kPreset);
  useFolders = stored_.Read(setting::ATM_UseFolders);
  defaultAlbum = stored_.Read(setting::ATM_DefaultAlbum, EmptyText::kPreset);
  writeBack = stored_.Read(setting::ATM_TWB_Enable);
  useV1 = stored_.Read(setting::ATM_TWB_UseV1);
  useV2 = stored_.Read(setting::ATM_TWB_UseV2);
  HandleCommand(kWriteBackId, [this] { EnableWriteBack(); });
}

void OptTransfersAdvanced::DoDataExchange(platform::DataExchange& dx) {
  dx.Text(kDelimitersId, delimiterList);
  dx.Check(kUseFoldersId, useFolders);
  dx.Text(kDefaultAlbumId, defaultAlbum);
  dx.Check(kWriteBackId, writeBack);
  dx.Check(kUseV1Id, useV1);
  dx.Check(kUseV2Id, useV2);
  EnableWriteBack();
}

void OptTransfersAdvanced::EnableWriteBack() {
  if (!IsOpen()) return;
  const bool on = IsDlgButtonChecked(kWriteBackId) != 0;
  EnableDlgItem(kUseV1Id, on);
  EnableDlgItem(kUseV2Id, on);
}

void OptTransfersAdvanced::OnOK() {
  stored_.Write(setting::ATM_DelimiterList, delimiterList);
  stored_.Write(setting::ATM_UseFolders, useFolders);
  stored_.Write(setting::ATM_DefaultAlbum, defaultAlbum);
  stored_.Write(setting::ATM_TWB_Enable, writeBack);
  stored_.Write(setting::ATM_TWB_UseV1, useV1);
  stored_.Write(setting::ATM_TWB_UseV2, useV2);
}

}  // namespace transfer
