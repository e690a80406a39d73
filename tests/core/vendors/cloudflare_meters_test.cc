/*
 * Checks how usage and plans become the list of meters: what was used, what is included, over
 * which period, and what the excess costs. One sample usage runs through a paid and a free plan,
 * and the rows are compared in order, since the position of a meter in the list is fixed. Later
 * tests reach single meters by that position or build odd ones by hand. The rates behind the costs
 * are checked last.
 */
#include "core/vendors/cloudflare_meters.h"

#include <limits>

#include <gtest/gtest.h>

namespace mox::Cloudflare {
namespace {

// The paid plan is recognized by the plan word "workers_paid"; the free plan test starts from this
// value and changes that word alone.
Plans paid() {
  Subscription s;
  s.plan = "workers_paid";
  s.name = "Workers Paid";
  s.price = 5;
  s.frequency = "monthly";
  return Plans{{s}};
}

// Month and day figures differ on purpose, so a meter that reads the wrong period shows at once.
// Some figures pass their allowance and others stay below it, and "write" is missing from kvToday
// to show that an absent key counts as 0.
Usage sample() {
  Usage u;
  u.workersMonth = 12'000'000;
  u.workersToday = 40'000;
  u.d1Read = {{"x", 30'000'000'000}};
  u.d1Written = {{"x", 1'000}};
  u.d1ReadToday = 6'000'000;
  u.d1WrittenToday = 10;
  u.d1Bytes = {{"x", 6'000'000'000}};
  u.kvMonth = {{"read", 9'000'000}, {"write", 2'000'000}};
  u.kvToday = {{"read", 50}};
  u.r2Bytes = {{"a", 12'000'000'000}, {"b", 500'000'000}};
  u.r2ClassA = {{"a", 1'500'000}};
  u.r2ClassB = {{"a", 100}};
  return u;
}

// One expected meter. The last two fields are the texts returned by cost() and readout(); the
// others are stored fields.
struct Row {
  const char* product;
  const char* label;
  std::int64_t used;
  std::int64_t limit;
  const char* period;
  Meter::Unit unit;
  const char* cost;
  const char* readout;
};

// The size check keeps the loop inside both lists. When it fails it ends this helper only, and the
// calling test goes on.
void expect_rows(const std::vector<Meter>& meters, const std::vector<Row>& rows) {
  ASSERT_EQ(meters.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Meter& m = meters[i];
    const Row& r = rows[i];
    EXPECT_EQ(m.product, r.product) << i;
    EXPECT_EQ(m.label, r.label) << i;
    EXPECT_EQ(m.used, r.used) << i;
    EXPECT_EQ(m.limit, r.limit) << i;
    EXPECT_EQ(m.period, r.period) << i;
    EXPECT_EQ(m.unit, r.unit) << i;
    EXPECT_EQ(m.cost(), r.cost) << i;
    EXPECT_EQ(m.readout(), r.readout) << i;
  }
}

using U = Meter::Unit;

TEST(CloudflareMeters, PaidPlan) {
  // Above the allowance the cost is the excess times the rate: 12M - 10M requests at $0.30/M is
  // $0.60, and 30B - 25B rows at $0.001/M is $5.00. At or below it, the text is the rate itself.
  // R2 storage first adds its buckets: 12 GB + 0.5 GB.
  const auto m = meters(sample(), paid());
  expect_rows(m, {
      {"WORKERS", "REQUESTS", 12'000'000, 10'000'000, "MONTH", U::count, "\u2248$0.60", "12M / 10M"},
      {"D1", "ROWS READ", 30'000'000'000, 25'000'000'000, "MONTH", U::count, "\u2248$5.00",
       "30B / 25B"},
      {"D1", "ROWS WRITTEN", 1'000, 50'000'000, "MONTH", U::count, "$1.00/M", "1K / 50M"},
      {"KV", "READS", 9'000'000, 10'000'000, "MONTH", U::count, "$0.50/M", "9M / 10M"},
      {"KV", "WRITES", 2'000'000, 1'000'000, "MONTH", U::count, "\u2248$5.00", "2M / 1M"},
      {"D1", "STORAGE", 6'000'000'000, 5'000'000'000, "TOTAL", U::bytes, "\u2248$0.75",
       "6.0 GB / 5.0 GB"},
      {"R2", "STORAGE", 12'500'000'000, 10'000'000'000, "NOW", U::bytes, "\u2248$0.04",
       "12.5 GB / 10.0 GB"},
      {"R2", "CLASS A OPS", 1'500'000, 1'000'000, "MONTH", U::count, "\u2248$2.25", "1.5M / 1M"},
      {"R2", "CLASS B OPS", 100, 10'000'000, "MONTH", U::count, "$0.36/M", "100 / 10M"},
  });
  EXPECT_EQ(m[0].rate, Rates::workersRequests);
  // 2.5 GB over at $0.015/GB is 0.0375, which the cost text shows as $0.04; overage() keeps the
  // unrounded value.
  EXPECT_DOUBLE_EQ(*m[6].overage(), 0.0375);
  EXPECT_DOUBLE_EQ(m[7].fraction(), 1.5);
  EXPECT_TRUE(m[7].over());
  EXPECT_DOUBLE_EQ(*m[7].overage(), 2.25);
  // Under its allowance, a meter with a rate has an overage of 0, not an absent one.
  EXPECT_EQ(*m[8].overage(), 0);
}

TEST(CloudflareMeters, FreePlanCountsTodayAndCapsAllButR2) {
  Plans plans = paid();
  plans.subscriptions[0].plan = "Workers_Paid";  // not the paid plan: letter case counts
  const auto m = meters(sample(), plans);
  expect_rows(m, {
      {"WORKERS", "REQUESTS", 40'000, 100'000, "TODAY", U::count, "CAPPED", "40K / 100K"},
      {"D1", "ROWS READ", 6'000'000, 5'000'000, "TODAY", U::count, "CAPPED", "6M / 5M"},
      {"D1", "ROWS WRITTEN", 10, 100'000, "TODAY", U::count, "CAPPED", "10 / 100K"},
      {"KV", "READS", 50, 100'000, "TODAY", U::count, "CAPPED", "50 / 100K"},
      {"KV", "WRITES", 0, 1'000, "TODAY", U::count, "CAPPED", "0 / 1K"},
      {"D1", "STORAGE", 6'000'000'000, 5'000'000'000, "TOTAL", U::bytes, "CAPPED",
       "6.0 GB / 5.0 GB"},
      {"R2", "STORAGE", 12'500'000'000, 10'000'000'000, "NOW", U::bytes, "\u2248$0.04",
       "12.5 GB / 10.0 GB"},
      {"R2", "CLASS A OPS", 1'500'000, 1'000'000, "MONTH", U::count, "\u2248$2.25", "1.5M / 1M"},
      {"R2", "CLASS B OPS", 100, 10'000'000, "MONTH", U::count, "$0.36/M", "100 / 10M"},
  });
  // The first six meters are the Workers, D1 and KV ones. Without a rate they have no overage at
  // all, and they read CAPPED whether or not the allowance is passed.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(m[i].rate || m[i].overage()) << i;
  EXPECT_TRUE(m[1].over());
}

// Exactly 1,000,000 is still within the allowance. One operation more is over, yet costs
// $0.0000045, so the text becomes an amount that rounds to $0.00. The readout cannot show that
// step, as both print 1M.
TEST(CloudflareMeters, ClassAAroundItsAllowance) {
  struct Case {
    std::int64_t used;
    bool over;
    const char* cost;
    const char* readout;
  } cases[] = {
      {999'999, false, "$4.50/M", "999K / 1M"},
      {1'000'000, false, "$4.50/M", "1M / 1M"},
      {1'000'001, true, "\u2248$0.00", "1M / 1M"},
  };
  for (const auto& c : cases) {
    Usage u;
    u.r2ClassA = {{"a", c.used}};
    // Position 7 is the Class A meter. R2 has a rate even without a subscription, so empty plans
    // are enough here.
    const Meter m = meters(u, Plans{})[7];
    EXPECT_EQ(m.over(), c.over) << c.used;
    EXPECT_EQ(m.cost(), c.cost) << c.used;
    EXPECT_EQ(m.readout(), c.readout) << c.used;
  }
}

TEST(CloudflareMeters, OddMetersNeverFail) {
  Meter m{"R2", "STORAGE", 5, 0, "NOW", U::bytes, std::nullopt};
  EXPECT_EQ(m.fraction(), 0);  // no allowance: no fraction
  EXPECT_TRUE(m.over());
  EXPECT_EQ(m.cost(), "CAPPED");
  // The excess of counts at the ends of the range saturates instead of wrapping.
  m = Meter{"KV", "READS", std::numeric_limits<std::int64_t>::max(),
            std::numeric_limits<std::int64_t>::min(), "MONTH", U::count, Rates::kvRead};
  // The difference between the two ends does not fit in 64 bits; wrapped, it would come out as -1
  // and the overage would be lost.
  EXPECT_GT(*m.overage(), 0);
  m.used = std::numeric_limits<std::int64_t>::min();
  m.limit = 1;
  // The opposite case: the smallest count minus 1 would wrap to a huge excess, where nothing was
  // used beyond the limit.
  EXPECT_EQ(*m.overage(), 0);
}

// A label has at least two decimals and more only when the price needs them, so $5.00 stands
// beside $0.001 and $0.015.
TEST(CloudflareMeters, RateLabels) {
  EXPECT_EQ(Rates::d1Read.label(), "$0.001/M");
  EXPECT_EQ(Rates::kvWrite.label(), "$5.00/M");
  EXPECT_EQ(Rates::workersRequests.label(), "$0.30/M");
  EXPECT_EQ(Rates::r2Storage.label(), "$0.015/GB");
  EXPECT_EQ(Rates::d1Storage.label(), "$0.75/GB");
  EXPECT_EQ((Rate{0.30, 1'000'000, "M"}), Rates::workersRequests);
}

}  // namespace
}  // namespace mox::Cloudflare
