// The base class's catalogue, playlists, queue and default answers, run against the
// in-memory device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "device/device_error.h"
#include "device/memory_device.h"

namespace device {

namespace {

// Calls the `first` member once and then `next` until an answer is not positive, collecting each
// name. A first answer of 0 gives an empty list. The member pointers let one helper walk both
// artists and genres.
std::vector<std::string> Walk(KernelDevice& d, int (KernelDevice::*first)(FixedString256&),
                              int (KernelDevice::*next)(FixedString256&)) {
  std::vector<std::string> names;
  FixedString256 name;
  for (int r = (d.*first)(name); r > 0; r = (d.*next)(name)) names.push_back(name.Str());
  return names;
}

// The album walk takes an artist filter. With an empty artist, the test below shows every
// non-empty album listed; with a named artist, that artist's empty album is listed too.
std::vector<std::string> Albums(KernelDevice& d, std::string_view artist) {
  std::vector<std::string> names;
  FixedString256 name;
  for (int r = d.GetFirstAlbum(name, artist); r > 0; r = d.GetNextAlbum(name)) {
    names.push_back(name.Str());
  }
  return names;
}

// Collects word 0 of each id found. `count` receives what the first call answered, so callers can
// check that it equals the number of ids walked. When the first call answers 0, nothing is walked.
std::vector<std::uint32_t> TagSearch(KernelDevice& d, std::string_view artist,
                                     std::string_view album, std::string_view genre,
                                     int* count = nullptr) {
  std::vector<std::uint32_t> ids;
  KernelId id;
  const int n = d.GetFirstTrackByTags(id, artist, album, genre);
  if (count) *count = n;
  for (int r = n; r > 0; r = d.GetNextTrackByTags(id)) ids.push_back(id.word[0]);
  return ids;
}

// Six tracks that test case and emptiness: three by "Abba" (one with no album), one by "ABBA" in
// Rock, one with no artist or genre, and one by "zed".
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    abba1 = dev.AddTrack({.artist = "Abba", .album = "Gold", .title = "Waterloo", .genre = "Pop"});
    abba2 = dev.AddTrack({.artist = "Abba", .album = "Gold", .title = "SOS", .genre = "Pop"});
    abba3 = dev.AddTrack({.artist = "Abba", .album = "", .title = "Single", .genre = "Pop"});
    upper = dev.AddTrack({.artist = "ABBA", .album = "Live", .title = "Live One", .genre = "Rock"});
    noArtist = dev.AddTrack({.artist = "", .album = "Gold", .title = "Anon", .genre = ""});
    zed = dev.AddTrack({.artist = "zed", .album = "alpha", .title = "Z", .genre = "Jazz"});
  }
  MemoryDevice dev;
  KernelId abba1, abba2, abba3, upper, noArtist, zed;
};

TEST_F(CatalogueTest, NameListsAreDistinctNonEmptyAndSortedWithoutRegardToCase) {
  // "ABBA" and "Abba" both appear, so names count as distinct by exact text, while "zed" sorting
  // last shows the order ignores case. The empty artist and the empty genre are left out.
  EXPECT_EQ(Walk(dev, &KernelDevice::GetFirstArtist, &KernelDevice::GetNextArtist),
            (std::vector<std::string>{"ABBA", "Abba", "zed"}));
  EXPECT_EQ(Walk(dev, &KernelDevice::GetFirstGenre, &KernelDevice::GetNextGenre),
            (std::vector<std::string>{"Jazz", "Pop", "Rock"}));
  // Lists every artist's albums, but the empty album of "Abba" is not among them.
  EXPECT_EQ(Albums(dev, ""), (std::vector<std::string>{"alpha", "Gold", "Live"}));
  FixedString256 name;
  // The first call answers the number of names in the list, here 3, not 1.
  EXPECT_EQ(dev.GetFirstArtist(name), 3);
}

TEST_F(CatalogueTest, CaseVariantsKeepOneOrderWhateverTheWalkOrder) {
  // The same three spellings are added in the opposite order to `reversed`, so each device starts
  // from a different insertion order.
  MemoryDevice other;  // the same names added the other way round
  other.AddTrack({.artist = "abba", .title = "1"});
  other.AddTrack({.artist = "ABBA", .title = "2"});
  other.AddTrack({.artist = "Abba", .title = "3"});
  MemoryDevice reversed;
  reversed.AddTrack({.artist = "Abba", .title = "3"});
  reversed.AddTrack({.artist = "ABBA", .title = "2"});
  reversed.AddTrack({.artist = "abba", .title = "1"});
  const auto a = Walk(other, &KernelDevice::GetFirstArtist, &KernelDevice::GetNextArtist);
  // Names that are equal apart from case still come out in one fixed order, upper case first, so
  // the insertion order does not decide it.
  EXPECT_EQ(a, (std::vector<std::string>{"ABBA", "Abba", "abba"}));
  EXPECT_EQ(a, Walk(reversed, &KernelDevice::GetFirstArtist, &KernelDevice::GetNextArtist));
}

