/*
 * Settles where a lost session is listed when the ledger, the holder or both know of it. merge
 * indexes the rows by agent session id, splits the ledger's entries into restart and others, then
 * adds the remaining rows once entry has given them the ledger's shape. row goes the opposite way
 * and takes off the prefix that entry puts on, so the two must agree on the key. Nothing is kept
 * between calls.
 */
#include "core/sessions/recovery_merge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/paths.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"

namespace mox::HolderRecovery {
namespace {

using Entry = SessionLedger::Entry;

constexpr std::string_view kWorktreeMark = ".qiv-";
constexpr std::string_view kMiddleDot = " \u00B7 ";

// For a folder "app.qiv-12-fix" the mark is found at 3 and rest is "12-fix"; the scan stops at the
// hyphen, which gives "APP · INTENT 12". With no number after the mark, the name ends after
// "INTENT " and its space.
std::string name_from_cwd(std::string_view cwd) {
  const std::string_view folder = ovix::paths::last_component(cwd);
  const std::size_t mark = folder.find(kWorktreeMark);
  if (mark == std::string_view::npos) return ovix::text::to_upper(folder);
  const std::string_view rest = folder.substr(mark + kWorktreeMark.size());
  std::size_t digits = 0;
  while (digits < rest.size()) {
    char32_t c;
    const std::size_t len = ovix::text::scalar_at(rest, digits, c);
    if (!ovix::text::is_numeric(c)) break;
    digits += len;
  }
  std::string name = ovix::text::to_upper(folder.substr(0, mark));
  name += kMiddleDot;
  name += "INTENT ";
  name += rest.substr(0, digits);
  return ovix::text::to_upper(name);
}

// The time an entry sorts by: an absent goneAt (or one that is no number) counts as the
// earliest possible time.
double sort_time(const Entry& e) {
  // A NaN must not reach the comparison in merge: it is unordered against every number, which
  // breaks the strict weak ordering std::stable_sort requires.
  return e.goneAt && !std::isnan(*e.goneAt) ? *e.goneAt
                                            : -std::numeric_limits<double>::infinity();
}

}  // namespace

std::vector<Row> offered(const std::vector<Row>& rows) {
  std::vector<Row> out;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
               [](const Row& r) { return !r.dismissed; });
  return out;
}

std::vector<Row> lostInRestart(const std::vector<Row>& rows) {
  std::vector<Row> out;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
               [](const Row& r) { return !r.dismissed && r.lost == Lost::restart; });
  return out;
}

std::map<std::string, Row> byAgentSession(const std::vector<Row>& rows) {
  std::map<std::string, Row> index;
  for (const Row& r : rows) {
    if (r.agentSessionId) index.try_emplace(*r.agentSessionId, r);
  }
  return index;
}

std::optional<Row> row(std::string_view sessionId, const std::optional<std::vector<Row>>& rows) {
  if (!rows) return std::nullopt;
  if (sessionId.starts_with(holdPrefix)) {
    const std::string_view id = sessionId.substr(holdPrefix.size());
    const auto it = std::find_if(rows->begin(), rows->end(), [&](const Row& r) { return r.id == id; });
    if (it == rows->end()) return std::nullopt;
    return *it;
  }
  // A row without an agent session id cannot match here, not even an empty sessionId, because an
  // empty optional never equals a value.
  const auto it = std::find_if(rows->begin(), rows->end(),
                               [&](const Row& r) { return r.agentSessionId == sessionId; });
  if (it == rows->end()) return std::nullopt;
  return *it;
}

Entry entry(const Row& row) {
  Entry e;
  e.sessionId = std::string(holdPrefix) + row.id;
  e.cwd = row.cwd;
  e.name = row.crew ? *row.crew : name_from_cwd(row.cwd);
  if (row.source) e.title = ovix::text::to_upper(*row.source) + std::string(kMiddleDot) + "STRUCTURED";
  e.pid = 0;
  e.firstSeen = e.lastSeen = row.lostAt;
  e.goneAt = row.lostAt;
  if (row.lost == Lost::restart) e.lostInRestart = row.lostAt;
  return e;
}

Merged merge(const std::vector<Entry>& recoverable, const std::vector<Entry>& ledgerRestart,
             const std::optional<std::vector<Row>>& rows, double now, double window) {
  // An empty list is not an absent one: it goes on through the split and the sort below.
  if (!rows) return {recoverable, ledgerRestart};
  const std::map<std::string, Row> index = byAgentSession(*rows);
  std::set<std::string_view> restart_ids;
  for (const Entry& e : ledgerRestart) restart_ids.insert(e.sessionId);

  std::vector<Entry> restart, others;
  for (const Entry& e : recoverable) {
    // The row's word beats the ledger's: an entry named in ledgerRestart still goes to the others
    // when its row gives another cause.
    if (const auto it = index.find(e.sessionId); it != index.end()) {
      if (it->second.dismissed) continue;
      (it->second.lost == Lost::restart ? restart : others).push_back(e);
    } else {
      (restart_ids.contains(e.sessionId) ? restart : others).push_back(e);
    }
  }

  std::set<std::string_view> offered_ids;
  // Ids of entries dropped above as dismissed are included, so a second, undismissed row for the
  // same conversation does not bring it back.
  for (const Entry& e : recoverable) offered_ids.insert(e.sessionId);
  for (const Row& r : *rows) {
    // With now 10000 and window 3600, a row lost at 6400 is kept and one lost at 6399 is not; a
    // time after now gives a negative age and passes.
    if (r.dismissed || r.lane != "agent" || now - r.lostAt > window) continue;
    // The ledger already offers this conversation under its agent session id.
    if (r.agentSessionId && offered_ids.contains(*r.agentSessionId)) continue;
    (r.lost == Lost::restart ? restart : others).push_back(entry(r));
  }

  std::stable_sort(others.begin(), others.end(),
                   [](const Entry& a, const Entry& b) { return sort_time(a) > sort_time(b); });
  Merged merged;
  // Copied before restart is moved from below; the other order would lose these entries from all.
  merged.all = restart;
  merged.all.insert(merged.all.end(), others.begin(), others.end());
  merged.restart = std::move(restart);
  return merged;
}

}  // namespace mox::HolderRecovery
