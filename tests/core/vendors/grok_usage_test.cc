/*
 * Checks how Grok's billing documents, settings cache and key document are read. VendorUsage::grok
 * takes a credits document and an optional monthly one: the first gives the leading meter and the
 * products, the second can add a "MONTH $" meter after it. The helpers credits() and monthly()
 * wrap a bare config object, so each test shows just the members it is about. A credits document
 * without a config object gives no reading at all, while an unreadable value inside it falls back
 * to a default.
 */
#include "core/vendors/grok_usage.h"

#include <gtest/gtest.h>

#include "vendor_times.h"

namespace mox {
namespace {

using VendorUsage::Grok;
using VendorUsage::GrokProduct;
using VendorUsage::Meter;
using namespace test_times;

// Here config is the bare object, while monthly must be a whole document and is passed on
// unchanged.
std::optional<Grok> credits(const std::string& config,
                            const std::optional<std::string>& monthly = std::nullopt) {
  return VendorUsage::grok(R"({"config":)" + config + "}", monthly);
}

TEST(GrokUsage, DocumentRoot) {
  const std::string config = R"({"creditUsagePercent":42})";
  const auto top = credits(config);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->meters, (std::vector<Meter>{{"MONTH", 42, std::nullopt, true}}));
  // The same config one level down, under "body", must give an equal reading.
  EXPECT_EQ(VendorUsage::grok(R"({"body":{"config":)" + config + "}}", std::nullopt), top);
  EXPECT_EQ(VendorUsage::grok(R"({"creditUsagePercent":42})", std::nullopt), std::nullopt);
  EXPECT_EQ(VendorUsage::grok(R"({"config":[]})", std::nullopt), std::nullopt);
  EXPECT_EQ(VendorUsage::grok("{", std::nullopt), std::nullopt);
}

TEST(GrokUsage, CreditMeterNameAndPercent) {
  // The period type is matched in either case, as "weekly" or "WEEK"; a missing type or one that
  // is no text gives MONTH. The percentage is not capped, so 130 stays, and a missing or
  // unreadable one counts as 0.
  const struct {
    const char* config;
    const char* name;
    double percent;
  } cases[] = {
      {R"({"currentPeriod":{"type":"weekly"},"creditUsagePercent":"12.5"})", "WEEK", 12.5},
      {R"({"currentPeriod":{"type":"WEEK"},"creditUsagePercent":130})", "WEEK", 130},
      {R"({"currentPeriod":{"type":"daily"},"creditUsagePercent":true})", "DAY", 1},
      {R"({"currentPeriod":{"type":"DAY"}})", "DAY", 0},
      {R"({"currentPeriod":{"type":"monthly"}})", "MONTH", 0},
      {R"({"currentPeriod":{}})", "MONTH", 0},
      {R"({"currentPeriod":{"type":7},"creditUsagePercent":"much"})", "MONTH", 0},
  };
  for (const auto& c : cases) {
    const auto g = credits(c.config);
    ASSERT_TRUE(g) << c.config;
    // The credit meter is active even at 0 percent, unlike the Codex windows.
    EXPECT_EQ(g->meters, (std::vector<Meter>{{c.name, c.percent, std::nullopt, true}})) << c.config;
  }
}

TEST(GrokUsage, CreditResetTime) {
  const double end = at("2025-04-01T00:00:00Z");
  // The end of the current period goes before the billing end.
  EXPECT_EQ(credits(R"({"currentPeriod":{"end":"2025-04-01T00:00:00Z"},
                        "billingPeriodEnd":"2025-05-01T00:00:00Z"})")->meters[0].resetsAt, end);
  // Without a period end the billing end is used, and its fraction of a second is kept: .250 adds
  // 0.25.
  EXPECT_EQ(credits(R"({"currentPeriod":{},"billingPeriodEnd":"2025-04-01T00:00:00.250Z"})")
                ->meters[0].resetsAt, end + 0.25);
  // A period end that is a text but unreadable gives no time (the billing end is not tried).
  EXPECT_EQ(credits(R"({"currentPeriod":{"end":"April"},"billingPeriodEnd":"2025-04-01T00:00:00Z"})")
                ->meters[0].resetsAt, std::nullopt);
}

std::string monthly(const std::string& config) { return R"({"config":)" + config + "}"; }

TEST(GrokUsage, MonthlyMeter) {
  // The percentage is used / limit * 100, cut off at 100 but not at 0: 60 of 50 gives 100, 12.5 of
  // 50 gives 25, -4 of 40 gives -10. A missing use counts as 0. A limit that is missing,
  // unreadable or 0 gives no meter, which also avoids a division by zero.
  const struct {
    const char* config;
    std::optional<double> percent;  // nothing: no monthly meter
  } cases[] = {
      {R"({"monthlyLimit":50,"used":60})", 100},
      {R"({"monthlyLimit":{"val":50},"used":12.5})", 25},
      {R"({"monthlyLimit":{"val":"x"},"used":{"val":"5"}})", std::nullopt},
      {R"({"monthlyLimit":{"val":"x"},"used":1})", std::nullopt},
      {R"({"monthlyLimit":"40","used":-4})", -10},
      {R"({"monthlyLimit":40})", 0},
      {R"({"monthlyLimit":0,"used":1})", std::nullopt},
      {R"({"used":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    // An empty config still yields the credit meter, so the monthly one is at index 1 and a single
    // meter means there is none.
    const auto g = credits("{}", monthly(c.config));
    ASSERT_TRUE(g) << c.config;
    if (!c.percent) {
      EXPECT_EQ(g->meters.size(), 1u) << c.config;
      continue;
    }
    ASSERT_EQ(g->meters.size(), 2u) << c.config;
    EXPECT_EQ(g->meters[1], (Meter{"MONTH $", *c.percent, std::nullopt, false})) << c.config;
  }
  // The monthly meter takes its reset time from its own document.
  const auto dated = credits(
      "{}", monthly(R"({"monthlyLimit":10,"used":1,"billingPeriodEnd":"2025-04-01T00:00:00Z"})"));
  EXPECT_EQ(dated->meters[1].resetsAt, at("2025-04-01T00:00:00Z"));
  // An unreadable monthly document leaves the credit reading as it is.
  EXPECT_EQ(credits("{}", "nope"), credits("{}"));
}

TEST(GrokUsage, Products) {
  const auto g = credits(R"({"productUsage":[{"product":"grokCode","usagePercent":30},
      {"product":7,"usagePercent":1},{"product":"imageGen"},{"product":"api","usagePercent":"2.5"}]})");
  ASSERT_TRUE(g);
  // The entry whose product is a number is skipped, and a missing usagePercent reads as 0.
  EXPECT_EQ(g->products, (std::vector<GrokProduct>{{"GROK CODE", 30}, {"IMAGE GEN", 0}, {"API", 2.5}}));
  // An element that is no object empties the whole list, even though the entry before it is good.
  EXPECT_TRUE(credits(R"({"productUsage":[{"product":"a"},3]})")->products.empty());
  // A space goes in where a capital follows a small letter, so the run "BC" is not split; then all
  // is put in capitals.
  EXPECT_EQ(VendorUsage::productName("aBCdE"), "A BCD E");
  EXPECT_EQ(VendorUsage::productName(""), "");
}