TEST_F(CatalogueTest, AlbumsOfOneArtistIncludeTheEmptyAlbum) {
  // "Abba" has one track with an empty album, and that empty name sorts ahead of "Gold". "Live"
  // belongs only to "ABBA", so the artist match is exact.
  EXPECT_EQ(Albums(dev, "Abba"), (std::vector<std::string>{"", "Gold"}));
  EXPECT_EQ(Albums(dev, "ABBA"), (std::vector<std::string>{"Live"}));
  // An unknown artist answers 0 and leaves the list being walked as it was.
  FixedString256 name;
  // The list for "Abba" holds two albums; the next two calls show that a failed lookup leaves it
  // in place.
  EXPECT_EQ(dev.GetFirstAlbum(name, "Abba"), 2);
  EXPECT_EQ(dev.GetFirstAlbum(name, "Nobody"), 0);
  EXPECT_EQ(dev.GetNextAlbum(name), 1);  // the cursor was reset, the list kept
  // With the cursor back at the start, the first album of the kept list is the empty one.
  EXPECT_EQ(name.GetText(), "");
}

TEST_F(CatalogueTest, TagSearchMatchesEveryGivenTextExactly) {
  struct Case {
    const char* artist;
    const char* album;
    const char* genre;
    std::set<std::uint32_t> expected;
  };
  // An empty text matches any value of that tag. "Abba"/"Live" finds nothing because "Live" is
  // only on the "ABBA" track.
  const std::vector<Case> cases = {
      {"Abba", "", "", {abba1.word[0], abba2.word[0], abba3.word[0]}},
      {"Abba", "Gold", "", {abba1.word[0], abba2.word[0]}},
      {"", "Gold", "", {abba1.word[0], abba2.word[0], noArtist.word[0]}},
      {"abba", "", "", {}},  // case-sensitive
      {"Abba", "Live", "", {}},
      {"", "", "Rock", {upper.word[0]}},
      {"Nobody", "", "", {}},
  };
  for (const Case& c : cases) {
    // Labels any failure with the artist, album and genre of the case that produced it.
    SCOPED_TRACE(std::string(c.artist) + "/" + c.album + "/" + c.genre);
    // Starts at -1 so that a search that never wrote the count cannot pass as a count of 0.
    int count = -1;
    const auto found = TagSearch(dev, c.artist, c.album, c.genre, &count);
    // Compared as sets because the order of results is tested on its own in the next test.
    EXPECT_EQ(std::set<std::uint32_t>(found.begin(), found.end()), c.expected);
    EXPECT_EQ(count, static_cast<int>(c.expected.size()));
  }
}

TEST_F(CatalogueTest, TagSearchWalksBucketsAscendingAndNewestFirstWithinOne) {
  MemoryDevice d;
  std::vector<KernelId> ids;
  // Forty tracks by one artist give several ids in each of the 17 buckets.
  for (int i = 0; i < 40; ++i) ids.push_back(d.AddTrack({.artist = "A", .title = std::to_string(i)}));
  std::vector<std::uint32_t> expected;
  // Builds the expected order: the bucket (word 0 modulo 17) ascending, and within one bucket the
  // ids from the last added to the first. For example, every id with remainder 0 comes first, the
  // newest of them leading.
  for (std::uint32_t bucket = 0; bucket < 17; ++bucket) {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      if (it->word[0] % 17 == bucket) expected.push_back(it->word[0]);
    }
  }
  EXPECT_EQ(TagSearch(d, "A", "", ""), expected);
}

TEST_F(CatalogueTest, TagSearchWithNoTextKeepsThePreviousResults) {
  KernelId id;
  // Leaves two results from the "Abba"/"Gold" search waiting to be walked.
  ASSERT_EQ(dev.GetFirstTrackByTags(id, "Abba", "Gold", ""), 2);
  // A search with all three texts empty answers 0 and does not replace the earlier results: the
  // next two calls still walk the second "Abba"/"Gold" track and then end.
  EXPECT_EQ(dev.GetFirstTrackByTags(id, "", "", ""), 0);
  EXPECT_EQ(dev.GetNextTrackByTags(id), 1);
  EXPECT_EQ(dev.GetNextTrackByTags(id), 0);
}

