/*
 * Carries out the playlist menu commands on the player that Device() gives: making, filling and
 * emptying playlists, removing queue entries, and writing and reading ".rpb" backups. Most
 * commands first ask the person through dialogs, then work on the device under a wait cursor, call
 * CommitChanges and reload the shell views. Tracks reach a playlist through the device's
 * pending-id list, which AddPending and RemovePlaylistEntries clear before filling it. A device
 * failure comes either as a nonzero status, which is shown with its number, or as an exception,
 * which goes to ReportError.
 */
#include "shellext/commands/playlist_commands.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "common/folders.h"
#include "common/settings.h"
#include "common/shell_utilities.h"
#include "platform/paths/paths.h"
#include "device/device_status.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "ui/desktop.h"
#include "ui/host.h"
#include "shellext/folder/enum_id_list.h"
#include "shellext/entry/library.h"
#include "tag_tools/name_dlg.h"
#include "shellext/commands/queue_commands.h"
#include "tools/playlist_replace.h"

using namespace device;

namespace shellext {

namespace {


// "s" unless exactly one.
const char* Plural(std::size_t n) { return n == 1 ? "" : "s"; }

// Fills the pending-id list with the tracks and hands it to the playlist.
int AddPending(KernelDevice& device, const KernelId& playlist, const std::vector<KernelId>& tracks) {
  // The list is cleared first so that it holds only these tracks; the answer is
  // AddPendingToPlaylist's status, and callers treat 0 as success.
  device.ClearPendingIds();
  for (const KernelId& track : tracks) device.AddPendingId(track);
  return device.AddPendingToPlaylist(playlist);
}

// The playlist's entries in order.
std::vector<KernelId> PlaylistEntries(KernelDevice& device, const KernelId& playlist) {
  std::vector<KernelId> entries;
  KernelId entry;
  // Each call writes the next entry into `entry`, and a return of 0 ends the walk.
  for (int n = device.GetFirstPlaylistItem(playlist, entry); n != 0; n = device.GetNextPlaylistItem(playlist, entry)) {
    entries.push_back(entry);
  }
  return entries;
}

// Marks the entry a selected playlist item stands for: the one at its listed place when it
// is still that track there, else the nearest unmarked entry of that track (the playlist
// changed since it was listed). False when the playlist holds no such entry.
bool MarkEntry(const std::vector<KernelId>& entries, std::vector<bool>& marked, const ShellItemData& item) {
  // Positions count from 1, so the row listed third has position 3 and `listed` is 2.
  const long listed = static_cast<long>(item.position) - 1;  // entries are listed from 1
  long best = -1;
  for (long i = 0; i < static_cast<long>(entries.size()); ++i) {
    // Only unmarked entries of the item's track count, compared by word[0], so two selected rows
    // of one track mark two different entries.
    if (marked[static_cast<std::size_t>(i)] || entries[static_cast<std::size_t>(i)].word[0] != item.id.word[0]) continue;
    // The nearest entry wins, and on a tie the earlier index stays. Example: entries mirror,
    // harbour, mirror, opening and a mirror row listed at 3 (listed 2); index 0 is 2 away and
    // index 2 is 0 away, so index 2 is marked.
    if (best < 0 || std::labs(i - listed) < std::labs(best - listed)) best = i;
  }
  if (best < 0) return false;
  marked[static_cast<std::size_t>(best)] = true;
  return true;
}

// Takes the selected entries out of the playlist, each at its place. The player's own
// removal takes every entry of a track, so it serves only when no other entry of a removed
// track stays; otherwise the playlist is rebuilt without the removed entries. The
// player's status (0 when done).
int RemovePlaylistEntries(KernelDevice& device, KernelId& playlist, const CPidlList& selection) {
  const std::vector<KernelId> entries = PlaylistEntries(device, playlist);
  std::vector<bool> marked(entries.size(), false);
  for (const CPidlLast& item : selection) {
    // Each playlist item marks one entry; queue items in the selection are skipped here.
    if (item->nodeType == NT_PLITEM) MarkEntry(entries, marked, item.Item());
  }
  std::vector<KernelId> kept;
  // The map is keyed by word[0], so several removed entries of one track give one map entry, and
  // the first one is kept.
  std::map<std::uint32_t, KernelId> removed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (marked[i]) {
      removed.emplace(entries[i].word[0], entries[i]);
    } else {
      kept.push_back(entries[i]);
    }
  }
  if (removed.empty()) return 0;
  // The player's removal would also drop a kept entry that shares a track with a removed one, so
  // in that case the playlist is rebuilt from `kept` in order.
  const bool anotherStays =
      std::any_of(kept.begin(), kept.end(), [&removed](const KernelId& e) { return removed.count(e.word[0]) != 0; });
  if (anotherStays) return tools::ReplacePlaylist(device, playlist, kept);
  device.ClearPendingIds();
  // The removed tracks go to the pending list one id per track, in descending word[0] order.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) device.AddPendingId(it->second);
  return device.RemovePendingFromPlaylist(playlist);
}

}  // namespace

