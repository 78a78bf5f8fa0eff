/*
 * Gathers the tracks behind selected items and acts on them: queueing or playing them on the
 * player, playing them on the computer, and deleting tracks, data files, folders, notes, contacts
 * and playlists. CollectItemTrackIds maps one item to track ids by its node type and container
 * kind, and CollectSelectionTrackIds applies it across a selection, sorting by track info unless
 * an ordered source is present; the queue, play and track-delete commands all start from it.
 * DeleteItems is the entry for deleting: it turns queue entries into removal from the queue, asks
 * for confirmation with a count of the tracks of any tag folders, sends tag folders to
 * DeleteTracks and other items to one device call per type, tallies the statuses in Refusals, and
 * finally commits and refreshes the views. Change notices reach the parent folder through one-item
 * lists built by ItemList.
 */
#include "shellext/commands/item_commands.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/shell_utilities.h"
#include "device/device_client_error.h"
#include "device/kernel_device.h"
#include "device/stream_playlist.h"
#include "ui/desktop.h"
#include "ui/host.h"
#include "platform/window/wait.h"
#include "shellext/entry/library.h"
#include "tag_tools/name_dlg.h"
#include "shellext/commands/playlist_commands.h"
#include "shellext/commands/queue_commands.h"
#include "shellext/commands/refusals.h"

using namespace device;

namespace shellext {

namespace {

// Appends every track the player returns for the tag filter; callers pass empty views for the tags
// they do not filter by.
void AddTracksByTags(KernelDevice& device, SortableKernelIdArray& ids, std::string_view artist,
                     std::string_view album, std::string_view genre) {
  KernelId track;
  for (int n = device.GetFirstTrackByTags(track, artist, album, genre); n != 0; n = device.GetNextTrackByTags(track)) {
    ids.push_back(track);
  }
}

// The container kinds whose tracks a delete or a copy takes: one artist, album or genre.
bool IsTagFolder(const ShellItemData& item) {
  // The container's kind is read from the first word of its id.
  const std::uint32_t kind = item.id.word[0];
  if (item.nodeType == NT_CONTAINER) {
    return kind == kKindArtistTracks || kind == kKindAlbumTracks || kind == kKindGenreTracks;
  }
  // An NT_LISTS item of kind kListOneArtist counts as an artist's folder too.
  return item.nodeType == NT_LISTS && kind == kListOneArtist;
}

// The listed node types plus the tag folders are deletable; DeleteItems applies this test to the
// first selected item only.
bool IsDeletable(const ShellItemData& item) {
  switch (item.nodeType) {
    case NT_TRACK: case NT_DATA: case NT_PLITEM: case NT_QITEM: case NT_INDEXTRACK: case NT_NOTE:
    case NT_CONTACT: case NT_PLAYLIST: case NT_DATAFOLDER: case NT_NOTEFOLDER: case NT_CONTACTFOLDER:
      return true;
    default:
      return IsTagFolder(item);
  }
}

// A one-item list of a selected item, for change notices.
class ItemList {
 public:
  // The buffer is zero-filled to kOneItemListSize and the item's bytes are copied to its start, so
  // kOneItemListSize must be at least sizeof item.
  explicit ItemList(const ShellItemData& item) {
    std::vector<std::uint8_t> bytes(kOneItemListSize, 0);
    std::memcpy(bytes.data(), &item, sizeof item);
    list_ = platform::ItemIdListFromBytes(bytes.data(), bytes.size());
  }
  // Copying is deleted so the list is freed exactly once, by the one owner.
  ~ItemList() { platform::FreeItemIdList(list_); }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  LPCITEMIDLIST Get() const { return list_; }

