/*
 * Tests the device-backed tables audio, data, playlist and plitem through sqltest::RunSql. It
 * checks each column's value and format, the select-all width, name faults with their full
 * descriptions, and how many device reads a statement costs directly, with batches and without
 * them. It also checks how a failing track read ends a statement, and the kept-audio store that
 * later statements reuse while the catalogue version holds. Counting devices such as
 * sqltest::RecordDevice and optest::LoopbackClient expose reads and exchanges. ForwardingDevice
 * subclasses take away batches or the version to give reference behaviour. The file ends by
 * driving CRowJoined directly.
 */
#include "sql/jukebox_tables.h"

#include <gtest/gtest.h>

#include "device/device_error.h"
#include "device/track_cache.h"
#include "sql/result.h"
#include "sql/sql_exception.h"
#include "testing/device_operations.h"
#include "testing/sql_tables.h"

namespace sql {

using namespace device;

namespace {

using sqltest::RunSql;
using Rows = std::vector<std::string>;

// Sets every field to a distinct known value, so each column of the audio table can be checked at
// once; only the rating varies between callers.
KernelId AddFullTrack(sqltest::RecordDevice& device, int rating) {
  TrackRecord r;
  r.artist.Set("Artist");
  r.album.Set("Album");
  r.title.Set("Title");
  r.genre.Set("Genre");
  r.comment.Set("Comment");
  r.composer.Set("Composer");
  r.trackNumber = 7;
  r.year = 1999;
  r.length = 245;
  r.codec = kCodecFlac;
  r.bitrate = 900;
  r.fileSize = 12345;
  r.playOnly = 1;
  r.rating = static_cast<std::uint8_t>(rating);
  r.playCount = 3;
  return device.AddTrack(r);
}

TEST(AudioTable, EveryColumn) {
  sqltest::RecordDevice device;
  const KernelId id = AddFullTrack(device, 99);
  auto out = RunSql(device,
                 "SELECT id, artist, album, tracknum, title, genre, composer, year, comment, length, codec, "
                 "bitrate, size, locked, rating, playcount FROM audio");
  // The raw rating 99 reads as 4. The FLAC code reads as "flac", and playOnly 1 reads as locked 1.
  EXPECT_EQ(out->Rows(),
            Rows({std::to_string(id.GetItemId()) +
                  "|Artist|Album|7|Title|Genre|Composer|1999|Comment|245|flac|900|12345|1|4|3"}));
}

TEST(AudioTable, RatingIsStars) {
  sqltest::RecordDevice device;
  for (int rating : {0, 19, 20, 99, 100}) AddFullTrack(device, rating);
  // Consistent with the raw rating divided by 20: 0 and 19 give 0, 20 gives 1, 99 gives 4, and 100
  // gives 5.
  EXPECT_EQ(RunSql(device, "SELECT rating FROM audio")->Rows(), Rows({"0", "0", "1", "4", "5"}));
}

TEST(AudioTable, SelectAllYieldsThirteenColumns) {
  sqltest::RecordDevice device;
  AddFullTrack(device, 100);
  auto out = RunSql(device, "SELECT * FROM audio");
  // A select-all has no explicit output names.
  EXPECT_TRUE(out->names.empty());
  ASSERT_EQ(out->table.GetCount(), 1u);
  const CResultRow& row = *out->table.GetRow(0);
  EXPECT_EQ(row.Size(), 13u);
  EXPECT_TRUE(row.Find("size"));
  // locked, rating and playcount can be asked for by name, but they are not among the 13 columns a
  // select-all yields.
  EXPECT_FALSE(row.Find("locked"));
  EXPECT_FALSE(row.Find("rating"));
  EXPECT_FALSE(row.Find("playcount"));
}

TEST(AudioTable, NameFaults) {
  MemoryDevice device;
  device.AddTrack({.artist = "A", .title = "T"});
  device.AddPlaylist("P", {});
  const struct {
    const char* sql;
    const char* description;
  } cases[] = {
      {"SELECT Artist FROM audio", "No such field.\n\nArtist\n0"},
      {"SELECT audio.artist FROM audio", "No such field.\n\naudio.artist\n0"},
      {"SELECT artist FROM audio, playlist", "Bad join row field.\n\nartist\n0"},
      {"SELECT data.name FROM audio, playlist", "No such field.\n\ndata.name\n0"},
      {"SELECT audio.nosuch FROM audio, playlist", "No such field.\n\nnosuch\n0"},
      {"SELECT id FROM songs", "No such table.\n\nsongs\n0"},
      {"SELECT id FROM Audio", "No such table.\n\nAudio\n0"},
  };
  // Each case must throw a COmbrixSQLException whose whole description, sentence, subject and code
  // 0, matches. Column and table names are case-sensitive. A single-table row refuses
  // "audio.artist", and a joined row refuses a bare name. An unknown table names the whole field;
  // an unknown column of a known table names only the column.
  for (const auto& c : cases) {
    try {
      RunSql(device, c.sql);
      ADD_FAILURE() << "no exception: " << c.sql;
    } catch (const COmbrixSQLException& e) {
      EXPECT_EQ(e.GetDescription(), c.description) << c.sql;
    }
  }
}

TEST(AudioTable, EmptyPlayerGivesNoRowsAndNoError) {
  MemoryDevice device;
  // With no tracks no row is ever built, so the unknown names are never resolved and no error is
  // raised.
  EXPECT_EQ(RunSql(device, "SELECT nosuch FROM audio WHERE other = 1")->table.GetCount(), 0u);
  EXPECT_EQ(RunSql(device, "SELECT * FROM audio, plitem, data, playlist")->table.GetCount(), 0u);
}

// A road to the player without batches (a manager older than them answers none).
class NoBatches : public ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  // Answering 0 for every batch request makes the engine read each track on its own.
  int GetAudioTrackBatch(int, std::span<char>) override { return 0; }
};

// Without batches a row costs the whole record once, whether the statement reads one
// field or several; the id needs none.
TEST(AudioTable, OneRecordPerRowWhateverTheFieldsWithoutBatches) {
  // trackInfoCalls counts whole-record reads. Three tracks cost three reads whether the statement
  // needs year alone or four fields. An id-only statement needs no record, and no statement falls
  // back to single-field reads.
  sqltest::RecordDevice device;
  NoBatches road(device);
  device.AddTrack({.artist = "A1", .album = "B1", .title = "T1", .year = 1991});
  device.AddTrack({.artist = "A2", .album = "B2", .title = "T2", .year = 1985});
  device.AddTrack({.artist = "A3", .album = "B3", .title = "T3", .year = 2001});

  EXPECT_EQ(RunSql(road, "SELECT id FROM audio WHERE year > 1990")->table.GetCount(), 2u);
  EXPECT_EQ(device.trackInfoCalls, 3);
  device.trackInfoCalls = 0;
  EXPECT_EQ(RunSql(road, "SELECT artist, album, title FROM audio WHERE year > 1990")->Rows(),
            Rows({"A1|B1|T1", "A3|B3|T3"}));
  EXPECT_EQ(device.trackInfoCalls, 3);
  device.trackInfoCalls = 0;
  EXPECT_EQ(RunSql(road, "SELECT id FROM audio")->table.GetCount(), 3u);
  EXPECT_EQ(device.trackInfoCalls, 0);
  EXPECT_EQ(device.singleFieldCalls, 0);
}

// A report over every track through the request road takes a request per batch of rows,
// where it took three per row (the step, the record, "locked"), and gives the same report
// as the rows read one by one through a manager without batches.
TEST(AudioTable, AReportOverEveryTrackTakesABatchOfRowsPerRequest) {
  // The 500 tracks mix empty, long, quoted, multi-line and markup-bearing texts with varied
  // numbers. Any difference in how the batched road fetches or encodes a field would therefore
  // show up in the report.
  sqltest::RecordDevice device;
  const std::string longText(255, 'x');
  for (int i = 0; i < 500; ++i) {
    TrackRecord r;
    r.artist.Set(i % 9 == 0 ? "" : "Artist <" + std::to_string(i % 13) + ">");
    r.album.Set(i % 50 == 0 ? longText : "Album & " + std::to_string(i % 40));
    r.title.Set("Title \"" + std::to_string(i) + "\"\n\xE6\x9D\xB1");
    r.genre.Set(i % 3 == 0 ? "Jazz" : "");
    r.comment.Set(i % 7 == 0 ? longText : "c" + std::to_string(i));
    r.composer.Set("Composer " + std::to_string(i % 5));
    r.trackNumber = i % 17;
    r.year = i % 4 == 0 ? 0 : 1950 + i % 70;
    r.length = 60 + i;
    r.codec = static_cast<std::uint8_t>(i % 2 == 0 ? kCodecMp3 : kCodecFlac);
    r.bitrate = 128 + i % 3 * 64;
    r.fileSize = i * 40000;
    r.playOnly = static_cast<std::uint8_t>(i % 11 == 0);
    r.rating = static_cast<std::uint8_t>(i % 101);
    r.playCount = i % 6;
    device.AddTrack(r);
  }
  const std::string statement =
      "SELECT artist, album, tracknum, title, codec, length, size, bitrate, year, genre, composer, rating, "
      "playcount, comment, locked FROM audio ORDER BY artist, album, tracknum, title";
  // Runs the statement over the given road and renders the whole result with the 'h' writer into a
  // string, so the two roads can be compared as text.
  auto report = [&](KernelDevice& road) {
    auto out = RunSql(road, statement);
    CStringReportSink sink;
    std::vector<std::string> names = out->names;
    out->table.Write('h', sink, names, statement);
    return sink.Text();
  };

  optest::LoopbackClient batched(device);
  NoBatches old(device);
  optest::LoopbackClient oneByOne(old);
  const std::string got = report(batched);
  const std::string want = report(oneByOne);
  EXPECT_EQ(got, want);
  // The last track's title appears in a report cell.
  EXPECT_NE(got.find("<td class=omsqlcell>Title \"499\""), std::string::npos);
  // Without batches each row takes at least three exchanges: 3 × 500 = 1500 or more. With batches
  // there are at most 500 / 20 = 25 exchanges, and at least two.
  EXPECT_GE(oneByOne.exchanges, 3 * 500);
  EXPECT_LE(batched.exchanges, 500 / 20);
  EXPECT_GE(batched.exchanges, 2);
}

// A device on which reading one track fails: quietly (an answer that is not 0) or with the
// device layer's error.
class FailingTrackDevice : public sqltest::RecordDevice {
 public:
  // The track whose read fails; every other track reads normally.
  KernelId failing;
  // When true the read answers 1; when false it throws the device layer's error.
  bool quiet = true;

