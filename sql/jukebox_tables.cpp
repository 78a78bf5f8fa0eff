// The device tables (see jukebox_tables.h).
#include "sql/jukebox_tables.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "device/codec.h"
#include "device/track_batch.h"
#include "platform/text/text.h"
#include "sql/result.h"
#include "sql/sql_exception.h"
#include "sql/values.h"

namespace sql {

using namespace device;

namespace {

const std::vector<std::string_view> kAudioColumns = {
    "id",      "artist", "album", "tracknum", "title", "genre",  "composer", "year",
    "comment", "length", "codec", "bitrate",  "size",  "locked", "rating",   "playcount"};
enum AudioColumn {
  kAudioId, kAudioArtist, kAudioAlbum, kAudioTrackNum, kAudioTitle, kAudioGenre, kAudioComposer,
  kAudioYear, kAudioComment, kAudioLength, kAudioCodec, kAudioBitrate, kAudioSize, kAudioLocked,
  kAudioRating, kAudioPlayCount,
};
constexpr std::int32_t kAudioSelectAllColumns = 13;

const std::vector<std::string_view> kDataColumns = {"id", "name", "size"};
const std::vector<std::string_view> kPlaylistColumns = {"id", "name"};
const std::vector<std::string_view> kPlaylistItemColumns = {"id", "plid", "pos", "aid"};

std::string_view IdText(std::uint64_t id, std::string& out) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, id);
  out.assign(buf, r.ptr);
  return out;
}

// What the record holds of a column: a number, a text (the codec's word among them), or
// nothing ("id" and "locked" are not read from the record).
enum class RecordField { kNone, kNumber, kText };

RecordField RecordFieldOf(std::int32_t column) {
  switch (column) {
    case kAudioTrackNum: case kAudioYear: case kAudioLength: case kAudioBitrate: case kAudioSize:
    case kAudioRating: case kAudioPlayCount:
      return RecordField::kNumber;
    case kAudioArtist: case kAudioAlbum: case kAudioTitle: case kAudioGenre: case kAudioComposer:
    case kAudioComment: case kAudioCodec:
      return RecordField::kText;
    default:
      return RecordField::kNone;
  }
}

// Of a record, or of a batched row, whose numbers go by the same names.
template <typename Record>
std::int32_t RecordNumber(const Record& r, std::int32_t column) {
  switch (column) {
    case kAudioTrackNum: return r.trackNumber;
    case kAudioYear: return r.year;
    case kAudioLength: return r.length;
    case kAudioBitrate: return r.bitrate;
    case kAudioSize: return r.fileSize;
    case kAudioRating: return r.rating / 20;
    case kAudioPlayCount: return r.playCount;
    default: return 0;
  }
}

std::string_view RecordText(const TrackRecord& r, std::int32_t column, std::string& scratch) {
  switch (column) {
    case kAudioArtist: return r.artist.GetText();
    case kAudioAlbum: return r.album.GetText();
    case kAudioTitle: return r.title.GetText();
    case kAudioGenre: return r.genre.GetText();
    case kAudioComment: return r.comment.GetText();
    case kAudioComposer: return r.composer.GetText();
    case kAudioCodec:
      scratch = GetCodecExtension(r.codec);
      return scratch;
    default:
      return std::string_view();
  }
}

// Texts that stay where they were put: views of them live as long as the arena.
class TextArena {
 public:
  std::string_view Keep(std::string_view text) {
    static constexpr char kEmpty[] = "";
    if (text.empty()) return std::string_view(kEmpty, 0);
    if (free_ < text.size()) {
      const std::size_t size = std::max(kBlockBytes, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      free_ = size;
    }
    char* at = next_;
    std::memcpy(at, text.data(), text.size());
    next_ += text.size();
    free_ -= text.size();
    return std::string_view(at, text.size());
  }

 private:
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t free_ = 0;
};

}  // namespace

// What statements read of one device's audio rows while its catalogue version stays
// (see the header): the walk's ids, and per column the value of every row read so far.
class KeptAudio final : public KernelDevice::ReaderKept {
 public:
  KeptAudio(std::uint64_t version, std::shared_ptr<const CTableJukebox::RowIds> rows)
      : version_(version), rows_(std::move(rows)) {}