TEST_F(CatalogueTest, IndexIsRebuiltAfterInvalidationOnly) {
  // The first search builds the index from the tracks as they stand.
  EXPECT_EQ(TagSearch(dev, "zed", "", "").size(), 1u);
  dev.RecordOf(zed).artist.Set("Zed");  // not yet seen: the index is not dirty
  // The old index is still used, so the new spelling is not found.
  EXPECT_EQ(TagSearch(dev, "Zed", "", "").size(), 0u);
  dev.InvalidateTrackIndex();
  // After the explicit invalidation the next search rebuilds the index and finds the changed
  // artist.
  EXPECT_EQ(TagSearch(dev, "Zed", "", "").size(), 1u);
  // A change through the device's own operation invalidates by itself.
  dev.SetTrackArtist(zed, "Zedd");
  // SetTrackArtist calls InvalidateTrackIndex itself, so no extra call is needed.
  EXPECT_EQ(TagSearch(dev, "Zedd", "", "").size(), 1u);
}

TEST_F(CatalogueTest, DisconnectDropsTheIndexButNotTheDirtyFlag) {
  FixedString256 name;
  ASSERT_EQ(dev.GetFirstArtist(name), 3);
  // Only the base class's Disconnect is called, so the device's own connected flag is not touched.
  dev.KernelDevice::Disconnect();
  EXPECT_EQ(dev.GetFirstArtist(name), 0);  // cleared, and not rebuilt: not dirty
  dev.InvalidateTrackIndex();
  // Marking the index dirty makes the next read rebuild it from the tracks, which are still there.
  EXPECT_EQ(dev.GetFirstArtist(name), 3);
}

TEST_F(CatalogueTest, TrackInfoAndDefaultFileName) {
  // Every field is given so the test can check what the base class's track info copies and what it
  // leaves alone.
  const KernelId t = dev.AddTrack({.artist = "A", .album = "B", .title = "C", .genre = "G",
                                   .comment = "note", .path = "f.mp3", .content = "xyz",
                                   .number = 7, .year = 1999, .length = 61, .bitrate = 192,
                                   .codec = kCodecMp3, .locked = true});
  // The default name is "artist - album - number - title.extension", with the track number padded
  // to two digits: 7 becomes "07".
  EXPECT_EQ(dev.GetDefaultFileName(t), "A - B - 07 - C.mp3");
  // Sets the whole record again with only the codec changed to 99, a value that gives an empty
  // extension and so a name ending in a bare dot.
  dev.SetTrackInfo(t, [&] {
    TrackRecord r = dev.RecordOf(t);
    r.codec = 99;
    return r;
  }());
  EXPECT_EQ(dev.GetDefaultFileName(t), "A - B - 07 - C.");

  TrackRecord r;
  // Set before the call so the test can see that the base operation does not overwrite the
  // composer.
  r.composer.Set("kept");
  // Calls the base class's version explicitly, not the in-memory override, which copies the whole
  // stored record.
  dev.KernelDevice::GetTrackInfo(t, r);
  EXPECT_EQ(r.path.GetText(), "f.mp3");
  // No file size was given, so AddTrack took the length of the content "xyz", which is 3.
  EXPECT_EQ(r.fileSize, 3);
  EXPECT_EQ(r.title.GetText(), "C");
  EXPECT_EQ(r.trackNumber, 7);
  EXPECT_EQ(r.year, 1999);
  EXPECT_EQ(r.length, 61);
  EXPECT_EQ(r.bitrate, 192);
  EXPECT_EQ(r.comment.GetText(), "note");
  // `locked = true` was stored as playOnly 1.
  EXPECT_EQ(r.playOnly, 1);
  EXPECT_EQ(r.composer.GetText(), "kept");  // not one of the fields it fills
}

TEST(KernelDeviceTest, AudioTrackInfoOfAnEmptyDeviceAnswersZero) {
  MemoryDevice d;
  KernelId t;
  TrackRecord r;
  // With no tracks the first call answers 0 and fills nothing.
  EXPECT_EQ(d.GetFirstAudioTrackInfo(t, r), 0);
  const KernelId only = d.AddTrack({.artist = "A", .title = "T"});
  // With one track the first call answers the count 1, fills the id and the record, and the next
  // call ends the walk.
  EXPECT_EQ(d.GetFirstAudioTrackInfo(t, r), 1);
  EXPECT_EQ(t, only);
  EXPECT_EQ(r.title.GetText(), "T");
  EXPECT_EQ(d.GetNextAudioTrackInfo(t, r), 0);
}

