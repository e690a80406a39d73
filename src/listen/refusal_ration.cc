#include "listen/refusal_ration.h"

#include <cmath>

namespace mox {

namespace {
constexpr std::size_t kKeepAbove = 256;
}  // namespace

AccessAudit::Entry RefusalRation::foldedLine(const Minute& minute) {
  AccessAudit::Entry line = minute.first;
  line.op = "refused";
  line.session = "-";
  line.project = "-";
  line.view = "-";
  line.bytes = 0;
  line.lines = 0;
  line.scrubbed = 0;
  const double lasted = minute.last - minute.first.at;
  line.seconds = lasted > 0 ? static_cast<std::int64_t>(std::floor(lasted)) : 0;
  line.ended = "folded: " + std::to_string(minute.folded) + " more refusals this minute";
  return line;
}

RefusalRation::Decision RefusalRation::refuse(const AccessAudit::Entry& entry, double now) {
  Decision out;
  // Actors come and go; their ended minutes are let go of before the table grows large.
  if (minutes_.size() > kKeepAbove) out.folded = due(now);
  auto found = minutes_.find(entry.actor);
  // A minute that has ended (or a clock set back past its start) gives way to a new one.
  if (found != minutes_.end() &&
      (now - found->second.start >= kMinute || now < found->second.start)) {
    if (found->second.folded > 0) out.folded.push_back(foldedLine(found->second));
    minutes_.erase(found);
    found = minutes_.end();
  }
  if (found == minutes_.end()) found = minutes_.emplace(entry.actor, Minute{now, 0, 0, {}, 0}).first;
  Minute& minute = found->second;
  if (minute.written < kPerMinute) {
    ++minute.written;
    out.write = true;
  } else {
    if (minute.folded == 0) minute.first = entry;
    ++minute.folded;
    minute.last = now;
  }
  return out;
}

std::vector<AccessAudit::Entry> RefusalRation::due(double now) {
  std::vector<AccessAudit::Entry> out;
  for (auto it = minutes_.begin(); it != minutes_.end();) {
    const Minute& minute = it->second;
    if (now - minute.start >= kMinute || now < minute.start) {
      if (minute.folded > 0) out.push_back(foldedLine(minute));
      it = minutes_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

std::vector<AccessAudit::Entry> RefusalRation::flush() {
  std::vector<AccessAudit::Entry> out;
  for (const auto& [actor, minute] : minutes_) {
    if (minute.folded > 0) out.push_back(foldedLine(minute));
  }
  minutes_.clear();
  return out;
}

std::optional<double> RefusalRation::nextDue() const {
  std::optional<double> next;
  for (const auto& [actor, minute] : minutes_) {
    if (minute.folded == 0) continue;
    const double end = minute.start + kMinute;
    if (!next || end < *next) next = end;
  }
  return next;
}

}  // namespace mox