  std::uint64_t Version() const { return version_; }
  const std::shared_ptr<const CTableJukebox::RowIds>& Rows() const { return rows_; }

  // A view whose data() is null when the row's field was not kept.
  std::string_view Text(std::int32_t column, std::size_t row) const {
    const std::vector<std::string_view>& texts = texts_[static_cast<std::size_t>(column)];
    return texts.empty() ? std::string_view() : texts[row];
  }
  std::string_view KeepText(std::int32_t column, std::size_t row, std::string_view text) {
    std::vector<std::string_view>& texts = texts_[static_cast<std::size_t>(column)];
    if (texts.empty()) texts.resize(rows_->ids.size());
    if (texts[row].data() == nullptr) ++keptRows_[static_cast<std::size_t>(column)];
    return texts[row] = arena_.Keep(text);
  }
  bool Number(std::int32_t column, std::size_t row, std::int32_t& out) const {
    const std::vector<std::int64_t>& numbers = numbers_[static_cast<std::size_t>(column)];
    if (numbers.empty() || numbers[row] == kNotKept) return false;
    out = static_cast<std::int32_t>(numbers[row]);
    return true;
  }
  void KeepNumber(std::int32_t column, std::size_t row, std::int32_t number) {
    std::vector<std::int64_t>& numbers = numbers_[static_cast<std::size_t>(column)];
    if (numbers.empty()) numbers.assign(rows_->ids.size(), kNotKept);
    if (numbers[row] == kNotKept) ++keptRows_[static_cast<std::size_t>(column)];
    numbers[row] = number;
  }

  // Whether every row's value of the column is kept.
  bool Whole(std::int32_t column) const { return keptRows_[static_cast<std::size_t>(column)] == rows_->ids.size(); }

  // The rows whose text of a column kept whole holds the folded needle, one flag a row;
  // null when the column is not kept whole. The column is folded once, into one text
  // searched from end to end, so a search over 50,000 rows takes a few scans of memory.
  const std::vector<bool>* Containing(std::int32_t column, std::string_view foldedNeedle) {
    const auto c = static_cast<std::size_t>(column);
    if (texts_[c].empty() || keptRows_[c] != rows_->ids.size()) return nullptr;
    Found& found = found_[c];
    if (found.made && found.needle == foldedNeedle) return &found.rows;
    Folded& f = folded_[c];
    if (f.ends.size() != texts_[c].size()) {
      f.text.clear();
      f.ends.clear();
      f.ends.reserve(texts_[c].size());
      std::string one;
      for (const std::string_view text : texts_[c]) {
        platform::FoldCaseInto(text, one);
        f.text += one;
        f.text += '\0';
        f.ends.push_back(f.text.size() - 1);  // where the row's text ends
      }
    }
    found.rows.assign(f.ends.size(), foldedNeedle.empty());
    if (!foldedNeedle.empty()) {
      const std::string_view all = f.text;
      for (std::size_t at = all.find(foldedNeedle); at != std::string_view::npos;) {
        const auto end = std::lower_bound(f.ends.begin(), f.ends.end(), at);
        if (end == f.ends.end()) break;
        const std::size_t row = static_cast<std::size_t>(end - f.ends.begin());
        // A hit that runs past its row's end belongs to no row: look on from the next byte.
        if (at + foldedNeedle.size() > *end) {
          at = all.find(foldedNeedle, at + 1);
          continue;
        }
        found.rows[row] = true;
        at = all.find(foldedNeedle, *end + 1);
      }
    }
    found.needle.assign(foldedNeedle);
    found.made = true;
    return &found.rows;
  }

  // The column's ORDER BY ranks, made once every row's value is kept; null before.
  const std::vector<std::uint32_t>* Ranks(std::int32_t column) {
    const auto c = static_cast<std::size_t>(column);
    const std::size_t n = rows_->ids.size();
    if (keptRows_[c] != n) return nullptr;
    if (ranks_[c].size() != n) {
      std::vector<std::string_view> texts;
      std::vector<std::string> numbers;
      if (!numbers_[c].empty()) {
        numbers.resize(n);
        texts.resize(n);
        for (std::size_t i = 0; i < n; ++i) texts[i] = sql::FormatInt(numbers_[c][i], numbers[i]);
      } else {
        texts = texts_[c];
      }
      ranks_[c] = SortRanks(texts);
    }
    return &ranks_[c];
  }

