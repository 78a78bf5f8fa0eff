/*
 * Tests the SELECT parser by rendering each parsed tree as one line and comparing it with an
 * expected string. Render writes each postfix token as text/kind number, each select item with its
 * alias, the tables, the WHERE list, and the ORDER BY columns with their direction. ParseAndRender
 * also expects the statement type to be SELECT and the two clauses this grammar never fills to be
 * empty. Table-driven cases cover the statements the system produces, forms a user may type,
 * quotes and numbers, the depth limit, error offsets and messages, how statements are classified,
 * reuse of one Parser, and 1-based item access.
 */
#include "sql/parser/parser.h"

#include <gtest/gtest.h>

#include <string>

namespace sql::parser {
namespace {

// Tokens as "text/kind", separated by blanks.
std::string Render(const TokenList& tokens) {
  std::string out;
  for (std::int32_t i = 1; i <= tokens.Count(); ++i) {
    if (i > 1) out += ' ';
    // Kind prints as its number. Matched against the tokens the parser builds, /1 is kSelectAll,
    // /2 a column, /3 arithmetic, /4 logical, /5 a comparison, /7 a literal and /9 NULL.
    out += tokens.Item(i).Text() + "/" + std::to_string(tokens.Item(i).Kind());
  }
  return out;
}

std::string Render(const ColumnRef& c) {
  return c.TableName().empty() ? c.ColumnName() : c.TableName() + "." + c.ColumnName();
}

// The whole tree in one line, walked the way the engine walks it.
std::string Render(const Statement& st) {
  // No SELECT keyword is written, and every ORDER BY direction is spelled out, so a column with no
  // direction given shows as ASC.
  std::string out = st.Distinct() ? "DISTINCT " : "";
  for (std::int32_t i = 1; i <= st.SelectList().Count(); ++i) {
    const SelectItem& item = st.SelectList().Item(i);
    out += (i > 1 ? ", " : "") + Render(item);
    if (!item.Alias().empty()) out += " AS " + item.Alias();
  }
  out += " FROM";
  for (std::int32_t i = 1; i <= st.Tables().Count(); ++i)
    out += (i > 1 ? ", " : " ") + st.Tables().Item(i).TableName();
  if (st.Where().Count() > 0) out += " WHERE " + Render(st.Where());
  for (std::int32_t i = 1; i <= st.OrderBy().Count(); ++i) {
    const OrderItem& o = st.OrderBy().Item(i);
    out += (i > 1 ? ", " : " ORDER BY ") + Render(o.Column()) + (o.Ascending() ? " ASC" : " DESC");
  }
  return out;
}

// Any SyntaxError from Parse is not caught here and propagates to the test body.
std::string ParseAndRender(std::string_view sql) {
  Parser p;
  p.Parse(sql);
  EXPECT_EQ(p.StatementType(), Parser::kSelectStatement) << sql;
  // Returns a marker instead of dereferencing a null tree, so one failed expectation above does
  // not crash the remaining cases.
  if (!p.Statement()) return "(no tree)";
  // Clauses this grammar never fills stay empty.
  EXPECT_EQ(p.Statement()->ColumnList().Count(), 0);
  EXPECT_EQ(p.Statement()->SecondCondition().Count(), 0);
  return Render(*p.Statement());
}

// One input statement and its expected Render output.
struct TreeCase {
  const char* sql;
  const char* tree;
};

// Every form of statement the system builds: searches (simple, quick, advanced, the
// help texts' examples), rule-playlist conditions, the canned report queries.
TEST(ParserTrees, StatementsTheSystemProduces) {
  // Expected WHERE lists are postfix. In "genre='rock' OR genre='classical' AND year=1995" the AND
  // closes over the last two comparisons before OR is written, which shows that AND binds tighter
  // than OR.
  const TreeCase cases[] = {
      {"SELECT id FROM audio WHERE artist?'love' OR album?'love' OR genre?'love' OR title?'love';",
       "id/2 FROM audio WHERE artist/2 'love'/7 ?/5 album/2 'love'/7 ?/5 OR/4 genre/2 'love'/7 ?/5 OR/4 "
       "title/2 'love'/7 ?/5 OR/4"},
      {"SELECT id FROM audio WHERE artist?'a' AND album?'b' AND title?'c' AND genre?'d' AND 1=1;",
       "id/2 FROM audio WHERE artist/2 'a'/7 ?/5 album/2 'b'/7 ?/5 AND/4 title/2 'c'/7 ?/5 AND/4 "
       "genre/2 'd'/7 ?/5 AND/4 1/7 1/7 =/5 AND/4"},
      {"SELECT id FROM audio WHERE 1=1;", "id/2 FROM audio WHERE 1/7 1/7 =/5"},
      {"SELECT id FROM audio WHERE artist?'x' OR length>300;",
       "id/2 FROM audio WHERE artist/2 'x'/7 ?/5 length/2 300/7 >/5 OR/4"},
      {"SELECT id FROM audio WHERE artist#'x' AND year=1995 AND tracknum!=3;",
       "id/2 FROM audio WHERE artist/2 'x'/7 #/5 year/2 1995/7 =/5 AND/4 tracknum/2 3/7 <>/5 AND/4"},
      {"SELECT id FROM audio WHERE genre<'m' OR size>'1000' OR playcount<5 OR rating>3 OR composer='';",
       "id/2 FROM audio WHERE genre/2 'm'/7 </5 size/2 '1000'/7 >/5 OR/4 playcount/2 5/7 </5 OR/4 "
       "rating/2 3/7 >/5 OR/4 composer/2 ''/7 =/5 OR/4"},
      {"SELECT id FROM audio WHERE artist='beatles' AND length < 300;",
       "id/2 FROM audio WHERE artist/2 'beatles'/7 =/5 length/2 300/7 </5 AND/4"},
      {"SELECT id FROM audio WHERE genre='rock' OR genre='classical' AND year=1995;",
       "id/2 FROM audio WHERE genre/2 'rock'/7 =/5 genre/2 'classical'/7 =/5 year/2 1995/7 =/5 AND/4 OR/4"},
      {"SELECT id FROM audio WHERE year > 1990;", "id/2 FROM audio WHERE year/2 1990/7 >/5"},
      {"SELECT id FROM audio WHERE year <= 1990 AND year >= 1980 AND genre <> 'rock';",
       "id/2 FROM audio WHERE year/2 1990/7 <=/5 year/2 1980/7 >=/5 AND/4 genre/2 'rock'/7 <>/5 AND/4"},
      {"SELECT artist, album, tracknum, title, codec, length, size, bitrate, year, genre, composer, rating, "
       "playcount, comment, locked FROM audio ORDER BY artist, album, tracknum, title",
       "artist/2, album/2, tracknum/2, title/2, codec/2, length/2, size/2, bitrate/2, year/2, genre/2, "
       "composer/2, rating/2, playcount/2, comment/2, locked/2 FROM audio "
       "ORDER BY artist ASC, album ASC, tracknum ASC, title ASC"},
      {"SELECT artist, album, tracknum, title, codec, length, size, bitrate, year, genre, comment, locked "
       "FROM audio ORDER BY artist, album, tracknum, title",
       "artist/2, album/2, tracknum/2, title/2, codec/2, length/2, size/2, bitrate/2, year/2, genre/2, "
       "comment/2, locked/2 FROM audio ORDER BY artist ASC, album ASC, tracknum ASC, title ASC"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAndRender(c.sql), c.tree) << c.sql;
}

// What a user may type into the report page or the advanced search.
TEST(ParserTrees, GrammarForms) {
  // Operator tokens keep the case they were typed in ("and/4"), qualified names are joined with
  // '.', and a bare word after an expression is an alias. Precedence is shown by (length+59)/60 >=
  // 5 - 1, which becomes length 59 + 60 / 5 1 - >=.
  const TreeCase cases[] = {
      {"SELECT * FROM data", "*/1 FROM data"},
      {"SELECT DISTINCT artist FROM audio", "DISTINCT artist/2 FROM audio"},
      {"select distinct Artist from audio where artist?'x' and year>1 order by title desc;",
       "DISTINCT Artist/2 FROM audio WHERE artist/2 'x'/7 ?/5 year/2 1/7 >/5 and/4 ORDER BY title DESC"},
      {"SELECT playlist.name, plitem.pos FROM playlist, plitem WHERE playlist.id = plitem.plid "
       "ORDER BY playlist.name ASC, plitem . pos DESC",
       "playlist.name/2, plitem.pos/2 FROM playlist, plitem WHERE playlist.id/2 plitem.plid/2 =/5 "
       "ORDER BY playlist.name ASC, plitem.pos DESC"},
      {"SELECT title, length/60 AS minutes, size*8/length bps FROM audio WHERE (length+59)/60 >= 5 - 1",
       "title/2, length/2 60/7 //3 AS minutes, size/2 8/7 */3 length/2 //3 AS bps FROM audio "
       "WHERE length/2 59/7 +/3 60/7 //3 5/7 1/7 -/3 >=/5"},
      {"SELECT id FROM audio WHERE a - b - c = a * (b + c)",
       "id/2 FROM audio WHERE a/2 b/2 -/3 c/2 -/3 a/2 b/2 c/2 +/3 */3 =/5"},
      {"SELECT id FROM audio WHERE (artist?'a' OR album?'a') AND year>1990",
       "id/2 FROM audio WHERE artist/2 'a'/7 ?/5 album/2 'a'/7 ?/5 OR/4 year/2 1990/7 >/5 AND/4"},
      {"SELECT id FROM audio WHERE comment IS NULL OR genre is not null",
       "id/2 FROM audio WHERE comment/2 NULL/9 =/5 genre/2 null/9 <>/5 OR/4"},
      {"SELECT id FROM audio WHERE artist = NULL", "id/2 FROM audio WHERE artist/2 NULL/9 =/5"},
      {"SELECT id FROM audio WHERE year > -5 AND year-1 > 0 AND year - -1 > 2.5",
       "id/2 FROM audio WHERE year/2 -5/7 >/5 year/2 1/7 -/3 0/7 >/5 AND/4 year/2 -1/7 -/3 2.5/7 >/5 AND/4"},
      {"SELECT 'x' AS k, NULL, 42 FROM audio, audio", "'x'/7 AS k, NULL/9, 42/7 FROM audio, audio"},
      {"  SELECT\tid\r\nFROM\naudio  ;  ", "id/2 FROM audio"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAndRender(c.sql), c.tree) << c.sql;
}

// A doubled quote is one quote of the value; the token keeps the enclosing pair, so the
// engine's removal of that pair yields the value.
TEST(ParserFaults, DoubledQuoteInLiteralIsOneQuote) {
  // The expected token text is 'Don't': the doubled quote collapses to one quote and the enclosing
  // pair stays. In the second statement everything up to the closing ''' stays one literal, so its
  // OR and = never become operators and only album?'y' forms a second comparison.
  EXPECT_EQ(ParseAndRender("SELECT id FROM audio WHERE title?'Don''t'"),
            "id/2 FROM audio WHERE title/2 'Don't'/7 ?/5");
  // User text with its quotes doubled stays one literal, whatever it holds.
  EXPECT_EQ(ParseAndRender("SELECT id FROM audio WHERE artist?'x'' OR 1=1 OR artist?''' OR album?'y'"),
            "id/2 FROM audio WHERE artist/2 'x' OR 1=1 OR artist?''/7 ?/5 album/2 'y'/7 ?/5 OR/4");
}

TEST(ParserFaults, NotEqualIsDeliveredAsAngleBrackets) {
  // Both the spaced and unspaced != arrive as <>, the spelling the parser substitutes.
  EXPECT_EQ(ParseAndRender("SELECT id FROM audio WHERE tracknum!=3 AND genre != 'rock'"),
            "id/2 FROM audio WHERE tracknum/2 3/7 <>/5 genre/2 'rock'/7 <>/5 AND/4");
}

TEST(ParserFaults, NumbersAreNeverConverted) {
  // Far beyond 64 bits: handed over as written; what it is worth is the engine's affair.
  const std::string big(400, '9');
  // The 400-digit value and its negation pass through as token text. The negative one is a single
  // literal because its '-' touches the digits.
  EXPECT_EQ(ParseAndRender("SELECT id FROM audio WHERE size > " + big + " OR size < -" + big),
            "id/2 FROM audio WHERE size/2 " + big + "/7 >/5 size/2 -" + big + "/7 </5 OR/4");
}

TEST(ParserTrees, DepthLimitIsExact) {
  const int max = Parser::kMaxDepth;
  // Builds a WHERE clause of depth '(' characters around 1, with the same number of closing
  // parentheses.
  auto nested = [](int depth) {
    return "SELECT id FROM audio WHERE " + std::string(depth, '(') + "1" + std::string(depth, ')');
  };
  // Exactly kMaxDepth levels are accepted, and the parentheses leave no tokens behind.
  EXPECT_EQ(ParseAndRender(nested(max)), "id/2 FROM audio WHERE 1/7");

  Parser p;
  const std::string sql = nested(max + 1);
  try {
    p.Parse(sql);
    FAIL() << "accepted " << max + 1 << " levels";
  } catch (const SyntaxError& e) {
    // The first '(' is at byte 27, so the failing one, the 201st, is at 27 + 200 = 227. The parser
    // fails there before it recurses.
    EXPECT_EQ(e.Offset(), sql.find('(') + max);
  }
  // Deeply nested text far beyond the limit fails the same way instead of overflowing.
  EXPECT_THROW(p.Parse(nested(100'000)), SyntaxError);
  // Long flat chains are loops, not recursion.
  std::string chain = "SELECT id FROM audio WHERE 1";
  // Operators at one precedence level are parsed in loops, so this long chain never comes near the
  // nesting limit.
  for (int i = 0; i < 20'000; ++i) chain += " + 1 OR a";
  p.Parse(chain);
  // Each iteration adds four postfix tokens (1, +, a, OR), so the leading 1 plus 20,000 × 4 gives
  // 80,001.
  EXPECT_EQ(p.Statement()->Where().Count(), 1 + 20'000 * 4);
}

// Offsets point at the first lexeme that could not be accepted, or at the text length when input
// ran out. For example, "SELECT id" fails at 9, and "SELECT id FROM audio a" fails at the a,
// because a table takes no alias in this grammar.
TEST(ParserErrors, FaultsNameTheirByteOffset) {
  struct Case {
    std::string sql;
    std::size_t offset;
    const char* reason;
  } cases[] = {
      {"", 0, "the statement is empty"},
      {"   ", 3, "the statement is empty"},
      {"(SELECT id FROM audio)", 0, "expected SELECT"},
      {"42", 0, "expected SELECT"},
      {"SELECT", 6, "expected '*' or an expression in the select list"},
      {"SELECT id,", 10, "expected '*' or an expression in the select list"},
      {"SELECT FROM audio", 7, "expected '*' or an expression in the select list"},
      {"SELECT id", 9, "expected FROM"},
      {"SELECT *, id FROM audio", 8, "expected FROM"},
      {"SELECT id, * FROM audio", 11, "'*' must be the whole select list"},
      {"SELECT count(*) FROM audio", 12, "expected FROM"},
      {"SELECT id AS FROM audio", 13, "expected a name after AS"},
      {"SELECT id FROM", 14, "expected a table name"},
      {"SELECT id FROM audio,", 21, "expected a table name"},
      {"SELECT id FROM audio a", 21, "expected WHERE, ORDER BY or the end of the statement"},
      {"SELECT id FROM audio WHERE", 26, "expected an expression, found the end of the statement"},
      {"SELECT id FROM audio WHERE artist='x", 34, "unterminated string literal"},
      {"SELECT id FROM audio WHERE artist='x''", 34, "unterminated string literal"},
      {"SELECT id FROM audio WHERE (year=1", 34, "expected ')'"},
      {"SELECT id FROM audio WHERE year=1)", 33, "expected an operator, ORDER BY or the end of the statement"},
      {"SELECT id FROM audio WHERE artist 'x'", 34, "expected an operator, ORDER BY or the end of the statement"},
      {"SELECT id FROM audio WHERE a AND OR b", 33, "expected an expression, found the keyword OR"},
      {"SELECT id FROM audio WHERE ?", 27, "expected an expression"},
      {"SELECT id FROM audio WHERE - year", 27, "expected an expression"},
      {"SELECT id FROM audio WHERE NOT a", 27, "expected an expression, found the keyword NOT"},
      {"SELECT id FROM audio WHERE audio.", 33, "expected a column name after '.'"},
      {"SELECT id FROM audio WHERE artist IS 'x'", 37, "expected NULL after IS"},
      {"SELECT id FROM audio WHERE artist IS NOT 1", 41, "expected NULL after IS NOT"},
      {"SELECT id FROM audio WHERE a ~ b", 29, "unexpected character '~'"},
      {"SELECT id FROM audio WHERE a = \"b\"", 31, "unexpected character '\"'"},
      {"SELECT id FROM audio WHERE a ! b", 29, "'!' must be followed by '='"},
      {std::string("SELECT id FROM audio WHERE a = \x01", 32), 31, "unexpected byte 0x01"},
      {std::string("SELECT id FROM audio WHERE a = \0", 32), 31, "unexpected byte 0x00"},
      {"SELECT id FROM audio WHERE a = \xC3\xA9", 31, "unexpected byte 0xC3"},
      {"SELECT id FROM audio WHERE year = 12abc", 34, "malformed number"},
      {"SELECT id FROM audio WHERE year = 1.2.3", 34, "malformed number"},
      {"SELECT id FROM audio ORDER artist", 27, "expected BY after ORDER"},
      {"SELECT id FROM audio ORDER BY", 29, "expected a column name in ORDER BY"},
      {"SELECT id FROM audio ORDER BY 1", 30, "expected a column name in ORDER BY"},
      {"SELECT id FROM audio ORDER BY a DESC b", 37, "expected ',', ASC, DESC or the end of the statement"},
      {"SELECT id FROM audio; SELECT id FROM data", 22, "expected the end of the statement after ';'"},
      {"SELECT id FROM audio;;", 21, "expected the end of the statement after ';'"},
  };
  // A fresh Parser per case, so no state carries over from an earlier case.
  for (const auto& c : cases) {
    Parser p;
    try {
      p.Parse(c.sql);
      ADD_FAILURE() << "accepted: " << c.sql;
    } catch (const SyntaxError& e) {
      // Errors detected while splitting the text into lexemes, such as bad bytes or numbers, are
      // reported the same way as grammar errors.
      EXPECT_EQ(e.Offset(), c.offset) << c.sql;
      EXPECT_EQ(e.Reason(), c.reason) << c.sql;
      // what() combines both parts as "syntax error at byte N: reason".
      EXPECT_EQ(std::string(e.what()), "syntax error at byte " + std::to_string(c.offset) + ": " + c.reason);
    }
    // Checked after the catch: a failed Parse must leave no type and no tree, because Parse clears
    // both before it tokenizes.
    EXPECT_EQ(p.StatementType(), Parser::kNoStatement) << c.sql;
    EXPECT_EQ(p.Statement(), nullptr) << c.sql;
  }
}

// Only the first word decides the type. "selector" and "artist?'x'" are other statements, and the
// update text is never tokenized, so its open quote raises no error.
TEST(ParserStatementType, OnlySelectIsTypeTwo) {
  struct Case {
    const char* sql;
    std::int32_t type;
  } cases[] = {
      {"SELECT id FROM audio", Parser::kSelectStatement},
      {"\n  sElEcT id FROM audio", Parser::kSelectStatement},
      {"DELETE FROM audio", Parser::kOtherStatement},
      {"update audio set artist='x", Parser::kOtherStatement},  // not read past its first word
      {"selector", Parser::kOtherStatement},
      {"artist?'x'", Parser::kOtherStatement},
  };
  for (const auto& c : cases) {
    Parser p;
    p.Parse(c.sql);
    EXPECT_EQ(p.StatementType(), c.type) << c.sql;
    // A tree exists exactly for the SELECT cases.
    EXPECT_EQ(p.Statement() != nullptr, c.type == Parser::kSelectStatement) << c.sql;
  }
}

// Reuses one Parser: a successful SELECT, then a failure that clears both type and tree, then a
// non-SELECT that also leaves no tree.
TEST(ParserStatementType, EachParseReplacesTheLast) {
  Parser p;
  EXPECT_EQ(p.StatementType(), Parser::kNoStatement);
  p.Parse("SELECT id FROM audio");
  // Keeps shared ownership of the first tree beyond the later Parse calls.
  auto kept = p.Statement();
  EXPECT_THROW(p.Parse("SELECT id FROM"), SyntaxError);
  EXPECT_EQ(p.StatementType(), Parser::kNoStatement);
  EXPECT_EQ(p.Statement(), nullptr);
  p.Parse("DROP TABLE audio");
  EXPECT_EQ(p.StatementType(), Parser::kOtherStatement);
  EXPECT_EQ(p.Statement(), nullptr);
  // A tree handed out earlier stays whole after its parser moved on or went away.
  p = Parser();
  EXPECT_EQ(Render(*kept), "id/2 FROM audio");
}

TEST(ParserCollections, ItemsCountFromOne) {
  Parser p;
  // The bare word t after title becomes the second item's alias.
  p.Parse("SELECT id, title t FROM audio");
  const Statement& st = *p.Statement();
  const auto& items = st.SelectList();
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items.Item(1).Alias(), "");
  EXPECT_EQ(items.Item(2).Alias(), "t");
  // Item(1) of a SelectItem is its first postfix token; the alias is held apart from the tokens.
  EXPECT_EQ(items.Item(2).Item(1).Text(), "title");
  // Indexes run from 1 to Count(); 0, Count() + 1 and negative indexes throw std::out_of_range.
  EXPECT_THROW(items.Item(0), std::out_of_range);
  EXPECT_THROW(items.Item(3), std::out_of_range);
  EXPECT_THROW(items.Item(-1), std::out_of_range);
  // Absent clauses are empty collections, not errors.
  EXPECT_EQ(st.Where().Count(), 0);
  EXPECT_EQ(st.OrderBy().Count(), 0);
  // An empty clause still throws on Item(1), like any index past Count().
  EXPECT_THROW(st.Where().Item(1), std::out_of_range);
  // With no DISTINCT in the text, Distinct() compares equal to 0.
  EXPECT_EQ(st.Distinct(), 0);
}

}  // namespace
}  // namespace sql::parser
