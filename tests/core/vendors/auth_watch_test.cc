/*
 * Pins down the rules that turn a sign-in state, a deadline and a renewal time into days, a level
 * and an exit code, and the JSON form in which they are published. Provider::make derives the
 * rounded days first and the level from them; a Snapshot then takes the worst level of its
 * providers, and publish writes the snapshot's data to disk. Reading back through fromJson keeps
 * the stored level instead of deriving it again. Times are given relative to kNow, so no result
 * depends on the real clock.
 */
#include "core/vendors/auth_watch.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "vendor_times.h"
#include "temp_dir.h"

namespace mox {
namespace {

using AuthWatch::Level;
using AuthWatch::Provider;

using namespace test_times;

// The table follows the order of allLevels, which the loop compares index by index. expired and
// signedOut share rank 4, so neither is worse than the other. unknown ranks above ok but neither
// alarms nor changes the exit code.
TEST(AuthWatchLevel, WordsRanksAndAlarm) {
  struct Case {
    Level level;
    const char* raw;
    int rank;
    bool alarming;
    int32_t exit;
  } cases[] = {
      {Level::ok, "ok", 0, false, 0},
      {Level::unknown, "unknown", 1, false, 0},
      {Level::soon, "soon", 2, true, 10},
      {Level::urgent, "urgent", 3, true, 10},
      {Level::expired, "expired", 4, true, 11},
      {Level::signedOut, "signed-out", 4, true, 11},
  };
  // Fatal, because the loop indexes allLevels by the size of the table.
  ASSERT_EQ(std::size(AuthWatch::allLevels), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(AuthWatch::allLevels[i], c.level);
    EXPECT_EQ(AuthWatch::rawValue(c.level), c.raw);
    EXPECT_EQ(AuthWatch::levelFromRaw(c.raw), c.level);
    EXPECT_EQ(AuthWatch::rank(c.level), c.rank);
    EXPECT_EQ(AuthWatch::alarming(c.level), c.alarming);
    EXPECT_EQ(AuthWatch::exitCode(c.level), c.exit);
  }
  // Only the exact stored word is accepted: not the enumerator's name, and not another letter
  // case.
  EXPECT_FALSE(AuthWatch::levelFromRaw("signedOut"));
  EXPECT_FALSE(AuthWatch::levelFromRaw("OK"));
}

// The sign-in state decides first, so one day left is still unknown when the state is. For a
// signed-in user, below 0 is expired, up to and including 2 urgent, up to and including 7 soon,
// and above that ok. -0.0 is not below zero, hence urgent.
TEST(AuthWatchLevel, FromSignInAndDaysLeft) {
  struct Case {
    std::optional<bool> signedIn;
    std::optional<double> days;
    Level want;
  } cases[] = {
      {std::nullopt, 1.0, Level::unknown},
      {false, 100.0, Level::signedOut},
      {true, std::nullopt, Level::ok},
      {true, -0.1, Level::expired},
      {true, -0.0, Level::urgent},
      {true, 2.0, Level::urgent},
      {true, 2.1, Level::soon},
      {true, 7.0, Level::soon},
      {true, 7.1, Level::ok},
      {true, std::nan(""), Level::ok},  // compares false everywhere and falls through
      {false, std::nan(""), Level::signedOut},
  };
  for (const auto& c : cases) {
    // The -99 only marks a missing day count in the failure message.
    EXPECT_EQ(AuthWatch::level(c.signedIn, c.days), c.want) << c.days.value_or(-99);
  }
}

TEST(AuthWatchProvider, DerivedDaysAndLevels) {
  struct Case {
    const char* what;
    const char* id;
    std::optional<bool> signedIn;
    std::optional<double> deadline_in;  // seconds from now
    std::optional<std::string> renewed;
    std::optional<double> daysLeft;
    std::optional<double> unusedDays;
    Level level;
    bool idle;
  } cases[] = {
      {"7 days", "claude", true, 7 * kDay, std::nullopt, 7.0, std::nullopt, Level::soon, false},
      {"7 days 2 hours", "claude", true, 7 * kDay + 2 * kHour, std::nullopt, 7.1, std::nullopt, Level::ok, false},
      {"2 days", "claude", true, 2 * kDay, std::nullopt, 2.0, std::nullopt, Level::urgent, false},
      {"36 hours", "claude", true, 36 * kHour, std::nullopt, 1.5, std::nullopt, Level::urgent, false},
      {"an hour ago", "claude", true, -kHour, std::nullopt, -0.0, std::nullopt, Level::urgent, false},
      {"two hours ago", "claude", true, -2 * kHour, std::nullopt, -0.1, std::nullopt, Level::expired, false},
      {"signed out with deadline", "claude", false, kDay, std::nullopt, 1.0, std::nullopt, Level::signedOut, false},
      {"not known", "claude", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Level::unknown, false},
      {"grok 9.96 days idle", "grok", true, std::nullopt, AuthWatch::iso(kNow - 9.96 * kDay), std::nullopt, 10.0, Level::soon, true},
      {"grok 9.94 days idle", "grok", true, std::nullopt, AuthWatch::iso(kNow - 9.94 * kDay), std::nullopt, 9.9, Level::ok, false},
      {"codex 21.0 days", "codex", true, std::nullopt, AuthWatch::iso(kNow - 21.0 * kDay), std::nullopt, 21.0, Level::soon, true},
      {"codex 20.9 days", "codex", true, std::nullopt, AuthWatch::iso(kNow - 20.9 * kDay), std::nullopt, 20.9, Level::ok, false},
      {"claude has no idle limit", "claude", true, std::nullopt, AuthWatch::iso(kNow - 400 * kDay), std::nullopt, 400.0, Level::ok, false},
      {"renewed in the future", "agy", true, std::nullopt, AuthWatch::iso(kNow + 3 * kDay), std::nullopt, 0.0, Level::ok, false},
      {"renewal unreadable", "codex", true, std::nullopt, "last tuesday", std::nullopt, std::nullopt, Level::ok, false},
      {"deadline and renewal", "grok", true, 30 * kDay, AuthWatch::iso(kNow - 50 * kDay), 30.0, std::nullopt, Level::ok, false},
      {"signed out idle", "grok", false, std::nullopt, AuthWatch::iso(kNow - 50 * kDay), std::nullopt, 50.0, Level::signedOut, false},
  };
  for (const auto& c : cases) {
    std::optional<double> deadline;
    // Keeps a missing deadline missing; adding kNow to a default of zero would turn it into a
    // deadline of right now.
    if (c.deadline_in) deadline = kNow + *c.deadline_in;
    const Provider p = Provider::make(c.id, c.signedIn, deadline, kNow, "src", "fix", c.renewed, "plan");
    EXPECT_EQ(p.daysLeft, c.daysLeft) << c.what;
    EXPECT_EQ(p.unusedDays, c.unusedDays) << c.what;
    if (p.unusedDays) {
      // The equality check above treats 0.0 and -0.0 as the same, so the sign needs its own check;
      // a renewal in the future must not leave a negative zero.
      EXPECT_FALSE(std::signbit(*p.unusedDays)) << c.what;
    }
    EXPECT_EQ(p.level, c.level) << c.what;
    EXPECT_EQ(p.idle(), c.idle) << c.what;
    EXPECT_EQ(p.deadline, deadline) << c.what;
    EXPECT_EQ(p.renewedAt, c.renewed) << c.what;
    EXPECT_EQ(p.plan, "plan") << c.what;
  }
  // Days that are no number (a probe time that is none) fall through to ok, as the level does.
  const double nan = std::nan("");
  const Provider noDays = Provider::make("claude", true, kNow + kDay, nan, "s", "f");
  EXPECT_TRUE(std::isnan(*noDays.daysLeft));
  EXPECT_EQ(noDays.level, Level::ok);
  // The probe time is the NaN here. It has to survive the limit at zero and still not count as
  // idle.
  const Provider noIdle = Provider::make("grok", true, std::nullopt, nan, "s", "f",
                                         AuthWatch::iso(kNow - 50 * kDay));
  EXPECT_TRUE(std::isnan(*noIdle.unusedDays));
  EXPECT_EQ(noIdle.level, Level::ok);
  EXPECT_FALSE(noIdle.idle());

  const Provider passed = Provider::make("claude", true, kNow - kHour, kNow, "s", "f");
  EXPECT_TRUE(std::signbit(*passed.daysLeft));  // -0.0: passed, but by less than the rounding
}

// Unknown sign-in, deadline, days left and renewal are written as null, while plan and idle_days
// are left out altogether when they have no value.
TEST(AuthWatchProvider, JsonKeysAndReadingBack) {
  const Provider bare = Provider::make("codex", std::nullopt, std::nullopt, kNow,
                                       "~/.codex/auth.json", "codex login --device-auth");
  const nlohmann::json j = bare.json();
  std::vector<std::string> keys;
  // nlohmann::json keeps object keys sorted by default, so the expected list is alphabetical and
  // does not show the order of writing.
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"days_left", "deadline", "fix", "id", "level",
                                            "renewed_at", "signed_in", "source"}));
  for (const char* k : {"signed_in", "deadline", "days_left", "renewed_at"}) {
    EXPECT_TRUE(j[k].is_null()) << k;
  }
  EXPECT_EQ(j["level"], "unknown");

  const Provider full = Provider::make("claude", true, at("2025-03-20T00:00:00Z"), kNow,
                                       "claude auth status", "claude auth login",
                                       "2025-03-01T00:00:00Z", "max");
  EXPECT_EQ(full.json()["deadline"], "2025-03-20T00:00:00Z");
  // The deadline is seconds in memory and text in JSON, so equality here also proves that the
  // conversion works in both directions.
  EXPECT_EQ(Provider::fromJson(full.json()), full);
  const Provider idle = Provider::make("grok", true, std::nullopt, kNow, "s", "f",
                                       AuthWatch::iso(kNow - 12 * kDay));
  // The field unusedDays goes by the key idle_days in JSON.
  EXPECT_EQ(idle.json()["idle_days"], 12.0);
  EXPECT_EQ(Provider::fromJson(idle.json()), idle);
}

