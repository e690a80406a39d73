// The sign-in watch's vocabulary: how alarming one agent tool's sign-in is (`Level`), the record
// of one tool's sign-in on one machine (`Provider`) with the rules that derive its days left,
// idle days and level, and the machine snapshot (schema "mox.auth/1") with its JSON form, its
// worst level and the watch command's exit code. Peers read the published snapshot over ssh, so
// its JSON is compact with sorted keys and "/" written as "\/".
//
// Points in time are seconds since the epoch; every time written is UTC with whole seconds and
// "Z". A record never holds a token or other secret: only presence, dates, plan and texts shown
// to the user. Everything is a pure computation on values except `publish`, which writes one
// file. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::AuthWatch {

// Severity, in this order; `expired` and `signedOut` are equally severe.
enum class Level { ok, unknown, soon, urgent, expired, signedOut };

inline constexpr Level allLevels[] = {Level::ok,     Level::unknown, Level::soon,
                                      Level::urgent, Level::expired, Level::signedOut};

// "ok", "unknown", "soon", "urgent", "expired", "signed-out".
std::string_view rawValue(Level level);
// Exactly those six words (case matters); anything else is nothing.
std::optional<Level> levelFromRaw(std::string_view raw);
// 0 ok, 1 unknown, 2 soon, 3 urgent, 4 expired and signed-out.
int rank(Level level);
// Every level after `unknown`.
bool alarming(Level level);

inline constexpr std::string_view schema = "mox.auth/1";
inline constexpr std::string_view fleetSchema = "mox.auth.fleet/1";
inline constexpr double soonDays = 7;    // a deadline this close or closer is `soon`
inline constexpr double urgentDays = 2;  // ... `urgent`
inline constexpr double staleHours = 2;  // a peer's snapshot older than this is stale
// Days without renewal after which a tool without a deadline counts as `soon`: "grok" 10,
// "agy" 10, "codex" 21; nothing for other tools ("claude" has no such limit).
std::optional<double> idleSoonDays(std::string_view id);

// No `signedIn`: unknown; false: signedOut; no days left: ok; below 0: expired; at most 2:
// urgent; at most 7: soon; else ok. Days left that are not a number fall through to ok.
Level level(std::optional<bool> signedIn, std::optional<double> daysLeft);

// One tool's sign-in on one machine.
struct Provider {
  std::string id;                      // "claude", "grok", "codex" or "agy"
  std::optional<bool> signedIn;        // absent when it could not be told
  std::optional<double> deadline;      // when the sign-in ends, when the tool says
  std::optional<double> daysLeft;      // days to the deadline, one decimal; may be negative
  Level level = Level::unknown;
  std::optional<std::string> plan;       // the plan or subscription the tool names
  std::optional<std::string> renewedAt;  // internet date-time text of the last renewal seen
  std::optional<double> unusedDays;      // days since `renewedAt`, one decimal; only without a deadline
  std::string source;                    // where the state was read, shown to the user
  std::string fix;                       // the command that signs in again

  bool operator==(const Provider&) const = default;

  // The record as a probe at `now` sees it, with the derived fields computed: `daysLeft` from
  // the deadline; `unusedDays` (never below 0) from a readable `renewedAt` when there is no
  // deadline; `level` from `signedIn` and `daysLeft`, or without a deadline `soon` once
  // `unusedDays` reaches the tool's idle limit. Rounding is to one decimal, halves away from
  // zero, and the level is judged on the rounded days (a deadline passed by less than 72
  // minutes rounds to -0.0: urgent, not expired).
  static Provider make(std::string id, std::optional<bool> signedIn,
                       std::optional<double> deadline, double now, std::string source,
                       std::string fix, std::optional<std::string> renewedAt = std::nullopt,
                       std::optional<std::string> plan = std::nullopt);

  // Gone unused long enough to be in danger of signing itself out: no deadline, idle days known,
  // level `soon`.
  bool idle() const;

  // Keys "id", "signed_in", "deadline", "days_left", "level", "renewed_at", "source", "fix"
  // (null for what is absent), plus "plan" and "idle_days" only when present.
  nlohmann::json json() const;
  // The reverse, without recomputing: nothing unless "id" is text and "level" a level word;
  // other members of the wrong type become absent fields or empty texts.
  static std::optional<Provider> fromJson(const nlohmann::json& object);
};

// Internet date-time text to a point in time (the one timestamp reader).
std::optional<double> date(std::string_view text);
// A point in time as UTC internet date-time text with whole seconds: 2025-03-04T05:06:07Z.
std::string iso(double time);

// 0 for ok and unknown, 10 for soon and urgent, 11 for expired and signed-out.
int32_t exitCode(Level level);

// One machine's sign-ins.
struct Snapshot {
  std::string machine;  // the machine's short name (`machineName`)
  double at = 0;        // when it was probed
  std::vector<Provider> providers;  // in probe order

  bool operator==(const Snapshot&) const = default;

  // The most severe level; the first provider met wins between equally severe ones; ok when
  // there are none.
  Level worst() const;
  int32_t exitCode() const;
  // Keys "schema", "machine", "at", "worst", "providers".
  nlohmann::json json() const;
  // `json` written compact with sorted keys and "/" as "\/"; empty when it cannot be written (a
  // text that is not UTF-8).
  std::string data() const;
};

// The host name's first non-empty piece between dots (the whole text when there is none), in
// lower case: "Mac-Studio.local" gives "mac-studio".
std::string machineName(std::string_view hostName);

// Writes `data()` to `path` (mode 0644, replaced whole: base/whole_file.h), making the parent
// folders first (a failure there only shows as a failed write). False when nothing was written.
// The conventional place is "$HOME/Library/Caches/Mox/auth.json"; the path is the caller's.
bool publish(const Snapshot& snapshot, const std::string& path);

}  // namespace mox::AuthWatch
