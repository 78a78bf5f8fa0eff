/*
 * These tests check CResultTable::Write in the comma, tab, HTML and XML modes, comparing against
 * golden files and exact strings. Each test fills a MemoryDevice with tracks whose fields hold
 * separators, quotes, markup, line breaks, control bytes or invalid UTF-8. It runs a statement
 * through RunSql and renders the outcome through Report. The XML output is also fed to libxml2 to
 * confirm it parses as a document.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sql/result.h"
#include "testing/sql_tables.h"

namespace sql {

using namespace device;

namespace {

using sqltest::RunSql;

std::string Report(const sqltest::Outcome& out, char mode, const std::string& statement) {
  CStringReportSink sink;
  // The names are copied because Write appends the first row's names when the vector is empty, and
  // the shared outcome must stay unchanged.
  std::vector<std::string> names = out.names;
  out.table.Write(mode, sink, names, statement);
  return sink.Text();
}

// Byte-exact comparison with a file under testdata/. TOVARIN_UPDATE_GOLDEN=1 rewrites the
// file instead (review the difference before committing it).
void ExpectGolden(const std::string& file, const std::string& actual) {
  const std::string path = std::string(SQL_GOLDEN_DIR) + "/" + file;
  if (std::getenv("TOVARIN_UPDATE_GOLDEN") != nullptr) {
    // In update mode the file is rewritten and nothing is compared, so the test passes whatever
    // the output is.
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // A failed ASSERT returns only from this helper, so the caller goes on to the next format.
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << file;
}

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    // The first track tests HTML/XML escaping with '&' and '<', and comma quoting with "loud,
    // fast". The second tests quote and line-break quoting.
    device_.AddTrack({.artist = "AC&DC", .title = "<Intro>", .comment = "loud, fast", .number = 1, .length = 120});
    device_.AddTrack({.artist = "Band", .title = "12\" Mix", .comment = "two\nlines", .number = 2, .length = 200});
    // A length of 900 fails "length < 300", so this track stays out of the golden reports.
    device_.AddTrack({.artist = "Long", .title = "Epic", .number = 3, .length = 900});
  }
  MemoryDevice device_;
};

constexpr char kStatement[] =
    "SELECT artist, title, comment, tracknum AS track FROM audio WHERE length < 300 ORDER BY artist";

TEST_F(ReportTest, FourFormatsMatchTheirGoldenFiles) {
  auto out = RunSql(device_, kStatement);
  ExpectGolden("report_comma.txt", Report(*out, 'c', kStatement));
  ExpectGolden("report_tab.txt", Report(*out, 't', kStatement));
  ExpectGolden("report.html", Report(*out, 'h', kStatement));
  ExpectGolden("report.xml", Report(*out, 'x', kStatement));
}

TEST_F(ReportTest, NoMatchesAndBadMode) {
  const std::string none = "SELECT artist FROM audio WHERE artist = 'nobody'";
  auto empty = RunSql(device_, none);
  // Write checks for empty rows before it looks at the mode, so even the unknown mode 'q' yields
  // "no matches." here.
  for (char mode : {'c', 't', 'h', 'q'}) EXPECT_EQ(Report(*empty, mode, none), "no matches.") << mode;
  // The XML report stays a document, without items.
  EXPECT_EQ(Report(*empty, 'x', none), "<table>\n<credit>" + std::string(CResultTable::kCreditText) +
                                           "</credit><query>" + none + "</query></table>\n");
  auto some = RunSql(device_, "SELECT artist FROM audio");
  EXPECT_EQ(Report(*some, 'q', "SELECT artist FROM audio"), "bad mode.");
  // Modes are case-sensitive: 'C' is not the comma mode.
  EXPECT_EQ(Report(*some, 'C', "SELECT artist FROM audio"), "bad mode.");
}

TEST_F(ReportTest, OneColumnHtmlSpansOneColumn) {
  const std::string sql = "SELECT artist FROM audio WHERE tracknum = 3";
  // One selected column gives colspan=1. The statement holds no '&', '<' or '>', so its escaped
  // form equals the text.
  EXPECT_EQ(Report(*RunSql(device_, sql), 'h', sql),
            "<!-- Replace this _OMBRIXHTMLSTYLEBLOCK_ with your own styles -->\n"
            "<style>TD.omsqlcell { font-family: tahoma, verdana, arial; font-size: 10pt; }</style>\n"
            "<!-- _ENDOMBRIXHTMLSTYLEBLOCK_ -->\n"
            "<meta charset=\"utf-8\">\n"
            "<table class=omsqltable>\n"
            "<tr class=ojbsqlrow><td class=omsqlcell colspan=1>" +
                std::string(CResultTable::kCreditText) +
                "</td></tr>"
                "<tr class=ojbsqlrow><td class=omsqlcell colspan=1>" +
                sql +
                "</td></tr>"
                "<tr class=omsqlrow><td class=omsqlcell>artist</td></tr>\n"
                "<tr class=omsqlrow><td class=omsqlcell>Long</td></tr>\n"
                "</table>\n");
}

TEST_F(ReportTest, SelectAllTakesTheFirstRowsNames) {
  const std::string sql = "SELECT * FROM audio WHERE tracknum = 3";
  auto out = RunSql(device_, sql);
  CStringReportSink sink;
  std::vector<std::string> names;
  // Passing an empty vector lets Write fill it from the first row, in the order that row holds its
  // columns.
  out->table.Write('t', sink, names, sql);
  EXPECT_EQ(names, (std::vector<std::string>{"codec", "title", "composer", "size", "length", "artist", "album",
                                             "id", "bitrate", "comment", "year", "genre", "tracknum"}));
  // The header row follows the blank line that ends the statement line.
  EXPECT_NE(sink.Text().find("\n\ncodec\ttitle\tcomposer\tsize\t"), std::string::npos);
}

TEST_F(ReportTest, RepeatedNameWritesTheSameValueTwice) {
  const std::string sql = "SELECT artist AS x, title AS x FROM audio WHERE tracknum = 3";
  // Both header cells read "x", and both look up the same slot, which holds "Epic". Each cell ends
  // with ',', hence the trailing comma.
  EXPECT_EQ(Report(*RunSql(device_, sql), 'c', sql),
            std::string(CResultTable::kCreditText) + "\n\n" + sql + "\n\nx,x,\nEpic,Epic,\n");
}

TEST_F(ReportTest, XmlElementNamesAreValidNames) {
  const std::string sql = "SELECT length * 2, '9 lives', tracknum AS n FROM audio WHERE tracknum = 3";
  // XmlName turns "length * 2" into "length___2", one '_' per space and '*'. "9 lives" starts with
  // a digit, so it gains a leading '_' and its space becomes '_'.
  EXPECT_EQ(Report(*RunSql(device_, sql), 'x', sql),
            "<table>\n<credit>" + std::string(CResultTable::kCreditText) + "</credit><query>" + sql +
                "</query><item><length___2>1800</length___2><_9_lives>9 lives</_9_lives><n>3</n></item>\n"
                "</table>\n");
}

// Whether an XML parser takes the text as a well-formed document.
bool WellFormedXml(const std::string& text) {
  // NONET keeps the parser off the network, and the NOERROR/NOWARNING flags silence its output. A
  // malformed document returns null.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "report.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

// A tab or a line break in a field keeps its cell in the tab form: the cell is quoted as
// the comma form quotes it, so every row keeps its columns.
TEST_F(ReportTest, TheTabFormKeepsItsColumnsWhateverTheFieldsHold) {
  MemoryDevice device;
  device.AddTrack({.artist = "Ctl", .title = "Bad\tTab", .comment = "two\nlines", .number = 5});
  device.AddTrack({.artist = "Plain", .title = "Say \"Hi\"", .number = 6});
  const std::string sql = "SELECT tracknum, title, artist, comment FROM audio ORDER BY tracknum";
  const std::string tab = Report(*RunSql(device, sql), 't', sql);
  // Cells holding a tab, a line break or a double quote are quoted, with inner quotes doubled.
  // Each cell ends with a tab, so the empty comment of track 6 shows as "\t\t".
  EXPECT_NE(tab.find("tracknum\ttitle\tartist\tcomment\t\n"
                     "5\t\"Bad\tTab\"\tCtl\t\"two\nlines\"\t\n"
                     "6\t\"Say \"\"Hi\"\"\"\tPlain\t\t\n"),
            std::string::npos)
      << tab;
}

// Tags hold whatever bytes files and players gave them: the XML report is a document
// all the same, with blanks for the control bytes XML cannot carry and U+FFFD for bytes
// that are not UTF-8; line breaks and tabs stay.
TEST_F(ReportTest, XmlStaysWellFormedWhateverTheFieldsHold) {
  MemoryDevice device;
  // BEL and ESC each become a blank, giving "Bell Ring [0m". The lone byte 0xE9 is not UTF-8, so
  // it becomes U+FFFD.
  device.AddTrack({.artist = std::string("Bell\x07Ring\x1b[0m"), .title = "a\tb\nc", .comment = "Caf\xE9", .number = 1});
  // Per the expectation below, the title's three bytes and the truncated comment byte each come
  // out as a single U+FFFD.
  device.AddTrack({.artist = std::string("nul\0byte", 8), .title = "\xEF\xBF\xBE", .comment = "\xC3", .number = 2});
  const std::string sql = "SELECT tracknum, artist, title, comment FROM audio ORDER BY tracknum";
  const std::string xml = Report(*RunSql(device, sql), 'x', sql);
  EXPECT_TRUE(WellFormedXml(xml)) << xml;
  EXPECT_NE(xml.find("<artist>Bell Ring [0m</artist><title>a\tb\nc</title><comment>Caf\xEF\xBF\xBD</comment>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<title>\xEF\xBF\xBD</title><comment>\xEF\xBF\xBD</comment>"), std::string::npos) << xml;
  // A statement with a control byte of its own, and a result without rows.
  const std::string odd = "SELECT artist FROM audio WHERE artist = '\x01'";
  // A control byte in the statement itself, with no matching rows, must still give a document with
  // only credit and query.
  EXPECT_TRUE(WellFormedXml(Report(*RunSql(device, odd), 'x', odd)));
}

}  // namespace

}  // namespace sql