 protected:
  int GetTrackInfo(const KernelId& track, TrackRecord& record) override {
    if (track != failing) return RecordDevice::GetTrackInfo(track, record);
    if (quiet) return 1;
    throw DeviceError(platform::E_FAIL, "Device Error", "The track could not be read.");
  }
};

// Each statement runs on each road with each kind of failure. It must succeed first, and then
// throw once the second track fails. The only exception is "id, locked" without batches, which
// reads no record.
TEST(AudioTable, AFailedTrackReadFailsTheStatementAndNeverGivesAMixedRow) {
  const char* const statements[] = {
      "SELECT artist, title FROM audio",
      "SELECT title FROM audio",
      "SELECT id FROM audio WHERE year > 1990",
      "SELECT id, locked FROM audio",
      // An equi-join on a track field: with its index, and walked in full (the division
      // keeps the index out).
      "SELECT audio.title FROM playlist, audio WHERE playlist.name = audio.title AND audio.year > 0",
      "SELECT audio.title FROM playlist, audio WHERE playlist.name = audio.title AND audio.year / 1 > 0",
  };
  // The device itself, the request road with batches, and one without them.
  enum Road { kInProcess, kBatches, kNoBatches };
  struct Roads {
    FailingTrackDevice device;
    NoBatches noBatches{device};
    optest::LoopbackClient batched{device}, old{noBatches};
    KernelDevice& Of(Road road) {
      if (road == kInProcess) return device;
      return road == kBatches ? static_cast<KernelDevice&>(batched) : old;
    }
  };
  for (const Road road : {kInProcess, kBatches, kNoBatches}) {
    for (const bool quiet : {true, false}) {
      for (const char* sql : statements) {
        SCOPED_TRACE(std::string(sql) + (quiet ? " (quiet failure)" : " (thrown failure)") + " road " +
                     std::to_string(road));
        // Builds a fresh set of roads for every case, so nothing read or kept in one case carries
        // into the next.
        Roads roads;
        FailingTrackDevice& device = roads.device;
        KernelDevice& asked = roads.Of(road);
        device.AddTrack({.artist = "A1", .title = "T1", .year = 1991});
        const KernelId second = device.AddTrack({.artist = "A2", .title = "T2", .year = 1995});
        device.AddTrack({.artist = "A3", .title = "T3", .year = 2001});
        device.AddPlaylist("T3", {});
        // The same statement must succeed before the failure is armed, so any throw afterwards
        // comes from the failing read.
        EXPECT_NO_THROW(RunSql(asked, sql));
        device.failing = second;
        device.quiet = quiet;
        // "locked" is a question of its own without batches.
        if (road == kNoBatches && std::string(sql) == "SELECT id, locked FROM audio") {
          EXPECT_NO_THROW(RunSql(asked, sql));
        } else {
          EXPECT_ANY_THROW(RunSql(asked, sql));
        }
      }
    }
    // The quiet failure names the track and the device's answer.
    Roads roads;
    FailingTrackDevice& device = roads.device;
    KernelDevice& asked = roads.Of(road);
    device.AddTrack({.title = "Before"});
    device.failing = device.AddTrack({.title = "T"});
    device.AddTrack({.title = "After"});
    try {
      RunSql(asked, "SELECT title FROM audio");
      ADD_FAILURE() << "no exception, road " << road;
    } catch (const COmbrixSQLException& e) {
      // The subject is the failing track's item id as text, and the code 1 is the quiet answer the
      // device gave.
      EXPECT_EQ(e.GetDescription(), "Device read failed.\n\n" + std::to_string(device.failing.GetItemId()) + "\n1")
          << road;
    }
  }
}

// ---- Kept audio ----

// The engine's view of a device that does not tell its catalogue version: every statement
// reads afresh, as before anything was kept.
class UnversionedDevice : public ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  // Reporting no version makes every statement read afresh, so this device gives the reference
  // outcome.
  std::optional<std::uint64_t> CatalogueVersion() const override { return std::nullopt; }
};

