/*
 * Runs SELECT statements end to end through sqltest::RunSql, over a MemoryDevice or a
 * sqltest::FakeSource, and checks what comes back. The areas covered are select-all column order,
 * select-list naming, cross and equality joins, fault propagation, the result size limit,
 * DISTINCT, ORDER BY, and the statements the rest of the system builds. Each test builds its own
 * device or source, so no state carries from one test to the next. Results are compared as texts
 * with one row per entry and values joined by "|", as row counts, or as thrown exception types and
 * descriptions.
 */
#include "sql/select.h"

#include <gtest/gtest.h>

#include "sql/query_engine.h"
#include "sql/sql_exception.h"
#include "testing/sql_tables.h"

namespace sql {

using namespace device;

namespace {

using sqltest::RunSql;
using Rows = std::vector<std::string>;

// Walks the row by position with NameAt, so the list shows the order the result row yields its
// names in, not any order a table declares.
std::vector<std::string> IterationOrder(const CResultRow& row) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < row.Size(); ++i) names.push_back(row.NameAt(i));
  return names;
}

// Sets up exactly one row in each of the four tables: one track, one data file at the root, one
// playlist, and that playlist's single item.
TEST(SelectAll, ColumnsComeInTheRowsIterationOrder) {
  MemoryDevice device;
  const KernelId t = device.AddTrack({.title = "T"});
  device.AddDataFile(KernelId(), "f.txt", "x");
  device.AddPlaylist("P", {t});
  const struct {
    const char* table;
    Rows names;
  } cases[] = {
      {"audio",
       {"codec", "title", "composer", "size", "length", "artist", "album", "id", "bitrate", "comment", "year",
        "genre", "tracknum"}},
      {"data", {"size", "id", "name"}},
      {"playlist", {"id", "name"}},
      {"plitem", {"aid", "plid", "id", "pos"}},
  };
  // Each table must give one row whose names come in exactly the listed order; the table name is
  // streamed so a failure shows which case broke.
  for (const auto& c : cases) {
    auto out = RunSql(device, std::string("SELECT * FROM ") + c.table);
    ASSERT_EQ(out->table.GetCount(), 1u) << c.table;
    EXPECT_EQ(IterationOrder(*out->table.GetRow(0)), c.names) << c.table;
  }

  // A joined select-all yields the union of both tables' columns, 2 from playlist and 4 from
  // plitem, giving 6, each named "table.column".
  auto joined = RunSql(device, "SELECT * FROM playlist, plitem");
  ASSERT_EQ(joined->table.GetCount(), 1u);
  const CResultRow& row = *joined->table.GetRow(0);
  EXPECT_EQ(row.Size(), 6u);
  EXPECT_EQ(*row.Find("playlist.name"), "P");
  // The item's aid is the track's item id written as decimal text.
  EXPECT_EQ(*row.Find("plitem.aid"), std::to_string(t.GetItemId()));
}

// Both outputs named "x" stay in the names list, which has 4 entries. The row holds only 3 values
// because title "T" overwrites artist "A" under the shared name. An unaliased expression is named
// by its text and a literal by its value without quotes.
TEST(SelectList, SameNameTwiceKeepsTheLaterValue) {
  MemoryDevice device;
  device.AddTrack({.artist = "A", .title = "T"});
  auto out = RunSql(device, "SELECT artist AS x, title AS x, length * 2, 'lit' FROM audio");
  EXPECT_EQ(out->names, Rows({"x", "x", "length * 2", "lit"}));
  const CResultRow& row = *out->table.GetRow(0);
  EXPECT_EQ(row.Size(), 3u);
  EXPECT_EQ(*row.Find("x"), "T");
}

// Rebuilds the tables for every test. t1 and t2 have two rows each for cross products, "none" has
// no rows, l and r hold keys that repeat, differ in case, are empty or match nothing, and m is
// keyed by r's v values for a three-table chain.
class JoinTest : public ::testing::Test {
 protected:
  JoinTest() {
    source_.Add("t1", {"a"}, {{"1"}, {"2"}});
    source_.Add("t2", {"b"}, {{"x"}, {"y"}});
    source_.Add("none", {"c"}, {});
    // Keys repeat, differ in case, or match nothing.
    source_.Add("l", {"k", "n"},
                {{"abc", "1"}, {"B", "2"}, {"zz", "3"}, {"ABC", "4"}, {"", "5"}, {"\xC3\x89lan", "6"}});
    source_.Add("r", {"k", "v"},
                {{"b", "r1"}, {"Abc", "r2"}, {"q", "r3"}, {"abc", "r4"}, {"", "r5"}, {"b", "r6"}, {"\xC3\xA9LAN", "r7"}});
    source_.Add("m", {"v", "w"}, {{"r4", "m1"}, {"r2", "m2"}, {"r6", "m3"}, {"r2", "m4"}});
  }
  sqltest::FakeSource source_;
};

