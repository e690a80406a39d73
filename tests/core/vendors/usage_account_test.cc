/*
 * Checks how a vendor's own sign-in text is turned into an account id, and how an id becomes the
 * short key that stands for the account. The id readers take the text of a file, or nothing, and
 * give no value when it holds no usable id; accountKey likewise gives none for an absent or blank
 * id, so the two steps can be chained.
 */
#include "core/vendors/usage_account.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using std::nullopt;

TEST(UsageAccountKey, StableShortKeys) {
  EXPECT_EQ(UsageWatch::accountKey("codex", "abc"), "acct-baa6b56f143f");
  EXPECT_EQ(UsageWatch::accountKey("codex", "  abc\n"), "acct-baa6b56f143f");
  // The vendor is part of what the key is made from, so equal ids at two vendors do not share a
  // key.
  EXPECT_NE(UsageWatch::accountKey("claude", "abc"), UsageWatch::accountKey("codex", "abc"));
  EXPECT_FALSE(UsageWatch::accountKey("codex", "   "));
  EXPECT_FALSE(UsageWatch::accountKey("codex", nullopt));
}

TEST(UsageAccountIds, ClaudeAndCodex) {
  // A first choice of the wrong type is passed over for the second, as 7 is for "o-1", but an
  // empty string is still a string and is returned as it is.
  struct Case {
    std::optional<std::string> doc;
    std::optional<std::string> want;
  } claude[] = {
      {R"({"oauthAccount":{"accountUuid":"a-1","organizationUuid":"o-1"}})", "a-1"},
      {R"({"oauthAccount":{"accountUuid":7,"organizationUuid":"o-1"}})", "o-1"},
      {R"({"oauthAccount":{"accountUuid":""}})", ""},
      {R"({"oauthAccount":"a-1"})", nullopt},
      {R"({"other":1})", nullopt},
      {"[]", nullopt},
      {"nope", nullopt},
      {nullopt, nullopt},
  };
  for (const auto& c : claude) EXPECT_EQ(UsageWatch::claudeAccountId(c.doc), c.want) << c.doc.value_or("-");
  Case codex[] = {
      {R"({"tokens":{"account_id":"t-1"},"account_id":"top"})", "t-1"},
      {R"({"tokens":{"refresh_token":"x"},"account_id":"top"})", "top"},
      {R"({"tokens":{"account_id":5}})", nullopt},
      {nullopt, nullopt},
  };
  for (const auto& c : codex) EXPECT_EQ(UsageWatch::codexAccountId(c.doc), c.want) << c.doc.value_or("-");
}

TEST(UsageAccountIds, GrokAndAgy) {
  // Entries without a non-empty user_id are ignored, and those left must agree: u1 twice is u1,
  // while u1 and u2 leave no way to choose.
  EXPECT_EQ(UsageWatch::grokAccountId(R"({"a":{"user_id":"u1"},"b":{"user_id":"u1"},"c":3})"), "u1");
  EXPECT_FALSE(UsageWatch::grokAccountId(R"({"a":{"user_id":"u1"},"b":{"user_id":"u2"}})"));
  EXPECT_EQ(UsageWatch::grokAccountId(R"({"a":{"user_id":""},"b":{"user_id":"u2"}})"), "u2");
  EXPECT_FALSE(UsageWatch::grokAccountId(R"({"a":{"user_id":""}})"));
  EXPECT_FALSE(UsageWatch::grokAccountId("[{\"user_id\":\"u1\"}]"));

  EXPECT_EQ(UsageWatch::agyAccountId(std::string("proj5\n")), "proj5");
  EXPECT_EQ(UsageWatch::agyAccountId(std::string("my-project-42")), "my-project-42");
  EXPECT_EQ(UsageWatch::agyAccountId("a" + std::string(62, 'b')), "a" + std::string(62, 'b'));
  // These mark the bounds: five to 63 characters, a lowercase letter first, then lowercase
  // letters, digits or hyphens. The last literal is split because "\xff5" would read the 5 as part
  // of the escape.
  for (const std::string& bad : {std::string("abcd"), "a" + std::string(63, 'b'), std::string("1proj"),
                                std::string("Proj5"), std::string("proj_5"), std::string("proj\xff" "5")}) {
    EXPECT_FALSE(UsageWatch::agyAccountId(bad)) << bad;
  }
  EXPECT_FALSE(UsageWatch::agyAccountId(nullopt));
}

}  // namespace
}  // namespace mox
