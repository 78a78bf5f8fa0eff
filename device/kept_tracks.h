// The tracks a TrackCacheDevice keeps, held compactly: per track its id and the fields
// GetTrackInfo fills, every distinct text once (a player of 50,000 tracks names a few
// thousand artists and albums), about 150 bytes a track where a TrackRecord takes 2,468.
//
// Rows are numbered from 0 in the order the tracks were put. A row's texts are what its
// record's fields held (up to their NUL, at most their capacity). CompareRows orders two
// rows exactly as CompareTrackRecords orders their records (device/sortable.h), from the
// texts' ranks under CompareTrackTexts, worked out once for every kept text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/kernel_id.h"
#include "device/records.h"

namespace device {

class KeptTracks {
 public:
  using Row = std::uint32_t;

  // Keeps a track's fields (those GetTrackInfo fills); a track kept already gets the new
  // ones, in its row.
  Row Put(const KernelId& id, const TrackRecord& record);
  std::optional<Row> Find(const KernelId& id) const;
  // Whether the row holds the track (a look at one row, for callers that guess it).
  bool Holds(Row row, const KernelId& id) const {
    return row < rows_.size() && SameId(rows_[row], id.word, id.GetName());
  }
  // Find no longer finds the track; a later Put keeps it anew (its old row stays unused).
  void Forget(const KernelId& id);
  std::size_t size() const { return rows_.size(); }
  void Clear();

  KernelId Id(Row row) const;
  // The fields GetTrackInfo fills; the others of `record` stay as they were.
  void CopyTo(Row row, TrackRecord& record) const;

  std::string_view Path(Row row) const { return Text(rows_[row].path); }
  std::string_view Artist(Row row) const { return Text(rows_[row].artist); }
  std::string_view Album(Row row) const { return Text(rows_[row].album); }
  std::string_view Title(Row row) const { return Text(rows_[row].title); }
  std::string_view Genre(Row row) const { return Text(rows_[row].genre); }
  std::string_view Comment(Row row) const { return Text(rows_[row].comment); }
  int FileSize(Row row) const { return rows_[row].fileSize; }
  int TrackNumber(Row row) const { return rows_[row].trackNumber; }
  int Codec(Row row) const { return rows_[row].codec; }
  int Length(Row row) const { return rows_[row].length; }
  int Bitrate(Row row) const { return rows_[row].bitrate; }
  int Year(Row row) const { return rows_[row].year; }
  int PlayOnly(Row row) const { return rows_[row].playOnly; }

  // -1, 0 or 1, as CompareTrackRecords(record of a, record of b, keys).
  int CompareRows(Row a, Row b, std::span<const int> keys);

 private:
  using TextId = std::uint32_t;  // 0: the empty text
  struct Track {
    std::uint32_t word[4];
    TextId name, path, artist, album, title, genre, comment;
    std::int32_t fileSize, trackNumber, length, bitrate, year;
    std::uint8_t codec, playOnly;
    bool forgotten;
  };
  struct TextSpan {
    std::uint32_t offset;
    std::uint32_t size;
  };

  std::string_view Text(TextId id) const { return {bytes_.data() + texts_[id].offset, texts_[id].size}; }
  TextId Intern(std::string_view text);
  std::size_t IdHash(const Track& track, std::string_view name) const;
  bool SameId(const Track& track, const std::uint32_t (&word)[4], std::string_view name) const;
  // Open addressing (slots hold index + 1), grown to stay at most half full.
  template <typename Hash>
  static void Grow(std::vector<std::uint32_t>& slots, std::size_t count, Hash hash);
  // The ranks of the texts and the codecs' extensions under CompareTrackTexts.
  void EnsureRanks();
  int CompareKey(const Track& a, const Track& b, int key) const;

  std::vector<Track> rows_;
  std::vector<std::uint32_t> idSlots_;
  std::string bytes_;
  std::vector<TextSpan> texts_{{0, 0}};
  std::vector<std::uint32_t> textSlots_;
  std::vector<std::uint32_t> textRanks_;  // by TextId; empty when out of date
  std::uint32_t codecRanks_[256] = {};
};

}  // namespace device