TEST(KernelDeviceTest, FixedDefaultAnswers) {
  MemoryDevice d;
  FixedString256 a, b;
  // The fixed answers of the base class; only IsConnectedModel depends on the device's state.
  EXPECT_EQ(d.VerifyDeviceModel(KernelId(5), a, b), 1);
  EXPECT_EQ(d.CommitChanges(), 0);
  EXPECT_EQ(d.IsAutoConnect(), 0);
  EXPECT_EQ(d.SupportsEject(), 0);
  EXPECT_EQ(d.UsesTrackDatabase(), 0);
  EXPECT_EQ(d.RunSetupWizard(1), 0);
  EXPECT_EQ(d.GetRulePlaylistFolder(), "");
  TrackRecord record;
  EXPECT_EQ(d.GetFileTrackInfo("x.mp3", record), 0);
  EXPECT_EQ(d.CheckDriverDevice(), 0);  // no owner driver
  // Answers 1 while the device is connected and 0 after it has been disconnected.
  EXPECT_EQ(d.IsConnectedModel("anything"), 1);
  d.Disconnect();
  EXPECT_EQ(d.IsConnectedModel("anything"), 0);
}

TEST(KernelDeviceTest, OwnerDriverIsAskedAboutTheDeviceId) {
  // The owner remembers the id it is asked about and answers 7, a value no default answer gives.
  struct Owner : DeviceOwner {
    KernelId asked;
    int CheckDevice(const KernelId& device) override {
      asked = device;
      return 7;
    }
  } owner;
  class Owned : public MemoryDeviceBase {
   public:
    // Sets the protected owner_ field, since MemoryDeviceBase's constructor leaves it unset.
    explicit Owned(DeviceOwner* o) { owner_ = o; }
  } owned(&owner);
  EXPECT_EQ(owned.CheckDriverDevice(), 7);
  // The device id is the KernelId(5) that MemoryDeviceBase passes to the base constructor.
  EXPECT_EQ(owner.asked, KernelId(5));
}

TEST(KernelDeviceTest, BusyFlagAndPendingIds) {
  MemoryDevice d;
  // The first lock succeeds with 1, and a second attempt answers 0 while the device is busy.
  // UnlockDevice answers 0 and frees the device for the next attempt.
  EXPECT_EQ(d.TryLockDevice(0), 1);
  EXPECT_EQ(d.TryLockDevice(0), 0);
  EXPECT_EQ(d.UnlockDevice(), 0);
  EXPECT_EQ(d.TryLockDevice(0), 1);

  // Each call answers the number of pending ids, so the same id added twice is counted twice.
  EXPECT_EQ(d.AddPendingId(KernelId(1)), 1);
  EXPECT_EQ(d.AddPendingId(KernelId(1)), 2);
  EXPECT_EQ(d.ClearPendingIds(), 0);
  EXPECT_TRUE(d.GetPendingIds().empty());
}

TEST(KernelDeviceTest, DeviceLockAdmitsATimedWaiter) {
  MemoryDevice d;
  // The main thread holds the device's recursive timed mutex for the first wait.
  std::unique_lock<std::recursive_timed_mutex> held(d.GetLock());
  auto waiter = std::async(std::launch::async, [&] {
    // Another thread's timed wait must fail after 50 ms, because the lock belongs to the main
    // thread.
    return d.GetLock().try_lock_for(std::chrono::milliseconds(50));
  });
  EXPECT_FALSE(waiter.get());
  held.unlock();
  auto second = std::async(std::launch::async, [&] {
    // Once the lock is released, a second thread gets it within the long limit and releases it
    // again so the lock is not left held.
    const bool got = d.GetLock().try_lock_for(std::chrono::milliseconds(5000));
    if (got) d.GetLock().unlock();
    return got;
  });
  EXPECT_TRUE(second.get());
}