// A statement's whole outcome as text: every row's names and values in order, or the
// failure's description.
std::string OutcomeText(KernelDevice& device, const std::string& sql) {
  // Each name=value entry ends with a fixed separator byte and each row with a newline. Two
  // outcomes are therefore equal only with the same rows, names and values in the same order, or
  // the same failure description.
  try {
    auto out = RunSql(device, sql);
    std::string text;
    for (std::size_t i = 0; i < out->table.GetCount(); ++i) {
      const CResultRow& row = *out->table.GetRow(i);
      for (std::size_t c = 0; c < row.Size(); ++c) text += row.NameAt(c) + "=" + row.ValueAt(c) + "\x1f";
      text += '\n';
    }
    return text;
  } catch (const COmbrixSQLException& e) {
    return "failed: " + e.GetDescription();
  }
}

// A player large enough to be kept, its tags full of ties, edges and hostile bytes.
std::vector<KernelId> AddTracks(sqltest::RecordDevice& device, int count) {
  // The field indexes use different multipliers, 7, 11, 13, 3 and 5, so fields of one track rarely
  // share a text. Years include the int32 extremes, codec values go beyond the two named ones,
  // ratings up to 255 go past the star range, and track numbers run from -2 to 20.
  std::vector<KernelId> ids;
  const std::string texts[] = {"Zed", "abba", "ABBA", "Abba", "", "O'Brien", "\xC3\x9cmlaut", "\xFF\xFE raw",
                               "10", "9", "007", "7", "-5", "a,b", "<tag>&", "Tab\there", std::string(255, 'x'),
                               "%", "_", "50%_off", "love", "LOVE me", "glove", "Line\nbreak", " lead"};
  const int years[] = {INT32_MIN, -5, 0, 1989, 1990, 1995, 1999, 2000, INT32_MAX};
  const int codes[] = {kCodecMp3, kCodecFlac, 2, 99};
  const std::size_t n = std::size(texts);
  for (int i = 0; i < count; ++i) {
    const auto u = static_cast<std::size_t>(i);
    TrackRecord r;
    r.artist.Set(texts[u * 7 % n]);
    r.album.Set(texts[u * 11 % n]);
    r.title.Set(texts[u * 13 % n]);
    r.genre.Set(texts[u % 4]);
    r.comment.Set(texts[u * 3 % n]);
    r.composer.Set(texts[u * 5 % n]);
    r.trackNumber = i % 23 - 2;
    r.year = years[u % std::size(years)];
    r.length = i % 600;
    r.bitrate = 128 + i % 3;
    r.fileSize = i * 1000;
    r.codec = static_cast<std::uint8_t>(codes[u % std::size(codes)]);
    r.rating = static_cast<std::uint8_t>(i * 37 % 256);
    r.playCount = i % 5;
    r.playOnly = i % 9 == 0 ? 1 : 0;
    ids.push_back(device.AddTrack(r));
  }
  return ids;
}

