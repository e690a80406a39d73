// The session ledger: the workspace's memory of the agent and terminal sessions it has seen on
// this machine: when each was first and last seen live, when it went away, whether it ended
// cleanly, whether the person dismissed it, and whether it was lost because the machine
// restarted.
//
// A front end observes the live sessions, hands them to `update`, and stores the ledger's
// document (ledger_document.h) between runs. The queries answer which gone sessions can still be
// offered for recovery, which of them were lost in the latest restart, and which went away
// recently; `prune` forgets old ones. The ledger is a plain value: it holds no clock and no file
// (every operation takes the time), and callers that share one between threads serialise their
// calls.
//
// Times are seconds since 1970-01-01 00:00:00 UTC, with fractions. An entry's age is `now`
// minus its goneAt; it is within a window of W seconds when it has gone and its age is at most W
// (a live entry never is).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

struct SessionLedger {
  // One remembered session, stored under the id with which `update` first met it.
  struct Entry {
    std::string sessionId;               // as first reported
    std::string cwd;                     // as last reported
    std::string name;                    // as last reported; queries break ties on it
    std::optional<std::string> title;    // the last title reported
    std::int64_t pid = 0;                // as last reported
    double firstSeen = 0;                // when update first saw it
    double lastSeen = 0;                 // when update last saw it live
    std::optional<double> goneAt;        // when it went away; absent while live
    bool endedCleanly = false;           // set by markEnded
    bool dismissed = false;              // set by dismiss
    std::optional<double> lostInRestart; // the boot time of the restart that lost it
    std::optional<bool> held;            // true once any report said held; never back to false
    std::optional<double> liveSince;     // start of the current live stretch of the same pid
    std::optional<bool> oneShot;         // the last report's one-shot flag

    bool operator==(const Entry&) const = default;
  };

  // One session observed live now.
  struct Live {
    std::string sessionId;
    std::string cwd;
    std::string name;
    std::optional<std::string> title;
    std::int64_t pid;
    bool held;
    bool oneShot;
  };

  std::map<std::string, Entry> entries;

  // Records the live sessions at `now`, in the order given (an id listed twice: the later
  // record wins). A live entry keeps its firstSeen and, while its pid stays the same and it did
  // not go away, its liveSince; a report without a title keeps the stored one; held once true
  // stays true. Then every live-looking entry that is not in `live` goes away: lost in a restart
  // (goneAt = its lastSeen, lostInRestart = bootedAt) when bootedAt is present and it was last
  // seen strictly before it, else gone at `now`. Returns the ids that went away in this call, in
  // no promised order.
  std::vector<std::string> update(const std::vector<Live>& live, double now,
                                  std::optional<double> bootedAt);

  // Set endedCleanly, or dismissed, on the entry stored under `sessionId`; an unknown id changes
  // nothing. A later update that sees the session live clears both again.
  void markEnded(std::string_view sessionId);
  void dismiss(std::string_view sessionId);

  // The entries within the window that did not end cleanly, are not dismissed and are not
  // one-shot runs: those lost in the latest restart first, then the rest; each group newest
  // first, equal times by name (in the order of Unicode scalar values, canonically equivalent
  // names counting as equal).
  std::vector<Entry> recoverable(double now, double window) const;

  // Of recoverable(now, window), the entries lost in the latest restart, in the same order.
  std::vector<Entry> lostInRestart(double now, double window) const;

  // The entries within the window that are not dismissed, newest first (equal times by name),
  // holding at most `limit` regular sessions and at most `limit` one-shot runs. A negative limit
  // counts as 0.
  std::vector<Entry> recent(double now, double window, std::int64_t limit) const;

  // Removes every gone entry older than `keep` seconds; an entry exactly `keep` old stays.
  void prune(double now, double keep);

  bool operator==(const SessionLedger&) const = default;

 private:
  // The latest lostInRestart among the entries within the window that did not end cleanly and
  // are not dismissed, one-shot runs included.
  std::optional<double> latestRestart(double now, double window) const;
};

}  // namespace mox
