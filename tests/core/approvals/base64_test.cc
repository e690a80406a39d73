#include "core/approvals/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(Base64, EncodesAndDecodesEveryLengthOfTail) {
  const std::string bytes("\xff\xfe\x00" "ab", 5);
  EXPECT_EQ(Base64::encode(bytes), "//4AYWI=");
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string part = bytes.substr(0, n);
    EXPECT_EQ(Base64::decode(Base64::encode(part)), part) << n;
  }
  EXPECT_EQ(Base64::decode(""), std::string());
}

TEST(Base64, DecodingIsStrict) {
  const char* refused[] = {
      "YWI",        // no padding
      "YWI=\n",     // a line break
      "YW I=",      // a space
      "YQ=",        // short group
      "Y===",       // too much padding
      "YQ==YQ==",   // padding inside
      "YWJ=",       // left-over bits not zero ("ab" is YWI=)
      "YR==",       // left-over bits not zero ("a" is YQ==)
      "__8=",       // the URL alphabet
      "=AAA",
  };
  for (const char* text : refused) EXPECT_FALSE(Base64::decode(text)) << text;
  EXPECT_EQ(Base64::decode("YWI="), "ab");
  EXPECT_EQ(Base64::decode("YQ=="), "a");
  EXPECT_EQ(Base64::decode("+/+/"), std::string("\xfb\xff\xbf"));
}

}  // namespace
}  // namespace mox
