/*
 * Tests the small text rules that approvals share: which identifiers are allowed, hex in both
 * directions, and the exact bytes that get signed. They are pure functions, so the cases need no
 * setup or order.
 */
#include "core/approvals/presence_proof.h"

#include <string>

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(PresenceProof, IdentifierRule) {
  // 26 lower-case letters, 10 digits, the hyphen and the underscore.
  EXPECT_EQ(PresenceProof::idChars.size(), 38u);
  EXPECT_TRUE(PresenceProof::isId("web-2_x", 64));
  EXPECT_TRUE(PresenceProof::isId(std::string(64, 'a'), 64));
  EXPECT_FALSE(PresenceProof::isId(std::string(65, 'a'), 64));
  EXPECT_TRUE(PresenceProof::isId(std::string(128, 'a'), 128));
  for (const char* bad : {"", "Web", "a b", "a.b", "a/b", "\xc3\xa9"}) {
    EXPECT_FALSE(PresenceProof::isId(bad, 64)) << bad;
  }
  // A maximum below 1 counts as 1 rather than refusing everything or misbehaving.
  EXPECT_TRUE(PresenceProof::isId("a", -5));
  EXPECT_FALSE(PresenceProof::isId("ab", 0));
}

TEST(PresenceProof, HexBothWays) {
  EXPECT_EQ(PresenceProof::hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(PresenceProof::unhex("000FA0ff"), std::string("\x00\x0f\xa0\xff", 4));
  EXPECT_EQ(PresenceProof::unhex("ABcd"), PresenceProof::unhex("abCD"));
  EXPECT_EQ(PresenceProof::unhex(""), std::string());
  // Three digits are no whole number of bytes, so they are refused and not padded.
  EXPECT_FALSE(PresenceProof::unhex("abc"));
  EXPECT_FALSE(PresenceProof::unhex("0g"));
  EXPECT_FALSE(PresenceProof::unhex(" 0"));
}

TEST(PresenceProof, SignedMessageIsLabelLineFeedRecord) {
  ASSERT_EQ(PresenceProof::domain.size(), 21u);
  for (const char c : PresenceProof::domain) {
    EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << c;
  }
  EXPECT_EQ(PresenceProof::signedMessage(""), std::string(PresenceProof::domain) + "\n");
  // 21 label bytes and one line feed. The label itself holds no line feed, so the first one always
  // marks where the record begins.
  EXPECT_EQ(PresenceProof::signedMessage("").size(), 22u);
  EXPECT_EQ(PresenceProof::signedMessage("{}"), std::string(PresenceProof::domain) + "\n{}");
}

}  // namespace
}  // namespace mox
