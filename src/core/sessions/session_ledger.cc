/*
 * Keeps the session entries in step with what is live. Each call to update refreshes the entries
 * it is given and stamps goneAt on those no longer reported; a session that comes back has that
 * stamp and its flags cleared. The queries change nothing: they copy the entries whose age and
 * flags fit, then sort the copies. latestRestart picks one boot time from the same entries, and
 * recoverable and lostInRestart both rely on it, so they agree only when given the same now and
 * window.
 */
#include "core/sessions/session_ledger.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "base/text/normalize.h"

namespace mox {
namespace {

using Entry = SessionLedger::Entry;

// There is no lower bound: a goneAt later than now gives a negative age, which counts as within.
// With goneAt 100 and a window of 50, now 150 is in and 151 is out.
bool within(const Entry& e, double now, double window) {
  return e.goneAt && now - *e.goneAt <= window;
}

// Newest first, equal times by name. Only entries within a window are sorted, so goneAt is
// present and never NaN (a NaN age is within no window).
bool newer(const Entry& a, const Entry& b) {
  if (*a.goneAt == *b.goneAt) return ovix::text::compare_canonical(a.name, b.name) < 0;
  return *a.goneAt > *b.goneAt;
}

}  // namespace

std::vector<std::string> SessionLedger::update(const std::vector<Live>& live, double now,
                                               std::optional<double> bootedAt) {
  // The views borrow the strings in live, which outlives this set.
  std::unordered_set<std::string_view> live_ids;
  live_ids.reserve(live.size());
  for (const Live& record : live) live_ids.insert(record.sessionId);

  for (const Live& record : live) {
    auto [it, inserted] = entries.try_emplace(record.sessionId);
    Entry& e = it->second;
    if (inserted) {
      e.sessionId = record.sessionId;
      e.pid = record.pid;
      e.firstSeen = now;
    }
    // A session that had gone and is back, or runs in another process, starts a new stretch.
    if (!e.liveSince || e.goneAt || e.pid != record.pid) e.liveSince = now;
    // These writes come after the liveSince test, which needs the stored pid and goneAt from
    // before this report.
    e.cwd = record.cwd;
    e.name = record.name;
    e.pid = record.pid;
    e.lastSeen = now;
    if (record.title) e.title = record.title;
    e.held = record.held || e.held.value_or(false);
    e.oneShot = record.oneShot;
    e.goneAt.reset();
    e.lostInRestart.reset();
    e.endedCleanly = false;
    e.dismissed = false;
  }

  std::vector<std::string> went;
  for (auto& [id, e] : entries) {
    // An entry already gone is passed over, so repeated updates neither move its goneAt nor return
    // its id again.
    if (e.goneAt || live_ids.contains(id)) continue;
    // With bootedAt 1000 and now 1100, an entry last seen at 900 gets goneAt 900 and lostInRestart
    // 1000; one last seen at exactly 1000 gets goneAt 1100 and no restart.
    if (bootedAt && e.lastSeen < *bootedAt) {
      // Last seen before the machine started: it was lost when the machine went down, and
      // `now` says nothing about when that was.
      e.goneAt = e.lastSeen;
      e.lostInRestart = *bootedAt;
    } else {
      e.goneAt = now;
    }
    went.push_back(id);
  }
  return went;
}

// Sets the flag only. A live entry stays out of the queries until an update finds it absent and
// gives it a goneAt.
void SessionLedger::markEnded(std::string_view sessionId) {
  if (auto it = entries.find(std::string(sessionId)); it != entries.end()) {
    it->second.endedCleanly = true;
  }
}

void SessionLedger::dismiss(std::string_view sessionId) {
  if (auto it = entries.find(std::string(sessionId)); it != entries.end()) {
    it->second.dismissed = true;
  }
}

std::optional<double> SessionLedger::latestRestart(double now, double window) const {
  std::optional<double> latest;
  for (const auto& [id, e] : entries) {
    // NaN is skipped because, once taken as latest, it would lose no comparison and block every
    // later candidate.
    if (!e.lostInRestart || std::isnan(*e.lostInRestart) || e.endedCleanly || e.dismissed ||
        !within(e, now, window)) {
      continue;
    }
    if (!latest || *e.lostInRestart > *latest) latest = e.lostInRestart;
  }
  return latest;
}

std::vector<Entry> SessionLedger::recoverable(double now, double window) const {
  const std::optional<double> restart = latestRestart(now, window);
  std::vector<Entry> kept;
  for (const auto& [id, e] : entries) {
    if (within(e, now, window) && !e.endedCleanly && !e.dismissed && e.oneShot != true) {
      kept.push_back(e);
    }
  }
  const auto lost_in_latest = [&](const Entry& e) {
    // The test of restart matters: two absent optionals compare equal, so without it entries never
    // lost in a restart would count as lost.
    return restart && e.lostInRestart == restart;
  };
  std::stable_sort(kept.begin(), kept.end(), [&](const Entry& a, const Entry& b) {
    const bool a_lost = lost_in_latest(a);
    if (a_lost != lost_in_latest(b)) return a_lost;
    return newer(a, b);
  });
  return kept;
}

std::vector<Entry> SessionLedger::lostInRestart(double now, double window) const {
  const std::optional<double> restart = latestRestart(now, window);
  // Without this return, an absent restart would equal the absent lostInRestart of ordinary
  // entries and keep them.
  if (!restart) return {};
  std::vector<Entry> kept = recoverable(now, window);
  std::erase_if(kept, [&](const Entry& e) { return e.lostInRestart != restart; });
  return kept;
}

std::vector<Entry> SessionLedger::recent(double now, double window, std::int64_t limit) const {
  limit = std::max<std::int64_t>(limit, 0);
  std::vector<Entry> kept;
  for (const auto& [id, e] : entries) {
    if (within(e, now, window) && !e.dismissed) kept.push_back(e);
  }
  std::stable_sort(kept.begin(), kept.end(), newer);

  std::set<std::string> taken;
  std::int64_t regular = 0, one_shot = 0;
  // Walking newest first gives each kind its newest entries. With limit 1, a regular, a one-shot
  // and an older regular session yield the first two.
  for (const Entry& e : kept) {
    std::int64_t& count = e.oneShot == true ? one_shot : regular;
    if (count < limit) {
      ++count;
      taken.insert(e.sessionId);
    }
  }
  std::erase_if(kept, [&](const Entry& e) { return !taken.contains(e.sessionId); });
  return kept;
}

void SessionLedger::prune(double now, double keep) {
  std::erase_if(entries, [&](const auto& item) {
    const Entry& e = item.second;
    return e.goneAt && now - *e.goneAt > keep;
  });
}

}  // namespace mox
