/*
 * Implements the id and string sorts, the track comparison and the shuffles. An id sort first
 * reads each entry's sort data (a playlist name or a track record) from the device once, noting
 * which reads threw. It then stable-sorts a vector of indices under a comparison wrapped by
 * ReadFirst, so entries that could not be read trail the others in their first order, and rebuilds
 * the ids from those indices. Track comparisons go one field at a time through CompareKey, in the
 * key order that CompareTrackKeys walks. The shuffles draw from RandomIndex, which keeps one
 * engine per thread.
 */
#include "device/sortable.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "device/codec.h"
#include "device/kernel_device.h"
#include "device/track_cache.h"
#include "platform/text/text.h"

namespace device {

int CompareStringsNoCase(std::string_view a, std::string_view b) {
  return platform::CompareFolded(a, b);
}

namespace {

// Reduces a difference to -1, 0 or 1, the range CompareTrackKeys expects from each key. For
// example, bitrates 128 and 320 give -192 and so -1.
int Sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int CompareText(const FixedString256& a, const FixedString256& b) { return CompareTrackTexts(a.GetText(), b.GetText()); }

// A key outside the enum returns 0, so it never decides an order. A record whose playOnly is 0
// sorts before one whose playOnly is 1.
int CompareKey(const TrackRecord& a, const TrackRecord& b, int key) {
  switch (key) {
    case kSortArtist: return CompareText(a.artist, b.artist);
    case kSortAlbum: return CompareText(a.album, b.album);
    case kSortTrackNumber: return Sign(static_cast<long long>(a.trackNumber) - b.trackNumber);
    case kSortTitle: return CompareText(a.title, b.title);
    // Orders by the extension names rather than the codec values, so flac sorts before mp3.
    case kSortCodec: return CompareTrackTexts(GetCodecExtension(a.codec), GetCodecExtension(b.codec));
    case kSortBitrate: return Sign(static_cast<long long>(a.bitrate) - b.bitrate);
    case kSortLength: return Sign(static_cast<long long>(a.length) - b.length);
    case kSortYear: return Sign(static_cast<long long>(a.year) - b.year);
    case kSortGenre: return CompareText(a.genre, b.genre);
    case kSortComment: return CompareText(a.comment, b.comment);
    case kSortFileSize: return Sign(static_cast<long long>(a.fileSize) - b.fileSize);
    case kSortPlayOnly: return Sign(static_cast<int>(a.playOnly) - static_cast<int>(b.playOnly));
    default: return 0;
  }
}

// Reorders `items` by the stable order of their indices under `less`.
template <class Less>
void StableReorder(std::vector<KernelId>& items, Less less) {
  // Sorting positions instead of ids lets `less` look up the side tables (names, records, read
  // flags) by each entry's original index. Entries that `less` finds equal keep their relative
  // places, and the rebuilt vector is swapped in.
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), less);
  std::vector<KernelId> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(items[i]);
  items.swap(sorted);
}

}  // namespace

// CompareFolded may return any magnitude, and Sign narrows it to the -1/0/1 that CompareTrackKeys
// needs. CompareStringsNoCase above passes the raw value through.
int CompareTrackTexts(std::string_view a, std::string_view b) { return Sign(platform::CompareFolded(a, b)); }

// The same-album test compares exact bytes, so "gold" and "Gold" do not trigger the rule that puts
// track number first.
int CompareTrackRecords(const TrackRecord& a, const TrackRecord& b, std::span<const int> keys) {
  return CompareTrackKeys(
      keys, [&](int key) { return CompareKey(a, b, key); }, [&] { return a.album.GetText() == b.album.GetText(); });
}

void SortableKernelIdArray::SortByName() {
  // With fewer than two entries, or no device, there is nothing to order and nothing is read.
  if (size() < 2 || device_ == nullptr) return;
  std::vector<std::string> names(size());
  std::vector<bool> read(size(), false);
  for (std::size_t i = 0; i < size(); ++i) {
    try {
      names[i] = device_->GetPlaylistName((*this)[i]);
      read[i] = true;
    } catch (const std::exception&) {
      // Left unread (`read` says so).
    }
  }
  StableReorder(*this, ReadFirst(read, [&](std::size_t x, std::size_t y) {
    return platform::NameLess(names[x], names[y]);
  }));
}

void SortableKernelIdArray::SortByTrackInfo(int firstKey) {
  if (size() < 2 || device_ == nullptr) return;
  // The same order from the records a cache keeps, without copying them.
  if (auto* cache = dynamic_cast<TrackCacheDevice*>(device_)) return cache->SortByTrackInfo(*this, firstKey);
  std::vector<TrackRecord> records(size());
  std::vector<bool> read(size(), false);
  for (std::size_t i = 0; i < size(); ++i) {
    try {
      device_->GetTrackInfo((*this)[i], records[i]);
      read[i] = true;
    } catch (const std::exception&) {
      // Left unread (`read` says so).
    }
  }
  // A negative firstKey gives an empty key list, which selects the default order, including the
  // same-album track-number rule. A key of 12 or more is passed on, and CompareTrackKeys skips it.
  const int keyList[1] = {firstKey};
  const std::span<const int> keys = firstKey >= 0 ? std::span<const int>(keyList)
                                                  : std::span<const int>();
  StableReorder(*this, ReadFirst(read, [&](std::size_t x, std::size_t y) {
    return CompareTrackRecords(records[x], records[y], keys) < 0;
  }));
}

void SortableKernelIdArray::SortById(int direction) {
  // Any direction of 0 or more sorts ascending. Only word 0 is compared, so ids equal there keep
  // their order.
  std::stable_sort(begin(), end(), [direction](const KernelId& a, const KernelId& b) {
    return direction < 0 ? a.word[0] > b.word[0] : a.word[0] < b.word[0];
  });
}

void SortableKernelIdArray::Shuffle() {
  const std::size_t n = size();
  // Runs 5n rounds of swapping two drawn positions, and a round that draws the same position twice
  // changes nothing. With n == 0 the loop never runs, which keeps RandomIndex from being called
  // with a zero count.
  for (std::size_t round = 0; n > 0 && round < 5 * n; ++round) {
    const std::size_t i = RandomIndex(n);
    const std::size_t j = RandomIndex(n);
    std::swap((*this)[i], (*this)[j]);
  }
}

void CSortableStringArray::Sort(Compare compare) {
  std::stable_sort(begin(), end(), [compare](const std::string& a, const std::string& b) {
    return compare(a, b) < 0;
  });
}

void CSortableStringArray::Shuffle() {
  const std::size_t n = size();
  // Runs only n rounds, against 5n for the id array.
  for (std::size_t round = 0; n > 0 && round < n; ++round) {
    const std::size_t i = RandomIndex(n);
    const std::size_t j = RandomIndex(n);
    std::swap((*this)[i], (*this)[j]);
  }
}

std::size_t RandomIndex(std::size_t count) {
  // Each thread seeds its own engine once from random_device and reuses it on later calls.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine);
}

}  // namespace device
