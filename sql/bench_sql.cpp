// bench_sql: five statements over 100,000 tracks of an in-memory device, each timed
// against the same data and the equivalent statement in an in-memory SQLite database.
// After the runs a table gives each statement's ratio engine / SQLite.
//
// The engine runs over two devices holding the same catalogue:
//   memory  the MemoryDevice as tests use it (a map lookup per single-field operation;
//           GetTrackInfo assembled from thirteen of them);
//   direct  the same device answering tracks by index and GetTrackInfo with one copy of
//           the stored record, as a player driver does: the engine's own cost.
// Both sides include parsing and collect every result value as text.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/memory_device.h"
#include "platform/text/text.h"
#include "sql/jukebox_tables.h"
#include "sql/result.h"
#include "sql/select.h"
#include "sql/small_parser.h"
#include "testing/bench_support.h"

using namespace sql;

using namespace device;

namespace {

// The loop count of the catalogue; also the vector reserve, so `tracks` never reallocates while it
// is filled.
constexpr int kTracks = 100000;
// 1000 playlists of 100 items give 1000 × 100 = 100,000 plitem rows. Each row matches exactly one
// playlist id, so the join statement returns 100,000 rows.
constexpr int kPlaylists = 1000;
constexpr int kPlaylistLength = 100;

// One timed statement: `name` builds the benchmark names ("memory/range" and so on) that
// PrintRatios looks up again; `engine` is in the engine's dialect and `sqlite` is its SQLite
// equivalent.
struct Query {
  const char* name;
  const char* engine;
  const char* sqlite;
};

// The engine's "?" is a case-folded contains, matched on SQLite by LIKE '%love%', which ignores
// ASCII case. Matches can come from words drawn from kWords and from the genre "Lovers Rock".
const Query kQueries[] = {
    {"contains",
     "SELECT id FROM audio WHERE artist?'love' OR album?'love' OR genre?'love' OR title?'love';",
     "SELECT id FROM audio WHERE artist LIKE '%love%' OR album LIKE '%love%' OR genre LIKE '%love%' "
     "OR title LIKE '%love%';"},
    {"range", "SELECT id FROM audio WHERE year >= 1990 AND year <= 1999",
     "SELECT id FROM audio WHERE year >= 1990 AND year <= 1999"},
    {"order_by", "SELECT artist, album, tracknum, title FROM audio ORDER BY artist, album, tracknum, title",
     "SELECT artist, album, tracknum, title FROM audio ORDER BY artist, album, tracknum, title"},
    {"join",
     "SELECT playlist.name, plitem.pos, plitem.aid FROM playlist, plitem WHERE playlist.id = plitem.plid",
     "SELECT playlist.name, plitem.pos, plitem.aid FROM playlist, plitem WHERE playlist.id = plitem.plid"},
    {"distinct", "SELECT DISTINCT artist FROM audio", "SELECT DISTINCT artist FROM audio"},
};

// Sixteen lowercase ASCII words, picked by rng() % 16. `cap` relies on each word starting with a
// lowercase letter.
const char* const kWords[] = {"love", "night", "blue", "river", "fire", "dream", "city", "heart",
                              "road", "rain", "gold", "summer", "shadow", "light", "stone", "wild"};
// "Lovers Rock" gives the contains statement a genre match as well.
const char* const kGenres[] = {"Rock", "Pop", "Jazz", "Blues", "Folk", "Soul", "Metal", "Lovers Rock",
                               "Country", "Electronic", "Classical", "Reggae"};

// The in-memory device with tracks found by index instead of by map lookup.
class DirectDevice final : public MemoryDeviceBase {
 public:
  // Call after the tracks (ids base, base + 1, ...) were added.
  void IndexTracks(const std::vector<KernelId>& tracks) {
    // Tracks must carry consecutive ids from the first one; an empty list leaves base 0 and no
    // records.
    base_ = tracks.empty() ? 0 : tracks.front().word[0];
    // One pointer per track in id order, so index i answers id base_ + i without a map lookup.
    for (const KernelId& t : tracks) records_.push_back(&RecordOf(t));
  }

