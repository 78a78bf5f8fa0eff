/*
 * Builds the context menu for a selection of the player's items and runs the command picked from
 * it. A table of command rows gives each id its text, its handler, whether it needs a selection
 * and which node types it serves. ItemCommandText, HasOperation and Run all look commands up in
 * that table through FindCommand. QueryContextMenu copies a menu resource into the host menu with
 * ids moved by firstCommand, drops entries that the player's capabilities, its model or the item
 * rule out, and builds the playlist sub-menu through PlaylistMenu, which fills playlistMenuMap_.
 * InvokeCommand turns the verb's offset back into an id for Run, which sends playlist ids to
 * AddToPlaylist; that method reads the same map, so it only finds a playlist after
 * QueryContextMenu has run on the same object.
 */
#include "shellext/commands/context_menu.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/shell_utilities.h"
#include "device/sortable.h"
#include "platform/com/drop_files.h"
#include "shellext/commands/computer_player.h"
#include "shellext/commands/copy_to_computer.h"
#include "shellext/commands/edit_commands.h"
#include "shellext/commands/folder_commands.h"
#include "shellext/commands/item_commands.h"
#include "shellext/commands/playlist_commands.h"
#include "shellext/commands/queue_commands.h"
#include "shellext/commands/search_commands.h"
#include "shellext/commands/send_files.h"
#include "shellext/commands/tag_commands.h"
#include "shellext/folder/shell_folder.h"
#include "shellext/view/view_commands.h"
#include "tools/contact_sync.h"
#include "ui/dnd/drag_drop.h"
#include "ui/host.h"

using namespace device;

