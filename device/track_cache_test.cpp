/*
 * Checks that a TrackCacheDevice answers track reads, the walk, the catalogue and the track
 * table's orders the way the device behind it does, and that it fetches each version of the tracks
 * only once. It must also drop what it keeps when the version moves, when no version is given, or
 * when a change passes through it. Each fixture test puts a CountingDevice between the cache and
 * an in-memory player, so the counter shows how many requests for tracks reached the player.
 * Further tests cover TrackCacheView, which answers only from what the cache kept and refuses
 * everything else with NeedsExclusive. The last tests compare the kept orders with
 * SortableKernelIdArray's own sort and check what a memory device, a forwarding device and a proxy
 * report without a request.
 */
#include "device/track_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/kernel_device_client.h"
#include "device/memory_device.h"
#include "device/sortable.h"
#include "device/track_batch.h"

namespace device {

namespace {

// The road to the player behind the cache, counting the requests for tracks.
class CountingDevice : public ForwardingDevice {
 public:
  explicit CountingDevice(KernelDevice& player) : ForwardingDevice(player) {}
  // Only the overrides below add to this counter: record walks, single records, batches and
  // titles. Every other operation passes on uncounted, so a test's count is the number of requests
  // for tracks.
  int requests = 0;
  int GetTrackInfo(const KernelId& t, TrackRecord& r) override {
    ++requests;
    return ForwardingDevice::GetTrackInfo(t, r);
  }
  int GetFirstAudioTrackInfo(KernelId& t, TrackRecord& r) override {
    ++requests;
    return ForwardingDevice::GetFirstAudioTrackInfo(t, r);
  }
  int GetNextAudioTrackInfo(KernelId& t, TrackRecord& r) override {
    ++requests;
    return ForwardingDevice::GetNextAudioTrackInfo(t, r);
  }
  // A batch counts as one request, whatever number of tracks it carries.
  int GetAudioTrackBatch(int first, std::span<char> batch) override {
    ++requests;
    return ForwardingDevice::GetAudioTrackBatch(first, batch);
  }
  // Titles are counted so that a title the cache passed on, instead of answering it from a kept
  // record, raises the count.
  std::string GetTrackTitle(const KernelId& t) override {
    ++requests;
    return ForwardingDevice::GetTrackTitle(t);
  }
};

class TrackCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These text fields are longer than a FixedString256 holds, so the tests can check that the
    // cache cuts them as a request's text result is cut.
    const std::string longName(300, 'x');
    const std::string wide = std::string(120, 'a') + "\xE6\x9D\xB1\xE4\xBA\xAC" + std::string(200, 'b');
    // The cases: two artists that differ only in case, a locked track with no artist (left out of
    // every unlocked order), over-long artist, album, title and path, and a line break and markup
    // characters in text fields.
    tracks_ = {
        player_.AddTrack({.artist = "AC/DC", .album = "Live", .title = "One", .genre = "Rock", .number = 1, .year = 1990}),
        player_.AddTrack({.artist = "ac/dc", .album = "Live", .title = "Two", .genre = "rock", .number = 2}),
        player_.AddTrack({.album = "Live", .title = "No artist", .length = 61, .locked = true}),
        player_.AddTrack({.artist = longName, .album = wide, .title = wide, .comment = "c", .path = longName + ".mp3"}),
        player_.AddTrack({.artist = "Line\r\nBreak", .title = "<b>", .genre = "Rock", .codec = kCodecWav}),
    };
    // Each test starts counting track requests from zero.
    device_.requests = 0;
  }

  // Declared before device_, which holds a reference to it, so the player is built first and
  // destroyed last.
  MemoryDevice player_;
  CountingDevice device_{player_};
  std::vector<KernelId> tracks_;
};

// Calls first, then next, through member pointers until an answer is not positive. The same helper
// can therefore list artists or genres from the cache or from the device.
std::vector<std::string> Names(KernelDevice& d, int (KernelDevice::*first)(FixedString256&),
                               int (KernelDevice::*next)(FixedString256&)) {
  std::vector<std::string> names;
  FixedString256 name;
  for (int r = (d.*first)(name); r > 0; r = (d.*next)(name)) names.push_back(name.Str());
  return names;
}

// Collects the tag search's tracks in order, so the cache and the device can be compared as whole
// lists.
std::vector<KernelId> ByTags(KernelDevice& d, std::string_view artist, std::string_view album, std::string_view genre) {
  std::vector<KernelId> found;
  KernelId t;
  for (int r = d.GetFirstTrackByTags(t, artist, album, genre); r > 0; r = d.GetNextTrackByTags(t)) found.push_back(t);
  return found;
}

