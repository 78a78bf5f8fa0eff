// Sortable arrays of ids and strings, the comparisons they sort with, and shuffles.
//
// Sorts are stable, so entries that compare equal (names that differ only in case, track
// records equal on every key, entries whose data could not be read) keep their order.
// The ids' sort data (playlist names, track records) is read from the device once per
// entry before sorting; the entries whose data cannot be read go after the others.
// Shuffles draw their positions uniformly from the whole array.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/kernel_id.h"
#include "device/records.h"

namespace device {

class KernelDevice;

// Comparison with case folded in every script (platform::CompareFolded): <0, 0, >0.
int CompareStringsNoCase(std::string_view a, std::string_view b);

// Track record keys of CompareTrackRecords.
enum TrackSortKey : int {
  kSortArtist = 0,
  kSortAlbum = 1,
  kSortTrackNumber = 2,
  kSortTitle = 3,
  kSortCodec = 4,  // by the codec's extension text
  kSortBitrate = 5,
  kSortLength = 6,
  kSortYear = 7,
  kSortGenre = 8,
  kSortComment = 9,
  kSortFileSize = 10,
  kSortPlayOnly = 11,
};

constexpr int kTrackSortKeys = 12;

// How the track sort compares two texts of a key (and the codecs' extensions): by their
// folded forms (platform::CompareFolded), case aside in every script. -1, 0 or 1.
int CompareTrackTexts(std::string_view a, std::string_view b);

// -1, 0 or 1. The given keys are compared first, then every other key 0-11 in ascending
// order; texts with CompareTrackTexts, numbers signed. With no keys, two tracks of the
// same album (exact text) are first ordered by track number.
int CompareTrackRecords(const TrackRecord& a, const TrackRecord& b, std::span<const int> keys);

// The order of CompareTrackRecords over tracks held in any form: `key(k)` compares the
// two on key k (-1, 0 or 1, as CompareTrackRecords compares that field), `sameAlbum()`
// tells whether their album texts are the same bytes.
template <typename Key, typename SameAlbum>
int CompareTrackKeys(std::span<const int> keys, Key key, SameAlbum sameAlbum) {
  if (keys.empty() && sameAlbum()) {
    if (const int r = key(kSortTrackNumber)) return r;
  }
  bool given[kTrackSortKeys] = {};
  for (const int k : keys) {
    if (k < 0 || k >= kTrackSortKeys) continue;
    given[k] = true;
    if (const int r = key(k)) return r;
  }
  for (int k = 0; k < kTrackSortKeys; ++k) {
    if (given[k]) continue;
    if (const int r = key(k)) return r;
  }
  return 0;
}

// `less` over the entries whose data was read (`read[i]` true: a bool, or an optional
// holding the data); those not read come after them, in their order. Comparing them equal
// to every entry would be no ordering at all, and a sort under it leaves even the
// readable entries out of order.
template <class Read, class Less>
auto ReadFirst(const Read& read, Less less) {
  return [&read, less](std::size_t x, std::size_t y) {
    const bool rx = static_cast<bool>(read[x]);
    if (rx != static_cast<bool>(read[y])) return rx;
    return rx && less(x, y);
  };
}

// A growable array of ids that remembers the device whose data orders them.
class SortableKernelIdArray : public std::vector<KernelId> {
 public:
  explicit SortableKernelIdArray(KernelDevice* device = nullptr) : device_(device) {}

  KernelDevice* GetDevice() const { return device_; }
  void SetDevice(KernelDevice* device) { device_ = device; }

  // By the device's playlist name of each id, case aside (platform::NameLess), as every
  // list of names a person reads.
  void SortByName();
  // By the device's track record of each id (CompareTrackRecords); firstKey < 0: no
  // leading key, the default key order.
  void SortByTrackInfo(int firstKey);
  // By word 0, unsigned; direction -1 puts the largest first.
  void SortById(int direction);
  // 5 x size swaps of uniformly drawn positions.
  void Shuffle();

 private:
  KernelDevice* device_;
};

class SortablePlaylistIdArray : public SortableKernelIdArray {
 public:
  using SortableKernelIdArray::SortableKernelIdArray;
};

class CSortableStringArray : public std::vector<std::string> {
 public:
  using Compare = int (*)(std::string_view, std::string_view);
  // Stable sort with a <0 / 0 / >0 comparison (CompareStringsNoCase as a rule).
  void Sort(Compare compare);
  // size swaps of uniformly drawn positions.
  void Shuffle();
};

// A position drawn uniformly from [0, count); count must be > 0.
std::size_t RandomIndex(std::size_t count);

}  // namespace device