TEST(KeptAudio, StatementsAnswerWhatFreshReadsAnswer) {
  sqltest::RecordDevice device;
  const std::vector<KernelId> ids = AddTracks(device, 1200);
  // Tracks 100 to 129 form a playlist, so the three-table join finds rows.
  device.AddPlaylist("Mix", std::vector<KernelId>(ids.begin() + 100, ids.begin() + 130));
  UnversionedDevice fresh(device);

  const std::string longNeedle(200, 'x');
  const std::string statements[] = {
      // Ranges at their edges, numbers read from texts, arithmetic.
      "SELECT id FROM audio WHERE year >= 1990 AND year <= 1999",
      "SELECT id, year FROM audio WHERE year < 0 OR year > 2000",
      "SELECT id FROM audio WHERE year = 0 OR year = '-5' OR year = -2147483648",
      "SELECT id FROM audio WHERE tracknum <> 3 AND length * 2 > 500 AND rating >= 5",
      "SELECT id, artist FROM audio WHERE artist > 5 OR title < -1",
      // Containment and equality with odd needles.
      "SELECT id, artist FROM audio WHERE artist ? 'love' OR title ? 'LOVE' OR genre ? 'LoVe'",
      "SELECT id FROM audio WHERE artist ? '%' OR album ? '_' OR title ? 'x''' OR comment ? '\xFF'",
      "SELECT id FROM audio WHERE title ? '' AND artist # 'a'",
      "SELECT id FROM audio WHERE artist ? 'O''Brien' OR 'abba' ? artist OR artist = 'ABBA'",
      "SELECT id FROM audio WHERE composer ? '" + longNeedle + "' OR comment ? 'break'",
      // Orders with ties, both directions, numbers among texts, several keys.
      "SELECT artist, album, tracknum, title FROM audio ORDER BY artist, album, tracknum, title",
      "SELECT genre, title FROM audio ORDER BY genre",
      "SELECT genre, year, id FROM audio ORDER BY genre DESC, year",
      "SELECT title, id FROM audio ORDER BY title DESC",
      "SELECT year, rating, playcount, codec, id FROM audio ORDER BY year, rating DESC, playcount, codec",
      "SELECT tracknum, size, length, bitrate FROM audio WHERE bitrate = 129 ORDER BY tracknum DESC, size",
      "SELECT DISTINCT artist FROM audio ORDER BY artist",
      "SELECT DISTINCT genre, codec FROM audio",
      "SELECT * FROM audio ORDER BY title, id",
      // Output names that do not name a column as it is.
      "SELECT artist AS title, title FROM audio ORDER BY title",
      "SELECT artist AS k, 'x' AS k FROM audio ORDER BY k",
      "SELECT length * 2 AS twice, title FROM audio ORDER BY twice, title",
      "SELECT id, locked, comment, composer FROM audio WHERE locked = 1 ORDER BY comment",
      "SELECT title FROM audio ORDER BY artist",
      "SELECT playlist.name, plitem.pos, audio.title FROM playlist, plitem, audio "
      "WHERE playlist.id = plitem.plid AND plitem.aid = audio.id ORDER BY audio.title",
  };
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    // The reference comes from the unversioned view of the same device, which never uses what was
    // kept.
    const std::string expected = OutcomeText(fresh, sql);
    // Read and kept, then from what was kept: the first time whole, later by ranks.
    for (int run = 0; run < 3; ++run) EXPECT_EQ(OutcomeText(device, sql), expected) << "run " << run;
  }
}

