/*
 * Edits a Quodrel, a playlist filled by a rule. The dialog loads a stored rule from a file named
 * per device and per list, then lets the person set a limit and unit, all/any matching, three
 * conditions and a sort order. On OK it queries the device, shuffles or sorts the matches, takes
 * tracks until the caps stop it, rebuilds the playlist through ReplacePlaylist, and only then
 * saves the rule. OnInitDialog fills every combo before LoadRule and the base OnInitDialog run,
 * and EnableRows runs after them. playlist_ follows the rebuilt playlist's id.
 */
#include "tools/quodrel_edit_dialog.h"

#include <algorithm>

#include "common/folders.h"
#include "common/identity.h"
#include "common/settings.h"
#include "common/shell_utilities.h"
#include "common/short_hash.h"
#include "device/kernel_device_client.h"
#include "device/sortable.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "tools/playlist_replace.h"
#include "ui/data_exchange.h"
#include "ui/desktop.h"
#include "ui/host.h"

using namespace device;

namespace tools {

using namespace platform::layout;

namespace {

using D = QuodrelEditDialog;

// These texts are both what the combos show and what the rule stores; ApplyRule compares the order
// against "randomly", so kOrders[0] must keep that text.
const char* const kUnits[] = {"minutes", "hours", "tracks", "MB"};
const char* const kMatches[] = {"all", "any"};
const char* const kFields[] = {"Artist", "Album", "Track Number", "Track Title", "Genre",
                               "Year",   "Minutes", "Bitrate",    "Bytes"};
const char* const kOperators[] = {"contains",        "does not contain", "is equal to",
                                  "is not equal to", "is less than",     "is greater than"};
const char* const kOrders[] = {"randomly", "by artist/album/trackname"};

// The fields a product's tracks carry beyond the common ones.
std::vector<const char*> VariantFields(int variantCode) {
  if (variantCode == 4) return {"Composer", "Rating", "PlayCount"};
  if (variantCode == 7 || variantCode == 8) return {"Composer", "Rating"};
  // Any other variant code adds no fields.
  return {};
}

platform::LayoutNode ConditionRow(int row) {
  return Row({Combo(D::kFieldIds[row]).DropDownList().Style(row > 0 ? std::uint32_t{platform::kStyleSorted} : std::uint32_t{0}).Width(16)
                  .Label("Field " + std::to_string(row + 1)),
              Combo(D::kOperatorIds[row]).DropDownList().Width(16).Label("Operator " + std::to_string(row + 1)),
              Edit(D::kValueIds[row]).Width(24).Label("Value " + std::to_string(row + 1))});
}

}  // namespace

const platform::DialogTemplate& QuodrelEditTemplate() {
  static const platform::DialogTemplate t = platform::MakeTemplate(
      D::kTemplateId, "Edit Quodrel:",
      Column({Text("This Quodrel should contain:"),
              Row({Edit(D::kLimitId).Number().Width(6).Label("This Quodrel should contain"),
                   Combo(D::kUnitId).DropDownList().Width(10).Label("Unit"), Text("of music...")}),
              Row({Text("...that matches"), Combo(D::kMatchId).DropDownList().Width(6).Label("Match"),
                   Text("of the following conditions:")}),
              ConditionRow(0), ConditionRow(1), ConditionRow(2),
              Row({Text("...and is sorted"), Combo(D::kOrderId).DropDownList().Width(24).Label("Order")}),
              Buttons({DefaultButton(platform::IDOK, "OK"), Button(platform::IDCANCEL, "Cancel")})}));
  return t;
}

QuodrelEditDialog::QuodrelEditDialog(KernelDevice* device, const KernelId& playlist, platform::HWND parent)
    : Dialog(QuodrelEditTemplate(), parent), device_(device), playlist_(playlist) {
  for (int row = 1; row < 3; ++row) {
    // Only rows 1 and 2 can be set to kNotUsed, so only they react to a field change by enabling
    // or disabling their row.
    HandleCommand(kFieldIds[row], platform::CBN_SELCHANGE, [this, row] { OnSelChangeField(row); });
  }
}

bool QuodrelEditDialog::OnInitDialog() {
  try {
    listName_ = ListNameOf(device_->GetPlaylistName(playlist_));
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not read the Quodrel.", e);
    // If the name cannot be read, the dialog ends as cancelled before any list is filled.
    EndDialog(platform::IDCANCEL);
    return false;
  }
  SetWindowText("Edit Quodrel - " + listName_);
  auto fill = [this](int id, const auto& items) {
    for (const char* item : items) List(id).AddString(item);
  };
  fill(kUnitId, kUnits);
  fill(kMatchId, kMatches);
  fill(kOrderId, kOrders);
  for (int row = 0; row < 3; ++row) {
    // kNotUsed is offered only in rows 1 and 2; condition 1 is always used.
    if (row > 0) List(kFieldIds[row]).AddString(std::string(kNotUsed));
    fill(kFieldIds[row], kFields);
    fill(kFieldIds[row], VariantFields(g_ProductIdentity.variantCode));
    fill(kOperatorIds[row], kOperators);
  }
  // The rule is loaded after the lists are filled and before the base OnInitDialog runs.
  LoadRule();
  Dialog::OnInitDialog();
  EnableRows();
  return true;
}

void QuodrelEditDialog::DoDataExchange(platform::DataExchange& dx) {
  // The limit is accepted only from 1 to 9999.
  dx.Int(kLimitId, rule.limit, 1, 9999);
  dx.ComboText(kUnitId, rule.unit);
  dx.ComboText(kMatchId, rule.match);
  for (int row = 0; row < 3; ++row) {
    dx.ComboText(kFieldIds[row], rule.field[row]);
    dx.ComboText(kOperatorIds[row], rule.op[row]);
    dx.Text(kValueIds[row], rule.value[row]);
  }
  dx.ComboText(kOrderId, rule.order);
  if (!dx.IsSaving()) return;
  // A rule file can name choices these lists do not hold: they show as nothing chosen,
  // and an empty choice would be stored as a record that never loads again.
  if (rule.unit.empty()) dx.Fail(kUnitId, "Please choose what the limit counts: minutes, hours, tracks or MB.");
  if (rule.match.empty()) dx.Fail(kMatchId, "Please choose whether all or any of the conditions must match.");
  for (int row = 0; row < 3; ++row) {
    if (rule.Uses(row) && rule.field[row].empty()) {
      dx.Fail(kFieldIds[row], "Please choose a field for condition " + std::to_string(row + 1) + ".");
    }
    if (rule.op[row].empty()) {
      if (rule.Uses(row)) dx.Fail(kOperatorIds[row], "Please choose an operator for condition " + std::to_string(row + 1) + ".");
      // An unused row with no operator is given the first operator, so the saved record still
      // holds a valid one.
      rule.op[row] = kOperators[0];  // a row not used keeps a valid operator in the record
    }
    if (auto problem = RuleValueProblem(rule, row)) dx.Fail(kValueIds[row], *problem);
  }
  // Problems with the statement as a whole are reported on the first value box.
  if (auto problem = RuleStatementProblem(rule)) dx.Fail(kValueIds[0], *problem);
  if (rule.order.empty()) dx.Fail(kOrderId, "Please choose how the tracks are sorted.");
}

void QuodrelEditDialog::OnSelChangeField(int row) {
  // The rule is kept in step with the combo as soon as the selection changes, before any exchange.
  rule.field[row] = List(kFieldIds[row]).GetText();
  EnableRows();
}

void QuodrelEditDialog::EnableRows() {
  for (int row = 1; row < 3; ++row) {
    // Rows whose field reads kNotUsed have their operator and value boxes disabled.
    const bool used = List(kFieldIds[row]).GetText() != kNotUsed;
    EnableDlgItem(kOperatorIds[row], used);
    EnableDlgItem(kValueIds[row], used);
  }
}

void QuodrelEditDialog::OnOK() {
  if (!UpdateData(true)) return;
  // A name that is too long is refused before ApplyRule, so nothing on the player changes.
  // LoadRule also skips such names.
  if (listName_.size() > kMaxListNameBytes) {
    ShowInformation("The name of this Quodrel is too long to keep its rule: a Quodrel's name can have at most " +
                    std::to_string(kMaxListNameBytes) + " bytes after \"" + std::string(kQuodrelPrefix) +
                    "\". Please give the playlist a shorter name.");
    return;
  }
  try {
    // On an exception, the rule is not saved and the dialog stays open, though the playlist may
    // already have been replaced.
    ApplyRule();
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not fill the Quodrel.", e);
    return;
  }
  // ApplyRule also returns normally when nothing matched, so the rule is saved and the dialog
  // closes with the playlist untouched.
  SaveRule();
  EndDialog(platform::IDOK);
}

void QuodrelEditDialog::ApplyRule() {
  SortableKernelIdArray found(device_);
  {
    platform::WaitCursor wait;
    KernelId id;
    // The query continues while QueryFirst or QueryNext returns nonzero, collecting one id per
    // step.
    for (int more = device_->QueryFirst(RuleStatement(rule), id); more != 0; more = device_->QueryNext(id)) {
      found.push_back(id);
    }
  }
  if (found.empty()) {
    ShowInformation("Conditions produced no matches.");
    return;
  }
  platform::WaitCursor wait;
  if (rule.order == "randomly") {
    found.Shuffle();
  } else {
    found.SortByTrackInfo(-1);
  }
  const RuleCaps caps = CapsOf(rule);
  RuleTotals totals;
  std::vector<KernelId> taken;
  for (const KernelId& id : found) {
    TrackRecord record;
    device_->GetTrackInfo(id, record);
    // A negative file size counts as 0. The loop ends at the first track Take refuses, so no later
    // track is tried even if it would fit.
    if (!totals.Take(caps, record.length, std::max<std::int64_t>(record.fileSize, 0))) break;
    taken.push_back(id);
  }
  // The old name is read first for the error message, because ReplacePlaylist renames the new
  // playlist to it.
  const std::string name = device_->GetPlaylistName(playlist_);
  KernelId playlist = playlist_;
  const int status = ReplacePlaylist(*device_, playlist, taken);
  // ReplacePlaylist points `playlist` at the new playlist once the old one is deleted, even if the
  // rename then fails, so playlist_ has to follow it.
  playlist_ = playlist;
  // Folder views are refreshed before any throw, so they show whatever the rebuild changed.
  RefreshFolderViews();
  if (status != 0) {
    throw std::runtime_error("The player refused to rebuild the playlist \"" + name + "\" (status " +
                             std::to_string(status) + ").");
  }
}

std::string QuodrelEditDialog::GetRuleFilePath() {
  std::string folder = device_->GetRulePlaylistFolder();
  if (!folder.empty()) {
    folder += "\\";
    while (folder.find("\\\\") != std::string::npos) folder = platform::ReplaceAll(folder, "\\\\", "\\");
  } else {
    const std::string appData = ReadSetting(setting::Gen_AppDataDir);
    // With neither a device folder nor an app-data folder, the path is empty, and LoadRule and
    // SaveRule do nothing.
    if (appData.empty()) return {};
    folder = appData + "\\qlists\\";
  }
  CreateDirectoryPath(folder);
  // The file name combines a short hash of the device's id with the list name, so each device and
  // list pair has its own rule file.
  return folder + RuleFileName(GetShortSha1Hex(device_->GetDeviceUniqueId()), listName_);
}

void QuodrelEditDialog::LoadRule() {
  std::string path;
  try {
    path = GetRuleFilePath();
  } catch (const std::exception&) {
    return;  // the defaults stand, as for a missing file
  }
  if (path.empty() || listName_.size() > kMaxListNameBytes) return;
  // The file may be anything its name was given to: a FIFO would hold the window in
  // open(), a link to a device would fill the memory.
  const platform::ReadFileResult read = platform::ReadRegularFile(path, kMaxRuleFileBytes);
  if (!read.ok()) return;
  // Content that does not decipher leaves the default rule in place.
  if (const std::optional<std::string> record = DecipherRule(read.bytes)) ParseRuleRecord(*record, rule);
}

void QuodrelEditDialog::SaveRule() {
  std::string path;
  try {
    path = GetRuleFilePath();
  } catch (const std::exception&) {
    return;
  }
  if (path.empty()) return;
  // The rule is formatted and enciphered before the file's bytes are replaced.
  ReplaceFileBytes(path, EncipherRule(FormatRuleRecord(rule)));
}

}  // namespace tools