 private:
  static constexpr std::int64_t kNotKept = INT64_MIN;
  static constexpr std::size_t kColumns = CTableJukeboxAudio::kColumnCount;

  std::uint64_t version_;
  std::shared_ptr<const CTableJukebox::RowIds> rows_;
  std::vector<std::string_view> texts_[kColumns];
  std::vector<std::int64_t> numbers_[kColumns];
  std::size_t keptRows_[kColumns] = {};
  std::vector<std::uint32_t> ranks_[kColumns];
  struct Folded {
    std::string text;              // every row's folded text, each ended by a NUL
    std::vector<std::size_t> ends;  // per row: where its NUL is
  };
  Folded folded_[kColumns];
  struct Found {
    bool made = false;
    std::string needle;
    std::vector<bool> rows;
  };
  Found found_[kColumns];  // the last needle's rows, per column
  TextArena arena_;
};

// ---- Row ids ----

void CTableJukebox::ClearRows() {
  static const std::shared_ptr<const RowIds> kNoRows = std::make_shared<const RowIds>();
  rows_ = kNoRows;
  adding_.reset();
  currentRow_ = -1;
  SetRowCount(0);
}

void CTableJukebox::ReserveRows(int count) {
  if (!adding_) adding_ = std::make_shared<RowIds>();
  if (count > 0) adding_->ids.reserve(static_cast<std::size_t>(count));
}

void CTableJukebox::AddRow(const KernelId& id) { AddRow(Store(id)); }

CTableJukebox::StoredId CTableJukebox::Store(const KernelId& id) {
  if (!adding_) adding_ = std::make_shared<RowIds>();
  StoredId stored{{id.word[0], id.word[1], id.word[2], id.word[3]}, 0};
  const std::string_view name = id.GetName();
  if (!name.empty()) {
    // Rows of one playlist repeat its id: keep the name once.
    std::vector<std::string>& names = adding_->names;
    if (names.empty() || names.back() != name) names.emplace_back(name);
    stored.name = static_cast<std::uint32_t>(names.size());
  }
  return stored;
}

void CTableJukebox::AddRow(const StoredId& id) {
  if (!adding_) adding_ = std::make_shared<RowIds>();
  adding_->ids.push_back(id);
}

void CTableJukebox::CommitRows() {
  if (adding_) rows_ = std::move(adding_);
  adding_.reset();
  currentRow_ = -1;
  SetRowCount(rows_->ids.size());
}

void CTableJukebox::UseRows(std::shared_ptr<const RowIds> rows) {
  rows_ = std::move(rows);
  adding_.reset();
  currentRow_ = -1;
  SetRowCount(rows_->ids.size());
}

const KernelId& CTableJukebox::GetRowId(std::int32_t row) {
  if (row != currentRow_) {
    const StoredId& stored = rows_->ids[static_cast<std::size_t>(row)];
    current_ = KernelId();
    for (int i = 0; i < 4; ++i) current_.word[i] = stored.word[i];
    if (stored.name != 0) current_.SetName(rows_->names[stored.name - 1]);
    currentRow_ = row;
  }
  return current_;
}

// ---- audio ----

CTableJukeboxAudio::CTableJukeboxAudio(KernelDevice* device)
    : CTableJukebox("audio", kAudioSelectAllColumns, kAudioColumns, device) {
  if (kAudioColumns.size() != kColumnCount) throw std::logic_error("audio columns");
}

CTableJukeboxAudio::~CTableJukeboxAudio() = default;

