/*
 * Turns a playlist name into a backup file name, and turns a backup file's bytes back into content
 * ids with one upper-case hex string per 20-byte record.
 */
#include "shellext/commands/playlist_backup.h"

#include "common/folders.h"

namespace shellext {

std::string BackupFileName(std::string_view playlistName) {
  // The name part is capped at 251, which is 255 minus the 4 of ".rpb", so the whole name fits in
  // 255; a 300-character name gives 251 characters and ".rpb".
  return SafeFileNamePart(playlistName, 255 - kBackupExtension.size()) + std::string(kBackupExtension);
}

std::optional<std::vector<std::string>> ReadBackupRecords(std::string_view bytes) {
  // An empty input passes this check and gives an empty list.
  if (bytes.size() % kBackupRecordSize != 0) return std::nullopt;
  static const char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> ids;
  ids.reserve(bytes.size() / kBackupRecordSize);
  for (std::size_t at = 0; at < bytes.size(); at += kBackupRecordSize) {
    std::string hex;
    for (std::size_t i = at; i < at + kBackupRecordSize; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      // The high nibble comes first, so byte 0xA3 gives "A3".
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    ids.push_back(std::move(hex));
  }
  return ids;
}

}  // namespace shellext
