/*
 * Tests the track comparison, the id and string sorts and the shuffles. CompareTrackRecords is
 * checked directly on records built by Record. The id sorts run against a MemoryDevice, whose
 * AddTrack and AddPlaylist return fresh ids, and the fixture reads the results back as titles or
 * as word 0 of each id. Unreadable entries are ids the device never issued. The same input also
 * goes through a TrackCacheDevice, to check that its sort matches the direct one.
 */
#include "device/sortable.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "device/memory_device.h"
#include "device/track_cache.h"

namespace device {

namespace {

// Only four fields are set, and the rest keep their defaults, so two records differ only where a
// test sets them.
TrackRecord Record(const char* artist, const char* album, int number, const char* title) {
  TrackRecord r;
  r.artist.Set(artist);
  r.album.Set(album);
  r.trackNumber = number;
  r.title.Set(title);
  return r;
}

TEST(CompareTrackRecordsTest, Keys) {
  const TrackRecord a = Record("abba", "Gold", 2, "b");
  const TrackRecord b = Record("ABBA", "Gold", 1, "a");
  TrackRecord c = Record("abba", "Gold", 2, "b");
  c.bitrate = 320;
  struct Case {
    const TrackRecord* x;
    const TrackRecord* y;
    std::vector<int> keys;
    int expected;
  };
  // Trace of {&a,&b,{},1}: both albums are "Gold" byte for byte, so track number 2 against 1
  // decides first. With kSortArtist, "abba" and "ABBA" fold equal, the albums are equal, and
  // number 2 > 1 gives 1. With kSortYear, the years are equal, every other key ties until bitrate,
  // and a's default against 320 gives -1.
  const std::vector<Case> cases = {
      {&a, &b, {}, 1},                 // same album: the track number decides first
      {&b, &a, {}, -1},
      {&a, &b, {kSortTitle}, 1},       // "b" after "a"
      {&a, &b, {kSortArtist}, 1},      // artists equal without case; then album, number
      {&a, &a, {}, 0},
      {&a, &c, {}, -1},                // only the bitrate differs
      {&c, &a, {kSortBitrate}, 1},
      {&a, &c, {kSortYear}, -1},       // an equal key falls through to the others
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CompareTrackRecords(*k.x, *k.y, k.keys), k.expected);
  }
}

TEST(CompareTrackRecordsTest, EmptyKeyListOrdersByNumberOnlyWithinOneAlbumSpelledExactly) {
  const TrackRecord a = Record("x", "gold", 1, "z");
  const TrackRecord b = Record("x", "Gold", 2, "a");
  // "gold" and "Gold" are not the same album for the number rule; the key order decides:
  // artist equal, album equal without case, then number.
  EXPECT_EQ(CompareTrackRecords(a, b, {}), -1);
  const TrackRecord c = Record("x", "Gold", 9, "a");
  const TrackRecord d = Record("x", "Gold", 1, "z");
  // With title first, "a" against "z" gives -1. With no keys and the album spelled the same,
  // number 9 against 1 comes first and gives 1.
  EXPECT_EQ(CompareTrackRecords(c, d, std::vector<int>{kSortTitle}), -1);
  EXPECT_EQ(CompareTrackRecords(c, d, {}), 1);
}

TEST(CompareTrackRecordsTest, CodecComparesByExtensionText) {
  TrackRecord flac = Record("a", "b", 1, "t");
  flac.codec = kCodecFlac;
  TrackRecord mp3 = flac;
  mp3.codec = kCodecMp3;
  EXPECT_EQ(CompareTrackRecords(flac, mp3, std::vector<int>{kSortCodec}), -1);  // "flac" < "mp3"
}

class SortByTrackInfoTest : public ::testing::Test {
 protected:
  std::vector<std::string> Titles(const SortableKernelIdArray& ids) {
    std::vector<std::string> t;
    for (const KernelId& id : ids) t.push_back(dev.GetTrackTitle(id));
    return t;
  }
  static std::vector<std::uint32_t> Words(const std::vector<KernelId>& ids) {
    std::vector<std::uint32_t> words;
    for (const KernelId& id : ids) words.push_back(id.word[0]);
    return words;
  }
  MemoryDevice dev;
};

TEST_F(SortByTrackInfoTest, DefaultOrderPutsAnAlbumInTrackOrder) {
  SortableKernelIdArray ids(&dev);
  ids.push_back(dev.AddTrack({.artist = "A", .album = "X", .title = "three", .number = 3}));
  ids.push_back(dev.AddTrack({.artist = "A", .album = "X", .title = "one", .number = 1}));
  ids.push_back(dev.AddTrack({.artist = "A", .album = "X", .title = "two", .number = 2}));
  // Here -1 selects the default order: one album, so numbers 1, 2, 3. Sorting by title then gives
  // the alphabetical "one", "three", "two".
  ids.SortByTrackInfo(-1);
  EXPECT_EQ(Titles(ids), (std::vector<std::string>{"one", "two", "three"}));
  ids.SortByTrackInfo(kSortTitle);
  EXPECT_EQ(Titles(ids), (std::vector<std::string>{"one", "three", "two"}));
}

TEST_F(SortByTrackInfoTest, EqualRecordsKeepTheirPlaces) {
  SortableKernelIdArray ids(&dev);
  for (const char* title : {"b", "B", "a"}) {
    ids.push_back(dev.AddTrack({.artist = "A", .album = "X", .title = title}));
  }
  ids.SortByTrackInfo(kSortTitle);
  // "b" and "B" fold equal on title and tie on every other key, so the stable sort keeps their
  // input order.
  EXPECT_EQ(Titles(ids), (std::vector<std::string>{"a", "b", "B"}));  // b and B: stable
}

// Ids the device cannot read (no such track or playlist) among readable ones, in several
// places: the readable ones come out in order, the others after them in their order.
TEST_F(SortByTrackInfoTest, UnreadableEntriesGoAfterTheReadableOnesInTheirOrder) {
  // The device never issued these ids, so reading them throws. In each layout, 0 to 2 pick the
  // real entries and -1 or -2 pick gone1 or gone2. The expected result is the real entries in
  // title order, then the unreadable ids in the order they appeared.
  const KernelId gone1(999991), gone2(999992);
  const std::vector<std::vector<int>> layouts = {
      {2, -1, 1, 0}, {-1, 2, 1, -2, 0}, {1, -2, -1, 0, 2}, {-1, -2, 2, 1, 0}};
  for (std::size_t c = 0; c < layouts.size(); ++c) {
    SCOPED_TRACE(c);
    const std::vector<int>& layout = layouts[c];
    SortableKernelIdArray tracks(&dev), lists(&dev);
    const char* titles[] = {"alpha", "Beta", "gamma"};
    std::vector<KernelId> track(3), list(3);
    for (int i = 0; i < 3; ++i) {
      track[i] = dev.AddTrack({.artist = "A", .album = "X", .title = titles[i]});
      list[i] = dev.AddPlaylist(titles[i]);
    }
    std::vector<KernelId> goneInOrder;
    for (int slot : layout) {
      if (slot < 0) goneInOrder.push_back(slot == -1 ? gone1 : gone2);
      tracks.push_back(slot < 0 ? goneInOrder.back() : track[slot]);
      lists.push_back(slot < 0 ? goneInOrder.back() : list[slot]);
    }
    // The same through the cache the web's pages read the player with.
    TrackCacheDevice cache(dev);
    SortableKernelIdArray cached(&cache);
    cached.assign(tracks.begin(), tracks.end());
    tracks.SortByTrackInfo(kSortTitle);
    cached.SortByTrackInfo(kSortTitle);
    lists.SortByName();
    // The creation order alpha, Beta, gamma is already the folded title order, so appending
    // goneInOrder to it gives the expected sequence.
    track.insert(track.end(), goneInOrder.begin(), goneInOrder.end());
    list.insert(list.end(), goneInOrder.begin(), goneInOrder.end());
    EXPECT_EQ(Words(tracks), Words(track));
    EXPECT_EQ(Words(cached), Words(track));
    EXPECT_EQ(Words(lists), Words(list));
  }
}

TEST(SortableKernelIdArrayTest, SortByIdAndShuffle) {
  SortableKernelIdArray ids;
  // 0xFFFFFFFF must come last in ascending order. A signed comparison would put it first.
  for (std::uint32_t w : {5u, 0xFFFFFFFFu, 1u, 3u}) ids.push_back(KernelId(w));
  ids.SortById(1);
  EXPECT_EQ(ids[0].word[0], 1u);
  EXPECT_EQ(ids[3].word[0], 0xFFFFFFFFu);  // compared unsigned
  ids.SortById(-1);
  EXPECT_EQ(ids[0].word[0], 0xFFFFFFFFu);

  SortableKernelIdArray empty;
  empty.Shuffle();
  EXPECT_TRUE(empty.empty());

  SortableKernelIdArray many;
  for (std::uint32_t i = 0; i < 100; ++i) many.push_back(KernelId(i));
  // Counts how many different ids land in the last slot over 100 shuffles, to show that the draws
  // reach the final index.
  std::set<std::uint32_t> lastSeen;
  for (int round = 0; round < 100; ++round) {
    many.Shuffle();
    lastSeen.insert(many.back().word[0]);
  }
  std::set<std::uint32_t> all;
  // A shuffle only swaps entries, so all 100 ids must still be present exactly once.
  for (const KernelId& id : many) all.insert(id.word[0]);
  EXPECT_EQ(all.size(), 100u);
  EXPECT_GT(lastSeen.size(), 30u);  // the last slot is reached too
}

TEST(CSortableStringArrayTest, NoCaseSortIsStable) {
  CSortableStringArray names;
  names.assign({"beta", "Alpha", "BETA", "alpha", "Beta"});
  names.Sort(CompareStringsNoCase);
  // Equal under folding, "Alpha" stays before "alpha", and beta, BETA, Beta keep their input
  // order.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "BETA", "Beta"}));
  CSortableStringArray copy = names;
  copy.Shuffle();
  // Comparing multisets checks that the shuffle kept the same strings, duplicates included.
  std::multiset<std::string> a(names.begin(), names.end()), b(copy.begin(), copy.end());
  EXPECT_EQ(a, b);
}

TEST(RandomIndexTest, StaysInsideTheRange) {
  // n == 1 covers the single-value range [0, 0].
  for (std::size_t n : {1u, 2u, 3u, 17u}) {
    for (int i = 0; i < 1000; ++i) ASSERT_LT(RandomIndex(n), n);
  }
}

}  // namespace

}  // namespace device