TEST(KernelDeviceTest, StorageSumsSelectTheMediumFirst) {
  MemoryDevice d;
  // A medium with fixed totals of 1000 KB and 400 KB free.
  const KernelId card = d.AddStorage("Card", 1000, 400);
  d.AddTrack({.title = "t", .content = std::string(2048, 'x')});
  d.AddDataFile(KernelId(), "f", std::string(1024, 'y'));
  EXPECT_EQ(d.GetStorageTotalKB(card), 1000);
  EXPECT_EQ(d.GetStorageFreeKB(card), 400);
  // The 2048 bytes of the track plus the 1024 bytes of the data file make 3072 bytes, which is 3
  // KB.
  EXPECT_EQ(d.GetStorageUsedKB(card), 3);
  EXPECT_EQ(d.StorageHasItems(card), 2);  // one data item + one track
  MemoryDevice empty;
  const KernelId blank = empty.AddStorage("Blank", 10, 10);
  // A medium on a device with no tracks and no data files holds no items.
  EXPECT_EQ(empty.StorageHasItems(blank), 0);
}

// ---- Playlists ----

class PlaylistTest : public ::testing::Test {
 protected:
  // "rock" holds track a twice and b once, "Jazz" holds a, and "Blues" is empty. The names differ
  // in case so the sort has something to ignore.
  void SetUp() override {
    a = dev.AddTrack({.artist = "A", .title = "a"});
    b = dev.AddTrack({.artist = "B", .title = "b"});
    c = dev.AddTrack({.artist = "C", .title = "c"});
    rock = dev.AddPlaylist("rock", {a, b, a});
    jazz = dev.AddPlaylist("Jazz", {a});
    blues = dev.AddPlaylist("Blues", {});
  }
  std::vector<std::string> ListNames() {
    std::vector<std::string> names;
    KernelId p;
    for (int r = dev.GetFirstPlaylist(p); r > 0; r = dev.GetNextPlaylist(p)) {
      names.push_back(dev.GetPlaylistName(p));
    }
    return names;
  }
  MemoryDevice dev;
  KernelId a, b, c, rock, jazz, blues;
};

// Case aside, in any script, as the folder view sorts them: one order in both panes.
TEST_F(PlaylistTest, ListIsSortedByNameCaseAsideAndCachedUntilInvalidated) {
  // "rock" sorts after "Jazz" although its first letter is lower case.
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Blues", "Jazz", "rock"}));
  dev.RenamePlaylist(rock, "Alpha");  // the device invalidates the cache on every change
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Alpha", "Blues", "Jazz"}));
  // Adds names that differ only in case and two names beginning with non-ASCII UTF-8 bytes.
  for (const char* name : {"Small Hours", "\xC3\x89t\xC3\xA9 2", "mix", "\xC3\xA9t\xC3\xA9", "small hours"}) dev.AddPlaylist(name, {});
  // "Small Hours" and "small hours" keep the order they were added in, and both non-ASCII names
  // sort after every ASCII one.
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Alpha", "Blues", "Jazz", "mix", "Small Hours", "small hours",
                                                   "\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9 2"}));
}

TEST_F(PlaylistTest, TrackToPlaylistsCountsRepeatsAndJoinsNames) {
  // Repeats count: a is twice in "rock" and once in "Jazz", which makes 3.
  EXPECT_EQ(dev.GetTrackPlaylistCount(a), 3);
  // The names come in the order the playlists were added, "rock" before "Jazz", not in the sorted
  // order of the list.
  EXPECT_EQ(dev.GetTrackPlaylistNames(a), "rock, rock, Jazz");
  EXPECT_EQ(dev.GetTrackPlaylistCount(b), 1);
  EXPECT_EQ(dev.GetTrackPlaylistCount(c), 0);
  EXPECT_EQ(dev.GetTrackPlaylistNames(c), "");
  // Clears any pending ids first so that only c is added to "Blues".
  dev.ClearPendingIds();
  dev.AddPendingId(c);
  dev.AddPendingToPlaylist(blues);
  EXPECT_EQ(dev.GetTrackPlaylistNames(c), "Blues");
}

TEST_F(PlaylistTest, ItemsAreEnumeratedUncached) {
  KernelId t;
  // The first call answers the number of entries, repeats included, and gives the first one, a.
  EXPECT_EQ(dev.GetFirstPlaylistItem(rock, t), 3);
  EXPECT_EQ(t, a);
  EXPECT_EQ(dev.GetNextPlaylistItem(rock, t), 1);
  EXPECT_EQ(t, b);
  EXPECT_EQ(dev.GetFirstPlaylistItem(blues, t), 0);
}