 private:
  LPITEMIDLIST list_ = nullptr;
};

void NotifyRemoved(CShellFolder* parent, const CPidlLast& item) {
  // Without a parent folder, no notice is sent.
  if (parent == nullptr) return;
  ItemList list(item.Item());
  NotifyItemRemoved(parent->AbsoluteList(), list.Get());
}

// The storage medium the items are listed in, when their folder is one.
const ShellItemData* StorageOf(CShellFolder* folder) {
  const ShellItemData* item = folder != nullptr ? GetLastItemId(folder->OwnList()) : nullptr;
  // Null when there is no folder, no last item, or the last item is not a memory segment.
  return item != nullptr && item->nodeType == NT_MEMSEG ? item : nullptr;
}

// The line a delete's question adds when the selection holds folders of a tag (an
// artist's, an album's, a genre's): the tracks of those folders go from the player, not
// the folders alone. Empty when it holds none or the tracks cannot be counted.
std::string DeletedTracksLine(const CPidlList& selection) {
  std::vector<const ShellItemData*> folders;
  for (const CPidlLast& item : selection) {
    if (IsTagFolder(item.Item())) folders.push_back(&item.Item());
  }
  if (folders.empty()) return {};
  // The set counts a track once across folders: an artist with 5 tracks plus one of that artist's
  // albums with 2 gives 5, not 7.
  std::unordered_set<KernelId, KernelIdHash> tracks;
  try {
    for (const ShellItemData* folder : folders) {
      SortableKernelIdArray ids(&Device());
      CollectItemTrackIds(*folder, ids);
      tracks.insert(ids.begin(), ids.end());
    }
  } catch (const std::exception&) {
    // Any device error drops the line, so the question is still asked without it.
    return {};
  }
  // Anything other than an album or genre container, including kListOneArtist, is called an
  // artist.
  auto kindWord = [](const ShellItemData& f) {
    const std::uint32_t kind = f.id.word[0];
    return f.nodeType == NT_CONTAINER && kind == kKindAlbumTracks   ? "album"
           : f.nodeType == NT_CONTAINER && kind == kKindGenreTracks ? "genre"
                                                                    : "artist";
  };
  std::string what;
  // One album "Blue" reads as the album "Blue"; two albums as "the 2 selected albums"; an album
  // and a genre as "the 2 selected folders".
  if (folders.size() == 1) {
    what = std::string("the ") + kindWord(*folders.front()) + " \"" + std::string(folders.front()->DisplayName()) + "\"";
  } else {
    const bool sameKind = std::all_of(folders.begin(), folders.end(), [&](const ShellItemData* f) {
      return std::string_view(kindWord(*f)) == kindWord(*folders.front());
    });
    what = "the " + std::to_string(folders.size()) + " selected " +
           (sameKind ? std::string(kindWord(*folders.front())) + "s" : std::string("folders"));
  }
  if (tracks.empty()) return "There are no tracks in " + what + ".";
  if (tracks.size() == 1) return "This deletes the one track of " + what + " from the player.";
  return "This deletes the " + std::to_string(tracks.size()) + " tracks of " + what + " from the player.";
}

}  // namespace

void CollectItemTrackIds(const ShellItemData& item, SortableKernelIdArray& ids) {
  // Device() and the device calls below may throw; callers catch.
  KernelDevice& device = Device();
  const std::uint32_t kind = item.id.word[0];
  switch (item.nodeType) {
    case NT_TRACK:
    case NT_QITEM:
    case NT_INDEXTRACK:
      ids.push_back(item.id);
      return;
    case NT_PLITEM:
      // Inserted at the front rather than appended, so playlist entries A, B, C collected in that
      // order come out as C, B, A.
      ids.insert(ids.begin(), item.id);
      return;
    case NT_PLAYLIST: {
      KernelId entry;
      for (int n = device.GetFirstPlaylistItem(item.id, entry); n != 0; n = device.GetNextPlaylistItem(item.id, entry)) {
        ids.push_back(entry);
      }
      return;
    }
    case NT_CONTAINER:
      if (kind == kKindActiveQueue) {
        KernelId entry;
        for (int n = device.GetFirstQueueEntry(entry); n != 0; n = device.GetNextQueueEntry(entry)) ids.push_back(entry);
      } else if (kind == kKindArtistTracks) {
        // For an artist's container, the artist is the item's second text.
        AddTracksByTags(device, ids, item.SecondText(), {}, {});
      } else if (kind == kKindAlbumTracks) {
        // For an album's container, the second text is the artist and the display name is the
        // album.
        AddTracksByTags(device, ids, item.SecondText(), item.DisplayName(), {});
      } else if (kind == kKindGenreTracks) {
        AddTracksByTags(device, ids, {}, {}, item.DisplayName());
      }
      return;
    // Only kListOneArtist yields tracks here, with the display name as the artist.
    case NT_LISTS:
      if (kind == kListOneArtist) AddTracksByTags(device, ids, item.DisplayName(), {}, {});
      return;
    default:
      return;
  }
}

void CollectSelectionTrackIds(const CPidlList& selection, SortableKernelIdArray& ids) {
  // The device is bound when it is missing, so SortByTrackInfo below has one to read from.
  if (ids.GetDevice() == nullptr) ids.SetDevice(&Device());
  try {
    bool ordered = false;
    for (const CPidlLast& item : selection) {
      const ShellItemData& data = item.Item();
      // A playlist, queue item, playlist item or the active queue anywhere in the selection keeps
      // the collected order; a playlist plus a loose track is not sorted.
      ordered = ordered || data.nodeType == NT_PLAYLIST || data.nodeType == NT_QITEM || data.nodeType == NT_PLITEM ||
                (data.nodeType == NT_CONTAINER && data.id.word[0] == kKindActiveQueue);
      CollectItemTrackIds(data, ids);
    }
    if (!ordered) ids.SortByTrackInfo(-1);
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not enumerate Audio ids.", e);
  }
}

void QueueOnPlayer(const CPidlList& selection) {
  platform::WaitCursor wait;
  SortableKernelIdArray ids(&Device());
  CollectSelectionTrackIds(selection, ids);
  try {
    // A throw stops the enqueueing, and tracks already queued stay in the queue.
    for (const KernelId& id : ids) Device().EnqueueTrack(id);
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not queue tracks.", e);
  }
}

void PlayOnPlayer(const CPidlList& selection) {
  platform::WaitCursor wait;
  SortableKernelIdArray ids(&Device());
  CollectSelectionTrackIds(selection, ids);
  try {
    KernelDevice& device = Device();
    // The queue is cleared first, so it holds only the selection; with nothing collected it is
    // left empty and nothing plays.
    device.ClearQueue();
    for (const KernelId& id : ids) device.EnqueueTrack(id);
    if (!ids.empty()) device.PlayQueueCurrent();
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not play first track.", e);
  }
}

void PlayOnComputer(const CPidlList& selection) {
  SortableKernelIdArray ids(&Device());
  CollectSelectionTrackIds(selection, ids);
  // Without a tag index the playlist refuses with its own message, so the person hears why.
  try {
    PlayTracksOnComputer(Device(), ids);
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not play the tracks on the computer.", e);
  }
}

void DeleteTracks(CShellFolder* parent, const CPidlList& selection) {
  Refusals refusals;
  CDeleteDialog popup(GetOwnerWindow());
  popup.Start("Deleting tracks...", static_cast<int>(selection.size()));
  {
    platform::WaitCursor wait;
    SortableKernelIdArray ids(&Device());
    CollectSelectionTrackIds(selection, ids);
    // The track ids are re-sorted by id before deleting.
    ids.SortById(-1);
    try {
      for (const KernelId& id : ids) {
        // Each status, zero or not, goes to Refusals, which reports the non-zero ones after the
        // dialog closes.
        refusals.Count(Device(), Device().DeleteAudioTrack(id));
        popup.Step();
        // Pumping messages after each delete keeps the progress dialog painting during a long run.
        platform::PumpMessages(0);
      }
    } catch (const std::exception& e) {
      KernelDeviceClient::ReportError("Could not delete file(s).", e);
    }
    // The folders go from the hosts' trees once their tracks are gone, so a host that
    // reloads at the notice does not list them again.
    if (refusals.Refused() == 0) {
      for (const CPidlLast& item : selection) NotifyRemoved(parent, item);
    }
  }
  // The dialog is closed before the refusals are reported.
  popup.Close();
  refusals.Report("Could not delete the track", "Could not delete ", "track");
}

void DeleteItems(CShellFolder* parent, const CPidlList& selection) {
  if (selection.empty()) {
    ShowInformation("Please select at least one item to delete.");
    return;
  }
  const ShellItemData& first = selection.front().Item();
  // Only the first item is checked; its type decides the path taken for the whole selection.
  if (!IsDeletable(first)) {
    ShowInformation("This item cannot be deleted.");
    return;
  }
  if (first.nodeType == NT_QITEM) {
    // In the queue, deleting takes the entries out of it; their tracks stay on the player.
    RemoveFromPlaylistOrQueue(CPidlLast(parent != nullptr ? parent->OwnList() : nullptr), selection);
    return;
  }
  std::string question = "Are you sure you want to delete the selected items?";
  // The tag-folder line is added only when DeletedTracksLine returns text.
  if (const std::string tracks = DeletedTracksLine(selection); !tracks.empty()) question += "\n\n" + tracks;
  if (ShowMessageBox(question, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
    return;
  }
  // Tag folders delete the tracks they hold, through DeleteTracks.
  if (first.nodeType == NT_CONTAINER || first.nodeType == NT_LISTS) {
    DeleteTracks(parent, selection);
  } else {
    // Playlist entries leave their playlist first; their tracks go from the player below.
    if (first.nodeType == NT_PLITEM && parent != nullptr && parent->OwnList() != nullptr) {
      RemoveFromPlaylistOrQueue(CPidlLast(parent->OwnList()), selection);
    }
    CDeleteDialog popup(GetOwnerWindow());
    Refusals refusals;
    {
      platform::WaitCursor wait;
      popup.Start("Deleting files...", static_cast<int>(selection.size()));
      try {
        KernelDevice& device = Device();
        // Only a medium is a storage to select; other folders name none.
        if (const ShellItemData* medium = StorageOf(parent)) device.SelectStorage(medium->id);
        // A copy is sorted, so the caller's selection keeps its order.
        CPidlList ordered = selection;
        ordered.SortById(-1);
        for (const CPidlLast& item : ordered) {
          const ShellItemData& data = item.Item();
          popup.SetItemText(std::string(data.DisplayName()));
          int status = 0;
          switch (data.nodeType) {
            case NT_PLAYLIST:
              status = device.DeletePlaylist(data.id);
              if (status == 0) NotifyRemoved(parent, item);
              break;
            case NT_DATAFOLDER:
            case NT_NOTEFOLDER:
            case NT_CONTACTFOLDER:
              // The bar is reset to a 0 to 20 range for each folder tree, and the tree deletes
              // advance it through `popup`.
              if (popup.progress != nullptr) {
                popup.progress->SetRange32(0, 20);
                popup.progress->SetPos(0);
              }
              if (data.nodeType == NT_DATAFOLDER) status = DeleteDataFolderTree(data.id, popup);
              if (data.nodeType == NT_NOTEFOLDER) status = DeleteNoteFolderTree(data.id, popup);
              if (data.nodeType == NT_CONTACTFOLDER) status = DeleteContactFolderTree(data.id, popup);
              // Only playlists and folders send a removal notice; the other items rely on the
              // refresh at the end.
              if (status == 0) NotifyRemoved(parent, item);
              break;
            case NT_TRACK:
            case NT_PLITEM:
            case NT_INDEXTRACK:
              // A row of the playlist index stands for its track too.
              status = device.DeleteAudioTrack(data.id);
              break;
            case NT_DATA:
              status = device.DeleteDataFile(data.id);
              break;
            case NT_NOTE:
              status = device.DeleteNote(data.id);
              break;
            case NT_CONTACT:
              status = device.DeleteContact(data.id);
              break;
            default:
              break;
          }
          // Types not handled above leave the status at zero, so they are never counted as
          // refused.
          refusals.Count(device, status);
          popup.Step();
          platform::PumpMessages(0);
        }
      } catch (const std::exception& e) {
        KernelDeviceClient::ReportError("Could not delete items.", e);
      }
    }
    popup.Close();
    refusals.Report("Could not delete the item", "Could not delete ", "item");
  }
  // What was deleted stays deleted; the views learn of it once the player has it.
  try {
    // The commit runs on both paths, including after errors, so partial deletions are written.
    Device().CommitChanges();
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not delete items.", e);
  }
  RefreshFolderViews();
}

}  // namespace shellext