 protected:
  // Maps an id to its slot by subtraction: with base 5, id 7 reads records_[2]. at() throws
  // std::out_of_range for an index past the end.
  const TrackRecord& R(const KernelId& t) const { return *records_.at(t.word[0] - base_); }
  // Resets the shared cursor and answers the track count. On an empty device it returns 0 and
  // leaves `t` untouched.
  int GetFirstAudioTrack(KernelId& t) override {
    cursor_ = 0;
    if (records_.empty()) return 0;
    t = KernelId(base_);
    return static_cast<int>(records_.size());
  }
  // With 3 tracks the enumeration yields base, base + 1 and base + 2, then 0. `cursor_` is one
  // member, so only one enumeration can be in progress at a time.
  int GetNextAudioTrack(KernelId& t) override {
    if (++cursor_ >= records_.size()) return 0;
    t = KernelId(base_ + static_cast<std::uint32_t>(cursor_));
    return 1;
  }
  // The whole record in one copy from the indexed slot, instead of one lookup per field.
  int GetTrackInfo(const KernelId& t, TrackRecord& r) override {
    TrackRecord::Copy(r, R(t));
    return 0;
  }
  // Each single-field getter reads the same indexed record.
  std::string GetTrackArtist(const KernelId& t) override { return R(t).artist.Str(); }
  std::string GetTrackAlbum(const KernelId& t) override { return R(t).album.Str(); }
  std::string GetTrackTitle(const KernelId& t) override { return R(t).title.Str(); }
  std::string GetTrackGenre(const KernelId& t) override { return R(t).genre.Str(); }
  int GetTrackYear(const KernelId& t) override { return R(t).year; }
  int GetTrackNumber(const KernelId& t) override { return R(t).trackNumber; }
  int GetTrackLength(const KernelId& t) override { return R(t).length; }

 private:
  std::uint32_t base_ = 0;
  std::vector<const TrackRecord*> records_;
  std::size_t cursor_ = 0;
};

// Both devices and the SQLite database, filled in one pass from one generator so that all three
// hold the same ids and values.
struct Catalogue {
  MemoryDevice device;
  DirectDevice direct;
  sqlite3* db = nullptr;