void NotifyPlaylistsChanged() {
  // GetFixedFolderList answers null until the Playlists folder has been listed; in that case only
  // the views are refreshed.
  if (LPCITEMIDLIST playlists = GetFixedFolderList(FixedFolder::kPlaylists)) NotifyFolderUpdated(playlists);
  RefreshFolderViews();
}

namespace {

int HexDigit(char c) {
  // A hex digit of either case gives its value, and any other character counts as 0.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The backup record of one track: its content id as 20 raw bytes.
std::string BackupRecord(KernelDevice& device, const KernelId& track) {
  // MakeContentId gives the id as hex text, and each pair of digits becomes one byte, high digit
  // first: "A3" gives 10 << 4 | 3 = 163.
  const std::string hex = KernelDevice::MakeContentId(device.GetTrackArtist(track), device.GetTrackAlbum(track),
                                                      device.GetTrackTitle(track));
  std::string bytes;
  // The i + 1 bound keeps the loop on whole pairs of digits.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(HexDigit(hex[i]) << 4 | HexDigit(hex[i + 1]));
  }
  return bytes;
}

// A file name not yet written in this run: "Mix.rpb", then "Mix (2).rpb" ... (a name that
// fills 255 bytes gives way to the number).
std::string UnusedName(const std::string& file, std::set<std::string>& used) {
  std::string name = file;
  // If "Mix.rpb" was already written in this run, n = 2 is tried and gives "Mix (2).rpb"; then 3
  // is tried, and so on, until a name is unused.
  for (int n = 2; used.count(name) != 0; ++n) name = NumberedFileName(file, n);
  used.insert(name);
  return name;
}

// The file's name without its folder and without ".rpb" (any case).
std::string BackupStem(const std::string& path) {
  // The cut is made after the last "\" or "/", so either separator works: "C:\Backups\Old Mix.RPB"
  // gives "Old Mix".
  std::string name = path.substr(path.find_last_of("\\/") == std::string::npos ? 0 : path.find_last_of("\\/") + 1);
  // Only one extension is stripped, so "x.rpb.rpb" gives "x.rpb".
  if (name.size() >= kBackupExtension.size() &&
      platform::ToLowerAscii(std::string_view(name).substr(name.size() - kBackupExtension.size())) ==
          kBackupExtension) {
    name.resize(name.size() - kBackupExtension.size());
  }
  return name;
}

}  // namespace

bool AskPlaylistName(std::string& name) { return AskForName(name, "Playlist Name"); }

bool AskForName(std::string& name, const std::string& caption) {
  // Each round builds a fresh dialog that shows the last answer. A blank or whitespace-only answer
  // asks again, and the name is returned untrimmed for the callers to trim.
  for (;;) {
    CNameDlg dialog(GetOwnerWindow(), caption);
    dialog.name = name;
    // On Cancel, `name` keeps what it held before this round.
    if (dialog.DoModal() != platform::IDOK) return false;
    name = dialog.name;
    if (!platform::TrimView(name).empty()) return true;
  }
}