TEST(KeptAudio, ReadsOnlyWhatWasNeverRead) {
  // Whether rows are kept depends on the count reaching kKeptAudioRows. One count below that
  // threshold and one at it are compared.
  for (const int count : {999, 1000}) {
    SCOPED_TRACE(count);
    sqltest::RecordDevice device;
    AddTracks(device, count);
    const bool kept = count >= static_cast<int>(kKeptAudioRows);
    auto callsFor = [&](const char* sql) {
      device.trackInfoCalls = 0;
      RunSql(device, sql);
      return device.trackInfoCalls;
    };
    // The first statement reads every track once in either case.
    EXPECT_EQ(callsFor("SELECT id FROM audio WHERE year > 1990"), count);
    EXPECT_EQ(callsFor("SELECT id FROM audio WHERE year > 1990"), kept ? 0 : count);
    EXPECT_EQ(callsFor("SELECT year FROM audio WHERE year > 1990 ORDER BY year"), kept ? 0 : count);
    // Another column: kept whole, as the first walk's batches brought every field.
    EXPECT_EQ(callsFor("SELECT title FROM audio WHERE year > 1990"), kept ? 0 : count);
    EXPECT_EQ(callsFor("SELECT title, year FROM audio WHERE year > 1990"), kept ? 0 : count);
    // No statement falls back to single-field reads.
    EXPECT_EQ(device.singleFieldCalls, 0);
  }
}

