/*
 * Checks the values rules with table-driven and direct cases: SqlAtoi's atoi-style reading with
 * saturation at the 32-bit limits, numeric comparison of digit strings far beyond any integer
 * width, and FormatInt's decimal writing down to the 32-bit minimum.
 */
#include "sql/values.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace sql {

namespace {

TEST(SqlAtoi, ReadsLikeAtoiAndSaturates) {
  const struct {
    std::string text;
    std::int32_t value;
  } cases[] = {
      {"42", 42},
      {"  \t\n42abc", 42},
      {"-17", -17},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"3.9", 3},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {std::string(400, '9'), INT_MAX},
      {"-" + std::string(400, '9'), INT_MIN},
      {"000000000000000000000000000012", 12},
  };
  // Streaming the input text into the failure message names the table row that failed.
  for (const auto& c : cases) EXPECT_EQ(sql::SqlAtoi(c.text), c.value) << c.text;
}

TEST(CompareDigitStrings, ComparesNumbersOfAnyLength) {
  EXPECT_LT(sql::CompareDigitStrings("2", "10"), 0);
  EXPECT_EQ(sql::CompareDigitStrings("007", "7"), 0);
  // Both texts lose every leading zero and end up empty, so they compare equal.
  EXPECT_EQ(sql::CompareDigitStrings("", "0"), 0);
  // A 400-digit and a 399-digit string are told apart by length alone.
  EXPECT_GT(sql::CompareDigitStrings(std::string(400, '9'), std::string(399, '9')), 0);
  EXPECT_LT(sql::CompareDigitStrings("1" + std::string(300, '0'), "2" + std::string(300, '0')), 0);
}

TEST(FormatInt, WritesDecimal) {
  std::string s;
  EXPECT_EQ(sql::FormatInt(-2147483648LL, s), "-2147483648");
  EXPECT_EQ(sql::FormatInt(0, s), "0");
}

}  // namespace

}  // namespace sql