int CreateDevicePlaylist(bool ask, std::string& name, const SortableKernelIdArray* tracks, bool interactive) {
  if (ask && !AskPlaylistName(name)) return -1;
  StripTrailingBackslash(name, platform::Trim(name));
  if (name.empty()) {
    if (interactive) ShowInformation("Playlist name cannot be blank.");
    return -1;
  }
  const std::vector<KernelId> none;
  // A null `tracks` binds to an empty list, so the code below needs no null check.
  const std::vector<KernelId>& ids = tracks != nullptr ? *tracks : none;
  try {
    KernelDevice& device = Device();
    KernelId playlist;
    int status = 0;
    {
      platform::WaitCursor wait;
      status = device.CreatePlaylist(name, playlist);
    }
    bool filled = false;
    if (status == kStatusPlaylistExists) {
      if (interactive) {
        ShowInformation("Playlist '" + name + "' already exists.");
        return -1;
      }
      // Only the non-interactive path reads this setting, and 0 keeps the existing playlist and
      // answers -1.
      const std::uint32_t overwrite = ReadSetting(setting::JB_Tx_OverwritePlaylists);
      if (overwrite == 0) return -1;
      // The old playlist goes only once the new one holds the tracks.
      platform::WaitCursor wait;
      // ReplacePlaylist rebuilds `playlist` with `ids`, and a nonzero status answers -1 with no
      // message. On success, `filled` skips the add below, and `held` stays the number of ids.
      if (tools::ReplacePlaylist(device, playlist, ids) != 0) return -1;
      filled = true;
    } else if (status != 0) {
      if (interactive) ShowInformation("Could not create playlist '" + name + "' (error " + std::to_string(status) + ").");
      return -1;
    }
    // `held` starts as the number offered and is replaced by the player's own count only when
    // tracks are added below.
    int held = static_cast<int>(ids.size());
    if (!filled && !ids.empty()) {
      int status = 0;
      {
        platform::WaitCursor wait;
        status = AddPending(device, playlist, ids);
        // What the player took, not what was offered.
        KernelId entry;
        // The return of GetFirstPlaylistItem serves as the entry count here, as it does in
        // AddTracksToPlaylist. Taking the max with 0 keeps the answer from looking like -1, which
        // means that no playlist was made.
        held = std::max(device.GetFirstPlaylistItem(playlist, entry), 0);
      }
      // The playlist that was made stays and is committed even when the add fails; `held` then
      // reports what it holds.
      if (status != 0 && interactive) {
        ShowInformation("Could not add track(s) to playlist " + name + " (error " + std::to_string(status) + ").");
      }
    }
    // Non-interactive callers get the commit but no view refresh.
    if (interactive) NotifyPlaylistsChanged();
    device.CommitChanges();
    return held;
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not create playlist.", e);
    return -1;
  }
}

void CreateNewPlaylist() {
  std::string name = "type name here";
  // The call is interactive, so every refusal is shown inside it, and the count is not used.
  CreateDevicePlaylist(true, name, nullptr, true);
}

void CreatePlaylistFromTracks(const SortableKernelIdArray& tracks) {
  std::string name = "type name here";
  const int count = CreateDevicePlaylist(true, name, &tracks, true);
  // -1 also comes from Cancel in the name dialog, so Cancel shows this message too.
  if (count < 0) {
    ShowInformation("Could not create playlist using selected items.");
    return;
  }
  ShowInformation("Playlist '" + name + "' created with " + std::to_string(count) + " track" +
                  Plural(static_cast<std::size_t>(count)) + ".");
}

int AddTracksToPlaylist(const KernelId& playlist, const SortableKernelIdArray& tracks) {
  try {
    KernelDevice& device = Device();
    KernelId entry;
    int before = 0, after = 0, status = 0;
    {
      platform::WaitCursor wait;
      // The counts before and after the add give what the player took: 1 entry before and 3 after
      // report 2 added, and a count that did not grow reports 0.
      before = device.GetFirstPlaylistItem(playlist, entry);
      status = AddPending(device, playlist, tracks);
      after = device.GetFirstPlaylistItem(playlist, entry);
    }
    // The report counts what the player took, not what was offered.
    const std::size_t added = after > before ? static_cast<std::size_t>(after - before) : 0;
    // A nonzero status with some tracks taken still goes on to the report and the commit, and the
    // answer is 1.
    if (status != 0 && added == 0) {
      ShowInformation("Could not add track(s) to playlist " + device.GetPlaylistName(playlist) + " (error " +
                      std::to_string(status) + ").");
      return 0;
    }
    const std::uint32_t quiet = ReadSetting(setting::Gen_DisableCompletionConfirmations);
    if (quiet == 0) {
      ShowInformation(std::to_string(added) + " track" + Plural(added) + " added to playlist " +
                      device.GetPlaylistName(playlist) + ".");
    }
    // This wait cursor covers the commit and the refresh, after the report box has closed.
    platform::WaitCursor wait;
    device.CommitChanges();
    RefreshFolderViews();
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not add track(s) to playlist.", e);
    return 0;
  }
  return 1;
}

