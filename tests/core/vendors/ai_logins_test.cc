/*
 * Checks how the age of an AI tool's login is classified and labelled, and how the login's date is
 * dug out of three kinds of source text. A threshold policy turns an age in hours into a state,
 * and a separate function turns it into a short label. The date side covers plain timestamps, a
 * keychain listing, and the JSON contents of two login files. Nearly everything is table driven,
 * with input that can't be read expected to give an empty optional and not an error.
 */
#include "core/vendors/ai_logins.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vendor_times.h"

namespace mox {
namespace {

using AILogins::State;

using test_times::at;

// Both thresholds are inclusive, and the second is tested first. With the inverted policy {24, 12}
// an age of 13 is therefore expired although it is below 24, and 11 is fresh; stale can't occur. A
// missing age is unknown under either policy, while a negative age counts as fresh.
TEST(AILogins, StateTestsRedBeforeAmberAndKnowsNoAge) {
  const AILogins::Policy normal{24, 48};
  const AILogins::Policy inverted{24, 12};
  struct Case {
    std::optional<double> age;
    AILogins::Policy policy;
    State want;
  } cases[] = {
      {std::nullopt, normal, State::unknown},
      {std::nullopt, inverted, State::unknown},
      {-5, normal, State::fresh},
      {23.99, normal, State::fresh},
      {24, normal, State::stale},
      {47.99, normal, State::stale},
      {48, normal, State::expired},
      {1e300, normal, State::expired},
      {13, inverted, State::expired},
      {12, inverted, State::expired},
      {11, inverted, State::fresh},
      {std::nan(""), normal, State::fresh},  // compares false with both thresholds
      {std::nan(""), inverted, State::fresh},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AILogins::state(c.age, c.policy), c.want) << c.age.value_or(-1);
  }
}

// The round trip alone would still pass if a word were misspelt in both directions, so one
// spelling is pinned literally. Matching is case sensitive.
TEST(AILogins, StateWordsAreExact) {
  for (State s : {State::fresh, State::stale, State::expired, State::unknown}) {
    EXPECT_EQ(AILogins::stateFromRaw(AILogins::rawValue(s)), s);
  }
  EXPECT_EQ(AILogins::rawValue(State::expired), "expired");
  EXPECT_FALSE(AILogins::stateFromRaw("Fresh"));
  EXPECT_FALSE(AILogins::stateFromRaw(""));
}

// Labels are cut, not rounded: 1.9 hours gives "1h", and 71.9 hours is 2.99 days, giving "2d".
// Days take over at 48 hours. Anything under one hour, negative ages and NaN included, reads
// "now".
TEST(AILogins, AgeLabels) {
  struct Case {
    double hours;
    const char* want;
  } cases[] = {
      {0.99, "now"}, {-5, "now"},   {0, "now"},    {1, "1h"},   {1.9, "1h"},
      {47.99, "47h"}, {48, "2d"},   {71.9, "2d"},  {72, "3d"},  {std::nan(""), "now"},
      {1e300, "9223372036854775807d"},  // saturates instead of overflowing
      {std::numeric_limits<double>::infinity(), "9223372036854775807d"},
  };
  for (const auto& c : cases) EXPECT_EQ(AILogins::ageLabel(c.hours), c.want) << c.hours;
}

TEST(AILogins, DatesReadInternetTimesAndCutFinerFractions) {
  // Times are in seconds. An offset of +02:00 means the clock is ahead of UTC, so the same digits
  // name an instant 7200 seconds earlier; -01:30 names one 5400 seconds later.
  const double base = at("2025-03-04T05:06:07Z");
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"2025-03-04T05:06:07Z", base},
      {"2025-03-04T05:06:07.123Z", base + 0.123},
      {"2025-03-04T05:06:07.123456Z", base + 0.123},  // cut, not rounded
      {"2025-03-04T05:06:07.999999Z", base + 0.999},
      {"2025-03-04T05:06:07.5Z", base + 0.5},
      {"2025-03-04T05:06:07+02:00", base - 7200},
      {"2025-03-04T05:06:07.123456789-01:30", base + 5400 + 0.123},
      {"2025-03-04", std::nullopt},
      {"2025-03-04T05:06Z", std::nullopt},
      {"2025-03-04 05:06:07Z", std::nullopt},
      {"", std::nullopt},
      {"2025-02-30T00:00:00Z", std::nullopt},
      {"10000-01-01T00:00:00Z", std::nullopt},
      {"2025-03-04T05:06:07.1234", std::nullopt},
      {"garbage.1234567", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = AILogins::date(c.text);
    // Stops at the first mismatch, because the comparison below dereferences both optionals after
    // checking one.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      // Adding 0.123 to a large count of seconds isn't exact in a double, hence the tolerance. It
      // is still fine enough to catch .123456 being rounded up to .124.
      EXPECT_NEAR(*got, *c.want, 1e-6) << c.text;
    }
  }
}

