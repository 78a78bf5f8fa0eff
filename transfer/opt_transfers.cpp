/*
 * Builds the two transfer option pages from static dialog templates, each with a binding table
 * tying its controls to settings. OptTransfers fills a check-box list from the codecs a transfer
 * can send, plus a data-files row. DoDataExchange moves the checks between that list and formats,
 * and OnOK writes the bindings first and the rows after, so the rows win over the hidden boxes
 * bound to the same keys. OptTransfersAdvanced only exchanges and writes its bindings. On both
 * pages one check box enables or greys dependent controls after every exchange and on every click.
 */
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
using platform::Shown;

namespace {

constexpr const char* kDataFilesRow = "Data Files";

// The skip flag of a row of the format list.
setting::BuiltDword SkipSettingOf(const std::string& row) {
  // The "Data Files" row is stored under "Data" and a codec row under its own text, so "MP3" maps
  // to Gen_Tx_Skip with "MP3".
  return setting::Gen_Tx_Skip.With(row == kDataFilesRow ? "Data" : row);
}

}  // namespace

// ---- OptTransfers ----

const platform::DialogTemplate& OptTransfersTemplate() {
  using P = OptTransfers;
  // Built on the first call and shared by every page made after it.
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

// The four hidden skip boxes are bound so their flags are read with the rest, and the pause length
// is shown as a number from 1 to 7.
OptTransfers::OptTransfers()
    : PropertyPage(OptTransfersTemplate()),
      bindings_({{kPauseEnableId, setting::Gen_Tx2PC_PauseEnable, Shown::kCheck},
                 {kPauseLengthId, setting::Gen_Tx2PC_PauseLength, Shown::NumberIn(1, 7)},
                 {kSkipMp3Id, SkipSettingOf("MP3"), Shown::kCheck},
                 {kSkipWmaId, SkipSettingOf("WMA"), Shown::kCheck},
                 {kSkipWavId, SkipSettingOf("WAV"), Shown::kCheck},
                 {kSkipDataId, SkipSettingOf(kDataFilesRow), Shown::kCheck},
                 {kNoRecursionId, setting::Gen_Tx_DisableRecursion, Shown::kCheck},
                 {kAutoCloseId, setting::Gen_Tx_AutoCloseDialog, Shown::kCheck},
                 {kStayOpenOnSkipsId, setting::Gen_Tx_DialogStayOpenOnSkips, Shown::kCheck}}) {
  // A click on the pause box updates the length field at once, not only at the next exchange.
  HandleCommand(kPauseEnableId, [this] { EnablePause(); });
}

bool OptTransfers::OnInitDialog() {
  // The formats a transfer can send (played by the player, or converted), then data files.
  formats.clear();
  // formats is cleared so a second init does not repeat rows. A code with no extension, or whose
  // extension fails the name test on "file.EXT", gives no row. Each codec row starts from its flag
  // read straight from the store, while the data row takes the hidden data box's bound value, kept
  // under the same "Data" key.
  for (int code = 1; code <= 11; ++code) {
    const std::string extension = platform::ToUpperAscii(GetCodecExtension(code));
    if (extension.empty() || !IsTransferableFormat("file." + extension)) continue;
    formats.emplace_back(extension, bindings_.Stored().Read(SkipSettingOf(extension)));
  }
  formats.emplace_back(kDataFilesRow, bindings_.Number(kSkipDataId));
  platform::ListViewControl& list = ListView(kFormatsId);
  list.SetExtendedStyle(platform::LVS_EX_CHECKBOXES | platform::LVS_EX_FULLROWSELECT,
                        platform::LVS_EX_CHECKBOXES | platform::LVS_EX_FULLROWSELECT);
  list.InsertColumn(0, {"Excluded Formats", 200});
  list.SetColumnWidth(0, platform::LVSCW_AUTOSIZE_USEHEADER);  // sized to fill
  // Appending keeps list row i paired with formats[i], which DoDataExchange and OnOK rely on.
  for (const auto& [text, check] : formats) list.InsertItem(list.GetItemCount(), text);
  return PropertyPage::OnInitDialog();
}

void OptTransfers::DoDataExchange(platform::DataExchange& dx) {
  bindings_.Exchange(dx);
  platform::ListViewControl& list = ListView(kFormatsId);
  // Bounded by both counts, so a row missing from either side is skipped; a saved check becomes 1
  // or 0.
  for (std::size_t row = 0; row < formats.size() && static_cast<int>(row) < list.GetItemCount(); ++row) {
    if (dx.IsSaving()) {
      formats[row].second = list.GetCheck(static_cast<int>(row)) ? 1 : 0;
    } else {
      list.SetCheck(static_cast<int>(row), formats[row].second != 0);
    }
  }
  // After loading, the length field's enabled state follows the pause box just set.
  EnablePause();
}

void OptTransfers::EnablePause() {
  // Does nothing while the page has no window.
  if (IsOpen()) EnableDlgItem(kPauseLengthId, IsDlgButtonChecked(kPauseEnableId) != 0);
}

void OptTransfers::OnOK() {
  // Formats without a hidden box, any beyond MP3, WMA and WAV, are stored only through the loop
  // below.
  bindings_.Write();
  // The list decides: it overrides the four flags written before it.
  for (const auto& [text, check] : formats) bindings_.Stored().Write(SkipSettingOf(text), check);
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

OptTransfersAdvanced::OptTransfersAdvanced()
    : PropertyPage(OptTransfersAdvancedTemplate()),
      bindings_({{kDelimitersId, setting::ATM_DelimiterList, Shown::kTextOrPreset},
                 {kUseFoldersId, setting::ATM_UseFolders, Shown::kCheck},
                 {kDefaultAlbumId, setting::ATM_DefaultAlbum, Shown::kTextOrPreset},
                 {kWriteBackId, setting::ATM_TWB_Enable, Shown::kCheck},
                 {kUseV1Id, setting::ATM_TWB_UseV1, Shown::kCheck},
                 {kUseV2Id, setting::ATM_TWB_UseV2, Shown::kCheck}}) {
  // Clicking write-back enables or greys the V1 and V2 boxes at once.
  HandleCommand(kWriteBackId, [this] { EnableWriteBack(); });
}

void OptTransfersAdvanced::DoDataExchange(platform::DataExchange& dx) {
  bindings_.Exchange(dx);
  // Runs after every exchange, so the V1 and V2 boxes match the write-back check just loaded.
  EnableWriteBack();
}

void OptTransfersAdvanced::EnableWriteBack() {
  // Without a window there are no controls to enable.
  if (!IsOpen()) return;
  const bool on = IsDlgButtonChecked(kWriteBackId) != 0;
  EnableDlgItem(kUseV1Id, on);
  EnableDlgItem(kUseV2Id, on);
}

// Only the bound settings are written, as this page keeps no list of its own.
void OptTransfersAdvanced::OnOK() { bindings_.Write(); }

}  // namespace transfer