// "1|x", "1|y", "2|x", "2|y" shows t1 in the outer loop. An empty table on either side, first or
// last, empties the whole product.
TEST_F(JoinTest, CrossProductWithTheFirstTableOutermost) {
  EXPECT_EQ(RunSql(source_, "SELECT t1.a, t2.b FROM t1, t2")->Rows(), Rows({"1|x", "1|y", "2|x", "2|y"}));
  EXPECT_EQ(RunSql(source_, "SELECT t1.a, t2.b FROM t1, t2 WHERE t2.b = 'y'")->Rows(), Rows({"1|y", "2|y"}));
  EXPECT_EQ(RunSql(source_, "SELECT t1.a FROM t1, none")->table.GetCount(), 0u);
  EXPECT_EQ(RunSql(source_, "SELECT t1.a FROM none, t1")->table.GetCount(), 0u);
}

// Each pair must give the same rows in the same order. The rows must also be non-empty, so the
// match is not vacuous.
TEST_F(JoinTest, EqualityLookupGivesWhatTheFullWalkGives) {
  // A division keeps the engine from using an index, so the second statement of each pair
  // walks every combination.
  const struct {
    const char* indexed;
    const char* walked;
  } cases[] = {
      {"SELECT l.n, r.v FROM l, r WHERE l.k = r.k",
       "SELECT l.n, r.v FROM l, r WHERE l.k = r.k AND 1/1 = 1"},
      {"SELECT l.n, r.v FROM l, r WHERE r.k = l.k AND l.n > 1",
       "SELECT l.n, r.v FROM l, r WHERE r.k = l.k AND l.n > 1 AND 1/1 = 1"},
      {"SELECT r.v, l.n FROM r, l WHERE l.k = r.k",
       "SELECT r.v, l.n FROM r, l WHERE l.k = r.k AND 1/1 = 1"},
      {"SELECT l.n, r.v, m.w FROM l, r, m WHERE l.k = r.k AND m.v = r.v",
       "SELECT l.n, r.v, m.w FROM l, r, m WHERE l.k = r.k AND m.v = r.v AND 1/1 = 1"},
      {"SELECT l.n, r.v FROM l, r WHERE l.k = r.k OR l.n = 5",
       "SELECT l.n, r.v FROM l, r WHERE (l.k = r.k OR l.n = 5) AND 1/1 = 1"},
  };
  // Runs the indexed form once and compares it with the walked form; the statement text tags any
  // failure.
  for (const auto& c : cases) {
    const Rows indexed = RunSql(source_, c.indexed)->Rows();
    EXPECT_EQ(indexed, RunSql(source_, c.walked)->Rows()) << c.indexed;
    EXPECT_FALSE(indexed.empty()) << c.indexed;
  }
  // Shows equality ignoring case and the order of the output, with l outer and r in its own row
  // order. Key "abc" (n 1) meets "Abc" r2 and "abc" r4; "B" (n 2) meets "b" r1 and r6; "zz" meets
  // nothing; "ABC" (n 4) again meets r2 and r4; the empty key meets only r5; l's sixth key meets
  // only r's seventh.
  EXPECT_EQ(RunSql(source_, "SELECT l.n, r.v FROM l, r WHERE l.k = r.k")->Rows(),
            Rows({"1|r2", "1|r4", "2|r1", "2|r6", "4|r2", "4|r4", "5|r5", "6|r7"}));
}

TEST_F(JoinTest, FaultsOfTheFullWalkSurvive) {
  // The walk meets the unknown name at once; an index must not hide it.
  EXPECT_THROW(RunSql(source_, "SELECT l.n FROM l, r WHERE l.nosuch = 1 AND l.k = r.k"),
               COmbrixSQLNoSuchFieldException);
  EXPECT_THROW(RunSql(source_, "SELECT l.n FROM l, r WHERE l.k = r.k AND k = 1"),
               COmbrixSQLBadJoinRowFieldException);
  // And is not met where the left operand already decides.
  EXPECT_EQ(RunSql(source_, "SELECT l.n FROM l, r WHERE 1 = 0 AND l.nosuch = r.k")->table.GetCount(), 0u);
}