// Every read answers what the device answers, cut as a request's text result would be.
TEST_F(TrackCacheTest, ReadsAnswerWhatTheDeviceAnswers) {
  TrackCacheDevice cache(device_);
  cache.Revalidate(1);
  KernelId a, b;
  // Both walks move in lockstep, and the loop ends as soon as either one no longer answers 1.
  EXPECT_EQ(cache.GetFirstAudioTrack(a), device_.GetFirstAudioTrack(b));
  do {
    EXPECT_EQ(a, b);
  } while (cache.GetNextAudioTrack(a) == 1 && device_.GetNextAudioTrack(b) == 1);

  // Passes the device's text through a FixedString256, the cut a request's text result goes
  // through. The 300-byte artist and path are then compared at the length the cache answers with.
  auto cut = [](const std::string& text) {
    FixedString256 field;
    field.Set(text);
    return field.Str();
  };
  for (const KernelId& t : tracks_) {
    EXPECT_EQ(cache.GetTrackFileName(t), cut(device_.GetTrackFileName(t)));
    EXPECT_EQ(cache.GetTrackArtist(t), cut(device_.GetTrackArtist(t)));
    EXPECT_EQ(cache.GetTrackAlbum(t), cut(device_.GetTrackAlbum(t)));
    EXPECT_EQ(cache.GetTrackTitle(t), cut(device_.GetTrackTitle(t)));
    // Genre and comment are short in every fixture track, so they are compared uncut.
    EXPECT_EQ(cache.GetTrackGenre(t), device_.GetTrackGenre(t));
    EXPECT_EQ(cache.GetTrackComment(t), device_.GetTrackComment(t));
    EXPECT_EQ(cache.GetTrackSize(t), device_.GetTrackSize(t));
    EXPECT_EQ(cache.GetTrackNumber(t), device_.GetTrackNumber(t));
    EXPECT_EQ(cache.GetTrackCodec(t), device_.GetTrackCodec(t));
    EXPECT_EQ(cache.GetTrackLength(t), device_.GetTrackLength(t));
    EXPECT_EQ(cache.GetTrackBitrate(t), device_.GetTrackBitrate(t));
    EXPECT_EQ(cache.GetTrackYear(t), device_.GetTrackYear(t));
    EXPECT_EQ(cache.IsTrackLocked(t), device_.IsTrackLocked(t));
    TrackRecord got, want;
    // A field the operation does not fill is set in both records first. It must come back
    // unchanged, so the cache writes only the fields GetTrackInfo fills, not the whole kept
    // record.
    got.composer.Set("kept");
    want.composer.Set("kept");
    cache.GetTrackInfo(t, got);
    player_.KernelDevice::GetTrackInfo(t, want);  // the fields the operation fills
    EXPECT_EQ(TrackRecord::Compare(got, want), 0);
    EXPECT_EQ(got.composer.Str(), "kept");
  }

  // The catalogue over the kept tracks is the device's own.
  EXPECT_EQ(Names(cache, &KernelDevice::GetFirstArtist, &KernelDevice::GetNextArtist),
            Names(device_, &KernelDevice::GetFirstArtist, &KernelDevice::GetNextArtist));
  EXPECT_EQ(Names(cache, &KernelDevice::GetFirstGenre, &KernelDevice::GetNextGenre),
            Names(device_, &KernelDevice::GetFirstGenre, &KernelDevice::GetNextGenre));
  FixedString256 x, y;
  EXPECT_EQ(cache.GetFirstAlbum(x, "AC/DC"), device_.GetFirstAlbum(y, "AC/DC"));
  EXPECT_EQ(x.Str(), y.Str());
  // Single tags, a pair of tags and an artist with no tracks, each compared with the device's own
  // search.
  for (const auto& tags : std::vector<std::vector<std::string>>{
           {"AC/DC", "", ""}, {"", "Live", ""}, {"", "", "Rock"}, {"", "Live", "Rock"}, {"nobody", "", ""}}) {
    EXPECT_EQ(ByTags(cache, tags[0], tags[1], tags[2]), ByTags(device_, tags[0], tags[1], tags[2]))
        << tags[0] << "|" << tags[1] << "|" << tags[2];
  }
}