TEST(AuthWatchProvider, FromJsonIsTolerantButNeedsIdAndLevel) {
  using nlohmann::json;
  // Without a usable id and a known level word there is no provider: one missing, an unknown word,
  // a number as the id, or an array instead of an object.
  EXPECT_FALSE(Provider::fromJson(json{{"level", "ok"}}));
  EXPECT_FALSE(Provider::fromJson(json{{"id", "grok"}, {"level", "fine"}}));
  EXPECT_FALSE(Provider::fromJson(json{{"id", 5}, {"level", "ok"}}));
  EXPECT_FALSE(Provider::fromJson(json::array({"id", "level"})));

  // A wrong type or unreadable date in any other field costs only that field, not the whole
  // provider. Optional fields become empty and text fields become "".
  const auto odd = Provider::fromJson(json{{"id", "grok"},
                                           {"level", "soon"},
                                           {"signed_in", 1},
                                           {"deadline", "tomorrow"},
                                           {"days_left", "3"},
                                           {"idle_days", true},
                                           {"plan", 7},
                                           {"source", nullptr}});
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->id, "grok");
  EXPECT_EQ(odd->level, Level::soon);  // the stored word, not recomputed
  EXPECT_FALSE(odd->signedIn);         // a number is not a boolean
  EXPECT_FALSE(odd->deadline);
  EXPECT_FALSE(odd->daysLeft);
  EXPECT_FALSE(odd->unusedDays);       // a boolean is not a number
  EXPECT_FALSE(odd->plan);
  EXPECT_EQ(odd->source, "");
  EXPECT_EQ(odd->fix, "");
}