// Listing audio twice gives 2 × 2 = 4 rows. audio.title resolves to the first audio row of the
// joined row, which is the outer loop, so each title appears twice in a row: A, A, B, B.
TEST(Join, TableNamedTwiceAnswersFromTheFirst) {
  MemoryDevice device;
  device.AddTrack({.title = "A"});
  device.AddTrack({.title = "B"});
  EXPECT_EQ(RunSql(device, "SELECT audio.title FROM audio, audio")->Rows(), Rows({"A", "A", "B", "B"}));
}

// 'mix' matches "Mix", so = ignores case here too, and "Other" is filtered out. Rows follow
// plitem's positions 0, 1, 2, which hold b, a, b, giving B, A, B.
TEST(Join, PlaylistItemsWithTheirTracks) {
  MemoryDevice device;
  const KernelId a = device.AddTrack({.artist = "X", .title = "A"});
  const KernelId b = device.AddTrack({.artist = "Y", .title = "B"});
  device.AddPlaylist("Mix", {b, a, b});
  device.AddPlaylist("Other", {a});
  EXPECT_EQ(RunSql(device,
                   "SELECT playlist.name, plitem.pos, audio.title FROM playlist, plitem, audio "
                   "WHERE playlist.id = plitem.plid AND plitem.aid = audio.id AND playlist.name = 'mix'")
                ->Rows(),
            Rows({"Mix|0|B", "Mix|1|A", "Mix|2|B"}));
}

// A join without a condition over two tables of 300 rows of 4 KB texts makes 90,000 rows
// of 8 KB: 720 MB, where the engine stops at kMaxResultBytes with nothing kept. What
// DISTINCT drops, and what the condition keeps out, does not count.
TEST(ResultSize, ARunPastTheLimitStopsWithItsOwnFailure) {
  // Both tables share the same 300 rows, so every key in t1 has exactly one equal key in t2.
  sqltest::FakeSource source;
  std::vector<std::vector<std::string>> rows;
  // Each v is its index followed by 4096 'v's: over 4 KB and distinct from every other v.
  for (int i = 0; i < 300; ++i) rows.push_back({std::to_string(i), std::to_string(i) + std::string(4096, 'v')});
  source.Add("t1", {"k", "v"}, rows);
  source.Add("t2", {"k", "v"}, rows);
  const struct {
    const char* query;
    std::size_t rows;  // 0: too large
  } kCases[] = {
      {"SELECT t1.v, t2.v FROM t1, t2", 0},
      {"SELECT * FROM t1, t2", 0},
      {"SELECT DISTINCT t1.v FROM t1, t2", 300},
      {"SELECT t1.v, t2.v FROM t1, t2 WHERE t1.k = t2.k", 300},
      {"SELECT t1.k, t2.k FROM t1, t2", 90000},
  };
  // The 90,000-row case of short keys shows that the limit is on bytes, not on rows. DISTINCT t1.v
  // keeps 300 because the rows it drops do not count toward the limit. The WHERE case keeps 300
  // matches.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.query);
    if (c.rows != 0) {
      EXPECT_EQ(RunSql(source, c.query)->table.GetCount(), c.rows);
      continue;
    }
    // A case marked 0 must fail with the size exception and nothing else.
    try {
      RunSql(source, c.query);
      ADD_FAILURE() << "no failure";
    } catch (const COmbrixSQLResultTooLargeException& e) {
      EXPECT_EQ(e.GetSentence(), "The result is too large.");
      EXPECT_NE(e.GetSubject().find("passed 256 MB"), std::string::npos) << e.GetSubject();
      // The code counts the rows kept when the limit was passed, so it must be below the 90,000
      // the full product would have given.
      EXPECT_LT(static_cast<std::size_t>(e.GetCode()), 90000u);
    }
  }
}