TEST_F(PlaylistTest, SortFailureOfOneNameCountsAsEqual) {
  // The next read of a playlist name throws once (the last argument, 1, is the number of
  // failures).
  dev.FailWithError(DeviceOp::GetPlaylistName, platform::E_FAIL, "Device", "unreadable", 1);
  KernelId p;
  EXPECT_EQ(dev.GetFirstPlaylist(p), 3);  // the sort survives the failed read
}

// ---- Play queue ----

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tracks a, b, c and d are added and queued in that order.
    for (const char* t : {"a", "b", "c", "d"}) ids.push_back(dev.AddTrack({.title = t}));
    for (const KernelId& id : ids) dev.EnqueueTrack(id);
  }
  std::string Titles() {
    std::string s;
    for (const KernelId& id : dev.GetQueue()) s += dev.GetTrackTitle(id);
    return s;
  }
  std::string Played() {
    std::string s;
    for (const KernelId& id : dev.PlayLog()) s += dev.GetTrackTitle(id);
    return s;
  }
  MemoryDevice dev;
  std::vector<KernelId> ids;
};

// Listings of the queue by two callers (two processes, or a count between the steps of
// a listing) never move each other's place: each lists every entry once.
TEST_F(QueueTest, EachCallerWalksTheQueueAtItsOwnPlace) {
  // One request block is reused; its caller thread id decides whose place in the queue the request
  // moves.
  DeviceRequestBlock block;
  auto ask = [&](std::uint32_t caller, DeviceOp op) {
    block.callerThreadId = caller;
    block.opcode = OpCode(op);
    dev.Dispatch(&block);
    // A zero result means the walk has ended, which `ask` turns into an empty title.
    return block.intResult != 0 ? dev.GetTrackTitle(block.itemArg1) : std::string();
  };
  std::string view, tree, web;
  view += ask(101, DeviceOp::GetFirstQueueEntry);
  // A new first call by a third caller does not move the places of callers 101 and 303.
  tree += ask(202, DeviceOp::GetFirstQueueEntry);  // the tree's count
  view += ask(101, DeviceOp::GetNextQueueEntry);
  web += ask(303, DeviceOp::GetFirstQueueEntry);
  web += ask(303, DeviceOp::GetNextQueueEntry);
  // Caller 202 starts again from the beginning, so its two calls both give "a".
  tree += ask(202, DeviceOp::GetFirstQueueEntry);
  // Callers 101 and 303 take turns; each still gets every entry once, in queue order.
  for (std::string next; !(next = ask(101, DeviceOp::GetNextQueueEntry)).empty();) {
    view += next;
    web += ask(303, DeviceOp::GetNextQueueEntry);
  }
  EXPECT_EQ(view, "abcd");
  EXPECT_EQ(web, "abcd");
  EXPECT_EQ(tree, "aa");
  EXPECT_EQ(ask(101, DeviceOp::GetNextQueueEntry), "");  // a walk that ended stays ended
  // The process's own walk (the tray's, without a request) is a caller of its own.
  KernelId own;
  // The device's own walk answers the whole count, 4.
  EXPECT_EQ(dev.GetFirstQueueEntry(own), 4);
  // Caller 101 starts again at "a" in the middle of the device's own walk.
  view = ask(101, DeviceOp::GetFirstQueueEntry);
  int rest = 0;
  while (dev.GetNextQueueEntry(own)) ++rest;
  // The device's own walk goes on after "a" through the three remaining entries.
  EXPECT_EQ(rest, 3);
  // Caller 101's place was not moved by the device's walk, so its next entry is "b".
  EXPECT_EQ(ask(101, DeviceOp::GetNextQueueEntry), "b");
}

TEST_F(QueueTest, MoveEntry) {
  struct Case {
    int from, to;
    const char* expected;
  };
  // `to` is the place before which the entry goes, counted before the entry is taken out. 0 to 3
  // takes a out, giving bcd, and puts it before d: bcad. A `to` of 4 appends it, and 1 to 1
  // changes nothing.
  for (const Case& c : {Case{0, 3, "bcad"}, Case{3, 0, "dabc"}, Case{0, 4, "bcda"},
                        Case{1, 1, "abcd"}, Case{2, 1, "acbd"}}) {
    // Rebuilds the queue in its first order before each case.
    dev.ClearQueue();
    for (const KernelId& id : ids) dev.EnqueueTrack(id);
    dev.MoveQueueEntry(c.from, c.to);
    EXPECT_EQ(Titles(), c.expected) << c.from << "->" << c.to;
  }
}

