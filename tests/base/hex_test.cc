// Hex text both ways: lower-case out, either case in, and nothing for a text that is not hex.
#include "base/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace ovix {
namespace {

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  const std::string bytes("\x00\x01\x7f\x80\xab\xff", 6);
  EXPECT_EQ(hex_lower(bytes), "00017f80abff");
  EXPECT_EQ(hex_decode("00017F80ABff"), bytes);
  EXPECT_EQ(hex_decode(""), "");
}

TEST(Hex, RefusesOddLengthsAndOtherCharacters) {
  for (const char* text : {"abc", "0g", "zz", " 0", "0x"}) {
    EXPECT_FALSE(hex_decode(text).has_value()) << text;
  }
  EXPECT_EQ(hex_value('G'), -1);
  EXPECT_EQ(hex_value('f'), 15);
}

}  // namespace
}  // namespace ovix
