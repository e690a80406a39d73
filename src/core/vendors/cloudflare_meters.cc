/*
 * Builds the usage panel's meters and formats them. The function meters settles each meter's use,
 * limit, period and rate once; the Meter methods then work from those stored values alone, and the
 * presence of a rate separates priced from capped. Both overage and cost price the excess through
 * excess_cost, so the number and the text agree.
 */
#include "core/vendors/cloudflare_meters.h"

#include <algorithm>

#include "base/numbers.h"
#include "base/saturating.h"
#include "core/vendors/cloudflare_texts.h"

namespace mox::Cloudflare {

namespace {

// Looks up without inserting; an operation absent from the map counts 0.
std::int64_t at(const std::map<std::string, std::int64_t>& counts, const std::string& key) {
  auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

// The excess of a meter priced by its rate.
double excess_cost(const Meter& m, const Rate& rate) {
  // With 12,000,000 used of 10,000,000 at $0.30 per 1,000,000, the excess is 2,000,000, or 2
  // blocks, and costs $0.60. Use below the limit is floored at 0, never a credit.
  const double excess = static_cast<double>(std::max<std::int64_t>(ovix::saturating_sub(m.used, m.limit), 0));
  // Divides as doubles so that a part of a block is charged in proportion; rate.per must not be 0.
  return rate.price * (excess / static_cast<double>(rate.per));
}

}  // namespace

std::string Rate::label() const { return "$" + dollars(price) + "/" + unit; }

double Meter::fraction() const {
  if (limit <= 0) return 0;
  return static_cast<double>(used) / static_cast<double>(limit);
}

// Use exactly at the limit is not over.
bool Meter::over() const { return used > limit; }

std::optional<double> Meter::overage() const {
  if (!rate) return std::nullopt;
  return excess_cost(*this, *rate);
}

std::string Meter::cost() const {
  if (!rate) return "CAPPED";
  // A tiny excess can show as 0.00, for instance 1,000 rows at $0.001 per 1,000,000.
  if (over()) return "\u2248$" + ovix::text::format_fixed(excess_cost(*this, *rate), 2);
  return rate->label();
}

std::string Meter::readout() const {
  if (unit == Unit::bytes) return bytes(used) + " / " + bytes(limit);
  return count(used) + " / " + count(limit);
}

std::vector<Meter> meters(const Usage& usage, const Plans& plans) {
  using U = Meter::Unit;
  const bool paid = plans.workersPaid();
  std::vector<Meter> out;
  // Five meters come from either branch and four from the shared tail.
  out.reserve(9);
  if (paid) {
    // The values are positional and must follow Meter's field order; used and limit have the same
    // type, so swapping them would still compile.
    out.push_back({"WORKERS", "REQUESTS", usage.workersMonth, Allowance::workersPaidMonth, "MONTH",
                   U::count, Rates::workersRequests});
    out.push_back({"D1", "ROWS READ", usage.d1ReadMonth(), Allowance::d1PaidReadMonth, "MONTH",
                   U::count, Rates::d1Read});
    out.push_back({"D1", "ROWS WRITTEN", usage.d1WrittenMonth(), Allowance::d1PaidWriteMonth,
                   "MONTH", U::count, Rates::d1Write});
    out.push_back({"KV", "READS", at(usage.kvMonth, "read"), Allowance::kvPaidReadMonth, "MONTH",
                   U::count, Rates::kvRead});
    out.push_back({"KV", "WRITES", at(usage.kvMonth, "write"), Allowance::kvPaidWriteMonth,
                   "MONTH", U::count, Rates::kvWrite});
  } else {
    out.push_back({"WORKERS", "REQUESTS", usage.workersToday, Allowance::workersFreeDay, "TODAY",
                   U::count, std::nullopt});
    out.push_back({"D1", "ROWS READ", usage.d1ReadToday, Allowance::d1FreeReadDay, "TODAY",
                   U::count, std::nullopt});
    out.push_back({"D1", "ROWS WRITTEN", usage.d1WrittenToday, Allowance::d1FreeWriteDay, "TODAY",
                   U::count, std::nullopt});
    out.push_back({"KV", "READS", at(usage.kvToday, "read"), Allowance::kvFreeReadDay, "TODAY",
                   U::count, std::nullopt});
    out.push_back({"KV", "WRITES", at(usage.kvToday, "write"), Allowance::kvFreeWriteDay, "TODAY",
                   U::count, std::nullopt});
  }
  // The explicit optional gives both arms of the conditional a common type.
  out.push_back({"D1", "STORAGE", usage.d1TotalBytes(), Allowance::d1Storage, "TOTAL", U::bytes,
                 paid ? std::optional<Rate>(Rates::d1Storage) : std::nullopt});
  out.push_back({"R2", "STORAGE", usage.r2TotalBytes(), Allowance::r2Storage, "NOW", U::bytes,
                 Rates::r2Storage});
  out.push_back({"R2", "CLASS A OPS", usage.classA(), Allowance::r2ClassA, "MONTH", U::count,
                 Rates::r2ClassA});
  out.push_back({"R2", "CLASS B OPS", usage.classB(), Allowance::r2ClassB, "MONTH", U::count,
                 Rates::r2ClassB});
  return out;
}

}  // namespace mox::Cloudflare