TEST(AuthWatchSnapshot, WorstAndExitCode) {
  // Sets nothing but the level, bypassing Provider::make, so worst() and exitCode() are tested on
  // levels alone.
  auto with = [](std::initializer_list<Level> levels) {
    AuthWatch::Snapshot s{"m", kNow, {}};
    for (Level l : levels) {
      Provider p;
      p.level = l;
      s.providers.push_back(p);
    }
    return s;
  };
  // No providers at all counts as ok. Between expired and signedOut, which rank the same, the one
  // that comes first in the list wins, so both orders are tried.
  struct Case {
    AuthWatch::Snapshot s;
    Level worst;
    int32_t exit;
  } cases[] = {
      {with({}), Level::ok, 0},
      {with({Level::unknown}), Level::unknown, 0},
      {with({Level::ok, Level::soon, Level::unknown}), Level::soon, 10},
      {with({Level::expired, Level::signedOut}), Level::expired, 11},
      {with({Level::signedOut, Level::expired}), Level::signedOut, 11},
      {with({Level::urgent, Level::ok}), Level::urgent, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.s.worst(), c.worst);
    EXPECT_EQ(c.s.exitCode(), c.exit);
  }
}

TEST(AuthWatchSnapshot, DataIsCompactSortedAndEscapesTheSolidus) {
  const AuthWatch::Snapshot s{
      "mac-studio", kNow,
      {Provider::make("grok", true, std::nullopt, kNow, "~/.grok/auth.json",
                      "grok login --device-auth", "2025-02-20T05:06:07Z")}};
  // The whole text is compared, since spacing and key order are part of the format. From 20
  // February to 4 March 2025 is 12 days, past grok's limit of 10, hence soon; the whole number is
  // written as 12, not 12.0.
  EXPECT_EQ(s.data(),
            R"({"at":"2025-03-04T05:06:07Z","machine":"mac-studio","providers":[{"days_left":null,)"
            R"("deadline":null,"fix":"grok login --device-auth","id":"grok","idle_days":12,)"
            R"("level":"soon","renewed_at":"2025-02-20T05:06:07Z","signed_in":true,)"
            R"("source":"~\/.grok\/auth.json"}],"schema":"mox.auth\/1","worst":"soon"})");
  // The byte 0xff is not valid UTF-8 and cannot be written as JSON; the result is an empty text
  // and not an exception.
  const AuthWatch::Snapshot bad{"\xff", kNow, {}};
  EXPECT_EQ(bad.data(), "");
}

