/*
 * Implements the item commands that rename, create folders, sort or shuffle playlists, and set the
 * player's owner name and clock. Each command first checks the selection or the player and returns
 * with a ShowInformation message when it does not fit. It then reaches the player through Device()
 * inside a try, so a device exception becomes a ReportError with the command's text. Rename, new
 * folder and owner name commit and refresh through Changed, while the clock command only
 * refreshes. Sort and shuffle share one loop in ForEachPlaylist, which takes the operation as a
 * plain function pointer.
 */
#include "shellext/commands/folder_commands.h"

#include <ctime>

#include "common/folders.h"
#include "common/shell_utilities.h"
#include "device/device_status.h"
#include "platform/text/text.h"
#include "shellext/commands/playlist_commands.h"
#include "shellext/entry/library.h"
#include "ui/desktop.h"
#include "ui/host.h"

using namespace device;

namespace shellext {

namespace {

// The name the person gives (`name` shown first), trimmed; false on Cancel. `caption`
// says what is being named.
bool AskName(std::string& name, const std::string& caption) {
  if (!AskForName(name, caption)) return false;
  // Trimming after the dialog turns a name of only blanks into an empty one, which RenameItem and
  // CreateFolder then drop.
  name = platform::Trim(name);
  return true;
}

// After a change: written on the player and shown in every view.
void Changed(KernelDevice& device) {
  // The commit comes before the refresh, so the refreshed views read what was just written to the
  // player.
  device.CommitChanges();
  RefreshFolderViews();
}

// Runs `op` on every selected playlist; `what` names the command in its messages.
void ForEachPlaylist(const CPidlList& selection, const char* what, int (*op)(KernelDevice&, const KernelId&)) {
  // The wait cursor is made outside the try, so it stays up while an error is reported too.
  platform::WaitCursor wait;
  try {
    KernelDevice& device = Device();
    bool any = false;
    bool rewritten = false;
    for (const CPidlLast& item : selection) {
      // Other items in a mixed selection are skipped without a word; only a selection holding no
      // playlist at all gets the message below.
      if (item->nodeType != NT_PLAYLIST) continue;
      any = true;
      // `op` receives the id that CurrentPlaylistId returns for the item, not the id stored in the
      // item.
      const int status = op(device, CurrentPlaylistId(device, item.Item()));
      // A player that writes the playlist anew gives it a new id: trees and views follow.
      rewritten = rewritten || FindRewrittenPlaylist(device, item.Item()).has_value();
      if (status != 0) {
        ShowInformation(std::string("Could not ") + what + " the playlist " + item.GetDisplayName() + ".");
        // The first failure stops the loop, but playlists already done stay done: with three
        // selected and the second failing, the first is changed and committed and the third is
        // untouched.
        break;
      }
    }
    if (!any) {
      ShowInformation("Please select a playlist.");
      return;
    }
    // The commit also runs after a failure's break, keeping the work done before it.
    device.CommitChanges();
    if (rewritten) {
      NotifyPlaylistsChanged();
    } else {
      RefreshFolderViews();
    }
  } catch (const std::exception& e) {
    // The temporary string lives until the end of this full expression, so its c_str stays valid
    // for the call.
    KernelDeviceClient::ReportError((std::string("Could not ") + what + " the playlist.").c_str(), e);
  }
}

}  // namespace

bool NameTaken(int status) {
  // Only these three statuses count as a taken name; every other non-zero status is left to the
  // caller's general failure message.
  return status == kStatusPlaylistExists || status == kStatusFileExists || status == kStatusFolderExists;
}

void RenameItem(const CPidlList& selection) {
  if (selection.size() != 1) {
    ShowInformation("Please select one item at a time.");
    return;
  }
  const CPidlLast& item = selection.front();
  const std::uint32_t type = item->nodeType;
  if (type != NT_DATA && type != NT_DATAFOLDER && type != NT_PLAYLIST) {
    ShowInformation("This item cannot be renamed.");
    return;
  }
  const std::string old = item.GetDisplayName();
  std::string name = old;
  // The dialog opens with the current name, under a caption chosen by the item's type.
  if (!AskName(name, type == NT_PLAYLIST ? "Playlist Name" : type == NT_DATAFOLDER ? "Folder Name" : "File Name")) return;
  // A copy is passed as the source so that input and output are different strings; playlist names
  // keep their slashes.
  if (type != NT_PLAYLIST) StripSlashes(name, std::string(name));  // a data item's name is one part of a path
  // Nothing reaches the player, and nothing is committed, when the result is empty or equal to the
  // old name; typing " Song " over "Song" trims to "Song" and returns here.
  if (name.empty() || name == old) return;
  platform::WaitCursor wait;
  try {
    KernelDevice& device = Device();
    // The type check above guarantees one of these three calls.
    const int status = type == NT_DATA         ? device.RenameDataFile(item.GetId(), name)
                       : type == NT_DATAFOLDER ? device.RenameDataFolder(item.GetId(), name)
                                               : device.RenamePlaylist(item.GetId(), name);
    if (NameTaken(status)) {
      // A playlist's name is refused as "New Playlist..." refuses it.
      ShowInformation(type == NT_PLAYLIST ? "Playlist '" + name + "' already exists."
                                          : "An item named " + name + " already exists.");
      return;
    }
    if (status != 0) {
      ShowInformation("Could not rename " + old + ".");
      return;
    }
    Changed(device);
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not rename item.", e);
  }
}

void CreateFolder(const CPidlList& selection) {
  if (selection.size() != 1) {
    ShowInformation("Please select one item at a time.");
    return;
  }
  const CPidlLast& parent = selection.front();
  // A contacts folder is refused here; only data and notes folders take a new folder.
  if (parent->nodeType != NT_DATAFOLDER && parent->nodeType != NT_NOTEFOLDER) {
    ShowInformation("Cannot create new items in this folder.");
    return;
  }
  std::string name = "New Folder";
  if (!AskName(name, "Folder Name")) return;
  StripSlashes(name, std::string(name));
  if (name.empty()) return;
  platform::WaitCursor wait;
  try {
    KernelDevice& device = Device();
    KernelId made;
    // The new folder's id in `made` is not used; the refresh in Changed lists the folder.
    const int status = parent->nodeType == NT_DATAFOLDER ? device.CreateDataFolder(name, parent.GetId(), made)
                                                         : device.CreateNoteFolder(name, parent.GetId(), made);
    if (NameTaken(status)) {
      ShowInformation("An item named " + name + " already exists.");
      return;
    }
    if (status != 0) {
      ShowInformation("Could not create the folder " + name + ".");
      return;
    }
    Changed(device);
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not create new folder.", e);
  }
}

void SortPlaylists(const CPidlList& selection) {
  // Captureless lambdas convert to the function pointer that ForEachPlaylist takes.
  ForEachPlaylist(selection, "sort", [](KernelDevice& d, const KernelId& p) { return d.SortPlaylist(p, -1); });
}

void ShufflePlaylists(const CPidlList& selection) {
  ForEachPlaylist(selection, "shuffle", [](KernelDevice& d, const KernelId& p) { return d.ShufflePlaylist(p); });
}

void ChangeOwnerName() {
  try {
    KernelDevice& device = Device();
    std::string name = device.GetOwnerName();
    if (!AskName(name, "Owner Name")) return;
    // The wait cursor starts only after the dialog, so it is not shown while the person types.
    platform::WaitCursor wait;
    // Any non-zero status, a taken name included, gets the same message.
    if (device.SetOwnerName(name) != 0) {
      ShowInformation("Could not change the owner name.");
      return;
    }
    Changed(device);
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not change the owner name.", e);
  }
}

void SynchronizeDeviceTime() {
  platform::WaitCursor wait;
  try {
    KernelDevice& device = Device();
    // A player without a clock is told apart before any attempt to set the time.
    if (device.HasClock() == 0) {
      ShowInformation("This player has no clock.");
      return;
    }
    // The computer's current time in seconds, narrowed to int for SetDeviceTime.
    if (device.SetDeviceTime(static_cast<int>(std::time(nullptr))) != 0) {
      ShowInformation("Could not set the player's clock.");
      return;
    }
    // No CommitChanges here, unlike the other commands; the views are only refreshed.
    RefreshFolderViews();
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not synchronize the time.", e);
  }
}

}  // namespace shellext
