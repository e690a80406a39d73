// Auto-resume after a boot: once the machine has restarted, the workspace takes up again, by
// itself, the agent sessions that the restart cut off. decide() makes that decision once per
// boot, from the session ledger's entries, the holder's recoverable rows and the caller's open
// tabs: which sessions to resume and in which order (the user's tab order first), and which
// lost sessions it leaves and why. The decision is a Record (schema "mox.auto-resume/1") that
// the caller keeps and hands back as `previous`; a record of the same boot (within 60 seconds)
// answers AlreadyHandled, which is how a session is never resumed twice in one boot.
//
// The caller's part, in this order: take the boot time from the one boot identity
// (ovix::this_boot_time(), shared with the holder), decide, store a claimed record
// (AutoResumeFile::claim does both under the record's lock, so two front ends never both claim a
// boot), and only then resume the sessions of `resumed`, in order. A record that cannot be read counts as none:
// the next decision is "first_run", which resumes nothing.
//
//   {"at":1714000123.5,"boot":1714000000,"left":[{"id":"...","name":"APP","why":"..."}],
//    "outcome":"resume","resumed":["<agent session id>","hold:<holder id>"],
//    "schema":"mox.auto-resume/1"}
//
// Ids in `resumed` and `left` are a ledger entry's sessionId (the agent tool's session id), or
// "hold:" and a holder's session id for a lost holder lane that the ledger does not know.
//
// Pure functions; any thread. decide() calls `usable` synchronously and never after returning.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/sessions/holder_recovery.h"
#include "core/sessions/session_ledger.h"

namespace mox::AutoResume {

inline constexpr std::string_view schema = "mox.auto-resume/1";
// Two boot times at most this far apart (seconds) are one boot; a ledger entry lost at most
// this far from the boot time was lost in this boot's restart.
inline constexpr double sameBoot = 60;

// The caller's tabs, in tab order.
struct Tabs {
  std::vector<std::int64_t> pids;  // process ids of the sessions in the tabs
  std::vector<std::string> lanes;  // holder session ids of the tabs

  bool operator==(const Tabs&) const = default;
};

// One decision.
struct Record {
  // One lost session not resumed.
  struct Left {
    std::string id;    // as in `resumed`
    std::string name;  // the name to show
    std::string why;   // the reason, shown to the person
    bool operator==(const Left&) const = default;
  };

  std::string schema{AutoResume::schema};
  double boot = 0;      // the boot time of the decision, seconds since 1970
  double at = 0;        // when it was made
  std::string outcome;  // "off", "first_run", "nothing_lost" or "resume"
  std::vector<std::string> resumed;  // the sessions to resume, in order
  std::vector<Left> left;            // the lost sessions not resumed, with the reason

  Record() = default;
  Record(double boot, double at, std::string outcome, std::vector<std::string> resumed = {},
         std::vector<Left> left = {});

  bool operator==(const Record&) const = default;
};

// The record's JSON text: all six members, keys sorted, compact, "/" written "\/". Numbers are
// written exactly (the shortest text that reads back to the same double); texts that are not
// UTF-8 get U+FFFD in place of their ill-formed bytes, and a time that is not finite is 0.
std::string write(const Record& record);

// The record of a JSON text. Nothing unless every member is there with its type ("boot" and
// "at" numbers, "resumed" an array of strings, "left" an array of objects with the strings
// "id", "name" and "why"); unknown members are ignored and "schema" is not checked.
std::optional<Record> read(std::string_view text);

// The decision: claim this boot with a record, or nothing to do.
struct Claim {
  Record record;  // keep it as the next `previous`; resume its `resumed`, in order
  bool operator==(const Claim&) const = default;
};
struct AlreadyHandled {  // `previous` belongs to this boot
  bool operator==(const AlreadyHandled&) const = default;
};
struct Wait {  // not enough known yet (the holder's rows); ask again
  bool operator==(const Wait&) const = default;
};
using Decision = std::variant<Claim, AlreadyHandled, Wait>;

// Whether a ledger session can be resumed: nothing when it can, else the reason why not.
using Usable = std::function<std::optional<std::string>(const SessionLedger::Entry&)>;

// The decision for the boot at `boot` (seconds since 1970), first rule that applies:
//   1. `previous` of this boot (boot times at most sameBoot apart): AlreadyHandled;
//   2. no `previous`: claim "first_run" when enabled, else "off", resuming nothing;
//   3. not enabled: claim "off";
//   4. no holder rows yet: Wait;
//   5. ledger entries lost in this restart (lostInRestart at most sameBoot from `boot`), not
//      ended cleanly nor dismissed, in ascending sessionId order: one whose holder row (by agent
//      session) is dismissed is skipped; one whose row cannot resume is left with the row's
//      reason or "the holder can't resume it"; otherwise `usable` decides: a reason leaves it,
//      none makes it a candidate, placed at its pid's first position in tabs.pids;
//   6. holder rows of agent lanes lost in a restart at or after previous.boot, not dismissed,
//      whose agent session the ledger does not hold: a resumable one is a candidate
//      "hold:<id>", placed at its id's first position in tabs.lanes after all of tabs.pids;
//      another is left with its reason, named after its crew or else its folder;
//   7. candidates are resumed by place, then oldest first (firstSeen, or the row's lostAt),
//      then by id; sessions in no tab come last;
//   8. claim "resume" when anything was resumed or left, else "nothing_lost".
// An id is decided once: a sessionId listed twice, or a holder lane the ledger also lists
// under "hold:<id>", is resumed or left at its first appearance only. A boot time that is not
// a finite number is no boot: Wait.
Decision decide(double boot, const std::optional<Record>& previous, bool enabled,
                const std::vector<SessionLedger::Entry>& entries,
                const std::optional<std::vector<HolderRecovery::Row>>& rows, const Tabs& tabs,
                double now, const Usable& usable);

}  // namespace mox::AutoResume
