// Feeds arbitrary bytes to every reader of the cloud-service dashboard: the REST envelope and
// its list readers, the GraphQL envelope with the traffic and usage readers, the date reader and
// the short texts. Whatever they make must hold together: an error comes with an empty result,
// lists come out in their promised orders, and nothing crashes, hangs or overflows.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text/normalize.h"
#include "core/vendors/cloudflare.h"
#include "core/vendors/cloudflare_graphql.h"
#include "core/vendors/cloudflare_meters.h"
#include "core/vendors/cloudflare_rest.h"
#include "core/vendors/cloudflare_texts.h"
#include "core/vendors/cloudflare_usage.h"
#include "fuzz_check.h"

namespace {

namespace cf = mox::Cloudflare;

// The rule runs one way: a reader that reports an error must hand out no items, while an empty
// list without an error passes.
template <typename T>
void check_listing(const cf::Listing<T>& l) {
  if (l.error) check(l.items.empty());
}

// Neighbours are compared in pairs, so equal names may repeat. Starting at 1 leaves lists of zero
// or one item unchecked and keeps the i - 1 index in range.
template <typename T, typename Field>
void check_text_order(const std::vector<T>& items, Field field) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    check(ovix::text::compare_canonical(field(items[i - 1]), field(items[i])) <= 0);
  }
}

// Items without a date must come last. Dates 5, 3, none pass, and so does a list with no dates,
// but none followed by 3 fails because b is set and a is not. Equal dates pass, and a NaN in b
// fails since no comparison with it holds.
template <typename T, typename Field>
void check_newest_first(const std::vector<T>& items, Field field) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::optional<double> a = field(items[i - 1]);
    const std::optional<double> b = field(items[i]);
    check(!b || (a && *a >= *b));
  }
}

// Every reader gets the same bytes, so each also meets answers shaped for another one.
void rest(std::string_view bytes) {
  check_listing(cf::accounts(bytes));
  const auto zones = cf::zones(bytes);
  check_listing(zones);
  check_text_order(zones.items, [](const cf::Zone& z) { return z.name; });
  const auto workers = cf::workers(bytes);
  check_listing(workers);
  check_newest_first(workers.items, [](const cf::Worker& w) { return w.modified; });
  const auto pages = cf::pages(bytes);
  check_listing(pages);
  check_newest_first(pages.items, [](const cf::Pages& p) { return p.deployed; });
  for (const cf::Pages& p : pages.items) {
    // Other domains must stand before those ending in ".pages.dev": "a.com", "x.pages.dev" passes
    // and the reverse fails. Order inside either group is left open.
    check(std::is_partitioned(p.domains.begin(), p.domains.end(),
                              [](const std::string& d) { return !d.ends_with(".pages.dev"); }));
  }
  check_listing(cf::buckets(bytes));
  const auto databases = cf::databases(bytes);
  check_listing(databases);
  for (std::size_t i = 1; i < databases.items.size(); ++i) {
    check(databases.items[i - 1].bytes >= databases.items[i].bytes);
  }
  check_listing(cf::namespaces(bytes));
  const auto tunnels = cf::tunnels(bytes);
  check_listing(tunnels);
  check_text_order(tunnels.items, [](const cf::Tunnel& t) { return t.name; });
  for (const cf::Tunnel& t : tunnels.items) check(t.connections >= 0);
  const auto subs = cf::subscriptions(bytes);
  check_listing(subs);
  (void)cf::Plans{subs.items}.monthly();
}

void graphql(std::string_view bytes) {
  const auto days = cf::accountTraffic(bytes);
  if (days.error) check(days.days.empty());
  cf::Snapshot snapshot(0);
  snapshot.traffic = days.days;
  const cf::Totals week = snapshot.week();
  // After an error the week is summed from no days at all, so a ratio that divided zero by zero
  // would show up here as NaN.
  check(std::isfinite(week.cacheRatio()) && std::isfinite(week.threatRatio()));
  const auto zones = cf::zoneTraffic(bytes);
  if (zones.error) check(zones.zones.empty());
  const auto inv = cf::invocations(bytes);
  if (inv.error) check(inv.scripts.empty());

  // The figures read from this input are gathered into one record, so the meters below are worked
  // out from whatever the readers let through. The day is a fixed string, which keeps a run
  // repeatable.
  cf::Usage u;
  const auto workers = cf::workersMonth(bytes, "2024-06-10");
  u.workersMonth = workers.month;
  u.workersToday = workers.today;
  const auto storage = cf::r2Storage(bytes);
  check(storage.bytes.size() == storage.objects.size());
  u.r2Bytes = storage.bytes;
  u.r2Objects = storage.objects;
  const auto ops = cf::r2Operations(bytes);
  u.r2ClassA = ops.classA;
  u.r2ClassB = ops.classB;
  const auto d1 = cf::d1Analytics(bytes, "2024-06-10");
  check(d1.read.size() == d1.written.size());
  u.d1Read = d1.read;
  u.d1Written = d1.written;
  u.d1ReadToday = d1.readToday;
  u.d1WrittenToday = d1.writtenToday;
  u.d1Bytes = cf::d1Storage(bytes).bytes;
  const auto kv = cf::kvOperations(bytes, "2024-06-10");
  u.kvMonth = kv.month;
  u.kvToday = kv.today;
  // The same usage is metered without and with a subscription; either way there must be nine
  // meters, even when the readers found nothing.
  for (const bool paid : {false, true}) {
    cf::Plans plans;
    if (paid) plans.subscriptions.push_back({"workers_paid", "w", "", std::nullopt, 5, "monthly"});
    const auto meters = cf::meters(u, plans);
    check(meters.size() == 9);
    for (const cf::Meter& m : meters) {
      check(!m.cost().empty() && !m.readout().empty());
      if (auto o = m.overage()) check(*o >= 0);
    }
  }
}

void texts(const std::uint8_t* data, std::size_t size, std::string_view bytes) {
  (void)cf::date(bytes);
  (void)cf::dashURL(bytes, {.zone = std::string(bytes)});
  // Both copies below take eight bytes, so a shorter input has to stop here.
  if (size < 8) return;
  std::int64_t n;
  double x;
  // Copying avoids a misaligned read and lets one input serve as integer and double: eight 0xFF
  // bytes give n = -1 and x = NaN. Extreme and non-finite values thus reach the formatters.
  std::memcpy(&n, data, 8);
  std::memcpy(&x, data, 8);
  check(!cf::count(n).empty() && !cf::bytes(n).empty() && !cf::dollars(x).empty());
  // Taking x in either position makes the time difference run both ways.
  check(!cf::ago(x, 0).empty() && !cf::ago(0, x).empty());
}

}  // namespace

// No byte is spent on choosing a reader, so a plain JSON answer works as a seed unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rest(bytes);
  graphql(bytes);
  texts(data, size, bytes);
  return 0;
}