TEST_F(TrackCacheTest, KeepsWhatItReadWhileTheVersionStays) {
  TrackCacheDevice cache(device_);
  // One full walk with a title read for each track, then one artist read. Once the cache is
  // filled, none of these may cost a request.
  auto readAll = [&] {
    KernelId t;
    for (int r = cache.GetFirstAudioTrack(t); r > 0; r = cache.GetNextAudioTrack(t)) cache.GetTrackTitle(t);
    FixedString256 name;
    cache.GetFirstArtist(name);
  };

  cache.Revalidate(7);
  readAll();
  EXPECT_EQ(device_.requests, 1);  // the walk, its tracks with their records in one batch
  readAll();
  // Revalidating with the same version keeps everything, so the third readAll adds no request
  // either.
  cache.Revalidate(7);
  readAll();
  EXPECT_EQ(device_.requests, 1);
  // A walk of every track with its record (the SQL engine's) reads the kept tracks too.
  std::vector<std::string> titles;
  WalkAudioTracks(cache, [&](const KernelId&, const TrackRecord& r) {
    titles.emplace_back(r.title.GetText());
    return true;
  });
  ASSERT_EQ(titles.size(), tracks_.size());
  EXPECT_EQ(titles.front(), "One");
  EXPECT_EQ(titles.back(), "<b>");
  // Still 1: the walk with records was answered from the kept tracks.
  EXPECT_EQ(device_.requests, 1);

  // A new version, or none, reads afresh.
  device_.SetTrackTitle(tracks_[0], "Renamed");
  // The rename went through device_, not through the cache, so only the new version makes the
  // cache read the title afresh.
  cache.Revalidate(8);
  EXPECT_EQ(cache.GetTrackTitle(tracks_[0]), "Renamed");
  device_.requests = 0;
  // With no version each Revalidate starts afresh, so each of the two readAll calls costs one
  // walk: two requests.
  cache.Revalidate(std::nullopt);
  readAll();
  cache.Revalidate(std::nullopt);
  readAll();
  EXPECT_EQ(device_.requests, 2);

  // A single track is read on its own, without the walk.
  device_.requests = 0;
  // After a fresh Revalidate, one field of one track is fetched alone with GetTrackInfo. The
  // locked flag comes from the same kept record, so the count is 1.
  cache.Revalidate(9);
  EXPECT_EQ(cache.GetTrackYear(tracks_[0]), 1990);
  EXPECT_EQ(cache.IsTrackLocked(tracks_[0]), 0);
  EXPECT_EQ(device_.requests, 1);

  // A change made through the cache drops what it kept.
  cache.SetTrackTitle(tracks_[1], "Changed");
  // The set passed through the cache dropped what it kept, so this read fetches the changed title.
  EXPECT_EQ(cache.GetTrackTitle(tracks_[1]), "Changed");
  FixedString256 name;
  // The delete drops what is kept again, so the artist list is rebuilt without the deleted track
  // and matches the device's.
  cache.DeleteAudioTrack(tracks_[4]);
  EXPECT_EQ(Names(cache, &KernelDevice::GetFirstArtist, &KernelDevice::GetNextArtist),
            Names(device_, &KernelDevice::GetFirstArtist, &KernelDevice::GetNextArtist));
}

