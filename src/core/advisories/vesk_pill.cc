#include "core/advisories/vesk_pill.h"

#include <algorithm>
#include <set>

#include "base/saturating.h"

namespace mox::Vesk {

std::string Pill::text() const {
  switch (kind) {
    case Kind::stale: return "VESK STALE \u00B7 " + age;
    case Kind::notDetermined: return "VESK ? \u00B7 " + age;
    case Kind::toDo: return "VESK " + std::to_string(count) + " TO DO \u00B7 " + age;
    case Kind::clean: return "VESK CLEAN \u00B7 " + age;
    case Kind::absent: break;
  }
  return "VESK \u2014";
}

std::string age(std::int64_t s) {
  // Units are cut down, not rounded: 3599 gives 59M and 86399 gives 23H. Data stamped in the
  // future is clamped to 0S.
  if (s <= 59) return std::to_string(std::max<std::int64_t>(s, 0)) + "S";
  if (s < 3600) return std::to_string(s / 60) + "M";
  if (s < 86400) return std::to_string(s / 3600) + "H";
  return std::to_string(s / 86400) + "D";
}

std::int64_t toDo(const std::optional<Watch>& watch, const std::optional<PostureLine>& posture) {
  // Counting by name makes two findings on one name a single thing to do. The views point into
  // watch, which outlives the set.
  std::set<std::string_view> names;
  if (watch) {
    for (const Finding& f : watch->findings) {
      if (f.measured() && f.state == "action" && !f.declined) names.insert(f.name);
    }
  }
  std::int64_t checks = 0;
  if (posture) {
    for (const PostureCheck& c : posture->checks) {
      if (c.status != "findings") continue;
      const bool open = !c.recommendations || c.recommendations->empty() ||
                        std::any_of(c.recommendations->begin(), c.recommendations->end(),
                                    [](const Recommendation& r) { return !r.declined; });
      if (open) ++checks;
    }
  }
  return ovix::saturating_add(static_cast<std::int64_t>(names.size()), checks);
}

Pill pill(const std::optional<Status>& status, const std::optional<Watch>& watch,
          const std::optional<PostureLine>& posture, std::int64_t now) {
  if (!status) return Pill::absent();
  std::optional<std::int64_t> taken;
  if (status->posture) taken = status->posture->taken_at;
  if (!taken && posture) taken = posture->taken_at;
  if (!taken && status->watch) taken = status->watch->taken_at;
  // A time point near either end of the range must not overflow the subtraction.
  std::string when = taken ? age(ovix::saturating_sub(now, *taken)) : "?";

  const auto stale = [](const std::optional<Status::Timer>& t) {
    return t && t->state == "stale";
  };
  // Stale outranks the count, so old numbers are not shown as current work.
  if (stale(status->postureTimer()) || stale(status->advisoriesTimer())) {
    return Pill::stale(std::move(when));
  }
  // Work found in one document counts even when the other is missing: 2 open checks without a
  // watch still give 2 TO DO.
  if (const std::int64_t n = toDo(watch, posture); n > 0) return Pill::toDo(n, std::move(when));
  if (!posture || !watch) return Pill::notDetermined(std::move(when));
  // A zero count from an incomplete watch does not prove there is nothing to do, so it must not
  // reach clean.
  if (watch->status == "partial" || watch->status == "not_determined") {
    return Pill::notDetermined(std::move(when));
  }
  return Pill::clean(std::move(when));
}

}  // namespace mox::Vesk