// "ab|c" and "a|bc" would collide if the values were run together; they stay apart, so whole lists
// are compared. "AB|c" also survives, so DISTINCT compares case-sensitively, unlike =. First
// occurrences keep their input order.
TEST(Distinct, ComparesWholeValueLists) {
  sqltest::FakeSource source;
  source.Add("t", {"x", "y"}, {{"ab", "c"}, {"a", "bc"}, {"ab", "c"}, {"AB", "c"}, {"a", "bc"}});
  EXPECT_EQ(RunSql(source, "SELECT DISTINCT x, y FROM t")->Rows(), Rows({"ab|c", "a|bc", "AB|c"}));
  EXPECT_EQ(RunSql(source, "SELECT x, y FROM t")->table.GetCount(), 5u);
  // On y alone, the five rows collapse to "c" and "bc".
  EXPECT_EQ(RunSql(source, "SELECT DISTINCT y FROM t")->Rows(), Rows({"c", "bc"}));
}

// Artist compares by bytes, so "Zed" sorts before "abba". Tracknum compares as a number, so 2
// sorts before 10. Within Zed, album Y precedes Z.
TEST(Sort, CannedTracklistOrder) {
  MemoryDevice device;
  device.AddTrack({.artist = "abba", .album = "Gold", .title = "One", .number = 1});
  device.AddTrack({.artist = "Zed", .album = "Z", .title = "Ten", .number = 10});
  device.AddTrack({.artist = "Zed", .album = "Z", .title = "Two", .number = 2});
  device.AddTrack({.artist = "Zed", .album = "Y", .title = "Last", .number = 30});
  auto out = RunSql(device,
                    "SELECT artist, album, tracknum, title, codec, length, size, bitrate, year, genre, comment, "
                    "locked FROM audio ORDER BY artist, album, tracknum, title");
  // Rows with a name list picks just those columns from a wider result.
  EXPECT_EQ(out->Rows({"artist", "album", "tracknum"}), Rows({"Zed|Y|30", "Zed|Z|2", "Zed|Z|10", "abba|Gold|1"}));
}

// Worked order: "-5", the empty key, 2 (b then f, their input order), 3, then "007" as 7, then 10.
// Next come thirty 9s (h) and the same number with a leading 0 (i), which stay in input order,
// then 1 followed by thirty 0s, and "x" last.
TEST(Sort, KeysDirectionsAndStability) {
  sqltest::FakeSource source;
  source.Add("t", {"k", "tag"},
             {{"10", "a"}, {"2", "b"}, {"-5", "c"}, {"3", "d"}, {"", "e"}, {"2", "f"}, {"x", "g"},
              {std::string(30, '9'), "h"}, {"0" + std::string(30, '9'), "i"}, {"1" + std::string(30, '0'), "j"},
              {"007", "k"}});
  // Digit strings (the empty one too) compare as numbers of any length, other texts by
  // bytes ("-5" before the numbers, "x" after them); equal keys keep their order.
  EXPECT_EQ(RunSql(source, "SELECT tag, k FROM t ORDER BY k")->Rows({"tag"}),
            Rows({"c", "e", "b", "f", "d", "k", "a", "h", "i", "j", "g"}));
  // DESC reverses the keys, but equal keys still keep input order: h before i, and b before f.
  EXPECT_EQ(RunSql(source, "SELECT tag, k FROM t ORDER BY k DESC")->Rows({"tag"}),
            Rows({"g", "j", "h", "i", "a", "k", "d", "b", "f", "e", "c"}));
  // The first key is tag DESC, so "k", the greatest tag, leads. The second key uses the alias n
  // rather than the column name k.
  EXPECT_EQ(RunSql(source, "SELECT k AS n, tag FROM t ORDER BY tag DESC, n")->Rows({"tag"}).front(), "k");
}

// A key that is not an output name fails only once two rows must be compared. With one track,
// ORDER BY album still succeeds.
TEST(Sort, KeyMustBeAnOutputName) {
  MemoryDevice device;
  device.AddTrack({.artist = "A", .album = "X"});
  // One row, so the unknown key is never looked up.
  EXPECT_EQ(RunSql(device, "SELECT artist FROM audio ORDER BY album")->table.GetCount(), 1u);
  // A second track forces a comparison, and the failure names the first unknown key, "album".
  device.AddTrack({.artist = "B", .album = "Y"});
  try {
    RunSql(device, "SELECT artist FROM audio ORDER BY artist, album");
    FAIL() << "no exception";
  } catch (const COmbrixSQLNoSuchFieldException& e) {
    EXPECT_EQ(e.GetSubject(), "album");
  }
  // The output is named "title", so the qualified "audio.title" is not an output name and fails.
  EXPECT_THROW(RunSql(device, "SELECT title FROM audio ORDER BY audio.title"), COmbrixSQLNoSuchFieldException);
  // The playlist table is empty, so the product has no rows and the key is never looked up.
  EXPECT_EQ(RunSql(device, "SELECT audio.artist FROM audio, playlist ORDER BY audio.artist")->table.GetCount(), 0u);

  CResultTable table;
  // One key with no directions is a mismatch between the two lists and fails the sort.
  EXPECT_THROW(table.Sort({"a"}, {}), COmbrixSQLSortException);
}