// The track table's orders are kept while the version stays, and never outlive a change:
// one made behind the cache (a new version, or none), nor one made through it.
TEST_F(TrackCacheTest, KeptOrdersNeverOutliveAChange) {
  TrackCacheDevice cache(device_);
  // Maps each row of an order to its title through TrackOf and a cached read, so an order is
  // checked by its titles.
  auto titles = [&](int key, bool descending) {
    std::vector<std::string> out;
    for (const TrackCacheDevice::Row row : cache.UnlockedTrackOrder(key, descending)) {
      out.push_back(cache.GetTrackTitle(cache.TrackOf(row)));
    }
    return out;
  };
  // The wide title as the player's record holds it, used as the expected text.
  const std::string wide = player_.RecordOf(tracks_[3]).title.Str();
  cache.Revalidate(1);
  EXPECT_EQ(titles(kSortTitle, false), (std::vector<std::string>{"<b>", wide, "One", "Two"}));  // not the locked one
  EXPECT_EQ(titles(kSortTitle, true), (std::vector<std::string>{"Two", "One", wide, "<b>"}));
  // Asking for the same order again must cost no request.
  const int requests = device_.requests;
  EXPECT_EQ(titles(kSortTitle, false).size(), 4u);
  EXPECT_EQ(device_.requests, requests);  // kept

  // Behind the cache: the player's version moves on.
  player_.SetTrackTitle(tracks_[0], "Zulu");
  // Same version after a change behind the cache: the kept order still shows "One".
  cache.Revalidate(1);
  EXPECT_EQ(titles(kSortTitle, false).at(2), "One");  // the same version: what was kept
  // A new version: the rename to "Zulu" moves that track to the end.
  cache.Revalidate(2);
  EXPECT_EQ(titles(kSortTitle, false), (std::vector<std::string>{"<b>", wide, "Two", "Zulu"}));
  player_.SetTrackTitle(tracks_[0], "Alpha");
  // With no version every Revalidate refetches, so two renames in a row are both seen.
  cache.Revalidate(std::nullopt);
  EXPECT_EQ(titles(kSortTitle, false).at(2), "Alpha");
  player_.SetTrackTitle(tracks_[0], "Yankee");
  cache.Revalidate(std::nullopt);
  EXPECT_EQ(titles(kSortTitle, false).at(3), "Yankee");

  // Through the cache.
  cache.Revalidate(3);
  EXPECT_EQ(titles(kSortTitle, false).at(0), "<b>");
  // The new title is expected last, so the order is rebuilt after a set made through the cache.
  cache.SetTrackTitle(tracks_[4], "\x7F");
  EXPECT_EQ(titles(kSortTitle, false).back(), "\x7F");
  cache.DeleteAudioTrack(tracks_[1]);
  // After the delete, three unlocked tracks remain.
  EXPECT_EQ(titles(kSortTitle, false), (std::vector<std::string>{wide, "Yankee", "\x7F"}));
}

