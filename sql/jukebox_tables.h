// The device tables: "audio", "data", "playlist" and "plitem", views over one connected
// player reached through KernelDevice. Filling lists the rows' ids; a field is fetched
// from the device when first asked for, and kept while the same row is read.
//
// The audio rows come with their records in batches of the walk (device/track_batch.h),
// a request per batch however many rows and fields a statement reads; the fields are
// kept compact for the statement. Through a manager that answers no batches a row costs
// one request however many of its fields a statement reads (plus one for "locked"): the
// whole record with GetTrackInfo, and the "id" column needs none. Either way the record's
// answer tells a failed read, and a read that failed ends the statement when one of the
// row's fields is read (the device's error, or "Device read failed." for an answer that
// is not 0): a row never mixes values that were read with ones that were not, and a join
// with an index fails on a row exactly where the walk without one does.
//
// Kept audio: a device that tells its CatalogueVersion keeps, beside it
// (KernelDevice::KeptByReader), the audio walk of kKeptAudioRows rows or more and each
// record field a statement read, row by row, while the version stays. A later statement
// then reads those from what was kept and asks the device only for what was never read
// ("locked" always). A smaller walk is read afresh by every statement.
//
//   audio     id artist album tracknum title genre composer year comment length codec
//             bitrate size | locked rating playcount   (a select-all yields id..size)
//   data      id name size              (the root folder's items, folders among them)
//   playlist  id name
//   plitem    id plid pos aid           (id is the plid text followed by the pos text)
//
// Ids are written as the unsigned 64-bit number of words 0 (low) and 1 (high).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/kernel_device.h"
#include "device/kernel_id.h"
#include "device/records.h"
#include "sql/table.h"

namespace sql {

// The fewest audio rows whose reads are kept (see above).
inline constexpr std::size_t kKeptAudioRows = 1000;

class KeptAudio;

class CTableJukebox : public CTable {
 public:
  CTableJukebox(std::string name, std::int32_t columnCount,
                const std::vector<std::string_view>& columnNames, device::KernelDevice* device)
      : CTable(std::move(name), columnCount, columnNames), device_(device) {}

  // The id of a row; the reference stays valid until another row's id is asked for.
  const device::KernelId& GetRowId(std::int32_t row);
  // Words 0 (low) and 1 (high) of a row's id.
  std::uint64_t GetRowItemId(std::int32_t row) const { return ItemIdOf(rows_->ids[static_cast<std::size_t>(row)]); }

  // The rows' ids, kept compact (a KernelId is 276 bytes, mostly an empty name).
  struct StoredId {
    std::uint32_t word[4];
    std::uint32_t name;  // 0: none, else 1 + index into names
  };
  struct RowIds {
    std::vector<StoredId> ids;
    std::vector<std::string> names;
  };

 protected:
  static std::uint64_t ItemIdOf(const StoredId& id) {
    return (static_cast<std::uint64_t>(id.word[1]) << 32) | id.word[0];
  }

  void ClearRows();
  void ReserveRows(int count);
  void AddRow(const device::KernelId& id);
  // The compact form of an id, its name kept with the rows being added; AddRow(StoredId)
  // adds it as a row (a playlist's items repeat its id).
  StoredId Store(const device::KernelId& id);
  void AddRow(const StoredId& id);
  // Makes the added rows the table's rows.
  void CommitRows();
  // Makes rows listed before (kept) the table's rows.
  void UseRows(std::shared_ptr<const RowIds> rows);
  const std::shared_ptr<const RowIds>& Rows() const { return rows_; }
  // Adds the rows of a first/next walk and commits them: `count` is the first call's answer
  // for `id`; `next` moves `id` on and answers 0 after the last.
  template <typename Next>
  void AddWalkedRows(device::KernelId& id, int count, Next next) {
    ReserveRows(count);
    for (int more = count; more != 0; more = next()) AddRow(id);
    CommitRows();
  }

  // A value of one row, kept while the same row is read. The row is forgotten while
  // fetching, so a fetch that throws leaves no stale value behind.
  template <typename T>
  struct RowCache {
    template <typename Fetch>
    const T& Get(std::int32_t r, Fetch fetch) {
      if (r != row) {
        row = -1;
        value = fetch();
        row = r;
      }
      return value;
    }
    void Forget() { row = -1; }

    T value{};
    std::int32_t row = -1;
  };

  device::KernelDevice* device_;

