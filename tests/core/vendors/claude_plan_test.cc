/*
 * Checks how a rate limit tier becomes a short plan label, first from the tier text alone and then
 * from a whole configuration in JSON. Both tests walk a table and print the failing input, and no
 * label is the normal answer for unknown or malformed input.
 */
#include "core/vendors/claude_plan.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

// Letter case is ignored, and text may stand before the plan word but not after its multiplier:
// "default_claude_max_20x" gives "MAX 20X", "max_20x_beta" gives nothing. "promax" holds two plan
// words and MAX wins.
TEST(ClaudePlan, TierLabels) {
  const struct {
    const char* tier;
    std::optional<std::string> label;
  } cases[] = {
      {"default_claude_max_20x", "MAX 20X"}, {"claude_pro", "PRO"},       {"org_team", "TEAM"},
      {"enterprise", "ENTERPRISE"},          {"CLAUDE_MAX_5X", "MAX 5X"}, {"free", std::nullopt},
      {"max_20x_beta", std::nullopt},        {"promax", "MAX"},           {"max_x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(VendorUsage::tierLabel(c.tier), c.label) << c.tier;
}

// The user tier is tried first; the organization tier is used when the first is not text or has no
// label, as with 7 or "free". Both are read only inside an "oauthAccount" object.
TEST(ClaudePlan, FromTheConfiguration) {
  const struct {
    const char* json;
    std::optional<std::string> label;
  } cases[] = {
      {R"({"oauthAccount":{"userRateLimitTier":"default_claude_max_20x"}})", "MAX 20X"},
      {R"({"oauthAccount":{"userRateLimitTier":"free","organizationRateLimitTier":"claude_team"}})",
       "TEAM"},
      {R"({"oauthAccount":{"userRateLimitTier":7,"organizationRateLimitTier":"claude_pro"}})", "PRO"},
      {R"({"oauthAccount":{"userRateLimitTier":null,"organizationRateLimitTier":"x_max_5x"}})",
       "MAX 5X"},
      {R"({"oauthAccount":{"userRateLimitTier":"free"}})", std::nullopt},
      {R"({"userRateLimitTier":"claude_pro"})", std::nullopt},
      {R"({"oauthAccount":"claude_pro"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(VendorUsage::claudePlan(c.json), c.label) << c.json;
}

}  // namespace
}  // namespace mox