  Catalogue() {
    // A fixed seed, with draws made in a fixed order (artists, then tracks, then playlists), gives
    // the same catalogue on every run.
    std::mt19937 rng(7);
    auto word = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
    // Upper-cases the first character by ASCII offset, which is correct only for a lowercase a–z
    // letter.
    auto cap = [](std::string s) {
      s[0] = static_cast<char>(s[0] - 'a' + 'A');
      return s;
    };

    if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    // BEGIN opens one transaction around every insert; the COMMIT at the end of the constructor
    // closes it.
    Exec("CREATE TABLE audio (id INTEGER PRIMARY KEY, artist TEXT, album TEXT, tracknum INTEGER, "
         "title TEXT, genre TEXT, year INTEGER, length INTEGER);"
         "CREATE TABLE playlist (id INTEGER PRIMARY KEY, name TEXT);"
         "CREATE TABLE plitem (plid INTEGER, pos INTEGER, aid INTEGER);"
         "BEGIN;");
    // Prepared once and reused: Step resets it after each row, and every parameter is bound again
    // before the next Step.
    sqlite3_stmt* insertTrack = Prepare("INSERT INTO audio VALUES (?,?,?,?,?,?,?,?)");

    std::vector<std::string> artists;
    // The numeric suffix makes all 5000 names distinct, so the distinct statement returns at most
    // 5000 rows.
    for (int a = 0; a < 5000; ++a) artists.push_back(cap(word()) + " " + cap(word()) + " " + std::to_string(a));
    std::vector<KernelId> tracks;
    tracks.reserve(kTracks);
    for (int i = 0; i < kTracks; ++i) {
      TrackSpec desc;
      desc.artist = artists[rng() % artists.size()];
      desc.album = cap(word()) + " of " + cap(word());
      desc.title = cap(word()) + " " + word() + " " + word();
      desc.genre = kGenres[rng() % std::size(kGenres)];
      // Track numbers fall in 1..20, years in 1960..2019 and lengths in 120..519 seconds. The
      // range 1990..1999 covers 10 of the 60 years, about a sixth of the tracks.
      desc.number = static_cast<int>(rng() % 20) + 1;
      desc.year = 1960 + static_cast<int>(rng() % 60);
      desc.length = 120 + static_cast<int>(rng() % 400);
      desc.fileSize = desc.length * 16000;
      const KernelId id = device.AddTrack(desc);
      // The devices must hand out the same id for the same spec. Otherwise indexes, playlist items
      // and SQLite keys would refer to different tracks, so a mismatch aborts the build.
      if (direct.AddTrack(desc) != id) throw std::runtime_error("devices disagree");
      tracks.push_back(id);

      // The SQLite key is the id's GetItemId(), the same value the playlist items store.
      sqlite3_bind_int64(insertTrack, 1, static_cast<sqlite3_int64>(id.GetItemId()));
      // SQLITE_TRANSIENT makes SQLite copy the text, since `desc` and its strings end with this
      // iteration.
      sqlite3_bind_text(insertTrack, 2, desc.artist.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insertTrack, 3, desc.album.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insertTrack, 4, desc.number);
      sqlite3_bind_text(insertTrack, 5, desc.title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insertTrack, 6, desc.genre.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insertTrack, 7, desc.year);
      sqlite3_bind_int(insertTrack, 8, desc.length);
      Step(insertTrack);
    }
    sqlite3_finalize(insertTrack);
    // Indexing comes after the last AddTrack, as IndexTracks requires.
    direct.IndexTracks(tracks);

    sqlite3_stmt* insertList = Prepare("INSERT INTO playlist VALUES (?,?)");
    sqlite3_stmt* insertItem = Prepare("INSERT INTO plitem VALUES (?,?,?)");
    for (int p = 0; p < kPlaylists; ++p) {
      std::vector<KernelId> items;
      // Items are drawn with replacement, so a playlist can hold a track more than once.
      for (int j = 0; j < kPlaylistLength; ++j) items.push_back(tracks[rng() % tracks.size()]);
      char name[32];
      // For example, p = 7 gives "Mix 0007".
      std::snprintf(name, sizeof name, "Mix %04d", p);
      const KernelId list = device.AddPlaylist(name, items);
      direct.AddPlaylist(name, items);
      // The playlist row and its plitem rows share list.GetItemId(), which the join statement
      // matches on.
      sqlite3_bind_int64(insertList, 1, static_cast<sqlite3_int64>(list.GetItemId()));
      sqlite3_bind_text(insertList, 2, name, -1, SQLITE_TRANSIENT);
      Step(insertList);
      for (int j = 0; j < kPlaylistLength; ++j) {
        sqlite3_bind_int64(insertItem, 1, static_cast<sqlite3_int64>(list.GetItemId()));
        sqlite3_bind_int(insertItem, 2, j);
        sqlite3_bind_int64(insertItem, 3, static_cast<sqlite3_int64>(items[static_cast<std::size_t>(j)].GetItemId()));
        Step(insertItem);
      }
    }
    sqlite3_finalize(insertList);
    sqlite3_finalize(insertItem);
    Exec("COMMIT;");
  }

  ~Catalogue() { sqlite3_close(db); }