TEST(AuthWatchSnapshot, MachineNames) {
  // The name is the first non-empty part between dots, in lower case, so "..A..b" gives "a". A
  // host made only of dots has no such part and comes back unchanged. Lowering also covers letters
  // outside ASCII.
  struct Case {
    const char* host;
    const char* want;
  } cases[] = {
      {"Mac-Studio.local", "mac-studio"}, {"", ""},       {"host", "host"},
      {".local", "local"},                {"..A..b", "a"}, {"...", "..."},
      {"ÄBC.example", "äbc"},
  };
  for (const auto& c : cases) EXPECT_EQ(AuthWatch::machineName(c.host), c.want) << c.host;
}

TEST(AuthWatchSnapshot, PublishWritesTheDataWithMode0644AndNoTemporary) {
  ovix::test::TempDir dir;
  // None of these folders exist in the new temporary folder, so publish has to create them.
  const std::string path = dir / "Library/Caches/Mox/auth.json";
  const AuthWatch::Snapshot s{"host", kNow,
                              {Provider::make("codex", false, std::nullopt, kNow, "a", "b")}};
  ASSERT_TRUE(AuthWatch::publish(s, path));
  std::ifstream f(path);
  std::stringstream got;
  got << f.rdbuf();
  EXPECT_EQ(got.str(), s.data());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps the permission, set-id and sticky bits and drops the file type, which st_mode
  // also holds.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_NE(::stat((path + ".tmp").c_str(), &st), 0);

  // A snapshot that cannot be turned into JSON must make publish report failure and leave no file,
  // not even an empty one.
  EXPECT_FALSE(AuthWatch::publish(AuthWatch::Snapshot{"\xff", kNow, {}}, dir / "bad.json"));
  EXPECT_NE(::stat((dir / "bad.json").c_str(), &st), 0);
}

}  // namespace
}  // namespace mox