void CTableJukeboxAudio::Fill() {
  ClearRows();
  recordRow_ = -1;
  locked_.Forget();
  kept_.reset();
  wholeAtFill_ = {};
  batch_.clear();
  batchTexts_.clear();
  batched_ = false;
  walkRequests_ = 0;
  const std::optional<std::uint64_t> version = device_->CatalogueVersion();
  if (version) {
    std::shared_ptr<KernelDevice::ReaderKept>& slot = device_->KeptByReader(KernelDevice::Reader::kSqlAudio);
    if (auto kept = std::dynamic_pointer_cast<KeptAudio>(slot)) {
      if (kept->Version() == *version) {
        UseRows(kept->Rows());
        for (std::size_t c = 0; c < kColumnCount; ++c) wholeAtFill_[c] = kept->Whole(static_cast<std::int32_t>(c));
        kept_ = std::move(kept);
        return;
      }
      slot.reset();  // of a catalogue that changed since
    }
  }
  // A catalogue's rows in batches, each with its record; `KeepBatched` adds each.
  if (WalkAudioTrackBatches(
          *device_,
          [&](const KernelId& id, const TrackRecord& record, int readAnswer) {
            KeepBatched(id, record, readAnswer);
            return true;
          },
          &walkRequests_)
          .has_value()) {
    batched_ = true;
    CommitRows();
  } else {
    KernelId track;
    ++walkRequests_;
    AddWalkedRows(track, device_->GetFirstAudioTrack(track), [&] {
      ++walkRequests_;
      return device_->GetNextAudioTrack(track);
    });
  }
  if (version && static_cast<std::size_t>(GetRowCount()) >= kKeptAudioRows && device_->CatalogueVersion() == version) {
    kept_ = std::make_shared<KeptAudio>(*version, Rows());
    device_->KeptByReader(KernelDevice::Reader::kSqlAudio) = kept_;
    if (batched_) KeepBatchWhole();
  }
}

void CTableJukeboxAudio::KeepBatched(const KernelId& id, const TrackRecord& record, int readAnswer) {
  AddRow(id);
  BatchRow row{};
  row.textAt = static_cast<std::uint32_t>(batchTexts_.size());
  const std::string_view texts[kBatchTexts] = {record.artist.GetText(),  record.album.GetText(),
                                               record.title.GetText(),   record.genre.GetText(),
                                               record.comment.GetText(), record.composer.GetText()};
  for (int i = 0; i < kBatchTexts; ++i) {
    const std::string_view text = texts[i].substr(0, 255);  // a field holds 255 bytes and its end
    row.textBytes[i] = static_cast<std::uint8_t>(text.size());
    batchTexts_.append(text);
  }
  row.rating = record.rating;
  row.codec = record.codec;
  row.playOnly = record.playOnly;
  row.trackNumber = record.trackNumber;
  row.length = record.length;
  row.year = record.year;
  row.playCount = record.playCount;
  row.bitrate = record.bitrate;
  row.fileSize = record.fileSize;
  row.readAnswer = readAnswer;
  batch_.push_back(row);
}

const CTableJukeboxAudio::BatchRow& CTableJukeboxAudio::Batched(std::int32_t row) {
  const BatchRow& b = batch_[static_cast<std::size_t>(row)];
  if (b.readAnswer != 0) ThrowReadFailed(row, b.readAnswer);
  return b;
}

std::string_view CTableJukeboxAudio::BatchText(std::int32_t row, std::int32_t column, std::string& scratch) {
  const BatchRow& b = Batched(row);
  int which;
  switch (column) {
    case kAudioArtist: which = kBatchArtist; break;
    case kAudioAlbum: which = kBatchAlbum; break;
    case kAudioTitle: which = kBatchTitle; break;
    case kAudioGenre: which = kBatchGenre; break;
    case kAudioComment: which = kBatchComment; break;
    case kAudioComposer: which = kBatchComposer; break;
    case kAudioCodec:
      scratch = GetCodecExtension(b.codec);
      return scratch;
    default:
      return std::string_view();
  }
  std::size_t at = b.textAt;
  for (int i = 0; i < which; ++i) at += b.textBytes[i];
  return std::string_view(batchTexts_).substr(at, b.textBytes[which]);
}

std::int32_t CTableJukeboxAudio::BatchNumber(std::int32_t row, std::int32_t column) {
  const BatchRow& b = Batched(row);
  return column == kAudioLocked ? b.playOnly : RecordNumber(b, column);
}

void CTableJukeboxAudio::KeepBatchWhole() {
  // Every record field of every row that read, so that later statements ask nothing but
  // "locked"; a row whose read failed is left out and raises its failure when read again.
  std::string scratch;
  for (std::size_t r = 0; r < batch_.size(); ++r) {
    if (batch_[r].readAnswer != 0) continue;
    const auto row = static_cast<std::int32_t>(r);
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(kColumnCount); ++c) {
      const RecordField field = RecordFieldOf(c);
      if (field == RecordField::kText) kept_->KeepText(c, r, BatchText(row, c, scratch));
      if (field == RecordField::kNumber) kept_->KeepNumber(c, r, BatchNumber(row, c));
    }
  }
}

