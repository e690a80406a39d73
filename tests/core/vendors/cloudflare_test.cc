/*
 * Checks the plain data model behind the Cloudflare view: the snapshot with its weekly total, the
 * ratios of a total, the questions asked of the plans, and the sums over usage maps. Values are
 * built by hand and no answer is parsed. Additions must stop at the ends of the 64-bit range, and
 * empty data must give zeros.
 */
#include "core/vendors/cloudflare.h"

#include <limits>

#include <gtest/gtest.h>

#include "base/clock.h"

namespace mox::Cloudflare {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The stamp cannot be predicted, so the clock is read before and after and must enclose it. The
// bounds are inclusive because both readings may be equal.
TEST(CloudflareModel, DefaultSnapshotIsEmptyAndStampedNow) {
  const double before = ovix::now_epoch_secs();
  const Snapshot s;
  const double after = ovix::now_epoch_secs();
  EXPECT_FALSE(s.account);
  EXPECT_TRUE(s.zones.empty() && s.workers.empty() && s.pages.empty() && s.buckets.empty());
  EXPECT_TRUE(s.databases.empty() && s.namespaces.empty() && s.tunnels.empty());
  EXPECT_TRUE(s.traffic.empty() && s.zoneTraffic.empty() && s.denied.empty());
  EXPECT_EQ(s.usage, Usage{});
  EXPECT_TRUE(s.plans.subscriptions.empty());
  EXPECT_GE(s.fetchedAt, before);
  EXPECT_LE(s.fetchedAt, after);
  EXPECT_EQ(s.week(), Totals{});
}

TEST(CloudflareModel, WeekAddsEveryFieldUniquesIncludedAndSaturates) {
  Snapshot s(0);
  s.traffic = {{"2024-06-01", {10, 1000, 1, 4, 3}}, {"2024-06-02", {20, 2000, 2, 6, 3}}};
  EXPECT_EQ(s.week(), (Totals{30, 3000, 3, 10, 6}));
  // The 30 requests already present push the sum past the largest count, so it must stop there and
  // not turn negative.
  s.traffic.push_back({"2024-06-03", {kMax, 0, 0, 0, 0}});
  EXPECT_EQ(s.week().requests, kMax);
  // The lower end holds too: two times -kMax lies below the smallest value.
  EXPECT_EQ((Totals{-kMax, 0, 0, 0, 0} + Totals{-kMax, 0, 0, 0, 0}).requests,
            std::numeric_limits<std::int64_t>::min());
}

TEST(CloudflareModel, RatiosAreZeroWithoutRequests) {
  // 50 cached of 200 requests is 0.25, and 10 threats of 200 is 0.05. Zero or negative requests
  // give 0, which avoids a division by zero.
  EXPECT_DOUBLE_EQ((Totals{200, 0, 10, 50, 0}).cacheRatio(), 0.25);
  EXPECT_DOUBLE_EQ((Totals{200, 0, 10, 50, 0}).threatRatio(), 0.05);
  EXPECT_EQ((Totals{0, 0, 5, 7, 0}).cacheRatio(), 0);
  EXPECT_EQ((Totals{-3, 0, 5, 7, 0}).threatRatio(), 0);
}

TEST(CloudflareModel, PlansMatchExactWordsAnywhereInTheList) {
  auto sub = [](std::string plan, double price, std::string frequency) {
    Subscription s;
    s.plan = plan;
    s.name = plan;
    s.price = price;
    s.frequency = frequency;
    return s;
  };
  Plans p{{sub("Workers_Paid", 5, "monthly"), sub("r2_paid", 0.5, "Monthly"),
           sub("pro", 20, ""), sub("workers_paid", 5, "monthly"), sub("biz", 100, "yearly")}};
  EXPECT_TRUE(p.workersPaid());
  EXPECT_TRUE(p.r2Paid());
  // Only the exact word "monthly" is counted: 5 + 5. "Monthly", the yearly plan and the one
  // without a frequency add nothing.
  EXPECT_DOUBLE_EQ(p.monthly(), 10);
  // Removes the exact "workers_paid" entry and leaves "Workers_Paid" as the only near match.
  p.subscriptions.erase(p.subscriptions.begin() + 3);
  EXPECT_FALSE(p.workersPaid());  // letter case counts
  EXPECT_EQ(Plans{}.monthly(), 0);
  EXPECT_FALSE(Plans{}.r2Paid());
}

TEST(CloudflareModel, UsageSumsMapsAndSaturates) {
  Usage u;
  EXPECT_EQ(u.r2TotalBytes(), 0);
  EXPECT_EQ(u.classA() + u.classB() + u.d1ReadMonth() + u.d1WrittenMonth() + u.d1TotalBytes(), 0);
  u.r2Bytes = {{"a", 1024}, {"b", 10}};
  u.r2ClassA = {{"a", 10}, {"b", 1}};
  u.r2ClassB = {{"a", 100}};
  u.d1Read = {{"x", 5}, {"y", 6}};
  u.d1Written = {{"x", 7}};
  // Two entries at the maximum, so that adding them would overflow without saturation.
  u.d1Bytes = {{"x", kMax}, {"y", kMax}};
  EXPECT_EQ(u.r2TotalBytes(), 1034);
  EXPECT_EQ(u.classA(), 11);
  EXPECT_EQ(u.classB(), 100);
  EXPECT_EQ(u.d1ReadMonth(), 11);
  EXPECT_EQ(u.d1WrittenMonth(), 7);
  EXPECT_EQ(u.d1TotalBytes(), kMax);
}

}  // namespace
}  // namespace mox::Cloudflare