  // sqlite3_exec runs every statement in `sql`. On failure the message is copied before
  // sqlite3_free releases it, and then thrown.
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  // The caller owns the statement and must finalize it; a failed prepare throws SQLite's error
  // message.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return st;
  }
  // Expects SQLITE_DONE, as for an insert. The reset makes the statement ready for the next
  // binding and Step.
  void Step(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
};

// Built on the first call and shared by every benchmark. Each side then reads the same data, and
// it is destroyed at exit.
Catalogue& Data() {
  static Catalogue catalogue;
  return catalogue;
}

// Parsing, building and executing all happen inside the timed call. The answer is the row count,
// reported as the benchmark's "rows" counter.
std::size_t RunEngine(KernelDevice& device, const char* text) {
  CSmallParser parser;
  parser.Parse(text);
  CTableSourceJukebox source(&device);
  CSelectStatement statement(text, parser.GetStatement(), &source);
  statement.Build();
  CResultTable result;
  statement.Execute(result);
  return result.GetCount();
}

// Prepares on every call, so SQLite's parsing is timed as the engine's is. sqlite3_column_text
// renders integers as text, and a NULL becomes an empty string, so each value is collected as
// text.
std::size_t RunSqlite(const char* text) {
  Catalogue& data = Data();
  sqlite3_stmt* st = data.Prepare(text);
  std::vector<std::vector<std::string>> rows;
  const int columns = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      const unsigned char* t = sqlite3_column_text(st, c);
      row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  return rows.size();
}

void BM_Memory(benchmark::State& state, const Query* q) {
  std::size_t rows = 0;
  // DoNotOptimize keeps the work from being discarded. `rows` holds the count of the last
  // iteration.
  for (auto _ : state) benchmark::DoNotOptimize(rows = RunEngine(Data().device, q->engine));
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_Direct(benchmark::State& state, const Query* q) {
  std::size_t rows = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rows = RunEngine(Data().direct, q->engine));
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_Sqlite(benchmark::State& state, const Query* q) {
  std::size_t rows = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rows = RunSqlite(q->sqlite));
  state.counters["rows"] = static_cast<double>(rows);
}

// The ratio of each engine run to its SQLite run, from the runs' medians (their one run
// without repetitions); "-" where a statement did not run on both sides.
void PrintRatios(const platform::bench::FiguresReporter& figures) {
  std::printf("\n%-10s %10s %10s %10s %8s %8s\n", "statement", "memory ms", "direct ms", "sqlite ms", "memory/",
              "direct/");
  // -1 marks a benchmark that has no figures.
  auto time = [&](const std::string& name) {
    const platform::bench::FiguresReporter::Figures* f = figures.Find(name);
    return f != nullptr ? f->realTime : -1.0;
  };
  auto cell = [](double ms) { return ms >= 0 ? platform::Printf("%.2f", ms) : std::string("-"); };
  for (const Query& q : kQueries) {
    const double m = time(std::string("memory/") + q.name);
    const double d = time(std::string("direct/") + q.name);
    const double s = time(std::string("sqlite/") + q.name);
    // Needs both times and a positive SQLite time: 12.00 ms over 4.00 ms prints "3.00".
    auto ratio = [&](double ms) { return ms >= 0 && s > 0 ? platform::Printf("%.2f", ms / s) : std::string("-"); };
    std::printf("%-10s %10s %10s %10s %8s %8s\n", q.name, cell(m).c_str(), cell(d).c_str(), cell(s).c_str(),
                ratio(m).c_str(), ratio(d).c_str());
  }
}

}  // namespace

// Registers 15 benchmarks (5 statements × memory, direct, sqlite) before Initialize, so
// command-line filters apply to them. `&q` points into the static array and stays valid.
int main(int argc, char** argv) {
  for (const Query& q : kQueries) {
    benchmark::RegisterBenchmark((std::string("memory/") + q.name).c_str(), BM_Memory, &q)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("direct/") + q.name).c_str(), BM_Direct, &q)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("sqlite/") + q.name).c_str(), BM_Sqlite, &q)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  Data();  // build the catalogue outside the timings
  // Collects each run's figures, which PrintRatios reads after the runs finish.
  platform::bench::FiguresReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatios(reporter);
  return 0;
}