TEST(KeptAudio, ChangesAreSeenAndLockedIsAlwaysAsked) {
  sqltest::RecordDevice device;
  const KernelId first = AddTracks(device, 1000).front();
  const std::string where = " FROM audio WHERE id = " + std::to_string(first.GetItemId());
  // The first track takes texts[0], "Zed", as its title. Index 0 is a multiple of 9, so it is
  // locked.
  EXPECT_EQ(RunSql(device, "SELECT title, locked" + where)->Rows(), Rows({"Zed|1"}));
  EXPECT_NE(device.KeptByReader(KernelDevice::Reader::kSqlAudio), nullptr);

  // "locked" is asked every time: the device may change it without a new version.
  device.RecordOf(first).playOnly = 0;
  EXPECT_EQ(RunSql(device, "SELECT title, locked" + where)->Rows(), Rows({"Zed|0"}));

  // A change through the device moves its version, so the kept rows are dropped and the next
  // statement sees the new title.
  static_cast<KernelDevice&>(device).SetTrackTitle(first, "Renamed");
  EXPECT_EQ(device.KeptByReader(KernelDevice::Reader::kSqlAudio), nullptr);  // dropped with the version
  EXPECT_EQ(RunSql(device, "SELECT title" + where)->Rows(), Rows({"Renamed"}));
  device.AddTrack({.title = "New"});
  // The new track is found case-insensitively, and the count of 1001 shows it was read in.
  EXPECT_EQ(RunSql(device, "SELECT title FROM audio WHERE title = 'new'")->Rows(), Rows({"New"}));
  EXPECT_EQ(RunSql(device, "SELECT title FROM audio")->table.GetCount(), 1001u);
}

