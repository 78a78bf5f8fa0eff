#include "shellext/commands/search_commands.h"

#include <mutex>
#include <vector>

#include "common/settings.h"
#include "common/shell_utilities.h"
#include "device/device_status.h"
#include "device/request_block.h"
#include "platform/text/text.h"
#include "shellext/commands/playlist_commands.h"
#include "shellext/commands/refusals.h"
#include "shellext/entry/library.h"
#include "shellext/folder/enum_id_list.h"
#include "sql/jukebox_tables.h"
#include "sql/query_engine.h"
#include "sql/small_parser.h"
#include "tools/item_editors.h"
#include "tools/quodrel_edit_dialog.h"
#include "tools/search_dialogs.h"
#include "ui/desktop.h"
#include "ui/host.h"

using namespace device;
using namespace sql;

namespace shellext {

namespace {


std::string SearchStatement(const std::string& condition) { return "SELECT id FROM audio WHERE " + condition + ";"; }

// By how many bytes a search's statement passes what reaches the player whole (a longer
// one arrives cut and may still read, meaning something else); 0 when it fits.
std::size_t BytesTooMany(const std::string& condition) {
  const std::size_t size = SearchStatement(condition).size();
  return size > KernelDevice::kQueryMaxBytes ? size - KernelDevice::kQueryMaxBytes : 0;
}

void SetSearchResults(std::vector<KernelId> hits) {
  std::lock_guard<std::mutex> lock(g_SearchResultsLock);
  g_SearchResults = std::move(hits);
}

// Runs a search from a dialog; the player's failures are reported here.
void Search(const std::string& condition) {
  try {
    RunTrackSearch(condition);
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not search the player.", e);
  }
}

// The first name in a search condition that the player's tracks do not answer (names
// are exact: "Artist" is not "artist"); empty when there is none. The player would fail
// such a search, and its failure comes back as no matches.
std::string UnknownField(const CSmallParser& parser) {
  CTableJukeboxAudio tracks(nullptr);
  const sql::parser::TokenList& where = parser.GetStatement()->Where();
  for (std::int32_t i = 1; i <= where.Count(); ++i) {
    const sql::parser::Token& token = where.Item(i);
    if (token.Kind() == sql::parser::kColumn && tracks.FindColumn(token.Text()) < 0) return token.Text();
  }
  return std::string();
}

}  // namespace

void RunTrackSearch(const std::string& condition) {
  SetSearchResults({});
  std::vector<KernelId> hits;
  try {
    platform::WaitCursor wait;
    KernelDevice& device = Device();
    KernelId id;
    for (int more = device.QueryFirst(SearchStatement(condition), id); more != 0; more = device.QueryNext(id)) {
      hits.push_back(id);
    }
  } catch (const std::exception&) {
    SetSearchResults(std::move(hits));  // what was found before the failure
    RefreshFolderViews();
    throw;
  }
  const bool found = !hits.empty();
  SetSearchResults(std::move(hits));
  if (found) {
    WriteSetting(setting::SQL_LastSearchQuery, condition);
  } else {
    ShowInformation("Search produced no matches.");
  }
  RefreshFolderViews();  // the search folder shows these hits, none included
}

std::string SimpleSearchCondition(std::string_view text) {
  const std::string t = SqlStringLiteral(text);
  return "artist?" + t + " OR album?" + t + " OR genre?" + t + " OR title?" + t;
}

std::string AdvancedSearchPrefill(std::string_view stored) {
  std::string_view text = platform::TrimView(stored);
  const std::string folded = platform::ToLowerAscii(text);
  if (folded.rfind("select", 0) == 0) {
    const std::size_t where = folded.find("where");
    if (where != std::string::npos) text = text.substr(where + 5);
  }
  text = platform::TrimView(text);
  while (!text.empty() && (text.back() == ';' || text.back() == ' ')) text.remove_suffix(1);
  return std::string(platform::TrimView(text));
}

void OpenSimpleSearch() {
  tools::CSearchSimpleDlg dialog(GetOwnerWindow());
  for (;;) {
    if (dialog.DoModal() != platform::IDOK) return;
    if (platform::TrimView(dialog.text).empty()) continue;
    if (BytesTooMany(SimpleSearchCondition(dialog.text)) == 0) break;
    // The text stands in the statement once per field.
    const std::size_t most = (KernelDevice::kQueryMaxBytes - SearchStatement(SimpleSearchCondition("")).size()) / 4;
    ShowInformation("The search text is too long for the player: it can search for at most " + std::to_string(most) +
                    " bytes of text (a single quote counts as two).");
  }
  Search(SimpleSearchCondition(dialog.text));
}

void OpenAdvancedSearch() {
  tools::CSearchDlg dialog(GetOwnerWindow());
  const std::string stored = ReadSetting(setting::SQL_LastSearchQuery);
  dialog.condition = AdvancedSearchPrefill(stored);
  for (;;) {
    if (dialog.DoModal() != platform::IDOK) return;
    if (platform::TrimView(dialog.condition).empty()) continue;
    std::string unknown;
    try {
      CSmallParser parser;
      parser.Parse(SearchStatement(dialog.condition));
      unknown = UnknownField(parser);
    } catch (const std::exception& e) {
      ShowInformation("The search condition cannot be read:\n\n" + std::string(e.what()));
      continue;
    }
    if (!unknown.empty()) {
      ShowInformation("The search condition names the field \"" + unknown +
                      "\", which the player's tracks do not have. The fields are listed beside the condition, in "
                      "lower case.");
      continue;
    }
    if (const std::size_t over = BytesTooMany(dialog.condition); over != 0) {
      ShowInformation("The search condition is too long for the player: it must be " + std::to_string(over) +
                      " bytes shorter.");
      continue;
    }
    break;
  }
  Search(dialog.condition);
}

void CreateRulePlaylist() {
  std::string name = "type name here";
  for (;;) {
    if (!AskForName(name, "Rule Playlist Name")) return;
    name = platform::Trim(name);
    if (tools::ListNameOf(name).size() <= tools::kMaxListNameBytes) break;
    ShowInformation("The name of a Quodrel can have at most " + std::to_string(tools::kMaxListNameBytes) + " bytes.");
  }
  const std::string full = std::string(tools::kQuodrelPrefix) + name;
  try {
    int status = 0;
    {
      platform::WaitCursor wait;
      KernelId playlist;
      status = Device().CreatePlaylist(full, playlist);
    }
    RefreshFolderViews();
    if (status == kStatusPlaylistExists) {
      ShowInformation("Playlist '" + full + "' already exists.");
    } else if (status != 0) {
      ShowInformation("Could not create playlist '" + full + "' (error " + std::to_string(status) + ").");
    }
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not create playlist.", e);
  }
}

void EditRulePlaylist(const CPidlList& selection) {
  if (selection.size() != 1) {
    ShowInformation("Please edit one Quodrel at a time.");
    return;
  }
  tools::QuodrelEditDialog dialog(&Device(), selection.front().GetId());
  dialog.DoModal();
}

namespace {

// Runs the editor until the player takes what it gives or the person cancels: a write the
// player refuses, or one that fails, is told and brings the editor back with what was
// typed, so that nothing typed is lost. The answer: whether it was stored.
template <class Editor, class Write>
bool EditUntilStored(Editor& editor, const std::string& what, Write write) {
  KernelDevice& device = Device();
  while (editor.DoModal() == platform::IDOK) {
    Refusals refusal;
    try {
      refusal.Count(device, write(device));
    } catch (const std::exception& e) {
      KernelDeviceClient::ReportError(("Could not save the " + what + ".").c_str(), e);
      continue;
    }
    if (refusal.Refused() == 0) return true;
    refusal.Report("Could not save the " + what, "", what);
  }
  return false;
}

}  // namespace

void EditNote(const CPidlList& selection) {
  const KernelId item = selection.at(0).GetId();
  tools::EditNoteDialog dialog(GetOwnerWindow());
  dialog.text = Device().GetNoteText(item);
  dialog.maxBytes = DeviceRequestBlock::kNoteTextMaxBytes;  // what reaches the player
  EditUntilStored(dialog, "note", [&](KernelDevice& device) { return device.SetNoteText(item, dialog.text); });
}

void EditContact(const CPidlList& selection) {
  const KernelId item = selection.at(0).GetId();
  ContactRecord record;
  record.Clear();
  Device().GetContactRecord(item, record);
  tools::EditContactDialog dialog(&record, GetOwnerWindow());
  if (!EditUntilStored(dialog, "contact", [&](KernelDevice& device) { return device.SetContactRecord(item, record); })) {
    return;
  }
  // A player may keep fewer fields than the editor shows, or keep them shorter: what it
  // did not keep is told, with the text typed, never passed over as stored.
  ContactRecord stored;
  stored.Clear();
  if (Device().GetContactRecord(item, stored) != 0) return;
  const std::string notKept = dialog.NotKept(stored);
  if (!notKept.empty()) {
    ShowInformation("The player did not keep every field of this contact as typed. Not kept:\n\n" + notKept);
  }
}

void SkipToTrack(const CPidlList& selection) {
  platform::WaitCursor wait;
  if (selection.empty()) {
    ShowInformation("No track selected.");
    return;
  }
  try {
    KernelDevice& device = Device();
    device.SetQueuePositionToTrack(selection.front().GetId());
    device.PlayQueueCurrent();
    RefreshFolderViews();
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not skip to track.", e);
  }
}

}  // namespace shellext
