/*
 * Pins down parse_int, parse_double and format_fixed at their edges. Both parsers want the whole
 * text to be one number, with no white space around it, and otherwise return nothing. They differ
 * on overflow: an integer out of range is refused, while a double becomes infinity.
 */
#include "base/numbers.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

// A plus sign and leading zeros are accepted, and 007 is read as decimal. One step beyond either
// limit of int64 gives nothing, not a clamped or wrapped number.
TEST(Numbers, StrictIntegers) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+3", 3},
      {"-3", -3},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"3\n", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-3", std::nullopt},
      {"3.0", std::nullopt},
      {"0x3", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit is a number, but not an ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_int(c.text), c.value) << testing::PrintToString(c.text);
}

// Hexadecimal floats count: 0x1p3 is 1 times 2^3, so 8. The text of "1" and a NUL is two bytes
// long and is refused, so parsing may not stop at the NUL.
TEST(Numbers, StrictDoubles) {
  struct Case {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"1.5", 1.5},    {"+2", 2.0},       {"-0.25", -0.25}, {"1e3", 1000.0},
      {".5", 0.5},     {"5.", 5.0},       {"0x1p3", 8.0},   {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"", std::nullopt}, {"1,5", std::nullopt}, {"e3", std::nullopt},
      {"1e", std::nullopt}, {"--1", std::nullopt}, {std::string("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_double(c.text), c.value) << testing::PrintToString(c.text);
  EXPECT_TRUE(std::isinf(*parse_double("inf")));
  EXPECT_TRUE(std::isinf(*parse_double("-Infinity")));
  EXPECT_TRUE(std::isinf(*parse_double("1e400")));
  // NaN is unequal even to itself, so it needs isnan and cannot stand in the table.
  EXPECT_TRUE(std::isnan(*parse_double("nan")));
}

// 0.375 is an exact tie between 0.37 and 0.38 and goes to the even 8; in the same way 2.5 gives 2
// and 3.5 gives 4. Rounding 9.999 carries into a new leading digit.
TEST(Numbers, FixedDecimalsRoundTheExactValueTiesToEven) {
  struct Case {
    double value;
    int decimals;
    const char* want;
  } cases[] = {
      {0.125, 2, "0.12"},  // 0.125 is exact: a tie, to even
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {9.999, 1, "10.0"},
      {1.05, 1, "1.1"},  // 1.05 is a little above 1.05 as a double
      {-0.0, 1, "-0.0"},
      {-2.25, 1, "-2.2"},
      {1234567.891, 3, "1234567.891"},
      {5, -3, "5"},  // a negative count of decimals is none
      {std::numeric_limits<double>::infinity(), 2, "inf"},
      {-std::numeric_limits<double>::infinity(), 0, "-inf"},
      {std::nan(""), 1, "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_fixed(c.value, c.decimals), c.want) << c.value << " " << c.decimals;
  }
  // The largest double in full: 309 digits, then the decimals.
  EXPECT_EQ(format_fixed(std::numeric_limits<double>::max(), 2).size(), 309u + 3u);
  // 309 digits and the minus sign make 310; with no decimals there is no point either.
  EXPECT_EQ(format_fixed(-std::numeric_limits<double>::max(), 0).size(), 310u);
}

}  // namespace
}  // namespace ovix::text