// A view answers what the cache kept, exactly as the cache answers it, with cursors of its
// own; it asks the device behind nothing and keeps nothing.
TEST_F(TrackCacheTest, AViewAnswersWhatTheCacheKeptAndNothingElse) {
  TrackCacheDevice cache(device_);
  cache.Revalidate(4);
  {
    // Nothing kept yet: not even the walk.
    const std::unique_ptr<TrackCacheView> empty = cache.ReaderView();
    KernelId t;
    // Every kind of read throws before anything is kept. refused() stays true although each throw
    // was caught, and no request reaches the device.
    EXPECT_THROW(empty->GetFirstAudioTrack(t), NeedsExclusive);
    EXPECT_THROW(empty->GetTrackTitle(tracks_[0]), NeedsExclusive);
    EXPECT_THROW(empty->UnlockedTrackOrder(-1, false), NeedsExclusive);
    EXPECT_THROW(empty->SupportsTagIndex(), NeedsExclusive);
    EXPECT_TRUE(empty->refused());
    EXPECT_EQ(device_.requests, 0);
  }
  struct Order {
    int key;
    bool descending;
  };
  // The orders the views will be asked for: no key, and a key in each direction. The cache builds
  // them first, so views can answer them.
  const Order made[] = {{-1, false}, {kSortTitle, false}, {kSortArtist, true}};
  for (const Order& o : made) cache.UnlockedTrackOrder(o.key, o.descending);
  // Asked through the cache, so the answer is kept for the views.
  const int tagIndex = cache.SupportsTagIndex();
  const int requests = device_.requests;

  // Two views over the same kept state walk side by side with their own cursors, alongside the
  // cache's own walk.
  const std::unique_ptr<TrackCacheView> view = cache.ReaderView();
  const std::unique_ptr<TrackCacheView> other = cache.ReaderView();
  EXPECT_EQ(view->CatalogueVersion(), 4u);
  EXPECT_EQ(view->SupportsTagIndex(), tagIndex);
  // Two walks at once, each whole.
  KernelId a, b, c;
  EXPECT_EQ(view->GetFirstAudioTrack(a), cache.GetFirstAudioTrack(c));
  EXPECT_EQ(other->GetFirstAudioTrack(b), cache.GetFirstAudioTrack(c));
  // Counts the tracks walked: 1 for the first step, plus one for each next that answers 1.
  std::size_t walked = 1;
  for (;; ++walked) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    const int r = view->GetNextAudioTrack(a);
    EXPECT_EQ(other->GetNextAudioTrack(b), r);
    EXPECT_EQ(cache.GetNextAudioTrack(c), r);
    if (r != 1) break;
  }
  EXPECT_EQ(walked, tracks_.size());

  for (const KernelId& t : tracks_) {
    EXPECT_EQ(view->GetTrackFileName(t), cache.GetTrackFileName(t));
    EXPECT_EQ(view->GetTrackArtist(t), cache.GetTrackArtist(t));
    EXPECT_EQ(view->GetTrackAlbum(t), cache.GetTrackAlbum(t));
    EXPECT_EQ(view->GetTrackTitle(t), cache.GetTrackTitle(t));
    EXPECT_EQ(view->GetTrackGenre(t), cache.GetTrackGenre(t));
    EXPECT_EQ(view->GetTrackComment(t), cache.GetTrackComment(t));
    EXPECT_EQ(view->GetTrackSize(t), cache.GetTrackSize(t));
    EXPECT_EQ(view->GetTrackNumber(t), cache.GetTrackNumber(t));
    EXPECT_EQ(view->GetTrackCodec(t), cache.GetTrackCodec(t));
    EXPECT_EQ(view->GetTrackLength(t), cache.GetTrackLength(t));
    EXPECT_EQ(view->GetTrackBitrate(t), cache.GetTrackBitrate(t));
    EXPECT_EQ(view->GetTrackYear(t), cache.GetTrackYear(t));
    EXPECT_EQ(view->IsTrackLocked(t), cache.IsTrackLocked(t));
    TrackRecord got, want;
    view->GetTrackInfo(t, got);
    cache.GetTrackInfo(t, want);
    EXPECT_EQ(TrackRecord::Compare(got, want), 0);
  }
  // Each order the cache made is the same rows in the view, and a row maps to the same track id in
  // both.
  for (const Order& o : made) {
    const std::vector<KeptTrackTable::Row>& rows = view->UnlockedTrackOrder(o.key, o.descending);
    EXPECT_EQ(rows, cache.UnlockedTrackOrder(o.key, o.descending)) << o.key;
    if (!rows.empty()) {
      EXPECT_EQ(view->TrackOf(rows.front()), cache.TrackOf(rows.front()));
    }
  }
  // Nothing above was refused, and nothing reached the device.
  EXPECT_FALSE(view->refused());
  EXPECT_EQ(device_.requests, requests);

  // Everything else, and what the cache has not kept, is refused.
  struct Refused {
    const char* what;
    std::function<void(KernelDevice&)> call;
  };
  // An id that matches no fixture track, so no kept row exists for it.
  const KernelId unknown = KernelId::FromItemId(987654321);
  const Refused refused[] = {
      {"a track not kept", [&](KernelDevice& d) { d.GetTrackArtist(unknown); }},
      {"a record not kept", [&](KernelDevice& d) {
         TrackRecord r;
         d.GetTrackInfo(unknown, r);
       }},
      {"an order not made", [](KernelDevice& d) { dynamic_cast<KeptTrackTable&>(d).UnlockedTrackOrder(kSortYear, false); }},
      {"artists", [](KernelDevice& d) {
         FixedString256 n;
         d.GetFirstArtist(n);
       }},
      {"tracks by tags", [](KernelDevice& d) {
         KernelId t;
         d.GetFirstTrackByTags(t, "AC/DC", "", "");
       }},
      {"the queue", [](KernelDevice& d) {
         KernelId t;
         d.GetFirstQueueEntry(t);
       }},
      {"a queue command", [&](KernelDevice& d) { d.EnqueueTrack(tracks_[0]); }},
      {"playlists", [](KernelDevice& d) {
         KernelId p;
         d.GetFirstPlaylist(p);
       }},
      {"playlist walk", [](KernelDevice& d) {
         KernelId p;
         d.EnumFirstPlaylist(p);
       }},
      {"data files", [](KernelDevice& d) {
         KernelId f;
         d.GetDataRootFolder(f);
       }},
      {"a query", [](KernelDevice& d) {
         KernelId t;
         d.QueryFirst("SELECT id FROM audio;", t);
       }},
      {"a change", [&](KernelDevice& d) { d.SetTrackTitle(tracks_[0], "x"); }},
      {"a plain request", [](KernelDevice& d) { d.GetModelName(); }},
  };
  // A fresh view for each case, so refused() reflects that call alone.
  for (const Refused& r : refused) {
    const std::unique_ptr<TrackCacheView> fresh = cache.ReaderView();
    EXPECT_THROW(r.call(*fresh), NeedsExclusive) << r.what;
    EXPECT_TRUE(fresh->refused()) << r.what;
  }
  // Nothing of that reached the device or changed what the cache keeps.
  EXPECT_EQ(device_.requests, requests);
  EXPECT_EQ(cache.GetTrackTitle(tracks_[0]), "One");
  EXPECT_EQ(cache.UnlockedTrackOrder(kSortTitle, false), view->UnlockedTrackOrder(kSortTitle, false));
  EXPECT_EQ(player_.GetQueue().size(), 0u);
  EXPECT_EQ(device_.requests, requests);
}