TEST(AILogins, KeychainModifiedReadsTheFirstMdatLineOnly) {
  // The creation line carries a perfectly readable date, so the "no mdat" case proves that it
  // isn't taken as a substitute.
  const std::string head =
      "keychain: \"/Users/a/Library/Keychains/login.keychain-db\"\n"
      "class: \"genp\"\n\nattributes:\n"
      "    \"acct\"<blob>=\"antigravity\"\n"
      "    \"cdat\"<timedate>=0x32303234303130313030303030305A00  \"20240101000000Z\\000\"\n";
  const std::string good =
      "    \"mdat\"<timedate>=0x32303235303330343035303630375A00  \"20250304050607Z\\000\"\n";
  struct Case {
    const char* what;
    std::string listing;
    std::optional<double> want;
  } cases[] = {
      {"one item", head + good, at("2025-03-04T05:06:07Z")},
      {"two mdat lines", head + good +
                             "    \"mdat\"<timedate>=0x00  \"20260101000000Z\\000\"\n",
       at("2025-03-04T05:06:07Z")},
      {"first mdat line has no date", head + "    \"mdat\"<timedate>=<NULL>\n" + good,
       std::nullopt},
      {"month 13", head + "    \"mdat\"<timedate>=0x00  \"20251304050607Z\\000\"\n", std::nullopt},
      {"fifteen digits, then fourteen", "\"mdat\" \"202503040506070Z\" \"20250304050607Z\"",
       at("2025-03-04T05:06:07Z")},
      {"no mdat", head, std::nullopt},
      {"empty", "", std::nullopt},
      {"cut short", "\"mdat\" \"2025030405060", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AILogins::keychainModified(c.listing), c.want) << c.what;
  }
}

// The comparison is exact, so the microsecond text has to give the very same double as .123. A
// number or an array in place of the text is refused, not converted.
TEST(AILogins, CodexLastRefresh) {
  struct Case {
    const char* bytes;
    std::optional<double> want;
  } cases[] = {
      {R"({"last_refresh":"2025-03-04T05:06:07.123456Z","tokens":{}})", at("2025-03-04T05:06:07.123Z")},
      {R"({"last_refresh":1741064767})", std::nullopt},
      {R"({"last_refresh":["2025-03-04T05:06:07Z"]})", std::nullopt},
      {R"({"last_refresh":"yesterday"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["2025-03-04T05:06:07Z"])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AILogins::codexLastRefresh(c.bytes), c.want) << c.bytes;
}

// The first two cases swap the key names, so the winner must come from create_time and not from
// key order. The expiry belongs to the winning entry; one that can't be read is dropped without
// losing the login. An entry without a readable create_time doesn't count, even if it has an
// expiry.
TEST(AILogins, GrokLoginIsTheLatestCreated) {
  const double early = at("2025-01-01T00:00:00Z");
  const double late = at("2025-02-01T00:00:00Z");
  const double expiry = at("2025-03-01T00:00:00Z");
  struct Case {
    const char* bytes;
    std::optional<AILogins::GrokLogin> want;
  } cases[] = {
      {R"({"a":{"create_time":"2025-01-01T00:00:00Z"},"b":{"create_time":"2025-02-01T00:00:00Z","expires_at":"2025-03-01T00:00:00Z"}})",
       AILogins::GrokLogin{late, expiry}},
      {R"({"b":{"create_time":"2025-01-01T00:00:00Z"},"a":{"create_time":"2025-02-01T00:00:00Z","expires_at":"2025-03-01T00:00:00Z"}})",
       AILogins::GrokLogin{late, expiry}},
      {R"({"x":{"create_time":"2025-01-01T00:00:00Z","expires_at":"soon"}})",
       AILogins::GrokLogin{early, std::nullopt}},
      {R"({"x":{"create_time":"2025-01-01T00:00:00Z","expires_at":5}, "n": 3, "s": "t"})",
       AILogins::GrokLogin{early, std::nullopt}},
      {R"({"x":{"create_time":"never"},"y":{"expires_at":"2025-03-01T00:00:00Z"}})", std::nullopt},
      {R"([{"create_time":"2025-01-01T00:00:00Z"}])", std::nullopt},
      {"{", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AILogins::grokLogin(c.bytes), c.want) << c.bytes;
}

}  // namespace
}  // namespace mox