void CTableJukeboxAudio::ThrowReadFailed(std::int32_t row, int answer) {
  std::string id;
  throw COmbrixSQLDeviceReadException(std::string(IdText(GetRowItemId(row), id)), answer);
}

const TrackRecord& CTableJukeboxAudio::Record(std::int32_t row) {
  if (row != recordRow_) {
    recordRow_ = -1;
    // What Clear() gives for every field read here (texts empty, numbers 0, codec 2),
    // without clearing 2 KB per row; a device writes texts with FixedString::Set, which
    // zero-fills behind them, so nothing of the previous row shows through.
    TrackRecord& r = record_;
    for (auto* text : {&r.artist, &r.album, &r.title, &r.genre, &r.comment, &r.composer}) text->text[0] = '\0';
    r.trackNumber = r.length = r.year = r.playCount = r.bitrate = r.fileSize = 0;
    r.rating = 0;
    r.codec = 2;
    if (const int answer = device_->GetTrackInfo(GetRowId(row), record_); answer != 0) ThrowReadFailed(row, answer);
    recordRow_ = row;
    // A catalogue that changed meanwhile: what it answers now is no longer what was kept.
    if (kept_ && device_->CatalogueVersion() != kept_->Version()) kept_.reset();
  }
  return record_;
}

std::string_view CTableJukeboxAudio::FieldView(std::int32_t row, std::int32_t column,
                                               std::string& scratch) {
  CheckRow(row);
  const RecordField field = RecordFieldOf(column);
  if (field == RecordField::kNumber) return sql::FormatInt(FieldNumber(row, column, scratch), scratch);
  const auto r = static_cast<std::size_t>(row);
  if (field == RecordField::kText) {
    if (kept_) {
      if (const std::string_view kept = kept_->Text(column, r); kept.data() != nullptr) return kept;
    }
    const std::string_view text = batched_ ? BatchText(row, column, scratch) : RecordText(Record(row), column, scratch);
    return kept_ ? kept_->KeepText(column, r, text) : text;
  }
  switch (column) {
    case kAudioId:
      return IdText(GetRowItemId(row), scratch);
    case kAudioLocked:
      // The record's play-only flag when the row came with it this statement, else the
      // player's own question (never kept: it changes without a new catalogue version).
      if (batched_) return sql::FormatInt(BatchNumber(row, column), scratch);
      return sql::FormatInt(locked_.Get(row, [&] { return device_->IsTrackLocked(GetRowId(row)); }), scratch);
    default:
      return std::string_view();
  }
}

bool CTableJukeboxAudio::FieldContains(std::int32_t row, std::int32_t column, std::string_view foldedNeedle,
                                       std::string& scratch, std::string& folded) {
  if (kept_ && RecordFieldOf(column) == RecordField::kText) {
    CheckRow(row);
    if (const std::vector<bool>* rows = kept_->Containing(column, foldedNeedle)) {
      return (*rows)[static_cast<std::size_t>(row)];
    }
  }
  return CTable::FieldContains(row, column, foldedNeedle, scratch, folded);
}

const std::vector<std::uint32_t>* CTableJukeboxAudio::SortRanksOf(std::int32_t column) {
  // Only of columns a statement before this one read whole: the first statement to read a
  // column sorts its rows as they are, as dearly as ranking the column would be.
  if (!kept_ || RecordFieldOf(column) == RecordField::kNone || !wholeAtFill_[static_cast<std::size_t>(column)])
    return nullptr;
  return kept_->Ranks(column);
}

std::int32_t CTableJukeboxAudio::FieldNumber(std::int32_t row, std::int32_t column, std::string& scratch) {
  if (RecordFieldOf(column) != RecordField::kNumber) return CTable::FieldNumber(row, column, scratch);
  CheckRow(row);
  const auto r = static_cast<std::size_t>(row);
  std::int32_t number;
  if (kept_ && kept_->Number(column, r, number)) return number;
  number = batched_ ? BatchNumber(row, column) : RecordNumber(Record(row), column);
  if (kept_) kept_->KeepNumber(column, r, number);
  return number;
}

