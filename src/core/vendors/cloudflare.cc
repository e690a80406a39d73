/*
 * Computes the derived figures of the dashboard values: ratios, plan checks, monthly cost and
 * sums. The counter totals in Usage go through sum, and the weekly total goes through the Totals
 * addition, so both clamp at the 64-bit limits instead of overflowing.
 */
#include "core/vendors/cloudflare.h"

#include "base/clock.h"
#include "base/saturating.h"

namespace mox::Cloudflare {

namespace {

double ratio(std::int64_t part, std::int64_t whole) {
  // Also catches a negative whole, so a bad count gives 0, not a negative ratio or a division by
  // zero.
  if (whole <= 0) return 0;
  return static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

double Totals::cacheRatio() const { return ratio(cached, requests); }
double Totals::threatRatio() const { return ratio(threats, requests); }

Totals operator+(const Totals& a, const Totals& b) {
  Totals t;
  t.requests = ovix::saturating_add(a.requests, b.requests);
  t.bytes = ovix::saturating_add(a.bytes, b.bytes);
  t.threats = ovix::saturating_add(a.threats, b.threats);
  t.cached = ovix::saturating_add(a.cached, b.cached);
  t.uniques = ovix::saturating_add(a.uniques, b.uniques);
  return t;
}

bool Plans::workersPaid() const {
  for (const Subscription& s : subscriptions) {
    if (s.plan == "workers_paid") return true;
  }
  return false;
}

bool Plans::r2Paid() const {
  for (const Subscription& s : subscriptions) {
    if (s.plan == "r2_paid") return true;
  }
  return false;
}

double Plans::monthly() const {
  double total = 0;
  for (const Subscription& s : subscriptions) {
    // Other billing periods are left out, not converted: 5 monthly and 120 yearly give 5.
    if (s.frequency == "monthly") total += s.price;
  }
  return total;
}

std::int64_t sum(const std::map<std::string, std::int64_t>& counts) {
  std::int64_t total = 0;
  for (const auto& [key, n] : counts) total = ovix::saturating_add(total, n);
  return total;
}

void add(std::map<std::string, std::int64_t>& counts, const std::string& key, std::int64_t n) {
  // The reference creates a missing key at 0 and spares a second look-up for the store.
  std::int64_t& slot = counts[key];
  slot = ovix::saturating_add(slot, n);
}

std::int64_t Usage::r2TotalBytes() const { return sum(r2Bytes); }
std::int64_t Usage::classA() const { return sum(r2ClassA); }
std::int64_t Usage::classB() const { return sum(r2ClassB); }
std::int64_t Usage::d1ReadMonth() const { return sum(d1Read); }
std::int64_t Usage::d1WrittenMonth() const { return sum(d1Written); }
std::int64_t Usage::d1TotalBytes() const { return sum(d1Bytes); }

Snapshot::Snapshot() : fetchedAt(ovix::now_epoch_secs()) {}

Totals Snapshot::week() const {
  Totals total;
  // Starting from zeros, days with 10 and 15 requests give 25; cacheRatio on the result is
  // therefore weighted by requests, not an average of daily ratios.
  for (const Day& day : traffic) total = total + day.totals;
  return total;
}

}  // namespace mox::Cloudflare
