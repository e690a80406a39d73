/*
 * Turns what sign-in tools leave behind into times, and ages into states and labels. Both auth
 * file readers take their times through `date`, which tries several forms in turn, while the
 * key-chain reader rebuilds a standard date-time from bare digits. The age rules stand apart from
 * the readers: they take hours that the caller supplies and compare them with limits. Input that
 * cannot be read gives an empty result rather than an error.
 */
#include "core/vendors/ai_logins.h"

#include <string>

#include "base/json_fields.h"
#include "base/saturating.h"
#include "base/text/internet_time.h"
#include "base/text/regex.h"

namespace mox::AILogins {
namespace {

using ovix::text::Fraction;
using ovix::text::parse_internet_time;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view rawValue(State state) {
  switch (state) {
    case State::fresh: return "fresh";
    case State::stale: return "stale";
    case State::expired: return "expired";
    case State::unknown: return "unknown";
  }
  return "unknown";
}

// Compares with `rawValue`, so the words are spelled in one place and both directions agree.
std::optional<State> stateFromRaw(std::string_view raw) {
  for (State s : {State::fresh, State::stale, State::expired, State::unknown}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

State state(std::optional<double> ageHours, const Policy& policy) {
  // Only a missing age is unknown: an age that is no number compares false below and is fresh.
  if (!ageHours) return State::unknown;
  if (*ageHours >= policy.redHours) return State::expired;
  if (*ageHours >= policy.amberHours) return State::stale;
  return State::fresh;
}

std::string ageLabel(double hours) {
  // Negated so that NaN, which fails `>=`, lands here too. Further down, 47.9 gives "47h" and 50
  // gives "2d".
  if (!(hours >= 1)) return "now";
  if (hours < 48) return std::to_string(ovix::saturating_int(hours)) + "h";
  return std::to_string(ovix::saturating_int(hours / 24)) + "d";
}

std::optional<double> date(std::string_view text) {
  if (auto t = parse_internet_time(text, Fraction::required)) return t;
  // Finer fractions than milliseconds are cut to three digits, not rounded.
  static const auto finer = ovix::text::Regex::fixed(R"(\.(\d{3})\d+)", ovix::text::Regex::kNone,
                                                     ovix::text::kOutsideLimits);
  // For "07.123456Z" the match is ".123456" and its group "123", so the text tried again ends in
  // "07.123Z".
  if (const auto m = finer.first(text)) {
    const auto whole = m->range();
    std::string cut(text.substr(0, whole.begin));
    cut += '.';
    cut += m->group(text, 1);
    cut += text.substr(whole.end);
    if (auto t = parse_internet_time(cut, Fraction::required)) return t;
  }
  return parse_internet_time(text, Fraction::none);
}

std::optional<double> keychainModified(std::string_view listing) {
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    const std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (line.find("\"mdat\"") == std::string_view::npos) continue;
    for (std::size_t q = line.find('"'); q != std::string_view::npos; q = line.find('"', q + 1)) {
      // A quote, fourteen digits and "Z" take 16 bytes. With fewer left no later quote can fit
      // either, and the check also keeps `q + 15` inside the line.
      if (line.size() - q < 16) break;
      const std::string_view digits = line.substr(q + 1, 14);
      bool all = true;
      for (char c : digits) all = all && is_ascii_digit(c);
      if (!all || line[q + 15] != 'Z') continue;
      // The digits of "20250304050607Z" become "2025-03-04T05:06:07Z". Digits that make no real
      // time end the search with nothing; later quotes are not tried.
      std::string iso;
      iso.append(digits.substr(0, 4)).append("-").append(digits.substr(4, 2)).append("-");
      iso.append(digits.substr(6, 2)).append("T").append(digits.substr(8, 2)).append(":");
      iso.append(digits.substr(10, 2)).append(":").append(digits.substr(12, 2)).append("Z");
      return parse_internet_time(iso, Fraction::none);
    }
    return std::nullopt;  // only the first line that names the attribute counts
  }
  return std::nullopt;
}

std::optional<double> codexLastRefresh(std::string_view bytes) {
  const auto doc = ovix::json::parse_object(bytes);
  if (!doc) return std::nullopt;
  const std::string* refresh = ovix::json::text_field(*doc, "last_refresh");
  if (refresh == nullptr) return std::nullopt;
  return date(*refresh);
}

std::optional<GrokLogin> grokLogin(std::string_view bytes) {
  const auto doc = ovix::json::parse_object(bytes);
  if (!doc) return std::nullopt;
  std::optional<GrokLogin> newest;
  for (const auto& [name, login] : doc->items()) {
    (void)name;
    if (!login.is_object()) continue;
    const std::string* created_text = ovix::json::text_field(login, "create_time");
    if (created_text == nullptr) continue;
    const auto created = date(*created_text);
    if (!created) continue;
    // The choice rests on creation alone: a newer login wins even if it has expired and an older
    // one has not.
    if (newest && !(*created > newest->created)) continue;
    GrokLogin l;
    l.created = *created;
    // An unreadable expiry leaves `expires` empty but does not disqualify the login.
    if (const std::string* expires = ovix::json::text_field(login, "expires_at")) l.expires = date(*expires);
    newest = l;
  }
  return newest;
}

}  // namespace mox::AILogins
