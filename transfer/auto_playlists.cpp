// Playlists made after a transfer: one per folder or playlist file the sent files came
// from, holding the tracks just sent in the order the expansion found them.
#include <algorithm>

#include "common/folders.h"
#include "common/settings.h"
#include "device/device_client_error.h"
#include "device/device_status.h"
#include "device/kernel_device_client.h"
#include "platform/text/text.h"
#include "transfer/transfer_dialog.h"
#include "ui/host.h"

using namespace device;

namespace transfer {

namespace {

// Why an automatic playlist was not made when the player has one of its name.
constexpr const char* kPlaylistNameTaken =
    "the player has a playlist of this name, and existing playlists are not overwritten";

// "A, B, C" of up to `most` names, "..." after them when there are more.
std::string SomeNames(const std::vector<std::string>& names, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < most; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > most) text += ", ...";
  return text;
}

}  // namespace

int TransferShell::CreateDevicePlaylist(KernelDevice& device, std::string& name, const std::vector<KernelId>& tracks,
                                        std::string& whyNot) {
  std::string trimmed;
  StripTrailingBackslash(trimmed, platform::Trim(name));
  name = trimmed;
  if (name.empty()) {
    whyNot = "its name is blank";
    return -1;
  }
  try {
    KernelId playlist;
    int status = device.CreatePlaylist(name, playlist);
    if (status == kStatusPlaylistExists) {
      const std::uint32_t overwrite = ReadSetting(setting::JB_Tx_OverwritePlaylists);
      if (overwrite == 0) {
        whyNot = kPlaylistNameTaken;
        return -1;
      }
      device.DeletePlaylist(playlist);
      status = device.CreatePlaylist(name, playlist);
    }
    if (status != kStatusOk) {
      int code = 0;
      std::string text;
      LastDeviceError(device, code, text);
      whyNot = platform::Printf("the player refused it (status %d)", status) + (text.empty() ? "" : ": " + text);
      return -1;
    }
    int added = kStatusOk;
    if (!tracks.empty()) {
      device.ClearPendingIds();
      for (const KernelId& track : tracks) device.AddPendingId(track);
      added = device.AddPendingToPlaylist(playlist);
    }
    device.CommitChanges();
    if (added == kStatusOk) return static_cast<int>(tracks.size());
    // What the player took, not what was offered.
    KernelId entry;
    return std::max(device.GetFirstPlaylistItem(playlist, entry), 0);
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not create playlist.", e);
    whyNot = std::string("the request failed: ") + e.what();
    return -1;
  }
}

int CTransferDialog::BuildAutoPlaylists(TransferLogFile* log, const SourceGroups& roots,
                                        const std::map<std::string, SentTrack>& sentTracks, int ask) {
  const auto write = [log](const std::string& line) {
    if (log != nullptr) log->WriteString(line);
  };
  bool named = false;
  for (const SourceGroups::Group& g : roots.groups()) named = named || !platform::Trim(g.key).empty();
  if (!named) return 0;
  if (ask != 0) {
    const std::uint32_t noAsking = ReadSetting(setting::JB_Tx_DisableAskAutoPlaylistCreation);
    if (noAsking != 0) return 0;
    if (ShowMessageBox("Directories and/or playlists were transferred.  Would you like to generate playlists out of them?",
                       platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
      return 0;
    }
  }
  device_.InvalidateTrackIndex();
  int made = 0;
  std::vector<std::string> names;  // made in this run
  for (const SourceGroups::Group& g : roots.groups()) {
    const std::string key = platform::Trim(g.key);
    if (key.empty()) continue;
    write("\nAttempting to automatically build playlist '" + key + "'.");
    std::vector<KernelId> tracks;
    for (const std::string& path : g.paths) {
      const auto sent = sentTracks.find(path);
      if (sent == sentTracks.end() || (sent->second.item == 0 && sent->second.contentId.empty())) {
        write("Could not find matching track for " + path + "...skipping.");
        continue;
      }
      // The item the player made of this very file; only a file it held already is
      // looked up by its tags (two untagged "01.mp3" have the same ones).
      KernelId track = KernelId::FromItemId(sent->second.item);
      if (sent->second.item == 0 && device_.FindTrackByContentId(sent->second.contentId, track) == 0) {
        write("Lookup failed, item not added.");
        continue;
      }
      TrackRecord record;
      device_.GetTrackInfo(track, record);
      write("Added: " + record.artist.Str() + " - " + record.album.Str() + " - " + record.title.Str());
      tracks.push_back(track);
    }
    // "Rock\Album\" becomes "Rock - Album".
    std::string name;
    StripTrailingBackslash(name, key);
    while (!name.empty() && name.front() == '\\') name.erase(name.begin());
    name = platform::ReplaceAll(name, "\\", " - ");
    if (tracks.empty()) {
      write("Playlist '" + key + "' was not created: none of its files is a track on the player.");
      continue;
    }
    // A folder and a playlist file of one name, case aside, make two playlists.
    const std::string base = name;
    for (int n = 2; std::any_of(names.begin(), names.end(), [&](const std::string& m) { return platform::EqualsFolded(m, name); }); ++n) {
      name = base + " (" + std::to_string(n) + ")";
    }
    names.push_back(name);
    std::string whyNot;
    const int count = shell_->CreateDevicePlaylist(device_, name, tracks, whyNot);
    if (count < 0) {
      if (whyNot.empty()) whyNot = "the player did not make it";
      write("Playlist '" + key + "' was not created: " + whyNot + ".");
      playlistsNotMade_.emplace_back(name, whyNot);
    } else if (count < static_cast<int>(tracks.size())) {
      int code = 0;
      std::string reason;
      LastDeviceError(device_, code, reason);
      write("Playlist '" + key + "' created with " + std::to_string(count) + " of " + std::to_string(tracks.size()) +
            " items: the player did not take the others" + (reason.empty() ? "." : " (" + reason + ")."));
      ++made;
    } else {
      write("Playlist '" + key + "' created with " + std::to_string(count) + " items.");
      ++made;
    }
  }
  shell_->NotifyRootFolderUpdated();
  return made;
}

}  // namespace transfer

namespace transfer {

std::vector<std::string> CTransferDialog::PlaylistsNotMadeNotes() const {
  // Playlists of names the player has already are told together; others one by one.
  std::vector<std::string> notes, taken;
  for (const auto& [name, why] : playlistsNotMade_) {
    if (why == kPlaylistNameTaken) {
      taken.push_back(name);
    } else {
      notes.push_back("Playlist '" + name + "' was not made: " + why + ".");
    }
  }
  if (taken.size() == 1) {
    notes.push_back("Playlist '" + taken.front() + "' was not made: " + kPlaylistNameTaken + ".");
  } else if (taken.size() > 1) {
    notes.push_back(platform::Printf("%zu playlists were not made (", taken.size()) + SomeNames(taken, 5) +
                    "): the player has playlists of their names, and existing playlists are not overwritten.");
  }
  return notes;
}

}  // namespace transfer
