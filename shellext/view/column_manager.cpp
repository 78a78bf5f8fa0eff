/*
 * Picks the column set a folder view shows and keeps the person's layout of it. The folder's last
 * item id gives a node type and kind, which choose one named table of column definitions and the
 * settings name the layout is stored under. Three per-definition arrays (shown, width, position)
 * are seeded from the table, overlaid from stored settings, and turned into the list's header,
 * with definitionOf_ mapping each list column back to its definition. Changes made in the list are
 * read back into those arrays before a column is toggled or the layout saved, so the arrays and
 * the header stay in step.
 */
#include "shellext/view/column_manager.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "common/identity.h"
#include "common/settings.h"
#include "shellext/entry/library.h"
#include "shellext/folder/shell_item.h"
#include "shellext/view/track_columns.h"
#include "ui/desktop.h"
#include "ui/host.h"

using namespace device;

namespace shellext {

namespace {

constexpr int L = platform::LVCFMT_LEFT;
constexpr int R = platform::LVCFMT_RIGHT;
constexpr ColumnSort V = ColumnSort::kValue;

// A set whose columns are shown at their definition order unless `position` says
// otherwise, all shown and none offered.
ColumnTable Plain(const char* name, std::vector<ColumnDefinition> columns) {
  // A negative position means definition order: with Name -1 at index 0 and "#" given 0, both get
  // position 0 and the stable sort in BuildHeader keeps Name first; with Name given 1 and "#" 0,
  // "#" shows first.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].position < 0) columns[i].position = static_cast<int>(i);
    columns[i].visibility = 1;
  }
  // Plain sets pass false for both trailing flags where track sets pass true, so LoadDefaults
  // shows every column of them and AppendColumnMenu offers none.
  return ColumnTable{name, std::move(columns), false, false};
}

// Only the "lists" set takes this, letting FitNames size its name column to its contents.
ColumnTable FittingNames(ColumnTable table) {
  table.fitsNames = true;
  return table;
}

// A track set: the rows of the track columns' table up to the first that is not in the
// set, each with the set's own default visibility.
ColumnTable TrackSet(std::size_t set) {
  // Each track column holds one letter per set: '.' ends the set, 'S' is shown by default, 'h' is
  // offered but hidden, and any other letter gives -1, a column never offered in the menu.
  std::vector<ColumnDefinition> columns;
  for (const TrackColumn& t : TrackColumns()) {
    const char letter = t.sets[set];
    if (letter == '.') break;
    // A column sorts by value when its row has a value routine, otherwise by its text.
    columns.push_back({t.title, t.width, t.align, t.position, letter == 'S' ? 1 : letter == 'h' ? 0 : -1,
                       t.value != nullptr ? V : ColumnSort::kText});
  }
  return ColumnTable{kTrackSets[set], std::move(columns), true, true};
}

// Built once on first call, so the pointers FindColumnTable hands out stay valid for the rest of
// the run.
const std::vector<ColumnTable>& Tables() {
  static const std::vector<ColumnTable> tables = {
      Plain("device root", {{"Name", 175, L, -1, 1}, {"Count", 60, R, -1, 1}, {"Used Space", 75, R, -1, 1, V},
                            {"Free Space", 75, R, -1, 1, V}, {"Total Space", 75, R, -1, 1, V}}),
      Plain("storage, short", {{"Name", 360, L, 1, 1}, {"#", 30, R, 0, 1}, {"Size", 80, R, -1, 1, V}}),
      Plain("storage", {{"Name", 360, L, 1, 1}, {"#", 30, R, 0, 1}, {"Size", 80, R, -1, 1, V},
                        {"Length", 60, R, -1, 1, V}, {"Bitrate", 70, R, -1, 1, V}}),
      Plain("tag names", {{"Full Name (based on tags)", 350, L, 1, 1}, {"#", 30, R, 0, 1}, {"Size", 80, R, -1, 1, V},
                          {"Length", 60, R, -1, 1, V}, {"Bitrate", 70, R, -1, 1, V},
                          {"Name as displayed on ZaRo NX", 250, L, -1, 1}}),
      Plain("FM tuner", {{"Frequency", 100, L, 1, 1}, {"#", 30, R, 0, 1}}),
      Plain("active queue", {{"Name", 360, L, 1, 1}, {"#", 40, R, 0, 1}, {"Status", 100, R, -1, 1},
                             {"Length", 60, R, -1, 1, V}}),
      Plain("playlist index", {{"Name", 450, L, -1, 1}, {"Count", 80, R, -1, 1}, {"Playlists", 500, L, -1, 1}}),
      FittingNames(Plain("lists", {{"Name", 200, L, -1, 1}, {"Contains", 60, R, -1, 1}})),
      Plain("playlist", {{"Name", 500, L, 1, 1}, {"#", 40, R, 0, 1}, {"Type", 40, L, -1, 1}, {"Size", 70, R, -1, 1, V},
                         {"Length", 60, R, -1, 1, V}, {"Bitrate", 60, R, -1, 1, V}, {"Genre", 100, L, -1, 1},
                         {"Year", 40, R, -1, 1}, {"Comment", 200, L, -1, 1}}),
      Plain("device information", {{"Device Property", 200, L, -1, 1}, {"Value", 250, L, -1, 1}}),
      Plain("data folder", {{"Name", 200, L, -1, 1}, {"Size", 80, R, -1, 1, V}, {"Type", 150, L, -1, 1},
                            {"Modified", 130, L, -1, 1, V}, {"Attributes", 80, L, -1, 1}}),
      Plain("notes, contacts", {{"Name", 300, L, -1, 1}, {"Contains", 150, L, -1, 1}}),
      Plain("contact", {{"Field", 150, L, -1, 1}, {"Value", 400, L, -1, 1}}),
      Plain("fallback", {{"Name", 360, L, -1, 1}}),
      // The track sets, from the track columns' table.
      TrackSet(0), TrackSet(1), TrackSet(2), TrackSet(3), TrackSet(4),
  };
  return tables;
}

// The set a folder shows: the first row of the table that matches.
std::string ChooseSet(std::uint32_t nodeType, std::uint32_t kind) {
  KernelDevice& device = Device();
  // A device call that throws counts as device index 0, so a failing device never picks the sets
  // kept for one particular device index.
  const int deviceKind = [&] {
    try {
      return device.GetDeviceIndex();
    } catch (const std::exception&) {
      return 0;
    }
  }();
  switch (nodeType) {
    // Type 0 is what the constructor passes for a folder with no last item id.
    case 0:
    case NT_DEVICE:
      return "device root";
    case NT_MEMSEG: {
      bool ownStorage = false;
      try {
        ownStorage = device.SegmentIsOwnStorage();
      } catch (const std::exception&) {
        ownStorage = false;
      }
      // A segment that is the device's own storage takes the short set whatever the device index.
      if (ownStorage) return "storage, short";
      return deviceKind == kZaroFxDeviceIndex ? "tag names" : "storage";
    }
    case NT_FMTUNER:
      return "FM tuner";
    case NT_CONTAINER: {
      if (kind == kKindActiveQueue) return "active queue";
      if (kind == kKindPlaylistIndex) return "playlist index";
      // The product variant is checked before the device's model code, so a matching variant never
      // asks the device at all.
      switch (g_ProductIdentity.variantCode) {
        case 4: return "variant 4";
        case 7: return "variant 7";
        case 8: return "variant 8";
        default: break;
      }
      try {
        if (device.GetModelCode(KernelId()) == "m2") return "model m2";
      } catch (const std::exception&) {
        // No model code: the general set, as for any other model.
      }
      return "general";
    }
    case NT_LISTS:
      return "lists";
    case NT_PLAYLIST:
      return deviceKind == kZaroFxDeviceIndex ? "tag names" : "playlist";
    case NT_INFO:
      return "device information";
    case NT_DATAFOLDER:
      return "data folder";
    case NT_NOTEFOLDER:
    case NT_CONTACTFOLDER:
      return "notes, contacts";
    case NT_CONTACT:
      return "contact";
    default:
      return "fallback";
  }
}

// "Vc_<node type><kind>": one layout per kind of folder. The fixed folders' id word 0 is
// their kind ("Vc_41001" for "Audio Tracks"); a playlist's, a data, notes or contacts
// folder's and a contact's is the item's own id, which would store a layout per item
// visited: those take kind 0, one name per node type.
std::string LayoutNameOf(std::uint32_t nodeType, std::uint32_t kind) {
  switch (nodeType) {
    case NT_DEVICE:
    case NT_MEMSEG:
    case NT_FMTUNER:
    case NT_CONTAINER:
    case NT_LISTS:
    case NT_INFO:
      break;
    default:
      kind = 0;
      break;
  }
  return setting::Vc_.With(std::to_string(static_cast<int>(nodeType)) + std::to_string(static_cast<int>(kind)));
}

// Writes low byte first, two bytes per entry: 0x0123 becomes 0x23, 0x01, the order LoadStored
// reads back.
void ToLittleEndian(const std::array<std::uint16_t, kMaxColumns>& values, std::uint8_t* out) {
  for (int i = 0; i < kMaxColumns; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(values[static_cast<std::size_t>(i)] & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(values[static_cast<std::size_t>(i)] >> 8);
  }
}

}  // namespace

// Linear search over every table; the first whose name matches wins, and nullptr answers a name no
// table has.
const ColumnTable* FindColumnTable(const std::string& name) {
  for (const ColumnTable& t : Tables()) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

ColumnManager::ColumnManager(platform::ListViewControl& list, platform::LPCITEMIDLIST folder) : list_(list) {
  std::uint32_t nodeType = 0;
  std::uint32_t kind = 0;
  // Without a last item id the folder keeps type 0 and kind 0; otherwise the kind is word 0 of the
  // item's id.
  if (GetLastItemId(folder) != nullptr) {
    const CPidlLast last(folder);
    nodeType = last->nodeType;
    kind = last->id.word[0];
  }
  table_ = FindColumnTable(ChooseSet(nodeType, kind));
  // "Show all columns" off: a track folder shows its names alone, and no other column
  // asks for its texts.
  const std::uint32_t showAll = ReadSetting(setting::JB_ShowAllColumns);
  // Only sets with header drag, which only the track sets have, can be reduced to names alone.
  namesOnly_ = table_->headerDrag && showAll == 0;
  // The mask names header drag, so a zero value turns it off for the plain sets.
  list_.SetExtendedStyle(platform::LVS_EX_HEADERDRAGDROP, table_->headerDrag ? platform::LVS_EX_HEADERDRAGDROP : 0);
  layoutName_ = LayoutNameOf(nodeType, kind);
  // Defaults come first so stored values overlay them entry by entry, and the header is built from
  // the result.
  LoadDefaults();
  LoadStored();
  BuildHeader();
}

void ColumnManager::LoadDefaults() {
  shown_.fill(0);
  width_.fill(0);
  position_.fill(0);
  for (int d = 0; d < Count(); ++d) {
    const ColumnDefinition& c = table_->columns[static_cast<std::size_t>(d)];
    // A set with visibility shows only its 'S' columns; one without shows all.
    shown_[static_cast<std::size_t>(d)] = (!table_->hasVisibility || c.visibility >= 1) ? 1 : 0;
    // The sets' widths were made for the desktop's font: wider letters get wider columns.
    width_[static_cast<std::size_t>(d)] = static_cast<std::uint16_t>(platform::ScaleDesignWidth(c.width));
    position_[static_cast<std::size_t>(d)] = static_cast<std::uint16_t>(c.position);
  }
}

void ColumnManager::LoadStored() {
  // Three settings per layout: S the shown flags, W the widths, O the positions, each 2 bytes per
  // definition.
  const char* suffixes[] = {"S", "W", "O"};
  std::array<std::uint16_t, kMaxColumns>* targets[] = {&shown_, &width_, &position_};
  for (int k = 0; k < 3; ++k) {
    std::uint8_t bytes[2 * kMaxColumns] = {};
    std::uint32_t size = sizeof bytes;
    // A missing or empty value leaves that array at its defaults.
    if (ReadSettingBinary(layoutName_ + suffixes[k], bytes, size) == 0 || size == 0) continue;
    // Stored widths keep FitNames from replacing the person's own name width.
    if (k == 1) storedWidths_ = true;
    // Only the set's own definitions are read; a shorter value covers what it holds.
    const int entries = std::min<int>(Count(), static_cast<int>(size / 2));
    for (int d = 0; d < entries; ++d) {
      (*targets[k])[static_cast<std::size_t>(d)] =
          static_cast<std::uint16_t>(bytes[2 * d] | (static_cast<std::uint16_t>(bytes[2 * d + 1]) << 8));
    }
  }
  // Any non-zero stored flag becomes 1, so a stored 2 reads as shown.
  for (int d = 0; d < Count(); ++d) shown_[static_cast<std::size_t>(d)] = shown_[static_cast<std::size_t>(d)] != 0;
  shown_[0] = 1;  // the first column is never hidden
}

void ColumnManager::BuildHeader() {
  while (list_.GetColumnCount() > 0) list_.DeleteColumn(0);
  definitionOf_.clear();
  for (int d = 0; d < Count(); ++d) {
    // definitionOf_[c] records which definition list column c shows; hidden columns and, with
    // names only, all but definition 0 get no list column.
    if (!shown_[static_cast<std::size_t>(d)] || (namesOnly_ && d != 0)) continue;
    const ColumnDefinition& c = table_->columns[static_cast<std::size_t>(d)];
    list_.InsertColumn(list_.GetColumnCount(), {c.title, width_[static_cast<std::size_t>(d)], c.align});
    definitionOf_.push_back(d);
  }
  // Display order by stored position; equal or stray positions keep definition order.
  std::vector<int> order(definitionOf_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return position_[static_cast<std::size_t>(definitionOf_[static_cast<std::size_t>(a)])] <
           position_[static_cast<std::size_t>(definitionOf_[static_cast<std::size_t>(b)])];
  });
  list_.SetColumnOrderArray(order);
}

void ColumnManager::ReadBack() {
  // Widths are clamped into 16 bits for storage.
  for (int c = 0; c < list_.GetColumnCount() && c < static_cast<int>(definitionOf_.size()); ++c) {
    width_[static_cast<std::size_t>(definitionOf_[static_cast<std::size_t>(c)])] =
        static_cast<std::uint16_t>(std::clamp(list_.GetColumn(c).width, 0, 0xFFFF));
  }
  // Slot i of the order array holds the list column displayed i-th; its definition takes i as its
  // position, and hidden definitions keep their old positions.
  const std::vector<int> order = list_.GetColumnOrderArray();
  for (std::size_t slot = 0; slot < order.size(); ++slot) {
    const int c = order[slot];
    if (c >= 0 && c < static_cast<int>(definitionOf_.size())) {
      position_[static_cast<std::size_t>(definitionOf_[static_cast<std::size_t>(c)])] =
          static_cast<std::uint16_t>(slot);
    }
  }
}

void ColumnManager::SaveLayout() {
  // The names alone are not the person's layout: it stays for the other columns' return.
  if (!save_ || namesOnly_) return;
  // Reading back first stores drags and resizes made since the header was last built; the whole
  // kMaxColumns arrays are written, entries past Count() included.
  ReadBack();
  const char* suffixes[] = {"S", "W", "O"};
  const std::array<std::uint16_t, kMaxColumns>* sources[] = {&shown_, &width_, &position_};
  for (int k = 0; k < 3; ++k) {
    std::uint8_t bytes[2 * kMaxColumns];
    ToLittleEndian(*sources[k], bytes);
    WriteSettingBinary(layoutName_ + suffixes[k], bytes, sizeof bytes);
  }
}

void ColumnManager::AppendColumnMenu(platform::Menu& menu) const {
  // Plain sets and names-only views add nothing, not even the separator.
  if (!table_->hasVisibility || namesOnly_) return;
  menu.AppendSeparator();
  for (int d = 0; d < Count(); ++d) {
    const ColumnDefinition& c = table_->columns[static_cast<std::size_t>(d)];
    // Columns never offered are skipped; each command id is kColumnCommandFirst plus the
    // definition index.
    if (c.visibility < 0) continue;
    platform::UINT flags = platform::MF_STRING;
    if (shown_[static_cast<std::size_t>(d)]) flags |= platform::MF_CHECKED;
    // The name column is listed checked but greyed, as ToggleColumn never hides it.
    if (d == 0) flags |= platform::MF_GRAYED;
    menu.Append(flags, static_cast<platform::UINT>(kColumnCommandFirst + d), c.title);
  }
}

// Answers the column's shown state afterwards: 0 for an index out of range, 1 for the name column,
// unchanged when names alone are shown.
int ColumnManager::ToggleColumn(int d) {
  if (d < 0 || d >= Count()) return 0;
  if (d == 0) return 1;  // the name column stays
  if (namesOnly_) return shown_[static_cast<std::size_t>(d)];
  ReadBack();
  // The shown columns as definitions in their current display order, taken after ReadBack so drags
  // are kept.
  std::vector<int> shownOrder;  // definitions in the list's display order
  for (int c : list_.GetColumnOrderArray()) {
    if (c >= 0 && c < static_cast<int>(definitionOf_.size())) shownOrder.push_back(definitionOf_[static_cast<std::size_t>(c)]);
  }
  const bool show = !shown_[static_cast<std::size_t>(d)];
  shown_[static_cast<std::size_t>(d)] = show ? 1 : 0;
  shownOrder.erase(std::remove(shownOrder.begin(), shownOrder.end(), d), shownOrder.end());
  if (show) {
    // A column shown again goes to its definition position, clamped to the end: position 3 with
    // two columns shown inserts it at 2.
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(table_->columns[static_cast<std::size_t>(d)].position),
                                                 shownOrder.size());
    shownOrder.insert(shownOrder.begin() + static_cast<std::ptrdiff_t>(at), d);
  }
  // Positions are renumbered 0 upward in display order; a hidden column keeps whatever position it
  // had.
  for (std::size_t i = 0; i < shownOrder.size(); ++i) {
    position_[static_cast<std::size_t>(shownOrder[i])] = static_cast<std::uint16_t>(i);
  }
  BuildHeader();
  return show ? 1 : 0;
}

