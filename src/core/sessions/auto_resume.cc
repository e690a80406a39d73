/*
 * Works out one ordered record of what to resume after a restart, and turns such records into JSON
 * and back. decide settles the cases that need no lists first, then walks the ledger entries and
 * after them the holder rows. Both passes fill the same candidates, left list and set of decided
 * ids, so the ledger's claim on an id comes first. The candidates are then sorted by before and
 * become the record's resumed ids. No state is kept between calls: the caller brings the last
 * record back.
 */
#include "core/sessions/auto_resume.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/json_strict.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/text/normalize.h"
#include "base/utf8.h"
#include "core/sessions/recovery_merge.h"

namespace mox::AutoResume {
namespace {

using Json = nlohmann::json;
using Entry = SessionLedger::Entry;
using HolderRecovery::Row;

constexpr std::string_view kHolderCannot = "the holder can't resume it";
// The largest value, so a session in no tab sorts behind every real place.
constexpr std::int64_t kNoTab = std::numeric_limits<std::int64_t>::max();

// JSON has no form for infinity or NaN.
double finite_or_zero(double t) { return std::isfinite(t) ? t : 0; }

bool text_less(std::string_view a, std::string_view b) {
  return ovix::text::compare_canonical(a, b) < 0;
}

// Where a value first stands in a list, or kNoTab.
template <typename T, typename V>
std::int64_t position(const std::vector<T>& list, const V& value) {
  const auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? kNoTab : static_cast<std::int64_t>(it - list.begin());
}

// `order` is the place among the tabs, `first` the entry's firstSeen or the row's lostAt, and `id`
// the text that goes into the record.
struct Candidate {
  std::int64_t order;
  double first;
  std::string id;
};

// Candidates by place, then oldest first, then id. A time that is no number sorts as the
// latest, so the order stays a strict one whatever the ledger holds.
bool before(const Candidate& a, const Candidate& b) {
  if (a.order != b.order) return a.order < b.order;
  const auto key = [](double t) { return std::isnan(t) ? std::numeric_limits<double>::infinity() : t; };
  if (key(a.first) != key(b.first)) return key(a.first) < key(b.first);
  return text_less(a.id, b.id);
}

std::optional<Record> record_of(const Json& object) {
  const std::string* tag = ovix::json::text_field(object, "schema");
  const std::optional<double> boot = ovix::json::number_field(object, "boot");
  const std::optional<double> at = ovix::json::number_field(object, "at");
  const std::string* outcome = ovix::json::text_field(object, "outcome");
  std::optional<std::vector<std::string>> resumed = ovix::json::text_list(object, "resumed");
  const Json* left = ovix::json::array_field(object, "left");
  if (tag == nullptr || !boot || !at || outcome == nullptr || !resumed || left == nullptr) {
    return std::nullopt;
  }
  Record record;
  record.schema = *tag;
  record.boot = *boot;
  record.at = *at;
  record.outcome = *outcome;
  record.resumed = std::move(*resumed);
  for (const Json& element : *left) {
    // One bad element refuses the whole record, so a caller never gets a shortened list.
    if (!element.is_object()) return std::nullopt;
    Record::Left l;
    // Each key is paired with the address of the member it fills, so one loop body checks and
    // copies all three.
    for (const auto& [key, field] : {std::pair{"id", &l.id}, std::pair{"name", &l.name},
                                     std::pair{"why", &l.why}}) {
      const std::string* text = ovix::json::text_field(element, key);
      if (text == nullptr) return std::nullopt;
      *field = *text;
    }
    record.left.push_back(std::move(l));
  }
  return record;
}

}  // namespace

// `schema` is not in the list and so keeps its default.
Record::Record(double boot, double at, std::string outcome, std::vector<std::string> resumed,
               std::vector<Left> left)
    : boot(boot), at(at), outcome(std::move(outcome)), resumed(std::move(resumed)), left(std::move(left)) {}

// Cleaning can change a record: one with an ill-formed id or an infinite time does not read back
// equal.
std::string write(const Record& record) {
  Json resumed = Json::array();
  for (const std::string& id : record.resumed) resumed.push_back(ovix::utf8::lossy(id));
  Json left = Json::array();
  for (const Record::Left& l : record.left) {
    left.push_back({{"id", ovix::utf8::lossy(l.id)},
                    {"name", ovix::utf8::lossy(l.name)},
                    {"why", ovix::utf8::lossy(l.why)}});
  }
  const Json object{{"schema", ovix::utf8::lossy(record.schema)},
                    {"boot", finite_or_zero(record.boot)},
                    {"at", finite_or_zero(record.at)},
                    {"outcome", ovix::utf8::lossy(record.outcome)},
                    {"resumed", std::move(resumed)},
                    {"left", std::move(left)}};
  // Every text was made UTF-8 above, so the writer has nothing to refuse.
  return ovix::json::write(object, ovix::json::kLibrary).value();
}

std::optional<Record> read(std::string_view text) {
  const std::optional<Json> document = ovix::json::parse_strict(text);
  if (!document) return std::nullopt;
  return record_of(*document);
}

Decision decide(double boot, const std::optional<Record>& previous, bool enabled,
                const std::vector<Entry>& entries, const std::optional<std::vector<Row>>& rows,
                const Tabs& tabs, double now, const Usable& usable) {
  // Must come first: a difference with NaN fails the test below, and a handled boot would look
  // like a new one.
  if (!std::isfinite(boot)) return Wait{};
  // With a previous boot of 1000, a boot of 1060 is the same one and 1061 is new.
  if (previous && std::fabs(previous->boot - boot) <= sameBoot) return AlreadyHandled{};
  // Past this line `previous` is set, which the holder pass relies on when it reads
  // previous->boot.
  if (!previous) return Claim{Record(boot, now, enabled ? "first_run" : "off")};
  if (!enabled) return Claim{Record(boot, now, "off")};
  // Only missing rows wait; an empty list goes on. The claims above need no rows, so a disabled
  // setting never waits for them.
  if (!rows) return Wait{};

  std::vector<Candidate> candidates;
  std::vector<Record::Left> left;
  // Every id is decided once, so no input makes the record name a session twice.
  std::set<std::string> decided;

  const std::map<std::string, Row> by_agent = HolderRecovery::byAgentSession(*rows);
  std::vector<const Entry*> sorted;
  sorted.reserve(entries.size());
  for (const Entry& e : entries) sorted.push_back(&e);
  // Ids that compare as equal keep their ledger order, so which of two duplicates comes first does
  // not depend on the sort.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry* a, const Entry* b) { return text_less(a->sessionId, b->sessionId); });

  for (const Entry* e : sorted) {
    // Written as a negated "at most" so that a NaN time is skipped too. An entry skipped here
    // leaves its id undecided, and a later entry with the same id can still count.
    if (!e->lostInRestart || !(std::fabs(*e->lostInRestart - boot) <= sameBoot) ||
        e->endedCleanly || e->dismissed) {
      continue;
    }
    if (decided.contains(e->sessionId)) continue;
    const auto row = by_agent.find(e->sessionId);
    if (row != by_agent.end() && row->second.dismissed) continue;
    decided.insert(e->sessionId);
    // The row's refusal comes before `usable`, which is not called for such an entry. An entry
    // with no row goes straight to `usable`.
    if (row != by_agent.end() && !row->second.resumable) {
      left.push_back({e->sessionId, e->name, row->second.reason.value_or(std::string(kHolderCannot))});
      continue;
    }
    if (std::optional<std::string> why = usable(*e)) {
      left.push_back({e->sessionId, e->name, std::move(*why)});
      continue;
    }
    candidates.push_back({position(tabs.pids, e->pid), e->firstSeen, e->sessionId});
  }

  // Holds all the entries' ids, not just the lost ones, so a session the ledger knows as cleanly
  // ended also keeps its holder row out. The views point into `entries`, which outlives them.
  std::set<std::string_view> known;
  for (const Entry& e : entries) known.insert(e.sessionId);
  const auto pid_tabs = static_cast<std::int64_t>(tabs.pids.size());
  for (const Row& r : *rows) {
    // The time test is negated as above: a NaN lostAt skips the row.
    if (r.lane != "agent" || r.lost != HolderRecovery::Lost::restart || r.dismissed ||
        !(r.lostAt >= previous->boot) || (r.agentSessionId && known.contains(*r.agentSessionId))) {
      continue;
    }
    std::string id = std::string(HolderRecovery::holdPrefix) + r.id;
    // The insert fails when the id is already decided, be it by an earlier row or by a ledger
    // entry with this very text.
    if (!decided.insert(id).second) continue;
    if (r.resumable) {
      // Lanes are placed behind the pids: with three pids, the lane at position 0 gets place 3.
      // kNoTab is passed on unchanged, as adding to it would overflow.
      const std::int64_t lane = position(tabs.lanes, r.id);
      candidates.push_back({lane == kNoTab ? kNoTab : lane + pid_tabs, r.lostAt, std::move(id)});
    } else {
      // The name the ledger gives a holder row: its crew as it is, else its folder's.
      left.push_back({std::move(id), HolderRecovery::entry(r).name,
                      r.reason.value_or(std::string(kHolderCannot))});
    }
  }

  // Places 3, kNoTab and 0 come out as 0, 3, kNoTab; among equal places the smaller time goes
  // first.
  std::sort(candidates.begin(), candidates.end(), before);
  std::vector<std::string> resumed;
  resumed.reserve(candidates.size());
  for (Candidate& c : candidates) resumed.push_back(std::move(c.id));
  // Has to be settled before the next line moves both lists away. A record with nothing to resume
  // but something left still says "resume".
  const char* outcome = resumed.empty() && left.empty() ? "nothing_lost" : "resume";
  return Claim{Record(boot, now, outcome, std::move(resumed), std::move(left))};
}

}  // namespace mox::AutoResume
