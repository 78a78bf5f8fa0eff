/*
 * Builds an M3U playlist that points a player at the local stream server for each given track. It
 * writes the playlist to a fresh file in a reset work folder and opens it through the desktop. It
 * refuses, with a message and an empty result, when the device reports no tag index or when the
 * web server setting is disabled. Play-only tracks are skipped and reported once, after the write.
 * The path returned is the one that was opened.
 */
#include "device/stream_playlist.h"

#include <unistd.h>

#include <cstdio>

#include "common/folders.h"
#include "common/identity.h"
#include "common/settings.h"
#include "common/shell_utilities.h"
#include "device/device_client_error.h"
#include "device/kernel_device.h"
#include "device/sortable.h"
#include "device/track_names.h"
#include "platform/kernel/kernel.h"
#include "platform/paths/paths.h"
#include "platform/window/message_box.h"

namespace device {

std::string WriteStreamPlaylist(KernelDevice& device, const SortableKernelIdArray& ids) {
  if (device.SupportsTagIndex() == 0) {
    ShowMessageBox("Skarnel mode is only supported by Jukebox-type devices.  Please choose another stream option.",
                   platform::MB_ICONINFORMATION);
    return {};
  }
  if (ReadSetting(setting::VX_Disable) != 0) {
    ShowMessageBox(g_ProductIdentity.webServerName +
                       " must be enabled for Skarnel Mode.\nPlease re-enable it and then try again.",
                   platform::MB_ICONINFORMATION);
    return {};
  }

  // The tick count names the file. The test shows that ResetWorkFolder removes earlier playlists
  // from the folder.
  const std::string path = ResetWorkFolder("lumarest") + std::to_string(platform::GetTickCount()) + ".m3u";
  const std::string prefix = "http://127.0.0.1:" + std::to_string(GetStreamPort());
  std::string text = "#EXTM3U\r\n";
  bool lockedSeen = false;
  for (const KernelId& id : ids) {
    TrackRecord record;
    device.GetTrackInfo(id, record);
    if (record.playOnly != 0) {
      lockedSeen = true;
      continue;
    }
    std::string fileName;
    std::string streamName;
    GetTrackFileName(fileName, device, id);
    GetTrackStreamName(streamName, device, id);
    // Each entry is two CRLF lines: the length and the display name, then the URL built from the
    // item id and the stream name.
    text += "#EXTINF:" + std::to_string(record.length) + "," + fileName + "\r\n";
    text += prefix + FormatStreamPath(id.GetItemId(), streamName) + "\r\n";
  }

  // Made anew in the private folder, never through a link.
  const int fd = platform::CreatePrivateFile(path);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  // When fdopen fails, no FILE owns the descriptor, so it is closed here.
  if (file == nullptr && fd >= 0) ::close(fd);
  bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose flushes the buffer, so a failure there also counts as not written.
  if (file && std::fclose(file) != 0) written = false;
  // Shown before the write result is checked, so it appears even when the write then fails.
  if (lockedSeen) ShowMessageBox("Locked tracks cannot be streamed off of the player.", platform::MB_ICONINFORMATION);
  if (!written) {
    // The partial file is removed, and the empty result tells the caller that nothing was opened.
    platform::RemoveFile(path);
    ShowMessageBox("Could not write the stream playlist " + platform::ShownPath(path) + ".", platform::MB_ICONERROR);
    return {};
  }
  ShellOpenFile(path);
  return path;
}

}  // namespace device