// ---- data ----

CTableJukeboxData::CTableJukeboxData(KernelDevice* device)
    : CTableJukebox("data", 3, kDataColumns, device) {}

void CTableJukeboxData::Fill() {
  ClearRows();
  name_.Forget();
  KernelId root;
  device_->GetDataRootFolder(root);
  KernelId item;
  AddWalkedRows(item, device_->GetFirstDataItem(root, item), [&] { return device_->GetNextDataItem(root, item); });
}

std::string_view CTableJukeboxData::FieldView(std::int32_t row, std::int32_t column,
                                              std::string& scratch) {
  CheckRow(row);
  switch (column) {
    case 0:
      return IdText(GetRowItemId(row), scratch);
    case 1:
      return name_.Get(row, [&] { return device_->GetDataItemName(GetRowId(row)); });
    case 2:
      return sql::FormatInt(device_->GetDataFileSize(GetRowId(row)), scratch);
    default:
      return std::string_view();
  }
}

// ---- playlist ----

CTableJukeboxPlaylist::CTableJukeboxPlaylist(KernelDevice* device)
    : CTableJukebox("playlist", 2, kPlaylistColumns, device) {}

void CTableJukeboxPlaylist::Fill() {
  ClearRows();
  name_.Forget();
  KernelId playlist;
  AddWalkedRows(playlist, device_->GetFirstPlaylist(playlist), [&] { return device_->GetNextPlaylist(playlist); });
}

std::string_view CTableJukeboxPlaylist::FieldView(std::int32_t row, std::int32_t column,
                                                  std::string& scratch) {
  CheckRow(row);
  switch (column) {
    case 0:
      return IdText(GetRowItemId(row), scratch);
    case 1:
      return name_.Get(row, [&] { return device_->GetPlaylistName(GetRowId(row)); });
    default:
      return std::string_view();
  }
}

// ---- plitem ----

CTableJukeboxPlaylistItem::CTableJukeboxPlaylistItem(KernelDevice* device)
    : CTableJukebox("plitem", 4, kPlaylistItemColumns, device) {}

void CTableJukeboxPlaylistItem::Fill() {
  ClearRows();
  positions_.clear();
  trackIds_.clear();
  KernelId playlist;
  for (int more = device_->GetFirstPlaylist(playlist); more != 0;
       more = device_->GetNextPlaylist(playlist)) {
    std::int32_t position = 0;
    KernelId track;
    std::optional<StoredId> stored;  // the playlist's id, made once for all its items
    for (int item = device_->GetFirstPlaylistItem(playlist, track); item != 0;
         item = device_->GetNextPlaylistItem(playlist, track)) {
      if (!stored) stored = Store(playlist);
      AddRow(*stored);
      positions_.push_back(position);
      trackIds_.push_back(track.GetItemId());
      ++position;
    }
  }
  CommitRows();
}

std::string_view CTableJukeboxPlaylistItem::FieldView(std::int32_t row, std::int32_t column,
                                                      std::string& scratch) {
  CheckRow(row);
  const std::size_t r = static_cast<std::size_t>(row);
  switch (column) {
    case 0: {  // plid immediately followed by pos
      char buf[48];
      auto end = std::to_chars(buf, buf + 24, GetRowItemId(row)).ptr;
      end = std::to_chars(end, buf + sizeof buf, positions_[r]).ptr;
      scratch.assign(buf, end);
      return scratch;
    }
    case 1:
      return IdText(GetRowItemId(row), scratch);
    case 2:
      return sql::FormatInt(positions_[r], scratch);
    case 3:
      return IdText(trackIds_[r], scratch);
    default:
      return std::string_view();
  }
}

// ---- source ----

std::unique_ptr<CTable> CTableSourceJukebox::GetTable(std::string_view name) {
  if (name == "audio") return std::make_unique<CTableJukeboxAudio>(device_);
  if (name == "data") return std::make_unique<CTableJukeboxData>(device_);
  if (name == "playlist") return std::make_unique<CTableJukeboxPlaylist>(device_);
  if (name == "plitem") return std::make_unique<CTableJukeboxPlaylistItem>(device_);
  return nullptr;
}

}  // namespace sql
