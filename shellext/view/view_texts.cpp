// The folder view's list and status texts: filling the list from the folder's enumeration,
// refreshing it, each cell's text and icon when the list asks, and the status bar's texts
// for the folder and for the selection.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "common/identity.h"
#include "common/settings.h"
#include "device/codec.h"
#include "platform/shell/desktop.h"
#include "platform/text/text.h"
#include "shellext/folder/enum_id_list.h"
#include "shellext/folder/icons.h"
#include "shellext/folder/shell_folder.h"
#include "shellext/view/cell_texts.h"
#include "shellext/view/shell_view.h"
#include "shellext/view/track_columns.h"
#include "shellext/view/view_commands.h"

using namespace device;

namespace shellext {

using namespace cells;

namespace {

// Filling and the texts share one lock: a device call inside them may run a loop that
// enters the view again on the same thread.
std::recursive_mutex& ViewLock() {
  // A function-local static, so every view in the process shares this one lock and it is built on
  // first use. Being recursive, a thread that already holds it can take it again.
  static std::recursive_mutex lock;
  return lock;
}

// Gives the suffix for a count: 1 gives "" and any other count, 0 included, gives "s". So the
// texts read "1 item." and "0 items.".
std::string Plural(std::int64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// ---- Filling ----

void CShellView::FillList() {
  platform::ListViewControl* list = List();
  // Without a list control or a folder there is nothing to fill, and the existing rows and status
  // stay as they are.
  if (list == nullptr || folder_ == nullptr) return;
  // Cleared before each enumeration so an earlier placeholder listing does not linger. Only the
  // first item of this fill can set it again.
  placeholder_ = false;
  {
    std::lock_guard<std::recursive_mutex> lock(ViewLock());
    // Painting stays off while rows go in. The matching SetRedraw(true) below runs whether or not
    // the enumeration succeeded.
    list->SetRedraw(false);
    bool first = true;
    bool autoSize = false;
    const bool listed = EnumerateFolderItems(
        *folder_, Window()->GetSafeHwnd(), platform::SHCONTF_FOLDERS | platform::SHCONTF_NONFOLDERS,
        [&](LPITEMIDLIST item) {
          // Only the first item decides. A message, error, help link or notice as the first item
          // marks the whole listing as a placeholder, whatever follows.
          if (first) {
            first = false;
            if (const ShellItemData* data = GetLastItemId(item); data != nullptr) {
              const std::uint32_t type = CPidlLast(item)->nodeType;
              if (type == NT_MESSAGE || type == NT_ERROR || type == NT_HELPLINK || type == NT_NOTICE) {
                if (columns_) columns_->DisableSave();  // a placeholder never takes the folder's layout
                autoSize = true;
                placeholder_ = true;
              }
            }
          }
          // The row keeps the item's pointer as its data, and the row then owns it (DeleteAllItems
          // frees it). When the insert fails no row owns it, so it is freed here.
          if (list->InsertItemOnDemand(list->GetItemCount(), reinterpret_cast<std::uintptr_t>(item)) < 0) {
            pidls_.Free(item);
          }
        });
    if (listed) {
      // A placeholder's name column fits its own text. A real listing fits the name column through
      // the column set, and only a successful listing is sorted.
      if (autoSize) list->SetColumnWidth(0, platform::LVSCW_AUTOSIZE);
      if (!autoSize && columns_) columns_->FitNames();
      SortList();
    }
    list->SetRedraw(true);
    // A failed enumeration returns with redraw back on, skipping the status texts. The lock is
    // released at the end of the block either way.
    if (!listed) return;
  }
  // The status texts are set after the lock's block ends.
  UpdateStatus();
  UpdateSelectionStatus();
  if (folderType_ == NT_PLAYLIST) {
    // Only the low 16 bits are the width: 0x00030120 gives 288 pixels. A stored 0 leaves the width
    // as the fill set it.
    const std::uint32_t width = ReadSetting(setting::JB_PlaylistFirstColumnWidth);
    if (width != 0) list->SetColumnWidth(0, static_cast<int>(width & 0xFFFF));
  }
}

namespace {

// What a row shows, as far as a refresh goes: its kind, its id and its place. A refilled
// list holds new copies of the items, maybe in other rows.
using RowKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t>;

// Rows whose last id cannot be read give no key, and a refresh neither restores nor lands on them.
std::optional<RowKey> KeyOf(LPCITEMIDLIST list) {
  const ShellItemData* item = GetLastItemId(list);
  if (item == nullptr) return std::nullopt;
  const CPidlLast last(list);
  const KernelId& id = last->id;
  return RowKey{last->nodeType, id.word[0], id.word[1], id.word[2], id.word[3], last->position};
}

}  // namespace

void CShellView::RefreshList() {
  platform::ListViewControl* list = List();
  if (list == nullptr) return;
  // When this returns true another view takes over, and this list is left untouched.
  if (FollowRewrittenPlaylist()) return;  // the view of the playlist's new id takes over
  const int count = list->GetItemCount();
  // The last row on screen, clamped to the last row. Top row 10, 20 per page, 25 rows gives
  // min(29, 24) = 24. An empty list gives -1, so nothing is scrolled later.
  const int lastVisible = std::min(list->GetTopVisible() + list->GetCountPerPage() - 1, count - 1);
  // The person's selection comes back on the same items: a new track playing, a transfer
  // or another program's change refreshes every open view.
  std::multiset<RowKey> selected;
  std::optional<RowKey> focused;
  int firstSelected = -1;
  int lastSelected = -1;
  for (int row = 0; row < count; ++row) {
    const platform::UINT state = list->GetItemState(row, platform::LVIS_SELECTED | platform::LVIS_FOCUSED);
    if (state == 0) continue;
    const std::optional<RowKey> key = KeyOf(RowList(row));
    if (!key) continue;
    if (state & platform::LVIS_SELECTED) {
      selected.insert(*key);
      // The first and last selected rows bound the selection for the landing search below.
      if (firstSelected < 0) firstSelected = row;
      lastSelected = row;
    }
    if (state & platform::LVIS_FOCUSED) focused = key;
  }
  // Where the selection goes when none of its items comes back (they were deleted): the
  // first row after it that is still there, else the nearest one before it.
  std::vector<RowKey> landing;
  if (lastSelected >= 0) {
    // Rows after the selection are gathered first, at most 16 of them, nearest first. Rows before
    // it then fill the list up to 32 in all, so that side gets 16 or more. Landing tries them in
    // this order, so a row after the selection wins.
    constexpr std::size_t kNeighbours = 16;
    for (int row = lastSelected + 1; row < count && landing.size() < kNeighbours; ++row) {
      // Selected rows are skipped: they are the ones that may have gone.
      if (list->GetItemState(row, platform::LVIS_SELECTED) != 0) continue;
      if (const std::optional<RowKey> key = KeyOf(RowList(row))) landing.push_back(*key);
    }
    for (int row = firstSelected - 1; row >= 0 && landing.size() < 2 * kNeighbours; --row) {
      if (list->GetItemState(row, platform::LVIS_SELECTED) != 0) continue;
      if (const std::optional<RowKey> key = KeyOf(RowList(row))) landing.push_back(*key);
    }
  }
  list->SetRedraw(false);
  list->DeleteAllItems();  // each row's list is freed as it goes
  // FillList sorts the new rows, so the keys are read only after it.
  FillList();
  int landed = -1;  // the row the selection landed on
  // Restoring is only needed when something was selected or focused before the refill.
  if (!selected.empty() || focused) {
    // Same kind, id and place first; an item whose place moved (an entry removed above
    // it) by kind and id.
    std::vector<std::optional<RowKey>> keys(static_cast<std::size_t>(list->GetItemCount()));
    for (int row = 0; row < list->GetItemCount(); ++row) keys[static_cast<std::size_t>(row)] = KeyOf(RowList(row));
    std::vector<bool> chosen(keys.size(), false);
    // First pass: exact matches of kind, id and place. Each match takes one copy out of
    // `selected`, so two rows with one key are matched one to one.
    for (std::size_t row = 0; row < keys.size(); ++row) {
      if (!keys[row]) continue;
      if (auto it = selected.find(*keys[row]); it != selected.end()) {
        chosen[row] = true;
        selected.erase(it);
      }
    }
    // Compares kind and the four id words only; the place (the sixth element) is left out.
    auto sameItem = [](const RowKey& a, const RowKey& b) {
      return std::get<0>(a) == std::get<0>(b) && std::get<1>(a) == std::get<1>(b) && std::get<2>(a) == std::get<2>(b) &&
             std::get<3>(a) == std::get<3>(b) && std::get<4>(a) == std::get<4>(b);
    };
    // Second pass: each key still left takes the first row not yet chosen with the same kind and
    // id. Example: a playlist entry at place 4 is now at place 3 after the entry above it was
    // removed.
    for (const RowKey& left : selected) {
      for (std::size_t row = 0; row < keys.size(); ++row) {
        if (!chosen[row] && keys[row] && sameItem(*keys[row], left)) {
          chosen[row] = true;
          break;
        }
      }
    }
    int focusRow = -1;
    for (std::size_t row = 0; row < keys.size(); ++row) {
      if (chosen[row]) list->SetItemState(static_cast<int>(row), platform::LVIS_SELECTED, platform::LVIS_SELECTED);
      // Focus goes to the first row holding the focused item, whatever its place.
      if (focused && focusRow < 0 && keys[row] && sameItem(*keys[row], *focused)) focusRow = static_cast<int>(row);
    }
    // Gone means none of the selection came back while neighbours were recorded. When the whole
    // list was selected, landing is empty and nothing is selected.
    const bool gone = !landing.empty() && std::find(chosen.begin(), chosen.end(), true) == chosen.end();
    if (gone) {
      // The row the anchor names now holds another item: the selection lands beside
      // the items that went.
      anchorRow_ = -1;
      focusRow = -1;
      // The first recorded neighbour that still exists wins, so the nearest row after the
      // selection is preferred.
      for (const RowKey& near : landing) {
        for (std::size_t row = 0; row < keys.size() && focusRow < 0; ++row) {
          if (keys[row] && sameItem(*keys[row], near)) focusRow = static_cast<int>(row);
        }
        if (focusRow >= 0) break;
      }
      if (focusRow >= 0) list->SetItemState(focusRow, platform::LVIS_SELECTED, platform::LVIS_SELECTED);
    }
    // On a landing the row is both selected and focused. Otherwise focus returns to the focused
    // item's new row, if it came back.
    if (focusRow >= 0) list->SetItemState(focusRow, platform::LVIS_FOCUSED, platform::LVIS_FOCUSED);
    if (gone) landed = focusRow;
    UpdateSelectionStatus();
  }
  // The old last visible row is scrolled in first and the landed row after it, so the landed row
  // stays in view when both cannot.
  if (lastVisible >= 0) list->EnsureVisible(lastVisible);
  if (landed >= 0) list->EnsureVisible(landed);
  list->SetRedraw(true);
  // When the anchor row still exists, keyboard focus moves to the list and that row is also
  // selected, focused and scrolled into view.
  if (anchorRow_ >= 0 && anchorRow_ < list->GetItemCount()) {
    Window()->GotoDlgCtrl(kViewListId);
    const platform::UINT both = platform::LVIS_SELECTED | platform::LVIS_FOCUSED;
    list->SetItemState(anchorRow_, both, both);
    list->EnsureVisible(anchorRow_);
    UpdateSelectionStatus();
  }
}

// ---- Cells ----

void CShellView::OnGetDispInfo(platform::Notification& n) {
  // The same recursive lock as filling, so a request that comes in during a fill on the same
  // thread does not block.
  std::lock_guard<std::recursive_mutex> lock(ViewLock());
  // The row's data is the item pointer the fill stored with InsertItemOnDemand.
  const auto list = reinterpret_cast<LPCITEMIDLIST>(static_cast<std::uintptr_t>(n.data));
  if (GetLastItemId(list) == nullptr) return;  // a bad list stays unanswered
  const CPidlLast last(list);
  n.keep = true;
  // A negative sub-item asks for the row's icon, not for a text.
  if (n.subItem < 0) {
    // A negative icon index leaves n.image as the list gave it.
    if (const int index = FolderItemIcon(*folder_, 0, list); index >= 0) n.image = index;
    SharedImageList(true);  // a file type's icon may have been added
    SharedImageList(false);
    return;
  }
  // Without a column set every request counts as the name column. Otherwise the shown sub-item is
  // mapped to its column definition.
  const int column = columns_ ? columns_->GetDefinitionIndex(n.subItem) : 0;
  if (column == 0) {
    platform::STRRET name;
    // When the folder cannot give the name, n.text is left as the list gave it.
    if (folder_->GetDisplayNameOf(list, platform::SHGDN_INFOLDER, &name) == platform::S_OK) {
      n.text = platform::BlankControls(platform::StrRetToString(&name, list));
    }
    return;
  }
  // A tag or name may hold line breaks and other control characters: a row is one line.
  n.text = platform::BlankControls(ItemText(last.Item(), column));
}

namespace {

// The node type a row's cells show: a playlist entry of a player of kind 8 reads as a
// track. `storage`: a track or data file of a player with storage media.
std::uint32_t ShownType(KernelDevice& device, const ShellItemData& item, bool& storage) {
  std::uint32_t type = item.nodeType;
  if (type == NT_PLITEM && Ask([&] { return device.GetDeviceIndex(); }) == kZaroFxDeviceIndex) type = NT_TRACK;
  // Worked out after the remap, so a playlist entry read as a track can also count as storage.
  storage = (type == NT_TRACK || type == NT_DATA) && Ask([&] { return device.SupportsStorageList(); }) != 0;
  return type;
}

}  // namespace

// Gives a cell's text from its row's shown type and its column. Any column a type does not list
// gives an empty text.
std::string CShellView::ItemText(const ShellItemData& item, int column) {
  KernelDevice& device = Device();
  const TrackRecord& t = item.track;
  bool storage = false;
  const std::uint32_t type = ShownType(device, item, storage);
  switch (type) {
    case NT_MEMSEG:
      switch (column) {
        case 1: return platform::Printf("%d", item.value3);
        // The value is divided by 1024.0 and shown as MB in the locale's float form: 1536 shows as
        // 1.5 MB.
        case 2: return FormatFloatLocale(item.value0 / 1024.0) + " MB";
        case 3: return FormatFloatLocale(item.value1 / 1024.0) + " MB";
        case 4: return FormatFloatLocale(item.value2 / 1024.0) + " MB";
        default: return {};
      }
    case NT_FMTUNER:
    case NT_LISTS:
    case NT_PLAYLIST:
    case NT_INFO:
    case NT_NOTEFOLDER:
    case NT_CONTACTFOLDER:
      return column == 1 ? platform::Printf("%d", item.value3) : std::string();
    case NT_CONTAINER: {
      // The kind is the id's first word. Kinds 0 to 2 show column 2, and only kind 1 shows columns
      // 3 and 4. Integer division: 1536 shows "1 MB".
      const std::uint32_t kind = item.id.word[0];
      switch (column) {
        case 1: return platform::Printf("%d", item.value3);
        case 2: return kind <= 2 ? FormatIntegerLocale(item.value0 / 1024) + " MB" : std::string();
        case 3: return kind == 1 ? FormatIntegerLocale(item.value1 / 1024) + " MB" : std::string();
        case 4: return kind == 1 ? FormatIntegerLocale(item.value2 / 1024) + " MB" : std::string();
        default: return {};
      }
    }
    case NT_DATAFOLDER:
      // On the device root a data folder row shows the device's totals for all data files, not its
      // own values.
      if (folderList_ == nullptr || folderType_ == NT_DEVICE) {  // a row of the device root
        if (column == 1) return Ask([&] { return platform::Printf("%d", device.GetDataFileCount()); });
        if (column == 2) return Ask([&] { return FormatIntegerLocale(device.GetDataFilesSize() / 1024) + " MB"; });
        return {};
      }
      switch (column) {
        case 1: return platform::Printf("%d", item.value3);
        case 2: return "File Folder";
        // A zero time leaves the date cell empty.
        case 3: return item.value1 != 0 ? FormatDateTimeLocale(static_cast<std::uint32_t>(item.value1)) : std::string();
        default: return {};
      }
    case NT_FREQ:
      return column == 1 ? platform::Printf("%d", item.position) : std::string();
    case NT_TRACK:
      if (storage) {
        switch (column) {
          case 1: return platform::Printf("%d", item.position);
          case 2: return Kilobytes(item.value2);
          case 3: return Length(t.length);
          case 4: return Bitrate(t.bitrate);
          case 5:
            return Ask([&] {
              return platform::Printf("%s.%s", device.GetTrackTitle(item.id).c_str(),
                            GetCodecExtension(device.GetTrackCodec(item.id)).c_str());
            });
          default: return {};
        }
      }
      // Tracks without storage take their text from the TrackColumns table; column 0 and columns
      // past its end are empty.
      if (column > 0 && column < static_cast<int>(TrackColumns().size())) {
        return TrackColumns()[static_cast<std::size_t>(column)].text(item, device);
      }
      return {};
    case NT_DATA:
      if (storage) {
        switch (column) {
          case 1: return platform::Printf("%d", item.position);
          case 2: return FormatIntegerLocale(std::max(1, item.value2 / 1024)) + " KB";  // under 2 KB shows 1
          default: return {};
        }
      }
      switch (column) {
        // Sizes are never shown below 1 KB: 500 shows "1 KB" and 3000 shows "2 KB".
        case 1: return FormatIntegerLocale(std::max(1, item.value2 / 1024)) + " KB";
        case 2: return platform::FileTypeNameOf(item.DisplayName());
        case 3: return item.value3 != 0 ? FormatDateTimeLocale(static_cast<std::uint32_t>(item.value3)) : std::string();
        case 4: {
          const auto a = static_cast<std::uint32_t>(item.value1);
          // Letters come out in a fixed order, one per set bit: 0x21 gives "RA", and 0 gives an
          // empty cell.
          return platform::Printf("%s%s%s%s%s", a & 0x1 ? "R" : "", a & 0x2 ? "H" : "", a & 0x20 ? "A" : "", a & 0x800 ? "C" : "",
                        a & 0x4000 ? "E" : "");
        }
        default: return {};
      }
    case NT_PLITEM:
      switch (column) {
        case 1: return platform::Printf("%d", item.position);
        case 2: return GetCodecExtension(t.codec);
        case 3: return Kilobytes(item.value2);
        case 4: return Length(t.length);
        case 5: return Bitrate(t.bitrate);
        case 6: return std::string(t.genre.GetText());
        case 7: return platform::Printf("%d", t.year);
        case 8: return std::string(t.comment.GetText());
        case 9: return platform::Printf("%d", static_cast<int>(item.id.word[0]));
        default: return {};
      }
    case NT_QITEM:
      switch (column) {
        // Stored places count from 0, so place 0 shows as 1.
        case 1: return platform::Printf("%d", item.position + 1);
        // -1 reads as played and 0 as the current track. Any other value reads as not yet played.
        case 2: return item.value3 == -1 ? "Already played." : item.value3 == 0 ? "Current track." : "Not yet played.";
        case 3: return Length(t.length);
        default: return {};
      }
    case NT_INFOROW:
      return column == 1 ? std::string(item.SecondText()) : std::string();
    case NT_INDEXTRACK:
      if (column == 1) return platform::Printf("%d", item.value3);
      if (column == 2) return std::string(item.SecondText());
      return {};
    default:
      return {};
  }
}

// The values behind ItemText's sizes, times, rates and dates, cell for cell.
std::optional<std::int64_t> CShellView::ItemValue(const ShellItemData& item, int column) {
  KernelDevice& device = Device();
  const TrackRecord& t = item.track;
  bool storage = false;
  const std::uint32_t type = ShownType(device, item, storage);
  // A zero time gives nullopt, matching ItemText's empty date cell. Callers cast to uint32 first,
  // so the result is never negative.
  auto date = [](std::int64_t time) { return time != 0 ? std::optional<std::int64_t>(time) : std::nullopt; };
  switch (type) {
    case NT_MEMSEG:
      if (column == 2) return item.value0;
      if (column == 3) return item.value1;
      if (column == 4) return item.value2;
      return std::nullopt;
    case NT_CONTAINER: {
      const std::uint32_t kind = item.id.word[0];
      if (column == 2 && kind <= 2) return item.value0;
      if (column == 3 && kind == 1) return item.value1;
      if (column == 4 && kind == 1) return item.value2;
      return std::nullopt;
    }
    case NT_DATAFOLDER:
      if (folderList_ == nullptr || folderType_ == NT_DEVICE) {
        if (column != 2) return std::nullopt;
        // On the device root only the size column has a value: the device's total for its data
        // files.
        return Ask([&] { return std::optional<std::int64_t>(device.GetDataFilesSize()); });
      }
      return column == 3 ? date(static_cast<std::uint32_t>(item.value1)) : std::nullopt;
    case NT_TRACK:
      if (storage) {
        if (column == 2) return item.value2;
        if (column == 3) return t.length;
        if (column == 4) return t.bitrate;
        return std::nullopt;
      }
      if (column >= 0 && column < static_cast<int>(TrackColumns().size())) {
        // A table column without a value function gives nullopt.
        if (const auto value = TrackColumns()[static_cast<std::size_t>(column)].value) return value(item);
      }
      return std::nullopt;
    case NT_DATA:
      // The size sits in column 2 with storage and in column 1 without it, as in ItemText. Only
      // the non-storage layout has a date.
      if (column == (storage ? 2 : 1)) return item.value2;
      return !storage && column == 3 ? date(static_cast<std::uint32_t>(item.value3)) : std::nullopt;
    case NT_PLITEM:
      if (column == 3) return item.value2;
      if (column == 4) return t.length;
      if (column == 5) return t.bitrate;
      return std::nullopt;
    case NT_QITEM:
      return column == 3 ? std::optional<std::int64_t>(t.length) : std::nullopt;
    default:
      return std::nullopt;
  }
}

// ---- Status texts ----

void CShellView::UpdateStatus() {
  platform::ListViewControl* list = List();
  // Both the list and the browser are needed, since the texts go to the browser's status bar.
  if (list == nullptr || browser_ == nullptr) return;
  // No row's name there: what the player plays, or that it stopped.
  SetStatusText(2, PlaybackStatusText());
  if (placeholder_) {
    // The rows say why there is nothing to count.
    SetStatusText(0, "");
    SetStatusText(1, "");
    return;
  }
  const int rows = list->GetItemCount();
  // Search results are counted from the shared result set under its own lock, and part 1 shows the
  // last query: "1 match." or "3 matches.".
  if (folderType_ == NT_CONTAINER && folderKind_ == kKindSearch) {
    std::size_t matches = 0;
    {
      std::lock_guard<std::mutex> lock(g_SearchResultsLock);
      matches = g_SearchResults.size();
    }
    SetStatusText(0, platform::Printf("%d match%s.", static_cast<int>(matches), matches == 1 ? "" : "es"));
    const std::string query = ReadSetting(setting::SQL_LastSearchQuery);
    SetStatusText(1, query);
    return;
  }
  if (folderType_ != NT_MEMSEG && folderType_ != NT_CONTAINER && folderType_ != NT_PLAYLIST &&
      folderType_ != NT_DATAFOLDER) {
    // Folders outside these four kinds show only their row count, for example "0 items.".
    SetStatusText(0, platform::Printf("%d item%s.", rows, Plural(rows).c_str()));
    SetStatusText(1, "");
    return;
  }
  SetStatusText(1, "");
  try {
    KernelDevice& device = Device();
    KernelId root;
    // The data root's id, compared with this folder's own id to tell the root folder apart.
    device.GetDataRootFolder(root);
    const std::int64_t freeKB = device.GetFreeSpaceKB();
    const std::string files = FormatIntegerLocale(rows);
    const char* s = rows == 1 ? "" : "s";
    auto whole = [&](std::int64_t usedMB, std::int64_t freeMB) {
      return files + " file" + s + " (" + FormatIntegerLocale(usedMB) + " MB). " + FormatIntegerLocale(freeMB) +
             " MB free.";
    };
    // Without a folder list the id stays default-built.
    const KernelId self = folderList_ != nullptr ? CPidlLast(folderList_).GetId() : KernelId();
    std::string text;
    if (folderType_ == NT_MEMSEG && device.SegmentIsOwnStorage()) {
      text = whole(device.GetStorageUsedKB(self) / 1024, device.GetStorageFreeKB(self) / 1024);
    } else if (folderType_ == NT_CONTAINER && folderKind_ == kKindAudioTracks) {
      text = whole(device.GetAudioFilesSize() / 1024, freeKB / 1024);
    } else if (folderType_ == NT_DATAFOLDER && !(self != root)) {
      text = whole(device.GetDataFilesSize() / 1024, freeKB / 1024);
    } else {
      // Sums each row's size divided by 1024 and its track length. Rounding is per row: three rows
      // of 1500 give 3, not 4.
      std::int64_t kilobytes = 0;
      std::int64_t seconds = 0;
      for (int row = 0; row < rows; ++row) {
        if (GetLastItemId(RowList(row)) == nullptr) continue;
        const CPidlLast item(RowList(row));
        kilobytes += item->value2 / 1024;
        seconds += item->track.length;
      }
      if (folderType_ == NT_DATAFOLDER) {
        text = whole(kilobytes / 1024, freeKB / 1024);
      } else {
        // Lengths add up in seconds and show as hours, minutes and seconds: 3725 gives "01:02:05".
        text = files + " file" + s + " (" + FormatIntegerLocale(kilobytes / 1024) + " MB, " +
               platform::Printf("%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60)) +
               "). " + FormatIntegerLocale(freeKB / 1024) + " MB free.";
      }
    }
    SetStatusText(0, text);
  } catch (const std::exception&) {
    // the status stays as it was
  }
}

void CShellView::UpdateSelectionStatus() {
  platform::ListViewControl* list = List();
  if (list == nullptr || browser_ == nullptr) return;
  // Other folder kinds keep their status when the selection changes.
  if (folderType_ != NT_MEMSEG && folderType_ != NT_CONTAINER && folderType_ != NT_PLAYLIST &&
      folderType_ != NT_DATAFOLDER) {
    return;
  }
  const std::vector<int> selected = list->GetSelectedRows();
  // With no selection, or on a placeholder listing, the folder's own status comes back.
  if (selected.empty() || placeholder_) {
    UpdateStatus();
    return;
  }
  std::int64_t kilobytes = 0;
  std::int64_t seconds = 0;
  std::string lastName;
  for (int row : selected) {
    if (GetLastItemId(RowList(row)) == nullptr) continue;
    const CPidlLast item(RowList(row));
    kilobytes += item->value2 / 1024;
    seconds += item->track.length;
  }
  const std::size_t n = selected.size();
  // "file" takes an "s" only above one. Sizes sum per row as in UpdateStatus, divided by 1024 once
  // more for MB.
  const std::string head = FormatIntegerLocale(static_cast<std::int64_t>(n)) + " file" + (n > 1 ? "s" : "") +
                           " selected (" + FormatIntegerLocale(kilobytes / 1024) + " MB";
  if (folderType_ == NT_DATAFOLDER) {
    // Data folders show no total length.
    SetStatusText(0, head + ").");
  } else {
    SetStatusText(0, head + platform::Printf(", %02d:%02d:%02d).", static_cast<int>(seconds / 3600),
                                   static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)));
  }
  // Part 2 shows the name of the last selected row in place of the playback text.
  SetStatusText(2, list->GetItemText(selected.back(), 0));
}

}  // namespace shellext