TEST(GrokPlan, FromTheSettingsCache) {
  // The payload may be a text that holds JSON and has to be parsed a second time, or the object
  // itself.
  EXPECT_EQ(VendorUsage::grokPlan(
                R"({"payload":"{\"settings\":{\"subscription_tier_display\":\"SuperGrok\"}}"})"),
            "SUPERGROK");
  EXPECT_EQ(VendorUsage::grokPlan(R"({"payload":{"settings":{"subscription_tier_display":"Pro"}}})"),
            "PRO");
  for (const char* bad : {R"({"payload":"not json"})", R"({"payload":"[1]"})", R"({"payload":3})",
                          R"({"payload":{"settings":[]}})",
                          R"({"payload":{"settings":{"subscription_tier_display":1}}})", "[]"}) {
    EXPECT_EQ(VendorUsage::grokPlan(bad), std::nullopt) << bad;
  }
}

TEST(GrokKey, FirstMemberWithAKey) {
  // An empty key does not count, so the search goes on to the next member. The expiry is optional.
  EXPECT_EQ(VendorUsage::grokKey(R"({"a":{"key":""},"b":{"key":"xai-1","expires_at":"2025-04-01T00:00:00Z"}})"),
            (VendorUsage::GrokKey{"xai-1", at("2025-04-01T00:00:00Z")}));
  EXPECT_EQ(VendorUsage::grokKey(R"({"a":"key","b":{"key":"k2"}})"),
            (VendorUsage::GrokKey{"k2", std::nullopt}));
  EXPECT_EQ(VendorUsage::grokKey(R"({"a":{"key":5},"b":[]})"), std::nullopt);
  EXPECT_EQ(VendorUsage::grokKey("key"), std::nullopt);
}

}  // namespace
}  // namespace mox