void RemoveFromPlaylistOrQueue(const CPidlLast& parent, const CPidlList& selection) {
  if (selection.empty()) {
    ShowInformation("Please select at least one item to remove.");
    return;
  }
  // The first item decides the branch: a selection led by a queue item ignores its playlist items,
  // while queue items are removed whichever item comes first.
  const std::uint32_t first = selection.front()->nodeType;
  if (first != NT_PLITEM && first != NT_QITEM) {
    ShowInformation("This item cannot be removed.");
    return;
  }
  try {
    platform::WaitCursor wait;
    KernelDevice& device = Device();
    CPidlList ordered = selection;
    ordered.SortById(-1);
    for (const CPidlLast& item : ordered) {
      // RemoveFromQueue runs once for each selected queue item, in the order of the sorted copy,
      // before any playlist change.
      if (item->nodeType == NT_QITEM) device.RemoveFromQueue(item.GetId());
    }
    if (first == NT_PLITEM) {
      // The listed id may be stale if the player rewrote the playlist since it was listed, so the
      // current id is looked up first.
      KernelId playlist = CurrentPlaylistId(device, parent.Item());
      const int status = RemovePlaylistEntries(device, playlist, ordered);
      if (status != 0) {
        ShowInformation("Could not remove the entries from the playlist '" + parent.GetDisplayName() + "' (error " +
                        std::to_string(status) + ").");
      }
      // The commit happens even after a failed removal, once the message has been shown.
      device.CommitChanges();
      // This is checked again after the commit, because the removal itself may have given the
      // playlist a new id.
      if (FindRewrittenPlaylist(device, parent.Item())) {
        NotifyPlaylistsChanged();  // written anew under a new id: the trees learn of it too
        return;
      }
    } else {
      device.CommitChanges();
    }
    // Only the unchanged-id case and the queue case reach this line, because
    // NotifyPlaylistsChanged has already refreshed the views.
    RefreshFolderViews();
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not remove items.", e);
  }
}

std::optional<KernelId> FindRewrittenPlaylist(KernelDevice& device, const ShellItemData& listed) {
  std::optional<KernelId> named;
  KernelId playlist;
  // Every playlist is walked. Meeting the listed id ends the search with nullopt wherever it
  // comes; until then, the first playlist whose name equals the item's display name is kept.
  for (int n = device.GetFirstPlaylist(playlist); n != 0; n = device.GetNextPlaylist(playlist)) {
    if (playlist.word[0] == listed.id.word[0]) return std::nullopt;
    if (!named && device.GetPlaylistName(playlist) == listed.DisplayName()) named = playlist;
  }
  return named;
}

KernelId CurrentPlaylistId(KernelDevice& device, const ShellItemData& listed) {
  // A nullopt, whether the id is still present or no name matches, falls back to the listed id.
  return FindRewrittenPlaylist(device, listed).value_or(listed.id);
}

void BackupPlaylists(const std::vector<KernelId>& playlists) {
  const std::optional<std::string> folder =
      platform::PickFolder(GetOwnerWindow(), "Select a folder where playlist backup(s) will be created:");
  // Cancel ends the command without a word, while an empty answer gets a message.
  if (!folder) return;
  if (folder->empty()) {
    ShowInformation("Invalid target folder.");
    return;
  }
  if (!platform::QueryFile(*folder).directory) {
    // Once for the folder, not once per playlist.
    ShowInformation("The folder " + platform::ToPosixPath(*folder) + " does not exist.\nNo playlist backups were written.");
    return;
  }
  KernelDevice& device = Device();
  // The names given so far in this run, so two playlists whose names come out alike get "Name.rpb"
  // and "Name (2).rpb" instead of one overwriting the other.
  std::set<std::string> used;
  std::vector<std::string> failed;
  {
    platform::WaitCursor wait;
    for (const KernelId& playlist : playlists) {
      // `name` is declared outside the try so the catch can report it; it stays empty when
      // GetPlaylistName throws, and the message then names just ".rpb".
      std::string name;
      try {
        name = device.GetPlaylistName(playlist);
        std::string bytes;
        KernelId track;
        for (int more = device.GetFirstPlaylistItem(playlist, track); more != 0;
             more = device.GetNextPlaylistItem(playlist, track)) {
          // Each entry adds 20 bytes in playlist order, and an empty playlist gives an empty file.
          bytes += BackupRecord(device, track);
        }
        std::string path;
        // The file is written only after every record has been read, so a device error partway
        // through a playlist leaves no partial file.
        NormalisePath(path, *folder + "\\" + UnusedName(BackupFileName(name), used));
        // A failed write or any exception records the playlist's own name rather than the adjusted
        // file name, and the loop goes on.
        if (!ReplaceFileBytes(path, bytes)) failed.push_back(name);
      } catch (const std::exception&) {
        failed.push_back(name);
      }
    }
  }
  // One box for every failure; "complete" only when a backup was written (or none asked).
  std::string failures;
  for (const std::string& name : failed) {
    failures += (failures.empty() ? "" : "\n") + ("Could not write playlist backup file " + name + ".rpb.");
  }
  if (!failures.empty()) ShowInformation(failures);
  // With 2 playlists and 1 failure both boxes show, with every playlist failing only the failure
  // box shows, and with no playlists only "complete" shows.
  if (failed.empty() || failed.size() < playlists.size()) ShowInformation("Playlist backup complete.");
}

