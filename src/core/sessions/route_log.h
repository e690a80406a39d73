// The routing log: every decision that sets the model or the reasoning effort of an agent
// session, one JSON object a line, appended to ~/Library/Logs/Mox/routes.jsonl. Front ends append
// a row each time they route a model or an effort to a session and read the log back to learn
// what was last chosen; the second half of this header reads, from the agent's transcript, what
// actually ran, and compares the two.
//
// The file: UTF-8, one compact JSON object a line, each line ended by one line feed. It only
// grows: nothing trims, rotates or rewrites it. Keys are sorted, so a line reads
//   {"at":"2026-05-01T09:30:00.250Z","dial":"model","host":"mbp","outcome":"sent","pid":4242,
//    "previous":"sonnet","runner":"lane","schema":"mox.route.v1","session_id":"s-1",
//    "source":"picker","tab":"t\/1","value":"opus"}
// (one line). "schema" is always "mox.route.v1"; every key but "previous" is always written (an
// empty text as ""); "previous" is written only when the row has one, the empty text included;
// "pid" is an integer and every other value a string; "/" is written "\/"; "at" is UTC with
// milliseconds.
//
// Nothing here reports a failure: a row that cannot be written is lost, a log that cannot be read
// reads as empty, and a line that cannot be understood is skipped without touching the others.
// Times are seconds since 1970-01-01 00:00:00 UTC. Pure functions but path, hostName, append and
// read; any thread. Appends from several threads or processes need no lock: each is one write of
// one whole line to a file opened for appending.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transcript/transcript_rows.h"

namespace mox::RouteLog {

inline constexpr std::string_view kSchema = "mox.route.v1";

// Which setting a row changes. Raw values "model" and "effort".
enum class Dial { model, effort };
std::string_view rawValue(Dial dial);
// Exactly "model" or "effort"; nothing for any other text, other letter case included.
std::optional<Dial> dialFromRaw(std::string_view raw);

// One routing decision.
struct Row {
  double at = 0;                        // "at": when it was made
  std::string host;                     // "host": the machine that made it (hostName)
  std::string sessionId;                // "session_id": whose setting changes
  std::int64_t pid = 0;                 // "pid": a process id the caller supplies
  std::string tab;                      // "tab", "runner": the caller's own texts, kept as given
  std::string runner;
  Dial dial = Dial::model;              // "dial"
  std::string value;                    // "value": the value chosen
  std::optional<std::string> previous;  // "previous": the value before, when the caller knows it
  std::string source;                   // "source": the caller's own text
  std::string outcome;                  // "outcome": only "sent" counts as chosen

  bool operator==(const Row&) const = default;
};

// What was last chosen for one session; all absent when nothing was.
struct Chosen {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<double> at;

  bool operator==(const Chosen&) const = default;
};

// The log's place: `home` followed by "/Library/Logs/Mox/routes.jsonl". The form without an
// argument uses home_folder() (HOME, else the user's password entry).
std::string path(std::string_view home);
std::string path();

// The host name the system reports for this process, without a trailing ".local".
std::string hostName();
// The same rule on a given name: a final ".local" (exactly that, case-sensitive) is dropped.
std::string hostNameFrom(std::string_view reported);

// The row's JSON object as one line, without the line feed. A text that is not valid UTF-8 is
// written with each ill-formed sequence replaced by U+FFFD, so no row is ever refused.
std::string line(const Row& row);

// Adds the row's line and a line feed to the file at `file`, creating it (mode 0644) and every
// missing folder above it (mode 0700) first. One open for appending and one write of the whole
// line; the file is never truncated or rewritten, and nothing is reported. The row is lost when
// the file's folder is not a private folder of this user (a link, another owner, writable by
// others) or the file is a symbolic link.
void append(const Row& row, const std::string& file);

// The rows of the log's text, in the order of their lines. A line becomes a row only when it is
// a JSON object whose "schema" is "mox.route.v1", whose "at" is a date-time with a fraction of a
// second, whose "session_id" and "value" are strings and whose "dial" is exactly "model" or
// "effort". Otherwise lenient: "host", "tab", "runner", "source" and "outcome" read as "" when
// missing or not strings, "pid" as 0 when missing or not a whole number (one beyond 64 bits is
// clamped), "previous" as absent when missing or not a string; other keys are ignored. A line
// that is not UTF-8, not JSON or cut short is skipped; the lines around it still read.
std::vector<Row> parse(std::string_view text);

// The rows of the file at `file`; none when it cannot be read. The file is read `blockBytes` at a
// time (at least 1), so only a line not yet ended is ever held as text, never the whole log.
std::vector<Row> read(const std::string& file, std::size_t blockBytes = 1 << 20);

// What was last chosen for `sessionId`: of the rows of that session (exact match) whose outcome
// is exactly "sent", the last model row in list order gives the model, the last effort row the
// effort, and the latest time of either gives `at` (list order does not matter for it).
Chosen chosen(const std::vector<Row>& rows, std::string_view sessionId);

// ---------------------------------------------------------------------------------------------
// What ran, and the verdict on the choice.

// What the agent ran by its last answer; all absent when the transcript has no answer.
struct Ran {
  std::optional<std::string> model;      // the model the last answer names
  std::optional<std::string> effort;     // the effort recorded with it
  std::optional<double> at;              // its time
  std::optional<std::string> apiEffort;  // the effort sent in the latest request at or before it

  bool operator==(const Ran&) const = default;
};

// Raw values "unchosen", "pending", "agrees", "differs", "unknown".
enum class Verdict { unchosen, pending, agrees, differs, unknown };
std::string_view rawValue(Verdict verdict);

struct Judgement {
  Verdict verdict = Verdict::unchosen;
  // The fields that disagree, of "model", "effort" and "effort_label" in that order; empty for
  // every verdict but differs.
  std::vector<std::string> differing;

  bool operator==(const Judgement&) const = default;
};

// What ran, from a transcript's rows as AgentStream::rows gives them (only their order matters
// here). An answer is a row of "type" "assistant" with a "timestamp" (AgentStream::rowTime: a
// date-time with a fraction of a second) and a "message" object whose "model" is a non-empty
// string not beginning with "<"; its effort is the row's non-empty string "effort", else its
// non-empty string "perTurnEffort". The last answer in row order wins, whatever the order of the
// times. A request is a row of "type" "api-request" with such a timestamp; its effort is the
// non-empty string at "params"."output_config"."effort". apiEffort is the effort (perhaps absent)
// of the latest request stamped at or before the answer, the first in row order among equal
// times.
Ran ran(const std::vector<AgentStream::Row>& rows);

// Whether a chosen model names the model that ran, compared in lower case: a chosen name that
// begins with "claude-" matches the same name, alone or followed by "-" and anything; another
// chosen name matches itself, or "claude-", the name, "-" and anything. An absent ran model
// never matches.
bool modelMatches(std::string_view chosen, const std::optional<std::string>& ran);

// The choice against what ran:
//   unchosen  the choice has no time;
//   pending   no answer, or none strictly later than the choice;
//   differs   a chosen model (other than "default") that does not match, a chosen effort that
//             differs exactly, or a ran effort that differs from apiEffort ("effort_label");
//   unknown   nothing differs, but a chosen model or effort could not be compared (nothing ran
//             for it);
//   agrees    otherwise.
Judgement verdict(const Chosen& chosen, const Ran& ran);

}  // namespace mox::RouteLog
