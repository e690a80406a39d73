// The dashboard's usage panel: nine meters that show, for Workers, D1, KV and R2, how much of
// the included allowance the account has used and what the excess costs. The allowances and
// prices are the service's published terms, kept here as constants; amounts are dollars.
//
// With the Workers paid plan the request and row meters count the month and carry a price per
// block beyond the allowance; on the free plan they count today and are capped (use beyond the
// allowance is refused, not sold). The R2 meters are priced on every plan. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/vendors/cloudflare.h"

namespace mox::Cloudflare {

namespace Allowance {
inline constexpr std::int64_t gb = 1'000'000'000;
inline constexpr std::int64_t workersFreeDay = 100'000;
inline constexpr std::int64_t workersPaidMonth = 10'000'000;
inline constexpr std::int64_t r2Storage = 10'000'000'000;
inline constexpr std::int64_t r2ClassA = 1'000'000;
inline constexpr std::int64_t r2ClassB = 10'000'000;
inline constexpr std::int64_t d1FreeReadDay = 5'000'000;
inline constexpr std::int64_t d1FreeWriteDay = 100'000;
inline constexpr std::int64_t d1PaidReadMonth = 25'000'000'000;
inline constexpr std::int64_t d1PaidWriteMonth = 50'000'000;
inline constexpr std::int64_t d1Storage = 5'000'000'000;
inline constexpr std::int64_t kvFreeReadDay = 100'000;
inline constexpr std::int64_t kvFreeWriteDay = 1'000;
inline constexpr std::int64_t kvPaidReadMonth = 10'000'000;
inline constexpr std::int64_t kvPaidWriteMonth = 1'000'000;
}  // namespace Allowance

// A price per block of units.
struct Rate {
  double price = 0;     // dollars for one block
  std::int64_t per = 1;  // units in one block
  std::string unit;     // the block's short name, shown after "/"

  // "$", dollars(price), "/", unit: "$0.30/M", "$0.015/GB".
  std::string label() const;

  bool operator==(const Rate&) const = default;
};

namespace Rates {
inline const Rate workersRequests{0.30, 1'000'000, "M"};
inline const Rate d1Read{0.001, 1'000'000, "M"};
inline const Rate d1Write{1.00, 1'000'000, "M"};
inline const Rate d1Storage{0.75, 1'000'000'000, "GB"};
inline const Rate kvRead{0.50, 1'000'000, "M"};
inline const Rate kvWrite{5.00, 1'000'000, "M"};
inline const Rate r2Storage{0.015, 1'000'000'000, "GB"};
inline const Rate r2ClassA{4.50, 1'000'000, "M"};
inline const Rate r2ClassB{0.36, 1'000'000, "M"};
}  // namespace Rates

struct Meter {
  enum class Unit { count, bytes };

  std::string product;  // "WORKERS", "D1", "KV" or "R2"
  std::string label;    // what is measured, e.g. "ROWS READ"
  std::int64_t used = 0;
  std::int64_t limit = 0;
  std::string period;   // "MONTH", "TODAY", "TOTAL" or "NOW"
  Unit unit = Unit::count;
  std::optional<Rate> rate;  // absent when use beyond the allowance is capped, not sold

  // used / limit, not clamped (above 1 when over); 0 when the limit is not above 0.
  double fraction() const;
  bool over() const;
  // The excess max(used - limit, 0) priced by the rate; absent without a rate.
  std::optional<double> overage() const;
  // "CAPPED" without a rate; "≈$" and the excess cost with two decimals when over; else the
  // rate's label.
  std::string cost() const;
  // "<used> / <limit>" in the unit's short text (count or bytes of cloudflare_texts.h).
  std::string readout() const;

  bool operator==(const Meter&) const = default;
};

// The nine meters, in this order: WORKERS REQUESTS, D1 ROWS READ, D1 ROWS WRITTEN, KV READS,
// KV WRITES (month and priced with the Workers paid plan, today and capped without), D1 STORAGE
// (priced only with the Workers paid plan), R2 STORAGE, R2 CLASS A OPS, R2 CLASS B OPS.
std::vector<Meter> meters(const Usage& usage, const Plans& plans);

}  // namespace mox::Cloudflare