TEST_F(QueueTest, MoveEntryOutsideTheQueueIsRefusedAndChangesNothing) {
  // `from` must lie in 0 to 3 and `to` in 0 to 4 for four entries. Each pair here has one end
  // outside its range.
  for (auto [from, to] : {std::pair{4, 0}, std::pair{-1, 0}, std::pair{0, 5}, std::pair{1, -1}}) {
    EXPECT_THROW(dev.MoveQueueEntry(from, to), DeviceError);
    // A refused move leaves the queue in its first order.
    EXPECT_EQ(Titles(), "abcd");
  }
}

TEST_F(QueueTest, EntriesCarryWordZeroOnly) {
  // Word 1 and the name are set beforehand to see whether the queue walk overwrites them.
  KernelId out(0);
  out.word[1] = 5;
  out.SetName("keep");
  EXPECT_EQ(dev.GetFirstQueueEntry(out), 4);
  EXPECT_EQ(out.word[0], ids[0].word[0]);
  // Only word 0 changes: word 1 and the name keep the values set above.
  EXPECT_EQ(out.word[1], 5u);
  EXPECT_EQ(out.GetName(), "keep");
  int n = 1;
  while (dev.GetNextQueueEntry(out)) ++n;
  // The first call plus three more walks all four entries.
  EXPECT_EQ(n, 4);
}

TEST_F(QueueTest, RemoveTakesEveryEntryOfTheTrack) {
  // Adds b a second time, so the queue holds b twice.
  dev.EnqueueTrack(ids[1]);
  KernelId other = ids[1];
  other.SetName("same track, other name");
  // Entries are matched on the track alone, not its name, so both entries of b go.
  dev.RemoveFromQueue(other);
  EXPECT_EQ(Titles(), "acd");
  // Removing from the queue leaves playback stopped.
  EXPECT_EQ(dev.IsPlaybackStopped(), 1);
}

TEST_F(QueueTest, PositionIsClamped) {
  // Positions are clamped to the queue, 0 to 3 for four entries, so 99 becomes 3.
  dev.SetQueuePosition(99);
  EXPECT_EQ(dev.GetQueuePosition(), 3);
  dev.SetQueuePosition(-1);
  EXPECT_EQ(dev.GetQueuePosition(), 0);
  dev.SetQueuePositionToTrack(ids[2]);
  EXPECT_EQ(dev.GetQueuePosition(), 2);
  // An unknown track leaves the position where it was.
  dev.SetQueuePositionToTrack(KernelId(424242));
  EXPECT_EQ(dev.GetQueuePosition(), 2);
}

TEST_F(QueueTest, StepsBeyondEitherEnd) {
  // The position can be stepped outside the queue. A step that lands on an entry plays it, a step
  // that stays outside plays nothing, and PlayPreviousInQueue from 5 throws because 4 is still
  // outside.
  dev.SetQueuePosition(3);
  EXPECT_EQ(dev.PlayNextInQueue(), 0);      // position 4: past the end
  EXPECT_EQ(dev.PlayPreviousInQueue(), 0);  // back to 3: plays d
  EXPECT_EQ(Played(), "d");
  dev.SetQueuePosition(3);
  dev.PlayNextInQueue();
  dev.PlayNextInQueue();                                     // position 5
  EXPECT_THROW(dev.PlayPreviousInQueue(), DeviceError);     // 4: still outside
  dev.SetQueuePosition(0);
  EXPECT_EQ(dev.PlayPreviousInQueue(), 0);  // -1
  EXPECT_EQ(dev.PlayPreviousInQueue(), 0);  // -2
  EXPECT_EQ(dev.PlayNextInQueue(), 0);      // -1: nothing before the start to play
  EXPECT_EQ(dev.PlayNextInQueue(), 0);      // 0: plays a
  EXPECT_EQ(Played(), "da");
  EXPECT_EQ(dev.PlayQueueCurrent(), 0);
  // Playing the current entry plays a again without moving the position.
  EXPECT_EQ(Played(), "daa");
}