// Stored settings and storedWidths_ are left untouched; only a later SaveLayout writes the
// defaults.
void ColumnManager::RestoreDefaults() {
  LoadDefaults();
  BuildHeader();
}

void ColumnManager::AutoSizeColumns() {
  // An empty column keeps its title readable.
  for (int c = 0; c < list_.GetColumnCount(); ++c) list_.SetColumnWidth(c, platform::LVSCW_AUTOSIZE_USEHEADER);
}

void ColumnManager::FitNames() {
  // Fitting runs only for sets that ask for it, with no stored widths, when list column 0 shows
  // the name.
  if (!table_->fitsNames || storedWidths_ || list_.GetColumnCount() == 0 || GetDefinitionIndex(0) != 0) return;
  const int least = platform::ScaleDesignWidth(table_->columns[0].width);
  const int most = platform::ScaleDesignWidth(kMostFittedNamePixels);
  list_.SetColumnWidth(0, platform::LVSCW_AUTOSIZE);
  const int fitted = platform::ScaleDesignWidth(list_.GetColumn(0).width);
  // Taking the larger of least and most keeps the clamp's bounds in order: a fitted 150 with least
  // 200 gives 200.
  const int width = std::clamp(fitted, least, std::max(least, most));
  list_.SetColumnWidth(0, width);
  // Recorded in width_ so a later save keeps the fitted width.
  width_[0] = static_cast<std::uint16_t>(width);
}

int ColumnManager::GetDefinitionIndex(int listColumn) const {
  // A list column outside the map counts as definition 0, the name.
  if (listColumn < 0 || listColumn >= static_cast<int>(definitionOf_.size())) return 0;
  return definitionOf_[static_cast<std::size_t>(listColumn)];
}

std::string ColumnManager::GetColumnTitle(int definition) const {
  if (definition < 0 || definition >= Count()) return {};
  return table_->columns[static_cast<std::size_t>(definition)].title;
}

ColumnSort ColumnManager::GetColumnSort(int definition) const {
  if (definition < 0 || definition >= Count()) return ColumnSort::kText;
  return table_->columns[static_cast<std::size_t>(definition)].sort;
}

bool ColumnManager::IsShown(int definition) const {
  return definition >= 0 && definition < Count() && shown_[static_cast<std::size_t>(definition)] != 0;
}

}  // namespace shellext