void BackupSelectedPlaylists(const CPidlList& selection) {
  std::vector<KernelId> playlists;
  for (const CPidlLast& item : selection) {
    // Items of any other node type are skipped; if none are left, a folder is still asked for.
    if (item->nodeType == NT_PLAYLIST) playlists.push_back(item.GetId());
  }
  BackupPlaylists(playlists);
}

void BackupAllPlaylists() {
  std::vector<KernelId> playlists;
  try {
    KernelDevice& device = Device();
    KernelId playlist;
    // A device error while listing the playlists ends the command before any folder is asked for.
    for (int more = device.GetFirstPlaylist(playlist); more != 0; more = device.GetNextPlaylist(playlist)) {
      playlists.push_back(playlist);
    }
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not read the playlists.", e);
    return;
  }
  BackupPlaylists(playlists);
}

void RestorePlaylist() {
  const std::optional<std::string> file =
      platform::PickOpenFile(GetOwnerWindow(), "Select a playlist backup to restore:",
                             "Playlist Backups (*.rpb)|*.rpb|All Files (*.*)|*.*||", "rpb");
  if (!file) return;
  // The chosen file may be anything: a FIFO would hang the read, a device never end it.
  const platform::ReadFileResult read = platform::ReadRegularFile(*file, kMaxBackupBytes);
  if (!read.ok()) {
    ShowInformation("Could not read the file " + platform::ShownPath(*file) + ": " +
                    platform::OpenFileErrorText(read.error, kMaxBackupBytes) + ".");
    return;
  }
  // 60 bytes give 3 ids and 21 bytes give nullopt; an empty file gives no ids and restores an
  // empty playlist.
  const std::optional<std::vector<std::string>> records = ReadBackupRecords(read.bytes);
  if (!records) {
    ShowInformation("The file " + platform::ShownPath(*file) + " is not a playlist backup.");
    return;
  }
  // The file's stem, without folder or extension, is the first name offered in the dialog.
  std::string name = BackupStem(*file);
  if (!AskPlaylistName(name)) return;
  StripTrailingBackslash(name, platform::Trim(name));
  if (name.empty()) {
    ShowInformation("Playlist name cannot be blank.");
    return;
  }
  try {
    KernelDevice& device = Device();
    std::vector<KernelId> found;
    KernelId playlist;
    int status = 0;
    {
      platform::WaitCursor wait;
      for (const std::string& id : *records) {
        KernelId track;
        // A nonzero return means the track was found; records with no track on the player are left
        // out, and the others keep their backup order.
        if (device.FindTrackByContentId(id, track) != 0) found.push_back(track);
      }
      // The playlist is made even when no track was found, which gives an empty playlist.
      status = device.CreatePlaylist(name, playlist);
      if (status == 0 && !found.empty()) {
        status = AddPending(device, playlist, found);
        if (status != 0) device.DeletePlaylist(playlist);  // no half-made playlist stays
      }
    }
    // The add above runs only after a status of 0, so an existing name reaches this point with no
    // deletion made.
    if (status == kStatusPlaylistExists) {
      if (ShowMessageBox("Playlist '" + name + "' already exists.\nDo you want to replace it with the backup?",
                         platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
        return;
      }
      platform::WaitCursor wait;
      // ReplacePlaylist rebuilds the existing playlist with the tracks found, and its status goes
      // through the same check as a fresh create.
      status = tools::ReplacePlaylist(device, playlist, found);
    }
    if (status != 0) {
      ShowInformation("Could not restore playlist '" + name + "' (error " + std::to_string(status) + ").");
      // The views reload even on failure, with no commit, since a playlist may have been made and
      // deleted.
      NotifyPlaylistsChanged();
      return;
    }
    device.CommitChanges();
    NotifyPlaylistsChanged();
    std::string report =
        "Playlist '" + name + "' restored with " + std::to_string(found.size()) + " track" + Plural(found.size()) + ".";
    // This is the number of records minus the tracks found: 3 records with 2 found report 1
    // missing, as "1 track of the backup is not on the player".
    const std::size_t missing = records->size() - found.size();
    if (missing > 0) {
      report += "\n" + std::to_string(missing) + " track" + Plural(missing) + " of the backup " +
                (missing == 1 ? "is" : "are") + " not on the player.";
    }
    ShowInformation(report);
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not restore playlist.", e);
  }
}

}  // namespace shellext
