// What the library reads of the holder `ovix-hold` when a session was lost:
//   - the JSON array that `ovix-hold list --recoverable --json` prints, one Row per lost session
//     that can be recovered;
//   - a session record `<id>.json`, to judge whether its holder still lives;
//   - the exit status and JSON answer of the `recover` and `dismiss` verbs, as an Outcome with a
//     short line for the user.
// The front end runs the holder and hands its bytes here; nothing is run or written.
//
// Outside JSON is read leniently: a value of the wrong type takes its default, and an answer is
// refused as a whole only where `rows` says so. A flag is JSON true or the number 1 (true), JSON
// false or the number 0 (false); any other value is no flag.
//
// Pure functions; any thread. The merge of rows into the session ledger is in
// recovery_merge.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "rude/session_record.h"

namespace mox::HolderRecovery {

// Why a holder's session was lost, as the holder decided it.
enum class Lost {
  restart,  // the record's boot identity is an earlier boot's: the machine restarted
  crash,    // same boot: the holder died without shutting down
  unknown,  // no boot identity in the record, or one not recognised
};

// "restart", "crash", "unknown"; and back, nothing for any other text.
std::string_view rawValue(Lost lost);
std::optional<Lost> lostFromRaw(std::string_view raw);

// One recoverable session. JSON keys in the comments; texts marked optional are absent when the
// key is missing or not a string.
struct Row {
  std::string id;                               // "id", required: the holder's session id
  std::optional<std::string> crew;              // "crew"; an empty string is kept
  std::string cwd;                              // "cwd", required
  std::string lane;                             // "lane", required: "agent" for an agent lane
  std::optional<std::string> source;            // "source": the agent tool
  std::optional<std::string> agentSessionId;    // "agent_session_id"; "" reads absent
  std::vector<std::string> command;             // "command"; empty unless an array of strings
  Lost lost = Lost::unknown;                    // "lost"; anything unrecognised is unknown
  double lostAt = 0;                            // "lost_at", required number: epoch seconds
  std::optional<std::string> model;             // "model"
  std::optional<std::string> mode;              // "mode"
  std::optional<std::string> effort;            // "effort"
  bool dismissed = false;                       // "dismissed", a flag; false when none
  bool resumable = false;                       // "resumable", a flag; false when none
  std::optional<std::string> reason;            // "reason": why it cannot resume
  std::optional<std::string> holder;            // "holder": the holder program's name

  // The same row with dismissed set.
  Row dismissedCopy() const;

  bool operator==(const Row&) const = default;
};

// The holder's recoverable rows from the bytes it printed. Nothing when they are not JSON, the
// top level is not an array of objects only, or any element lacks the key "lost" (whatever its
// value): the answer is refused whole. Otherwise the rows in array order, skipping elements whose
// "id", "cwd" or "lane" is not a string or whose "lost_at" is not a number. An empty array gives
// an empty list.
std::optional<std::vector<Row>> rows(std::string_view bytes);

// Whether a session record's holder still lives, by the library's lenient rule: the rule of
// rude/session_record.h's holder_may_live (a record that tells nothing counts as alive), with
// `pidAlive` as the probe; ovix::pid_alive (base/pid.h) is the probe of a real process.
bool holderAlive(const nlohmann::json& record, std::optional<double> bootedAt,
                 const ovix::PidProbe& pidAlive);

// The reading of a `recover` or `dismiss` answer, one type per case.
struct Recovered {
  std::string newId;  // the session that now runs
  bool resumed = false;  // the agent conversation was resumed rather than started fresh
  bool operator==(const Recovered&) const = default;
};
struct Dismissed {
  std::optional<std::string> already;  // the holder's "already", such as "gone"
  bool operator==(const Dismissed&) const = default;
};
struct CannotResume {
  std::optional<std::string> reason;
  bool operator==(const CannotResume&) const = default;
};
struct Failed {
  std::int32_t code = 0;  // the exit status
  std::optional<std::string> detail;
  bool operator==(const Failed&) const = default;
};
struct CwdMissing {
  bool operator==(const CwdMissing&) const = default;
};
struct NoSuchSession {
  bool operator==(const NoSuchSession&) const = default;
};
struct HolderAlive {
  bool operator==(const HolderAlive&) const = default;
};
struct NoAnswer {
  bool operator==(const NoAnswer&) const = default;
};

using Outcome = std::variant<Recovered, Dismissed, CannotResume, Failed, CwdMissing,
                             NoSuchSession, HolderAlive, NoAnswer>;

// The outcome of the holder's exit status and standard output (a JSON object, or anything else,
// which reads as an empty object):
//   0: Dismissed when "dismissed" is the flag true or "already" is present; else Recovered when
//      "id" is a string; else Failed{0, "no id in the holder's answer"}.
//   1 CwdMissing, 2 NoSuchSession, 3 HolderAlive, 4 NoAnswer, 6 CannotResume{"reason"};
//   any other status Failed{status, "error"}.
Outcome outcome(std::int32_t exit, std::string_view stdout_bytes);

// The short upper-case text shown for an outcome ("RESUMED AS <id>", "DISMISSED", ...).
std::string line(const Outcome& outcome);

}  // namespace mox::HolderRecovery