namespace shellext {

using platform::HRESULT;
using platform::Menu;
using platform::S_OK;
using platform::UINT;

namespace {

// Plain substring test; an empty `text` never contains a non-empty part.
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Whether the clipboard holds files that can go to the player: a file list that is not
// the player's own items.
bool ClipboardHasFilesToPaste() {
  // Any failure to reach the clipboard, or an empty clipboard object, counts as nothing to paste.
  platform::ComPtr<platform::IDataObject> clip;
  if (platform::OleGetClipboard(clip.Put()) != S_OK || !clip) return false;
  platform::FORMATETC f;
  f.cfFormat = platform::CF_HDROP;
  // Only a file list (CF_HDROP) qualifies; other clipboard contents leave Paste Tracks grayed.
  if (clip->QueryGetData(&f) != S_OK) return false;
  f.cfFormat = static_cast<platform::CLIPFORMAT>(g_cfNoTransferToSelf);
  // A file list that also carries the no-transfer-to-self format is refused. When that format id
  // is 0 the second query is skipped and any file list is accepted.
  return g_cfNoTransferToSelf == 0 || clip->QueryGetData(&f) != S_OK;
}

// What a command works on: the menu's folder (may be null), the selection (empty for a
// command that needs none) and the folder that pasted files go to.
struct CommandTarget {
  // Passed to row handlers as is; handlers that dereference it must check for null.
  CShellFolder* folder;
  // A reference, so the CommandTarget must not outlive the list it was built from. Run builds both
  // on its own stack.
  const CPidlList& selection;
  LPCITEMIDLIST pasteFolder;
};

// One command of the context menu; `id` matches an ItemCommand value and is the key FindCommand
// searches by.
struct CommandRow {
  int id;
  const char* text;     // as the menus word it unless an entry says otherwise; null: no menu shows it
  bool needsSelection;  // runs only on a selection that can be read and is not empty
  void (*run)(const CommandTarget&);          // null: nothing runs it ("Unknown option")
  bool (*availableFor)(std::uint32_t nodeType);  // null: every item (0 when there is none)
};

// Filter for commands that are listed but have no handler, so HasOperation hides them from every
// menu.
bool Never(std::uint32_t) { return false; }
bool PlaylistsOnly(std::uint32_t type) { return type == NT_PLAYLIST; }

// Every context-menu command, by id.
constexpr CommandRow kCommands[] = {
    {kItemRefresh, "Refresh", false, [](const CommandTarget&) { RefreshFolderViews(); }, nullptr},
    // No operation of the player formats a memory segment.
    {kItemFormatMemory, "Format Memory Segment", true, nullptr, Never},
    {kItemActivate, nullptr, false, [](const CommandTarget&) { PostToFolderViews(kViewCommandActivate); }, nullptr},
    {kItemShuffleQueue, "Shuffle Queue", false, [](const CommandTarget&) { ShuffleActiveQueue(); }, nullptr},
    {kItemSort, "Sort", true, [](const CommandTarget& t) { SortPlaylists(t.selection); }, PlaylistsOnly},
    {kItemSkipToTrack, "Skip to this Track", true, [](const CommandTarget& t) { SkipToTrack(t.selection); }, nullptr},
    {kItemChoosePlayer, "Choose software player...", false,
     [](const CommandTarget&) { ShowPlaybackOptions(GetOwnerWindow()); }, nullptr},
    {kItemRebuildTree, "Rebuild Left Pane Tree", false, [](const CommandTarget&) { NotifyFixedFoldersUpdated(); },
     nullptr},
    {kItemNewAdvancedSearch, "New Advanced Search...", false, [](const CommandTarget&) { OpenAdvancedSearch(); },
     nullptr},
    {kItemNewSimpleSearch, "New Simple Search...", false, [](const CommandTarget&) { OpenSimpleSearch(); }, nullptr},
    {kItemSyncTime, "Synchronize Time to PC", true, [](const CommandTarget&) { SynchronizeDeviceTime(); }, nullptr},
    {kItemDelete, "Delete", true, [](const CommandTarget& t) { DeleteItems(t.folder, t.selection); }, nullptr},
    {kItemBackupPlaylist, "Backup Playlist...", true,
     [](const CommandTarget& t) { BackupSelectedPlaylists(t.selection); }, nullptr},
    {kItemSyncContacts, "vCard Folder (Default Contact Folder)", false,
     [](const CommandTarget&) { tools::SyncOutlookContacts(Device(), 0); }, nullptr},
    {kItemNewNoteOrContact, "New Note...", true, [](const CommandTarget& t) { CreateNoteOrContact(t.selection); },
     nullptr},
    // A radio preset's frequency has no operation of its own.
    {kItemEdit, "Properties (Edit Tag)...", true, [](const CommandTarget& t) { EditItem(t.selection); },
     [](std::uint32_t type) { return type != NT_FREQ; }},
    {kItemNewPlaylist, "New Playlist...", false, [](const CommandTarget&) { CreateNewPlaylist(); }, nullptr},
    {kItemChangeOwner, "Change Owner Name...", true, [](const CommandTarget&) { ChangeOwnerName(); }, nullptr},
    {kItemNewQuodrel, "New Quodrel...", false, [](const CommandTarget&) { CreateRulePlaylist(); }, nullptr},
    {kItemPlayOnPlayer, "Play on Jukebox", true, [](const CommandTarget& t) { PlayOnPlayer(t.selection); }, nullptr},
    {kItemEditQuodrel, "Edit Quodrel...", true, [](const CommandTarget& t) { EditRulePlaylist(t.selection); },
     nullptr},
    {kItemQueueOnPlayer, "Queue on Jukebox", true, [](const CommandTarget& t) { QueueOnPlayer(t.selection); },
     nullptr},
    {kItemSyncNews, "Google News", true, nullptr, nullptr},
    {kItemSyncMail, "Mail Program", true, nullptr, nullptr},
    {kItemSyncContactsChoose, "vCard Folder (Choose Folder)", false,
     [](const CommandTarget&) { tools::SyncOutlookContacts(Device(), 1); }, nullptr},
    {kItemClearQueue, "Clear Queue", false, [](const CommandTarget&) { ClearActiveQueue(); }, nullptr},
    {kItemViewSyncLog, "View Synchronization Log", true, [](const CommandTarget&) { ViewSyncLog(); }, nullptr},
    {kItemPaste, "Paste Tracks", false, [](const CommandTarget& t) { PasteFilesToPlayer(t.pasteFolder); }, nullptr},
    {kItemArtistAlbums, "Albums by this Artist...", true,
     [](const CommandTarget& t) { ShowArtistAlbums(t.selection); }, nullptr},
    {kItemPlayOnComputer, "Play on Computer", true, [](const CommandTarget& t) { PlayOnComputer(t.selection); },
     nullptr},
    {kItemShuffle, "Shuffle", true, [](const CommandTarget& t) { ShufflePlaylists(t.selection); }, PlaylistsOnly},
    {kItemRemoveFromList, "Remove from Playlist", true,
     [](const CommandTarget& t) {
       // The playlist or queue to remove from is the menu folder's own list. Without a folder,
       // CPidlLast gets null.
       RemoveFromPlaylistOrQueue(CPidlLast(t.folder != nullptr ? t.folder->OwnList() : nullptr), t.selection);
     },
     nullptr},
    {kItemReload, nullptr, false, [](const CommandTarget&) { ReloadFolderViews(); }, nullptr},
    // No operation of the player merges playlists.
    {kItemMerge, "Merge", true, nullptr, Never},
    {kItemRename, "Rename...", true, [](const CommandTarget& t) { RenameItem(t.selection); },
     [](std::uint32_t type) { return type == NT_DATA || type == NT_DATAFOLDER || type == NT_PLAYLIST; }},
    {kItemCopyToComputer, "Copy to Computer...", true, [](const CommandTarget& t) { CopyToComputer(t.selection); },
     nullptr},
    {kItemRenumber, "Auto-Fill Track Numbers...", true, [](const CommandTarget& t) { RenumberTracks(t.selection); },
     nullptr},
    {kItemBackupPlaylists, "Backup Playlists...", false, [](const CommandTarget&) { BackupAllPlaylists(); }, nullptr},
    {kItemRestorePlaylist, "Restore Playlist...", false, [](const CommandTarget&) { RestorePlaylist(); }, nullptr},
    {kItemNewFolder, "New Folder...", true, [](const CommandTarget& t) { CreateFolder(t.selection); },
     [](std::uint32_t type) { return type == NT_DATAFOLDER || type == NT_NOTEFOLDER; }},
};

// Linear search over the table; the first row with the id wins. An id not in the table (for
// example a playlist sub-menu id from 6000 on) gives null.
const CommandRow* FindCommand(int id) {
  for (const CommandRow& row : kCommands) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace

// Null both for ids outside the table and for rows without text, such as kItemActivate and
// kItemReload.
const char* ItemCommandText(int command) {
  const CommandRow* row = FindCommand(command);
  return row != nullptr ? row->text : nullptr;
}

bool HasOperation(int command, const ShellItemData* item) {
  const CommandRow* row = FindCommand(command);
  // An id outside the table, or a row without a filter, always counts as available. A null item is
  // tested as node type 0, so Sort with no item is false and Refresh is true.
  return row == nullptr || row->availableFor == nullptr || row->availableFor(item != nullptr ? item->nodeType : 0);
}

// Each list is copied into pidls_, so the caller may free its array after construction. A null
// `items` yields an empty selection whatever `count` says.
CContextMenu::CContextMenu(CShellFolder* folder, UINT count, LPCITEMIDLIST* items) : folder_(folder) {
  if (folder_ != nullptr) folder_->AddRef();
  // Copies are freed in the destructor through the same PidlManager that made them.
  for (UINT i = 0; items != nullptr && i < count; ++i) items_.push_back(pidls_.Copy(items[i]));
}

CContextMenu::~CContextMenu() {
  for (LPITEMIDLIST list : items_) pidls_.Free(list);
  // Balances the AddRef in the constructor.
  if (folder_ != nullptr) folder_->Release();
}

HRESULT CContextMenu::QueryInterface(platform::REFIID riid, void** ppv) {
  if (ppv == nullptr) return platform::E_POINTER;
  if (riid == platform::IID_IUnknown || riid == platform::IID_IContextMenu) {
    *ppv = static_cast<platform::IContextMenu*>(this);
  } else if (riid == platform::IID_IShellExtInit) {
    *ppv = static_cast<platform::IShellExtInit*>(this);
  } else {
    *ppv = nullptr;
    // *ppv is cleared before failing, so the caller never sees a stale pointer.
    return platform::E_NOINTERFACE;
  }
  // The returned interface carries its own reference, which the caller releases.
  AddRef();
  return S_OK;
}

platform::ULONG CContextMenu::Release() {
  // The object deletes itself when the last reference goes. `n` is read before deletion, so
  // returning it stays valid.
  const platform::ULONG n = refs_.Drop();
  if (n == 0) delete this;
  return n;
}

// ---- The menu ----

Menu CContextMenu::PlaylistMenu(UINT firstCommand) {
  // Ids: "Create New Playlist..." is firstCommand + 6000, and playlist n (counting from 0) is
  // firstCommand + 6001 + n. With firstCommand 100 the third playlist gets 6103.
  Menu popup;
  popup.Append(platform::MF_STRING, firstCommand + kPlaylistCommandFirst, "Create New Playlist...");
  popup.AppendSeparator();
  // The map is rebuilt on each call, so entry numbers always refer to the latest sub-menu.
  playlistMenuMap_.clear();
  try {
    KernelDevice& device = Device();
    KernelId playlist;
    int n = 0;
    // `n` counts playlists in the player's enumeration order. Only word 0 of each id is kept, so
    // AddToPlaylist later matches a playlist by that word alone.
    for (int more = device.GetFirstPlaylist(playlist); more != 0; more = device.GetNextPlaylist(playlist), ++n) {
      popup.Append(platform::MF_STRING, firstCommand + kPlaylistCommandFirst + 1 + static_cast<UINT>(n),
                   platform::MenuLiteral(device.GetPlaylistName(playlist)));
      playlistMenuMap_[n] = playlist.word[0];
    }
  } catch (const std::exception&) {
    // the sub-menu keeps what was listed before the player failed
  }
  // On a player error the sub-menu still holds the create entry and the playlists listed so far.
  return popup;
}

HRESULT CContextMenu::QueryContextMenu(platform::HMENU hmenu, UINT index, UINT firstCommand, UINT, UINT) {
  // Without a folder or menu nothing is added, and S_OK reports zero ids used.
  if (folder_ == nullptr || hmenu == nullptr) return S_OK;
  Menu& menu = *static_cast<Menu*>(hmenu);

  // The resource of the first item, and what that item is.
  std::optional<CPidlLast> first;
  // The first item decides the resource, and only when its last id can be read; otherwise `item`
  // stays null and the device menu is used for an empty selection.
  if (!items_.empty() && GetLastItemId(items_.front()) != nullptr) first.emplace(items_.front());
  const ShellItemData* item = first ? &first->Item() : nullptr;
  const Menu popup = ContextMenuResource(items_.empty() ? kDeviceMenu : ContextMenuResourceFor(item));
  const std::string displayName = first ? first->GetDisplayName() : std::string();

  // Capabilities are read once per menu build and decide which entries survive.
  const bool copyToComputer = Capability(&KernelDevice::SupportsCopyToComputer) != 0;
  const bool storageList = Capability(&KernelDevice::SupportsStorageList) != 0;
  const bool playlists = Capability(&KernelDevice::SupportsPlaylists) != 0;
  const bool tagIndex = Capability(&KernelDevice::SupportsTagIndex) != 0;
  const bool playback = Capability(&KernelDevice::SupportsPlayback) != 0;
  std::string model;
  try {
    model = Device().GetModelName();
  } catch (const std::exception&) {
    // No model name: the play entries stay, as for any model.
  }
  // A model name containing either word loses every entry whose text starts with "Play".
  const bool noPlayEntries = Contains(model, "Nitrus") || Contains(model, "Eigen");
  std::optional<std::string> playerName;  // asked of the desktop when a menu names it

  // `largest` holds the greatest id offset from firstCommand among the inserted entries, and feeds
  // the HRESULT returned at the end.
  UINT largest = 0;
  bool used = false;
  auto use = [&](UINT id) {
    largest = std::max(largest, id - firstCommand);
    used = true;
  };
  // Copies a sub-menu with ids moved by firstCommand; no separator leads it.
  std::function<Menu(const Menu&)> copy = [&](const Menu& from) {
    Menu to;
    for (const Menu::Item& e : from.Items()) {
      if (e.IsSeparator()) {
        // A separator is copied only after a non-separator entry, so a sub-menu never starts with
        // a separator or repeats one.
        if (to.GetItemCount() > 0 && !to.GetItem(to.GetItemCount() - 1).IsSeparator()) to.AppendSeparator();
        continue;
      }
      // The player's play and queue entries need playback support.
      if ((e.id == kItemPlayOnPlayer || e.id == kItemQueueOnPlayer) && !playback) continue;
      Menu::Item c = e;
      if (e.id == kItemPlayOnComputer) {
        // The desktop is asked for the player's name at most once per menu, and only when a "Play
        // on Computer" entry is met.
        if (!playerName) GetDefaultPlayerName(playerName.emplace());
        c.text = "Play in " + *playerName;
      }
      if (c.popup) {
        c.popup = std::make_shared<Menu>(copy(*e.popup));
      } else {
        // Only leaf entries get moved ids; nested popups are copied recursively.
        c.id = e.id + firstCommand;
        use(c.id);
      }
      to.Insert(-1, c);
    }
    return to;
  };

  int k = 0;  // entries inserted so far
  const std::vector<Menu::Item>& entries = popup.Items();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Menu::Item& entry = entries[i];
    // Taken before this entry is inserted; the start of the added block counts as a separator.
    const bool lastWasSeparator = k == 0 || menu.GetItem(static_cast<int>(index) + k - 1).IsSeparator();
    if (entry.IsSeparator()) {
      menu.Insert(static_cast<int>(index) + k++, entry);
      continue;
    }
    const std::string& text = entry.text;
    Menu::Item out = entry;
    bool insert = true;
    bool dropWithNext = false;
    if (!copyToComputer && entry.id == kItemCopyToComputer) insert = false;
    // `dropWithNext` also skips the entry after this one, which in the resources is the separator
    // closing the group.
    if ((text == "Play Track" || text == "Play these Tracks") && (!copyToComputer || storageList)) dropWithNext = true;
    if ((text == "Add to Playlist" || text == "Move to Playlist") && !playlists) dropWithNext = true;
    // rfind with position 0 tests for a "Play" prefix only.
    if (noPlayEntries && text.rfind("Play", 0) == 0) dropWithNext = true;
    if (!tagIndex && entry.id == kItemNewQuodrel) insert = false;
    // Edit Quodrel stays only when the first item's display name contains "QL: ". With no item the
    // name is empty and the entry is dropped.
    if (entry.id == kItemEditQuodrel && !Contains(displayName, "QL: ")) dropWithNext = true;
    // A command with no operation behind it for this item is left out (with the
    // separator after it when nothing else is left between two separators).
    if (!entry.popup && !HasOperation(static_cast<int>(entry.id), item)) {
      // Skipping the following separator keeps two separators from meeting where the dropped entry
      // was the only one between them.
      if (lastWasSeparator && i + 1 < entries.size() && entries[i + 1].IsSeparator()) ++i;
      continue;
    }
    // Checked after HasOperation, so an entry hidden for lack of an operation skips the next
    // separator only when the rule above allows it.
    if (dropWithNext) {
      ++i;
      continue;
    }
    if (!insert) continue;
    if (entry.popup) {
      // "Add to Playlist" and "Move to Playlist" take the playlist sub-menu built from the player.
      // Other popups are copies of the resource's.
      out.popup = std::make_shared<Menu>(text == "Add to Playlist" || text == "Move to Playlist"
                                             ? PlaylistMenu(firstCommand)
                                             : copy(*entry.popup));
      for (const Menu::Item& sub : out.popup->Items()) {
        // Sub-menu ids already include firstCommand, so they are recorded as they stand.
        if (!sub.IsSeparator() && !sub.popup) use(sub.id);
      }
    } else {
      out.id = entry.id + firstCommand;
      use(out.id);
      // These entries stay visible but disabled: time sync on a player without a clock, and paste
      // when the clipboard has no acceptable files.
      if ((entry.id == kItemSyncTime && Capability(&KernelDevice::HasClock) == 0) ||
          (entry.id == kItemPaste && !ClipboardHasFilesToPaste())) {
        out.flags |= platform::MF_GRAYED;
      }
    }
    menu.Insert(static_cast<int>(index) + k++, out);
  }
  // No separator ends what was added.
  while (k > 0 && menu.GetItem(static_cast<int>(index) + k - 1).IsSeparator()) {
    menu.Remove(index + static_cast<UINT>(k) - 1, platform::MF_BYPOSITION);
    --k;
  }
  // Example: with firstCommand 100 and the highest inserted id 100 + 6003, `largest` is 6003 and
  // the result is 6004.
  return used ? static_cast<HRESULT>(largest + 1) : S_OK;
}

// ---- The commands ----

HRESULT CContextMenu::InvokeCommand(platform::CMINVOKECOMMANDINFO* info) {
  // Verbs arrive only as offsets. Because resource ids were moved by firstCommand, the offset is
  // the command id itself.
  if (info == nullptr) return platform::E_INVALIDARG;
  if (!platform::VerbIsOffset(info->lpVerb)) return platform::E_INVALIDARG;  // the menu publishes no verbs
  try {
    // Exceptions from reading the selection or from a handler become a message box; the host still
    // gets S_OK.
    Run(static_cast<int>(platform::OffsetOfVerb(info->lpVerb)));
  } catch (const std::exception&) {
    ShowInformation("Please do this operation in the right pane instead.");
  }
  return S_OK;
}

void CContextMenu::AddToPlaylist(int entry, const CPidlList& selection) {
  SortableKernelIdArray tracks(&Device());
  CollectSelectionTrackIds(selection, tracks);
  // A negative entry comes from id 6000, the create entry, and makes a new playlist from the
  // tracks.
  if (entry < 0) {
    CreatePlaylistFromTracks(tracks);  // "Create New Playlist..."
    return;
  }
  auto found = playlistMenuMap_.find(entry);
  // Unknown when no sub-menu was built on this object or the entry is past its end. The message
  // shows the id without firstCommand.
  if (found == playlistMenuMap_.end()) {
    char text[96];
    std::snprintf(text, sizeof text, "Unknown command: 0x%X.\nPlease use the right-click context menu.",
                  static_cast<unsigned>(kPlaylistCommandFirst + 1 + entry));
    ShowInformation(text);
    return;
  }
  try {
    KernelDevice& device = Device();
    KernelId playlist;
    for (int more = device.GetFirstPlaylist(playlist); more != 0; more = device.GetNextPlaylist(playlist)) {
      // The playlists are enumerated again and matched by word 0, because the player may have
      // changed since the menu was shown.
      if (playlist.word[0] == found->second) {
        AddTracksToPlaylist(playlist, tracks);
        return;
      }
    }
  } catch (const std::exception& e) {
    // A player error is reported and no tracks are added.
    KernelDeviceClient::ReportError("Could not add the tracks to the playlist.", e);
    return;
  }
  // Deleted since the menu was made: never the last playlist instead.
  ShowInformation("That playlist is no longer on the player.");
}

LPCITEMIDLIST CContextMenu::PasteFolder() const {
  // The folder the menu was shown for: the clicked folder item (a storage medium in the
  // tree), else the folder whose contents were clicked.
  if (!items_.empty()) {
    // Only a first item whose node type has 0x1000 in the bits of mask 0xF000 is taken as the
    // paste target itself.
    if (const ShellItemData* first = GetLastItemId(items_.front()); first != nullptr && (first->nodeType & 0xF000) == 0x1000) {
      return items_.front();
    }
  }
  // Without items or folder the paste target is null.
  return folder_ != nullptr ? folder_->OwnList() : nullptr;
}

void CContextMenu::Run(int command) {
  const CommandRow* row = FindCommand(command);
  // A command that needs no selection runs without reading items_, so it also works on an empty or
  // unreadable selection.
  if (row != nullptr && !row->needsSelection) {
    const CPidlList none;
    row->run({folder_, none, PasteFolder()});
    return;
  }
  CPidlList selection;
  // Every copied list is read here; the first bad one throws into InvokeCommand's handler.
  for (LPITEMIDLIST list : items_) selection.emplace_back(list);  // a bad list throws
  if (selection.empty()) {
    ShowInformation("No items were selected.");
    return;
  }
  // Ids from 6000 up belong to the playlist sub-menu and fall outside the table: 6000 gives entry
  // -1, and 6001 + n gives entry n.
  if (command >= kPlaylistCommandFirst) {
    AddToPlaylist(command - kPlaylistCommandFirst - 1, selection);
    return;
  }
  // Ids missing from the table, and rows without a handler such as kItemSyncNews, fall through to
  // the message below.
  if (row != nullptr && row->run != nullptr) {
    row->run({folder_, selection, PasteFolder()});
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Unknown option: %d", command);
  ShowInformation(text);
}

}  // namespace shellext
