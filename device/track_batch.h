// Batches of tracks with their records: many steps of a walk over the audio tracks in one
// request (GetAudioTrackBatch), so that a caller that reads every track (the web pages'
// track cache, a listing of "Audio Tracks") makes a request per batch, not per track.
//
// A batch travels in the request block's bytes from noteText to its end (the note and the
// contact record, which no batch request carries). A header of four little-endian u32:
//   walk answer   what the walk's first step answered (the count); 0 in later batches
//   count         the tracks that follow; kUnanswered while no device has written it
//   flags         bit 0: the walk is over after these tracks; bit 1: the record of the
//                 batch's last track did not read, and the batch's last 4 bytes
//                 (little-endian, in its size) are the read's answer
//   size          the batch's bytes, header included
// then per track, every number (v) as an unsigned LEB128 varint (7 bits a byte, low
// first, at most 5 bytes): v word[4]; v n, n bytes of the id's name; the whole record:
// v modified time, file size, length, track number, track count, year, bitrate, sample
// rate, extra numbers 1-3, play count, last played, disc number, disc count, added time,
// extra words 1 and 2 (signed ones as their 32 bits); u8 play-only, codec, compilation,
// rating, extra flag; v tempo (its 16 bits); then path, artist, album, title, genre,
// comment, composer, grouping and the extra text, each v n and n bytes.
// Texts are at most their fixed fields' capacities (256 bytes, the path 260). The block is
// shared with every process of the namespace: a reader takes nothing past the batch's size
// or the area's end, no text longer than its field, and stops at the first track that does
// not read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "device/kernel_id.h"
#include "device/records.h"
#include "device/request_block.h"

namespace device {

class KernelDevice;

inline constexpr std::size_t kTrackBatchHeaderBytes = 16;
// The bytes of a batch; the block's own (TrackBatchArea) or a caller's buffer of this size.
inline constexpr std::size_t kTrackBatchBytes = sizeof(DeviceRequestBlock) - offsetof(DeviceRequestBlock, noteText);
std::span<char> TrackBatchArea(DeviceRequestBlock& block);
std::span<const char> TrackBatchArea(const DeviceRequestBlock& block);

class TrackBatchWriter {
 public:
  // The most one track takes.
  static constexpr std::size_t kMaxTrackBytes = 4 * 5 + 2 + 256 + 18 * 5 + 5 + 3 + (2 + 260) + 8 * (2 + 256);

  // Starts an empty batch in `area` (at least 12 bytes).
  explicit TrackBatchWriter(std::span<char> area);
  void SetWalkAnswer(int answer);
  // No track follows these in the walk.
  void SetWalkOver();
  // Whether one more track fits, whatever its texts (with the answer of its read).
  bool HasRoom() const { return area_.size() - used_ >= kMaxTrackBytes + 4; }
  // Adds a track; false (nothing written) when it does not fit.
  bool Add(const KernelId& track, const TrackRecord& record);
  // The record of the track added last did not read: `answer` (not 0) was the read's. No
  // track may follow it in this batch.
  void SetLastUnread(int answer);
  int count() const { return static_cast<int>(count_); }
  // The batch's bytes so far: where the next track goes.
  std::size_t size() const { return used_; }

 private:
  std::span<char> area_;
  std::size_t used_ = kTrackBatchHeaderBytes;
  std::uint32_t count_ = 0;
};

class TrackBatchReader {
 public:
  explicit TrackBatchReader(std::span<const char> area);
  // Whether a device wrote the batch (an older manager leaves it as the request put it).
  bool Answered() const { return answered_; }
  int WalkAnswer() const { return walkAnswer_; }
  bool WalkOver() const { return walkOver_; }
  std::uint32_t Count() const { return count_; }
  // The next track: its id and its whole record (the padding left as it was). False after
  // the last, and at a track that does not read whole.
  bool Next(KernelId& track, TrackRecord& record);
  // Whether every track the count names was read.
  bool Whole() const { return read_ == count_; }
  // What the read of the record of the track Next gave last answered: 0 when it read.
  int ReadAnswer() const { return read_ == count_ ? lastAnswer_ : 0; }

 private:
  std::span<const char> area_;
  std::size_t at_ = kTrackBatchHeaderBytes;
  bool answered_ = false;
  bool walkOver_ = false;
  int walkAnswer_ = 0;
  int lastAnswer_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t read_ = 0;
};

// One track of a batch at `at` (its id and whole record, the padding left as it was), `at`
// moved past it; false, nothing changed, when it does not read whole within `area`.
bool ReadBatchTrack(std::span<const char> area, std::size_t& at, KernelId& track, TrackRecord& record);

// Marks a batch as not answered yet (what a request puts into the block before it goes).
void MarkTrackBatchUnanswered(std::span<char> area);

// Walks every audio track of `device` with its record, in the walk's order, a batch per
// request (one track at a time through a manager that answers no batches); `use` returns
// false to stop. Returns what the walk's first step answered (0: no tracks), and adds the
// requests made to *requests when given. Throws std::runtime_error for a batch that does
// not read whole.
int WalkAudioTracks(KernelDevice& device, const std::function<bool(const KernelId&, const TrackRecord&)>& use,
                    std::uint64_t* requests = nullptr);

// The same walk a track per request (what WalkAudioTracks does when the device answers no
// batches).
int WalkAudioTrackSteps(KernelDevice& device, const std::function<bool(const KernelId&, const TrackRecord&)>& use,
                        std::uint64_t* requests = nullptr);

// The same walk in batches only, `use` told also what each track's record read answered
// (0: it read; else the record is not the track's): nullopt, with nothing used, when the
// device answers no batches.
std::optional<int> WalkAudioTrackBatches(KernelDevice& device,
                                         const std::function<bool(const KernelId&, const TrackRecord&, int)>& use,
                                         std::uint64_t* requests = nullptr);

}  // namespace device
