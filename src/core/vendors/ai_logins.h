// How fresh an agent tool's sign-in is, and the timestamps the vendor tools leave behind: the
// one timestamp reader of the vendor and mail code (`date`), the modification date of a
// key-chain item as the key-chain tool prints it, the last token refresh in the codex tool's
// auth file and the newest login in the grok tool's auth file, and the age rules.
//
// Points in time are seconds since the epoch (the library's time value). Nothing here reads a
// file, runs a program or keeps state; callers hand in text and bytes. Every reader answers
// nothing for input it cannot use and never throws. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mox::AILogins {

// A sign-in's age state.
enum class State {
  fresh,    // younger than the policy's amber age
  stale,    // at or past the amber age, younger than the red age
  expired,  // at or past the red age
  unknown,  // no age known
};

// "fresh", "stale", "expired", "unknown".
std::string_view rawValue(State state);
// Exactly those four words (case matters); anything else is nothing.
std::optional<State> stateFromRaw(std::string_view raw);

// Ages in hours from which a sign-in counts as stale (amber) and expired (red). No defaults:
// every caller gives both.
struct Policy {
  double amberHours = 0;
  double redHours = 0;
  bool operator==(const Policy&) const = default;
};

// No age: unknown. Then red first (so a red age below the amber one wins at and above it), then
// amber, else fresh. An age that is not a number compares false with both and is fresh.
State state(std::optional<double> ageHours, const Policy& policy);

// "now" below one hour (negative ages and NaN included), whole hours and "h" below 48 hours
// ("47h"), else whole days and "d" ("2d"); always truncated toward zero, no space.
std::string ageLabel(double hours);

// An internet date-time ("2025-03-04T05:06:07Z", "...07.123Z", "...07+02:00"): read with a
// fraction of a second, else with a fraction longer than three digits cut (not rounded) to
// milliseconds, else without a fraction. Anything else (no time, no seconds, a space for "T",
// empty) is nothing. At most millisecond precision.
std::optional<double> date(std::string_view text);

// The modification date of one item from the key-chain tool's listing of it: the first line
// naming the attribute "mdat" (in double quotes), and in it the first double quote followed by
// exactly fourteen digits and "Z", read as yyyyMMddHHmmss in UTC. Nothing when there is no such
// line, the line has no such digits (later lines are not tried) or the digits are no real time.
std::optional<double> keychainModified(std::string_view listing);

// The codex auth file's "last_refresh" (a text read with `date`); nothing when the bytes are not
// a JSON object or the member is missing, not text or unreadable.
std::optional<double> codexLastRefresh(std::string_view bytes);

struct GrokLogin {
  double created = 0;
  std::optional<double> expires;
  bool operator==(const GrokLogin&) const = default;
};

// The newest login of the grok auth file: of the member values of the top-level object that are
// objects with a readable "create_time" text, the one created last (the first met wins a tie;
// member order carries no meaning). "expires_at" is read the same way when it is readable text.
// Nothing when the bytes are not a JSON object or hold no such login.
std::optional<GrokLogin> grokLogin(std::string_view bytes);

}  // namespace mox::AILogins
