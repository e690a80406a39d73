/*
 * Tests percent-encoding, which works on bytes and takes any input, and decoding, which can
 * refuse.
 */
#include "base/text/percent.h"

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

TEST(Percent, EncodesOutsideTheAllowedSet) {
  struct Case {
    std::string text;
    // The set names what stays as it is. A path escapes "?" and ";" where a query keeps them, and
    // a component also escapes "/" and ":". With alphanumerics even the dot is escaped, yet é
    // stays raw because it counts as a letter.
    PercentSet set;
    std::string out;
  } cases[] = {
      {"general chat", PercentSet::url_path, "general%20chat"},
      {"a/b:c@d~e", PercentSet::url_path, "a/b:c@d~e"},
      {"q?x;y#z", PercentSet::url_path, "q%3Fx%3By%23z"},
      {"q?x;y#z", PercentSet::url_query, "q?x;y%23z"},
      {"caf\xC3\xA9", PercentSet::url_path, "caf%C3%A9"},
      {"https://a.b/c?d=e", PercentSet::url_component, "https%3A%2F%2Fa.b%2Fc%3Fd%3De"},
      {"https://a.b/caf\xC3\xA9", PercentSet::alphanumerics, "https%3A%2F%2Fa%2Eb%2Fcaf\xC3\xA9"},
      {"%", PercentSet::url_query, "%25"},
      {"a\xFF", PercentSet::url_path, "a%FF"},
      {"", PercentSet::url_path, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.text, c.set), c.out) << c.text;
}

TEST(Percent, DecodesOrRefuses) {
  EXPECT_EQ(percent_decode("src%2Fmain.c"), "src/main.c");
  // Lower-case hex digits are accepted, though the encoder writes upper case.
  EXPECT_EQ(percent_decode("caf%c3%a9"), "caf\xC3\xA9");
  EXPECT_EQ(percent_decode("plain"), "plain");
  EXPECT_EQ(percent_decode(""), "");
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode("%"), std::nullopt);
  EXPECT_EQ(percent_decode("%4"), std::nullopt);
  EXPECT_EQ(percent_decode("%zz"), std::nullopt);
  // The encoder turns a stray FF into %FF, so such text does not survive a round trip.
  EXPECT_EQ(percent_decode("%FF"), std::nullopt);  // not UTF-8
  EXPECT_EQ(percent_decode("%C3"), std::nullopt);
}

}  // namespace
}  // namespace ovix::text