// Every kind of statement the system builds runs, and finds what it should.
TEST(ProducedStatements, RunOverTheDevice) {
  // l has "Lovers", "Rock", year 1995 and length 400. d has "Don't Stop", "Pop", year 1980, length
  // 200 and size 1000.
  MemoryDevice device;
  const KernelId love = device.AddTrack(
      {.artist = "Lovers", .album = "Rock", .title = "Song", .genre = "Rock", .year = 1995, .length = 400});
  const KernelId dont = device.AddTrack({.artist = "Band", .title = "Don't Stop", .genre = "Pop", .year = 1980,
                                         .length = 200, .fileSize = 1000});
  // Collects the ids RunDeviceQuery returns as numbers. A failed query marks the test and yields
  // an empty list.
  auto ids = [&](const std::string& sql) {
    std::vector<std::uint64_t> out;
    auto result = RunDeviceQuery(device, sql);
    EXPECT_TRUE(result) << sql;
    if (result)
      for (const std::string& id : *result) out.push_back(std::stoull(id));
    return out;
  };
  using Ids = std::vector<std::uint64_t>;
  const std::uint64_t l = love.GetItemId(), d = dont.GetItemId();

  // "?" finds "love" inside "Lovers" regardless of case.
  EXPECT_EQ(ids("SELECT id FROM audio WHERE artist?'love' OR album?'love' OR genre?'love' OR title?'love';"),
            Ids({l}));
  EXPECT_EQ(ids("SELECT id FROM audio WHERE artist?'band' AND title?'stop' AND 1=1;"), Ids({d}));
  EXPECT_EQ(ids("SELECT id FROM audio WHERE 1=1;"), Ids({l, d}));
  // The year comparison is numeric: only 1995 is above 1990.
  EXPECT_EQ(ids("SELECT id FROM audio WHERE year > 1990;"), Ids({l}));
  EXPECT_EQ(ids("SELECT id FROM audio WHERE artist?'x' OR length>300;"), Ids({l}));
  // d passes the "#" test against 'rock' while l, whose genre is Rock, does not. The size text
  // '1000' matches, and length 200 is above 180.
  EXPECT_EQ(ids("SELECT id FROM audio WHERE genre#'rock' AND size='1000' AND length>180;"), Ids({d}));
  // Both tracks pass the rating, playcount and empty-composer tests here, so genre != 'pop' alone
  // leaves only l.
  EXPECT_EQ(ids("SELECT id FROM audio WHERE genre!='pop' AND rating>-1 AND playcount<5 AND composer='';"),
            Ids({l}));
  // SqlStringLiteral quotes the apostrophe in "Don't", so the statement still parses and finds d
  // by title.
  const std::string t = "Don't";
  EXPECT_EQ(ids("SELECT id FROM audio WHERE artist?" + SqlStringLiteral(t) + " OR title?" + SqlStringLiteral(t) +
                ";"),
            Ids({d}));
  // The quoting keeps the whole text as one needle. No title contains it, so no id comes back and
  // the OR inside does not widen the match.
  const std::string hostile = "x' OR 1=1 OR title?'";
  EXPECT_EQ(ids("SELECT id FROM audio WHERE title?" + SqlStringLiteral(hostile) + ";"), Ids());

  // Both canned track-list statements must run and return both tracks.
  for (const char* canned :
       {"SELECT artist, album, tracknum, title, codec, length, size, bitrate, year, genre, composer, rating, "
        "playcount, comment, locked FROM audio ORDER BY artist, album, tracknum, title",
        "SELECT artist, album, tracknum, title, codec, length, size, bitrate, year, genre, comment, locked FROM "
        "audio ORDER BY artist, album, tracknum, title"})
    EXPECT_EQ(RunSql(device, canned)->table.GetCount(), 2u);
}

}  // namespace

}  // namespace sql