// The pages' track cache stands in front of a proxy, which tells no version: the cache
// tells the one it was filled at, so statements over it keep what they read until then.
TEST(KeptAudio, KeptOverTheTrackCacheOfAnUnversionedDevice) {
  // The cache stands over a proxy that reports no version, so any version the engine sees comes
  // from the cache.
  sqltest::RecordDevice device;
  const KernelId first = AddTracks(device, 1000).front();
  UnversionedDevice proxy(device);
  TrackCacheDevice cache(proxy);
  // Revalidating with the device's version makes the cache report that version.
  cache.Revalidate(device.CatalogueVersion());
  EXPECT_EQ(cache.CatalogueVersion(), device.CatalogueVersion());
  const std::string sql = "SELECT id FROM audio WHERE title ? 'zed'";
  const std::string expected = OutcomeText(device, sql);
  EXPECT_EQ(OutcomeText(cache, sql), expected);
  ASSERT_NE(cache.KeptByReader(KernelDevice::Reader::kSqlAudio), nullptr);
  const std::shared_ptr<KernelDevice::ReaderKept> kept = cache.KeptByReader(KernelDevice::Reader::kSqlAudio);
  EXPECT_EQ(OutcomeText(cache, sql), expected);
  // A second run reuses the very same kept object instead of building another.
  EXPECT_EQ(cache.KeptByReader(KernelDevice::Reader::kSqlAudio), kept);

  // A change made through the cache: nothing kept is good any more.
  static_cast<KernelDevice&>(cache).SetTrackTitle(first, "Renamed");
  // The change leaves the cache without a version until it is revalidated.
  EXPECT_EQ(cache.CatalogueVersion(), std::nullopt);
  EXPECT_EQ(RunSql(cache, "SELECT title FROM audio WHERE title = 'renamed'")->Rows(), Rows({"Renamed"}));
  // Once revalidated, the version holds again. Two runs must both see the renamed title, whether
  // read afresh or from what was kept.
  cache.Revalidate(device.CatalogueVersion());
  EXPECT_EQ(RunSql(cache, "SELECT title FROM audio WHERE title = 'renamed'")->Rows(), Rows({"Renamed"}));
  EXPECT_EQ(RunSql(cache, "SELECT title FROM audio WHERE title = 'renamed'")->Rows(), Rows({"Renamed"}));
}

TEST(KeptAudio, AFailedReadKeepsNothingWrong) {
  FailingTrackDevice device;
  // The failing track sits in the middle, so rows before it are read successfully first.
  const KernelId t = AddTracks(device, 1200)[600];
  device.failing = t;
  const std::string sql = "SELECT artist, year FROM audio ORDER BY artist";
  const std::string failure = "failed: Device read failed.\n\n" + std::to_string(t.GetItemId()) + "\n1";
  EXPECT_EQ(OutcomeText(device, sql), failure);
  EXPECT_EQ(OutcomeText(device, sql), failure);  // the rows before it were kept; it is read again
  device.failing = KernelId();
  UnversionedDevice fresh(device);
  // With the failure cleared, the device's outcome must equal a fresh read, so nothing wrong was
  // kept from the failed runs.
  EXPECT_EQ(OutcomeText(device, sql), OutcomeText(fresh, sql));
}

