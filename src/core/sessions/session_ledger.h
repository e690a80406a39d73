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
//
// Beside the ledger, four readings from which a front end fills in and closes entries: a
// session's label from its agent transcript, whether the transcript shows a headless start,
// whether its end shows the person leaving with the exit command, and whether a holder's record
// shows a clean exit. They are in session_ledger_readings.cc.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

  // Readings. A transcript is the agent tool's session transcript: UTF-8 JSON objects, one a
  // line. Each reading splits it at line feeds, skips empty lines, and parses a line only when a
  // plain text test shows it may matter; a line that is not a JSON object is passed over.

  // The session's label: the last non-empty "aiTitle" of a row {"type":"ai-title"}, else the
  // last non-empty "lastPrompt" of a row {"type":"last-prompt"}, else nothing. Only lines that
  // hold the quoted "ai-title" or "last-prompt" are parsed. The text is flattened: split at
  // every line break (LF, VT, FF, CR, CR LF, NEL, U+2028, U+2029), empty pieces dropped, joined
  // by single spaces, spaces and tabs trimmed from both ends; a title of spaces reads "".
  static std::optional<std::string> label(std::string_view transcript);

  // From the head of a transcript: the first line holding the quoted "entrypoint" that parses
  // with a string "entrypoint" decides: true for "sdk-cli" (a headless start), false for any
  // other. Nothing when no line decides.
  static std::optional<bool> startedHeadless(std::string_view transcriptHead);

  // From the tail of a transcript: whether one of its last 12 lines holds
  // "<command-name>/exit</command-name>" and was written at or after `since`. A line counts
  // unless its "timestamp" reads as an internet date-time (with a fraction of a second, or
  // without) earlier than `since`; with `since` absent every exit line counts.
  static bool endedWithExit(std::string_view transcriptTail, std::optional<double> since);

  // Whether a holder's session record shows a clean exit: "state" is "exited" and "exit_code"
  // is a JSON number equal to the integer 0.
  static bool holderEndedCleanly(const nlohmann::json& record);

 private:
  // The latest lostInRestart among the entries within the window that did not end cleanly and
  // are not dismissed, one-shot runs included.
  std::optional<double> latestRestart(double now, double window) const;
};

}  // namespace mox