// The kept orders fold case in every script, as CompareTrackRecords does: "\u00C9lodie"
// and "\u00E9lodie" are one artist (their titles order them), and both come before
// "\u00C9mile", where byte order would put the capital letters first.
TEST(TrackCacheOrderTest, KeptOrdersFoldCaseInEveryScript) {
  MemoryDevice player;
  const std::vector<KernelId> tracks = {
      player.AddTrack({.artist = "\xC3\x89mile", .title = "3"}),
      player.AddTrack({.artist = "\xC3\x89lodie", .title = "2"}),
      player.AddTrack({.artist = "\xC3\xA9lodie", .title = "1"}),
      player.AddTrack({.artist = "zo\xC3\xAB", .title = "4"}),
  };
  // The cache sits directly on the player, with no counter between them.
  TrackCacheDevice cache(player);
  cache.Revalidate(1);
  struct Case {
    int key;
    bool descending;
    std::vector<std::string> titles;
  };
  // Tracks "1" and "2" tie on artist once case is folded, so their titles order them. The
  // descending case is the ascending one reversed.
  const Case cases[] = {
      {kSortArtist, false, {"4", "1", "2", "3"}},
      {kSortArtist, true, {"3", "2", "1", "4"}},
      {kSortTitle, false, {"1", "2", "3", "4"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> kept;
    for (const TrackCacheDevice::Row row : cache.UnlockedTrackOrder(c.key, c.descending)) {
      kept.push_back(cache.GetTrackTitle(cache.TrackOf(row)));
    }
    EXPECT_EQ(kept, c.titles) << c.key << (c.descending ? " descending" : "");
    // SortByTrackInfo is called with a key alone, so only the ascending cases are checked against
    // it.
    if (c.descending) continue;
    // The records' own comparison, without the cache.
    SortableKernelIdArray ids(&player);
    ids.assign(tracks.begin(), tracks.end());
    ids.SortByTrackInfo(c.key);
    std::vector<std::string> sorted;
    for (const KernelId& id : ids) sorted.push_back(player.RecordOf(id).title.Str());
    EXPECT_EQ(sorted, c.titles) << c.key;
  }
}

// What a device tells of its player without a request; a proxy tells nothing, a
// forwarding device what the one behind it tells.
TEST(CatalogueVersionTest, CountsInvalidationsAndDisconnects) {
  MemoryDevice device;
  ForwardingDevice front(device);
  // Adding a track raises the memory device's version, and the forwarding device reports the same
  // number.
  const std::uint64_t start = device.CatalogueVersion().value();
  device.AddTrack({.title = "T"});
  const std::uint64_t added = device.CatalogueVersion().value();
  EXPECT_GT(added, start);
  EXPECT_EQ(front.CatalogueVersion(), added);
  KernelId t;
  device.GetFirstAudioTrack(t);
  device.GetTrackTitle(t);
  EXPECT_EQ(device.CatalogueVersion(), added);  // reads change nothing
  device.SetTrackTitle(t, "U");
  EXPECT_GT(device.CatalogueVersion().value(), added);
  const std::uint64_t renamed = device.CatalogueVersion().value();
  // A disconnect raises the version too, so a cache revalidated after it fetches afresh.
  device.Disconnect();
  EXPECT_GT(device.CatalogueVersion().value(), renamed);

  // Before any play the device reports stopped, and the forwarding device passes that report on.
  EXPECT_EQ(front.PlaybackStoppedNow(), true);
  device.PlayTrack(t);
  EXPECT_EQ(front.PlaybackStoppedNow(), false);
  // A stop notice stops it, unless the next entry plays.
  device.NotifyStopped(1);
  EXPECT_EQ(device.PlaybackStoppedNow(), true);
  device.EnqueueTrack(t);
  device.EnqueueTrack(t);
  device.SetQueuePosition(0);
  // Two entries are queued and the first is playing, so the stop notice lets the next one play and
  // the report stays false.
  device.PlayQueueCurrent();
  device.NotifyStopped(1);
  EXPECT_EQ(device.PlaybackStoppedNow(), false);

  // A proxy reports neither a version nor a playback state without a request.
  KernelDeviceClient proxy;
  EXPECT_EQ(proxy.CatalogueVersion(), std::nullopt);
  EXPECT_EQ(proxy.PlaybackStoppedNow(), std::nullopt);
}

}  // namespace

}  // namespace device