TEST_F(QueueTest, ShuffleKeepsTheEntriesAndRewinds) {
  // Fifty more entries make 54, enough for the spread test below to mean something.
  for (int i = 0; i < 50; ++i) dev.EnqueueTrack(dev.AddTrack({.title = "x"}));
  dev.SetQueuePosition(5);
  std::multiset<std::uint32_t> before;
  // A multiset, so that entries which appear more than once are counted as often as they appear.
  for (const KernelId& id : dev.GetQueue()) before.insert(id.word[0]);
  for (int round = 0; round < 20; ++round) dev.ShuffleQueue();
  std::multiset<std::uint32_t> after;
  for (const KernelId& id : dev.GetQueue()) after.insert(id.word[0]);
  EXPECT_EQ(before, after);
  // Shuffling also sets the position back to 0.
  EXPECT_EQ(dev.GetQueuePosition(), 0);
  // Every entry can land anywhere: over many shuffles the first slot sees many tracks.
  std::set<std::uint32_t> firsts;
  for (int round = 0; round < 200; ++round) {
    dev.ShuffleQueue();
    firsts.insert(dev.GetQueue().front().word[0]);
  }
  // Over 200 shuffles of 54 entries, more than 20 different tracks must reach the first place.
  EXPECT_GT(firsts.size(), 20u);
}

TEST_F(QueueTest, ClearStopsAndEmpties) {
  // Starts playback so the test can see that clearing stops it.
  dev.PlayQueueCurrent();
  dev.SetQueuePosition(2);
  dev.ClearQueue();
  EXPECT_TRUE(dev.GetQueue().empty());
  EXPECT_EQ(dev.GetQueuePosition(), 0);
  EXPECT_EQ(dev.IsPlaybackStopped(), 1);
  KernelId out;
  // A walk of an emptied queue answers 0 at once.
  EXPECT_EQ(dev.GetFirstQueueEntry(out), 0);
}

TEST_F(QueueTest, StoppedNoticeAdvancesThePosition) {
  dev.SetQueuePosition(1);
  dev.NotifyStopped(0);  // stopped by the user: move on without playing
  EXPECT_EQ(dev.GetQueuePosition(), 2);
  // Moving the position also changes the track named as now playing, without playing it.
  EXPECT_EQ(dev.GetNowPlaying().word[0], ids[2].word[0]);
  EXPECT_EQ(Played(), "");
  dev.NotifyStopped(0x101);  // ended by itself (low byte set): play the next one
  EXPECT_EQ(dev.GetQueuePosition(), 3);
  // 0x101 has the low byte 1, so the next entry, d, is played.
  EXPECT_EQ(Played(), "d");
}

// ---- Queries ----

TEST(QueryTest, EngineRowsBecomeIdsAndFailuresAnswerZero) {
  // The query engine is shared by all devices (a static setter), so it is set to null first and
  // again at the end, so that other tests are not affected.
  MemoryDevice d;
  KernelId out;
  KernelDevice::SetQueryEngine(nullptr);
  // With no engine the query answers 0.
  EXPECT_EQ(d.QueryFirst("SELECT id FROM audio", out), 0);

  std::string seen;
  KernelDevice::SetQueryEngine(
      [&](KernelDevice&, std::string_view sql) -> std::optional<std::vector<std::string>> {
        seen = std::string(sql);
        // The engine answers nullopt for "UPDATE", throws for "BAD", gives no rows for "NONE" and
        // four rows otherwise.
        if (sql == "UPDATE") return std::nullopt;
        if (sql == "BAD") throw std::runtime_error("No such table.");
        if (sql == "NONE") return std::vector<std::string>{};
        return std::vector<std::string>{"4294967296", "12", "", "junk"};
      });
  // The first call answers the number of rows, 4.
  EXPECT_EQ(d.QueryFirst("SELECT id FROM audio", out), 4);
  EXPECT_EQ(seen, "SELECT id FROM audio");
  // "4294967296" is 2 to the 32nd, so its low 32 bits go to word 0 (0) and the next bits to word 1
  // (1).
  EXPECT_EQ(out.word[0], 0u);
  EXPECT_EQ(out.word[1], 1u);
  EXPECT_EQ(out.GetName(), "");
  std::vector<std::uint64_t> rest;
  while (d.QueryNext(out)) rest.push_back(out.GetItemId());
  // The empty row and "junk" both come out as id 0.
  EXPECT_EQ(rest, (std::vector<std::uint64_t>{12, 0, 0}));

  EXPECT_EQ(d.QueryFirst("UPDATE", out), 0);
  EXPECT_EQ(d.QueryFirst("BAD", out), 0);
  EXPECT_EQ(d.QueryFirst("NONE", out), 0);
  // After the failed queries there is nothing left to walk, so QueryNext answers 0.
  EXPECT_EQ(d.QueryNext(out), 0);
  KernelDevice::SetQueryEngine(nullptr);
}

}  // namespace

}  // namespace device
