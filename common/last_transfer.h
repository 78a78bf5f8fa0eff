// The record of the last transfer to a player: the settings value "Kor_Tx_LastTransfer"
// followed by the short SHA-1 of the player's unique id (so each player has its own),
// holding the word 0 of each new item's id as a little-endian u32, in transfer order,
// without a limit on the count. The transfer engine writes it after every file (through
// a LastTransferWriter); the "Last Transfer" folder reads it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/short_hash.h"

// "Kor_Tx_LastTransfer" + GetShortSha1Hex(deviceUniqueId).
std::string LastTransferValueName(std::string_view deviceUniqueId);

// Replaces the record of that player (product key) with the ids.
void WriteLastTransfer(std::string_view deviceUniqueId, const std::vector<std::uint32_t>& ids);
// The first `maxIds` ids of the record (fewer when it holds fewer); empty when there is
// none or it is not binary.
std::vector<std::uint32_t> ReadLastTransfer(std::string_view deviceUniqueId, std::size_t maxIds);

// Writes records as WriteLastTransfer does, on a thread of its own, so that its caller
// never waits for the disk: each write syncs the settings file and renames it over the
// old one, and a disk busy writing back other files may hold that for tens of
// milliseconds (a flush, and the freed blocks' discard on ext4 without a journal).
// Post hands a record over and returns; a record posted while another is being written
// replaces any that still waits, so the newest is always the next one written, and
// every record written is whole (the settings store's write-then-rename).
//
//   LastTransferWriter writer;
//   writer.Post(uniqueId, ids);   // during a run, as often as the caller likes
//   writer.Flush();               // at its end: every record posted is written
class LastTransferWriter {
 public:
  LastTransferWriter() = default;
  // Writes what still waits, then ends the thread.
  ~LastTransferWriter();
  LastTransferWriter(const LastTransferWriter&) = delete;
  LastTransferWriter& operator=(const LastTransferWriter&) = delete;

  // The record for the player `deviceUniqueId`, to be written soon (the thread starts on
  // the first one).
  void Post(std::string deviceUniqueId, std::vector<std::uint32_t> ids);
  // Waits until every record posted so far is written.
  void Flush();

 private:
  struct Record {
    std::string deviceUniqueId;
    std::vector<std::uint32_t> ids;
  };
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::optional<Record> waiting_;
  std::uint64_t posted_ = 0, written_ = 0;  // records handed in, and written or replaced
  bool stop_ = false;
  std::thread thread_;
};

// Runs before each record is written (WriteLastTransfer), on the thread that writes it:
// tests make the disk slow and see where the writes run. Null removes it.
void SetLastTransferWriteHookForTesting(std::function<void()> hook);
