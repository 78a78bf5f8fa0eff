// The context menus' resources: the first popup of each, by resource id, and the choice
// of resource by the item's node type. Entries name their commands (context_menu.h); an
// entry's text is its command's own unless the entry says otherwise.
#include <functional>

#include "common/identity.h"

#include "shellext/commands/context_menu.h"

using namespace device;

namespace shellext {

namespace {

using platform::Menu;

// Builds the context menus from lists of entries and picks which menu an item gets.
// ContextMenuResource builds the menu for a resource id through Build, where each entry becomes a
// separator, a sub-menu made by calling its popup function, or a string item carrying its command
// id. ContextMenuResourceFor picks the resource id from the item's node type, the first word of
// its id, the device's capabilities and whether the device is the ZaroFx one. Every call builds a
// fresh menu; an unknown resource id gives an empty menu and an unknown node type the folder menu.
struct Entry {
  const char* text;  // null: a separator
  int id = 0;
  std::function<Menu()> popup = nullptr;
};

// The checks run in this order: a null text makes a separator whatever the id or popup, and a
// popup wins over the id, so a popup entry's id is never used (every popup entry here passes 0).
// Each popup function runs once per Build call, so its sub-menu is built anew each time.
Menu Build(std::initializer_list<Entry> entries) {
  Menu m;
  for (const Entry& e : entries) {
    if (e.text == nullptr) {
      m.AppendSeparator();
    } else if (e.popup) {
      m.AppendPopup(e.text, e.popup());
    } else {
      m.Append(platform::MF_STRING, static_cast<platform::UINT>(e.id), e.text);
    }
  }
  return m;
}

// Only the text is given, so id is 0 and popup is empty; Build never reads them for a separator.
const Entry kSeparator{nullptr};

// A command's entry, worded as the command is unless the menu words it otherwise.
Entry Command(int id, const char* text = nullptr) { return {text != nullptr ? text : ItemCommandText(id), id}; }

// The placeholder where the playlist sub-menu is made.
Menu Placeholder() { return Build({{"blah", 0}}); }

// Play on the player and on the computer.
Menu PlayOnJukebox(const char* chooser) {
  // The chooser entry's wording differs between menus ("Choose software player..." or "Choose
  // playback software..."), which is why it is passed in rather than taken from the command.
  return Build({Command(kItemPlayOnPlayer), Command(kItemQueueOnPlayer), kSeparator, Command(kItemPlayOnComputer),
                kSeparator, Command(kItemChoosePlayer, chooser)});
}
// Only on the computer.
Menu PlayOnComputer(const char* chooser) {
  // The same menu without the two entries that play or queue on the player, for menus of devices
  // or items where only the computer plays.
  return Build({Command(kItemPlayOnComputer), kSeparator, Command(kItemChoosePlayer, chooser)});
}

// These constants are made during static initialization, so ItemCommandText is called before main
// and the text pointers it returns are kept for the program's whole life.
const Entry kRefresh = Command(kItemRefresh);
const Entry kRebuild = Command(kItemRebuildTree);
const Entry kCopy = Command(kItemCopyToComputer);
const Entry kDelete = Command(kItemDelete);
const Entry kRename = Command(kItemRename);
// Numbers the selected tracks in their order, beside the other tag commands.
const Entry kRenumber = Command(kItemRenumber);

}  // namespace

Menu ContextMenuResource(MenuResource id) {
  // Shared by every "Add to Playlist" and "Move to Playlist" entry: each gets its own one-entry
  // placeholder sub-menu whose entry has id 0.
  const auto addTo = [] { return Placeholder(); };
  switch (id) {
    case kMemorySegmentMenu:
      return Build({kRefresh, kRebuild, kSeparator, Command(kItemSort), Command(kItemShuffle), kSeparator,
                    Command(kItemFormatMemory), kSeparator, Command(kItemPaste)});
    case kFrequencyMenu:
      return Build({kRefresh, kSeparator, Command(kItemEdit, "Change Frequency...")});
    case kPlaylistsMenu:
      return Build({Command(kItemNewPlaylist), Command(kItemNewQuodrel), kSeparator, Command(kItemBackupPlaylists),
                    Command(kItemRestorePlaylist), kSeparator, kRefresh, kRebuild});
    // The "Delete" sub-menu keeps the two meanings apart: kItemRemoveFromList takes the entry out
    // of the playlist only, while kItemDelete removes the entry and deletes its track from the
    // player.
    case kPlaylistEntryMenu:
      return Build({{"Play Track", 0, [] { return PlayOnJukebox("Choose software player..."); }}, kSeparator,
                    {"Add to Playlist", 0, addTo}, kSeparator, kCopy,
                    {"Delete", 0,
                     [] {
                       return Build({Command(kItemRemoveFromList, "Remove from Playlist Only"),
                                     Command(kItemDelete, "Remove and Delete Track")});
                     }},
                    kSeparator, Command(kItemEdit), kRenumber});
    case kActiveQueueMenu:
      return Build({{"Add to Playlist", 0, addTo}, kSeparator, kRefresh, kRebuild, kSeparator,
                    Command(kItemShuffleQueue), Command(kItemClearQueue)});
    case kDataFileMenu:
      return Build({kRefresh, kRebuild, kSeparator, kCopy, kSeparator, kDelete, kRename});
    case kPlaylistMenu:
      return Build({Command(kItemEditQuodrel), kSeparator,
                    {"Play these Tracks", 0, [] { return PlayOnJukebox("Choose software player..."); }}, kSeparator,
                    kRefresh, kRebuild, kSeparator, Command(kItemSort), Command(kItemShuffle), Command(kItemMerge),
                    kSeparator, kCopy, Command(kItemBackupPlaylist), kSeparator, kDelete, kRename});
    case kTrackMenu:
      // Unlike the group menus, a track's delete entry carries its own "&Delete" text and its edit
      // entry is worded as a tag edit.
      return Build({{"Play Track", 0, [] { return PlayOnJukebox("Choose playback software..."); }}, kSeparator,
                    {"Add to Playlist", 0, addTo}, kSeparator, kCopy, Command(kItemDelete, "&Delete"), kSeparator,
                    Command(kItemArtistAlbums), kSeparator, Command(kItemEdit, "Properties (Edit Tag)"), kRenumber});
    case kDeviceMenu:
      return Build({kRefresh, kRebuild, kSeparator, Command(kItemPaste)});
    case kFolderMenu:
      return Build({kRefresh, kRebuild});
    case kTrackGroupMenu:
      return Build({{"Play these Tracks", 0, [] { return PlayOnJukebox("Choose software player..."); }}, kSeparator,
                    {"Add to Playlist", 0, addTo}, kSeparator, kRefresh, kRebuild, kSeparator, kCopy, kDelete,
                    kRename});
    case kSearchMenu:
      return Build({kRefresh, kRebuild, kSeparator, Command(kItemNewSimpleSearch),
                    Command(kItemNewAdvancedSearch)});
    // Queue entries get no delete entry; removing one only takes it out of the queue.
    case kQueueEntryMenu:
      return Build({{"Add to Playlist", 0, addTo}, kCopy, kSeparator, Command(kItemSkipToTrack), kSeparator,
                    Command(kItemRemoveFromList, "Remove from Queue")});
    case kDeviceInformationMenu:
      return Build({kRefresh, kRebuild, kSeparator, Command(kItemChangeOwner), Command(kItemSyncTime)});
    case kDataFolderMenu:
      return Build({Command(kItemNewFolder), kSeparator, kRefresh, kRebuild, kSeparator, kCopy, kSeparator, kDelete,
                    kRename});
    // The ZaroFx menus play only on the computer and offer "Move to Playlist" instead of "Add to
    // Playlist".
    case kZaroFxTrackMenu:
      return Build({{"Play Track", 0, [] { return PlayOnComputer("Choose software player..."); }}, kSeparator,
                    {"Move to Playlist", 0, addTo}, kSeparator, kCopy, kDelete, kSeparator,
                    Command(kItemEdit), kRenumber});
    case kZaroFxPlaylistEntryMenu:
      return Build({{"Play Track", 0, [] { return PlayOnComputer("Choose software player..."); }}, kSeparator,
                    {"Move to Playlist", 0, addTo}, kSeparator, kCopy, kSeparator, Command(kItemRemoveFromList),
                    kDelete});
    case kZaroFxPlaylistMenu:
      return Build({{"Play these Tracks", 0, [] { return PlayOnComputer("Choose software player..."); }}, kSeparator,
                    kRefresh, kRebuild, kSeparator, kCopy, kSeparator, kDelete, kRename});
    case kComputerTrackMenu:
      return Build({{"Play Track", 0, [] { return PlayOnComputer("Choose software player..."); }}, kSeparator,
                    {"Add to Playlist", 0, addTo}, kSeparator, kRefresh, kRebuild, kSeparator, kCopy, kDelete});
    case kComputerTrackGroupMenu:
      return Build({{"Play these Tracks", 0, [] { return PlayOnComputer("Choose playback software..."); }},
                    kSeparator, {"Add to Playlist", 0, addTo}, kSeparator, kRefresh, kRebuild, kSeparator, kCopy,
                    kDelete, kRename});
    case kComputerTrackWithTagsMenu:
      return Build({{"Play Track", 0, [] { return PlayOnComputer("Choose playback software..."); }}, kSeparator,
                    {"Add to Playlist", 0, addTo}, kSeparator, kCopy, Command(kItemDelete, "&Delete"), kSeparator,
                    Command(kItemArtistAlbums), kSeparator, Command(kItemEdit, "Properties (Edit Tag)"), kRenumber});
    case kNoteMenu:
      return Build({Command(kItemEdit, "Edit Note..."), kSeparator, kRefresh, kRebuild, kSeparator, kDelete, kRename});
    case kNoteFolderMenu:
      return Build({Command(kItemNewNoteOrContact), Command(kItemNewFolder), kSeparator,
                    {"Synchronize with", 0,
                     [] { return Build({Command(kItemSyncNews), Command(kItemSyncMail)}); }},
                    kSeparator, kRefresh, kRebuild, kSeparator, kDelete, kRename});
    case kContactMenu:
      return Build(
          {Command(kItemEdit, "Edit Contact..."), kSeparator, kRefresh, kRebuild, kSeparator, kDelete, kRename});
    case kContactFolderMenu:
      return Build({Command(kItemNewNoteOrContact, "New Contact..."), kSeparator,
                    {"Synchronize with", 0,
                     [] {
                       return Build({Command(kItemSyncContacts),
                                     Command(kItemSyncContactsChoose)});
                     }},
                    Command(kItemViewSyncLog), kSeparator, kRefresh, kRebuild, kSeparator, kDelete,
                    kRename});
    // An id with no menu here yields an empty Menu rather than failing.
    default:
      return Menu();
  }
}

// A null item gets the device menu, the same as an NT_DEVICE item.
MenuResource ContextMenuResourceFor(const ShellItemData* item) {
  if (item == nullptr) return kDeviceMenu;
  // The kind is read for every item but only decides the menu for NT_CONTAINER and NT_LISTS items.
  const std::uint32_t kind = item->id.word[0];
  // Asked of Device() on every call, before the switch, even for node types whose menu does not
  // depend on it.
  const bool zaroFx = Device().GetDeviceIndex() == kZaroFxDeviceIndex;
  switch (item->nodeType) {
    case NT_DEVICE: return kDeviceMenu;
    case NT_MEMSEG: return kMemorySegmentMenu;
    case NT_CONTAINER:
      if (kind == kKindSearch) return kSearchMenu;
      if (kind == kKindActiveQueue) return kActiveQueueMenu;
      // Artist, album and genre track groups get the menu that plays on the player only if the
      // device supports playback; otherwise they get the computer-only group menu.
      if (kind == kKindArtistTracks || kind == kKindAlbumTracks || kind == kKindGenreTracks) {
        return Capability(&KernelDevice::SupportsPlayback) != 0 ? kTrackGroupMenu : kComputerTrackGroupMenu;
      }
      return kFolderMenu;
    case NT_LISTS:
      if (kind == kListPlaylists) return kPlaylistsMenu;
      // One artist's list is treated like a track group, with the same playback test.
      if (kind == kListOneArtist) {
        return Capability(&KernelDevice::SupportsPlayback) != 0 ? kTrackGroupMenu : kComputerTrackGroupMenu;
      }
      return kFolderMenu;
    case NT_PLAYLIST: return zaroFx ? kZaroFxPlaylistMenu : kPlaylistMenu;
    // The device information node and each of its rows share one menu.
    case NT_INFO:
    case NT_INFOROW: return kDeviceInformationMenu;
    case NT_DATAFOLDER: return kDataFolderMenu;
    case NT_NOTEFOLDER: return kNoteFolderMenu;
    case NT_CONTACTFOLDER: return kContactFolderMenu;
    case NT_FREQ: return kFrequencyMenu;
    case NT_TRACK:
    case NT_INDEXTRACK:
      // With a tag index, playback support decides: a device with a tag index but no playback
      // gives kComputerTrackWithTagsMenu. Without a tag index, the device decides: a ZaroFx device
      // gives kZaroFxTrackMenu and any other device gives kComputerTrackMenu.
      if (Capability(&KernelDevice::SupportsTagIndex) != 0) {
        return Capability(&KernelDevice::SupportsPlayback) != 0 ? kTrackMenu : kComputerTrackWithTagsMenu;
      }
      return zaroFx ? kZaroFxTrackMenu : kComputerTrackMenu;
    case NT_DATA: return kDataFileMenu;
    // Playlist entries follow the same device split as playlists: the ZaroFx device gets its
    // computer-only entry menu.
    case NT_PLITEM: return zaroFx ? kZaroFxPlaylistEntryMenu : kPlaylistEntryMenu;
    case NT_QITEM: return kQueueEntryMenu;
    case NT_NOTE: return kNoteMenu;
    case NT_CONTACT: return kContactMenu;
    // Any other node type falls back to the folder menu, which offers only refresh and rebuild.
    default: return kFolderMenu;
  }
}

}  // namespace shellext