 private:
  std::shared_ptr<const RowIds> rows_ = std::make_shared<RowIds>();
  std::shared_ptr<RowIds> adding_;  // rows being added, until CommitRows
  device::KernelId current_;
  std::int32_t currentRow_ = -1;
};

class CTableJukeboxAudio : public CTableJukebox {
 public:
  // The names it answers (a select-all yields the first 13).
  static constexpr std::size_t kColumnCount = 16;

  explicit CTableJukeboxAudio(device::KernelDevice* device);
  ~CTableJukeboxAudio() override;
  void Fill() override;
  std::string_view FieldView(std::int32_t row, std::int32_t column, std::string& scratch) override;
  std::int32_t FieldNumber(std::int32_t row, std::int32_t column, std::string& scratch) override;
  const std::vector<std::uint32_t>* SortRanksOf(std::int32_t column) override;
  bool FieldContains(std::int32_t row, std::int32_t column, std::string_view foldedNeedle, std::string& scratch,
                     std::string& folded) override;

  // The requests the last Fill made for the walk (batches, or steps without them).
  std::uint64_t WalkRequests() const { return walkRequests_; }

 private:
  // The fields a statement can read of a row that came in a batch; its texts lie in
  // batchTexts_ from `textAt` on, one after another.
  enum BatchText { kBatchArtist, kBatchAlbum, kBatchTitle, kBatchGenre, kBatchComment, kBatchComposer, kBatchTexts };
  struct BatchRow {
    std::uint32_t textAt;
    std::uint8_t textBytes[kBatchTexts];  // each text is at most 255 bytes
    std::uint8_t rating, codec, playOnly;
    std::int32_t trackNumber, length, year, playCount, bitrate, fileSize;
    int readAnswer;  // the record read's answer: 0, or the failure the row's fields raise
  };

  void KeepBatched(const device::KernelId& id, const device::TrackRecord& record, int readAnswer);
  // A batched row (its read's failure raised), one of its texts (the codec's word among
  // them) or numbers ("locked" among them).
  const BatchRow& Batched(std::int32_t row);
  std::string_view BatchText(std::int32_t row, std::int32_t column, std::string& scratch);
  std::int32_t BatchNumber(std::int32_t row, std::int32_t column);
  // The kept audio takes every field of the batch.
  void KeepBatchWhole();
  // The row's record from the device (a manager without batches).
  const device::TrackRecord& Record(std::int32_t row);
  [[noreturn]] void ThrowReadFailed(std::int32_t row, int answer);

  bool batched_ = false;  // the rows came in batches (else from a walk without records)
  std::vector<BatchRow> batch_;
  std::string batchTexts_;
  std::uint64_t walkRequests_ = 0;
  device::TrackRecord record_;
  std::int32_t recordRow_ = -1;
  RowCache<int> locked_;
  std::shared_ptr<KeptAudio> kept_;  // null: nothing is kept for this statement
  std::array<bool, kColumnCount> wholeAtFill_{};  // the columns kept whole before this statement
};

class CTableJukeboxData : public CTableJukebox {
 public:
  explicit CTableJukeboxData(device::KernelDevice* device);
  void Fill() override;
  std::string_view FieldView(std::int32_t row, std::int32_t column, std::string& scratch) override;

 private:
  RowCache<std::string> name_;
};

class CTableJukeboxPlaylist : public CTableJukebox {
 public:
  explicit CTableJukeboxPlaylist(device::KernelDevice* device);
  void Fill() override;
  std::string_view FieldView(std::int32_t row, std::int32_t column, std::string& scratch) override;

 private:
  RowCache<std::string> name_;
};

class CTableJukeboxPlaylistItem : public CTableJukebox {
 public:
  explicit CTableJukeboxPlaylistItem(device::KernelDevice* device);
  void Fill() override;
  std::string_view FieldView(std::int32_t row, std::int32_t column, std::string& scratch) override;

 private:
  std::vector<std::int32_t> positions_;
  std::vector<std::uint64_t> trackIds_;
};

class CTableSourceJukebox : public CTableSource {
 public:
  // The device is not owned.
  explicit CTableSourceJukebox(device::KernelDevice* device) : device_(device) {}
  // "audio", "data", "playlist", "plitem" (exact); null for any other name.
  std::unique_ptr<CTable> GetTable(std::string_view name) override;

 private:
  device::KernelDevice* device_;
};

}  // namespace sql
