/*
 * Tests strict number parsing: the whole text must be a number, with no blanks or leftovers, or
 * the result is nullopt. Integers and doubles part ways on overflow.
 */
#include "base/text/numbers.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

TEST(Numbers, StrictIntegers) {
  // Both ends of the 64-bit range parse, and one step beyond either gives nullopt rather than a
  // clamped value. Leading zeros don't mean octal, so "007" is 7.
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

TEST(Numbers, StrictDoubles) {
  // Hex floats are read too: 0x1p3 is 1 times 2 to the 3rd, or 8. The last case passes its length
  // explicitly to keep the NUL inside the string; a parser that stopped at the NUL would wrongly
  // accept it as 1.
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
  // Too large for a double gives infinity, not nullopt as with integers.
  EXPECT_TRUE(std::isinf(*parse_double("1e400")));
  // NaN never equals itself, so it can't go in the table above.
  EXPECT_TRUE(std::isnan(*parse_double("nan")));
}

}  // namespace
}  // namespace ovix::text
