// How many of an actor's refusals reach the audit log. Each refused request adds a line and the
// log keeps only its newest lines, so an admitted peer that sends bad requests fast enough would
// push the entries of its own earlier access out of the log. Here an actor's refusals reach the
// log at most kPerMinute times in a minute (the minute starts with the actor's first refusal);
// the rest of that minute are counted, and once the minute is over they become one line of the
// same shape: the actor's, op "refused", `at` the first folded refusal, `seconds` until the last,
// and `ended` "folded: <n> more refusals this minute".
//
// Pure bookkeeping: the caller writes the lines, reads the clock and wakes up at nextDue(). One
// thread (the remote queue). Moments are seconds since the epoch.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/access/access_audit.h"

namespace mox {

class RefusalRation {
 public:
  static constexpr int kPerMinute = 10;
  static constexpr double kMinute = 60;

  struct Decision {
    std::vector<AccessAudit::Entry> folded;  // lines of ended minutes, to write first
    bool write = false;                      // whether this refusal's own line is written
  };
  // A refusal whose audit entry is `entry` (its actor is entry.actor), at `now`.
  Decision refuse(const AccessAudit::Entry& entry, double now);

  // The folded lines of minutes that have ended by `now`, to write now.
  std::vector<AccessAudit::Entry> due(double now);
  // Every folded line still held, ended minute or not (the daemon is quitting).
  std::vector<AccessAudit::Entry> flush();
  // When the earliest minute that holds folded refusals ends; nothing when none does.
  std::optional<double> nextDue() const;

 private:
  struct Minute {
    double start = 0;
    int written = 0;
    std::int64_t folded = 0;
    AccessAudit::Entry first;  // the first folded refusal
    double last = 0;           // when the last one was folded
  };
  static AccessAudit::Entry foldedLine(const Minute& minute);

  std::map<std::string, Minute> minutes_;  // by actor
};

}  // namespace mox