TEST(DataTable, ListsTheRootFolderOnly) {
  MemoryDevice device;
  device.AddDataFile(KernelId(), "a.txt", "12345");
  const KernelId sub = device.AddDataFolder(KernelId(), "Sub");
  device.AddDataFile(sub, "b.txt", "xy");
  // Only the root's entries are listed, and a folder has size 0. "b.txt" inside Sub is absent.
  // Names sort by bytes, so "Sub" precedes "a.txt".
  EXPECT_EQ(RunSql(device, "SELECT name, size FROM data ORDER BY name")->Rows(), Rows({"Sub|0", "a.txt|5"}));
}

TEST(PlaylistTables, ItemsCarryPlaylistAndPosition) {
  MemoryDevice device;
  const KernelId a = device.AddTrack({.title = "A"});
  const KernelId b = device.AddTrack({.title = "B"});
  const KernelId twice = device.AddPlaylist("Twice", {a, a, b});
  device.AddPlaylist("Empty", {});
  const std::string plid = std::to_string(twice.GetItemId());
  const std::string aid = std::to_string(a.GetItemId());
  const std::string bid = std::to_string(b.GetItemId());

  EXPECT_EQ(RunSql(device, "SELECT name FROM playlist")->Rows(), Rows({"Empty", "Twice"}));
  // An item's id is the playlist id text followed by its position. For a playlist id of 7, the
  // items are 70, 71 and 72. The same track can hold two positions, and the empty playlist has no
  // items.
  EXPECT_EQ(RunSql(device, "SELECT id, plid, pos, aid FROM plitem")->Rows(),
            Rows({plid + "0|" + plid + "|0|" + aid, plid + "1|" + plid + "|1|" + aid,
                  plid + "2|" + plid + "|2|" + bid}));
}

TEST(JoinedRow, NamesAndFaults) {
  sqltest::FakeTable left("audio", {"id", "artist"}, {{"1", "A"}});
  sqltest::FakeTable right("plitem", {"id", "aid", "pos"}, {{"9", "1", "0"}});
  left.Fill();
  right.Fill();
  CRow l(0, &left), r(0, &right);
  CRowJoined joined;
  joined.AddRow(&l);
  joined.AddRow(&r);
  // The column count is 2 + 3 = 5. Index 1 maps to the first row and index 4 to column 2 of the
  // second row.
  EXPECT_EQ(joined.GetColumnCount(), 5);
  EXPECT_EQ(joined.GetColumnName(1), "audio.artist");
  EXPECT_EQ(joined.GetColumnName(4), "plitem.pos");
  EXPECT_EQ(joined.GetFieldText("plitem.aid"), "1");
  EXPECT_EQ(joined.GetTableName(), "joined");
  EXPECT_THROW(joined.GetFieldText("aid"), COmbrixSQLBadJoinRowFieldException);
  // Two removals empty the joined row, so a third underflows.
  joined.RemoveRow();
  joined.RemoveRow();
  EXPECT_THROW(joined.RemoveRow(), COmbrixSQLJoinRowUnderflowException);
  // A null row makes any walk over the rows throw.
  joined.AddRow(nullptr);
  EXPECT_THROW(joined.GetColumnCount(), COmbrixSQLJoinRowException);
  // The left table answers only two names, so index 2 is outside it.
  EXPECT_THROW(left.GetColumnName(2), COmbrixSQLNoSuchColumnException);
}

}  // namespace

}  // namespace sql
