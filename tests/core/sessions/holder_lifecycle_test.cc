/*
 * Runs the lifecycle rules for held sessions as tables of plain values. A Policy holds the time
 * limits in seconds, built from defaults or from settings in hours. The decision functions take
 * facts about one session, the current time and a policy, and return what should happen: a shell
 * stays live, is parked or ends, an exited session ends or not, and an agent holder is kept or
 * retired with a reason. No process or real clock takes part, so boundary cases can be hit to the
 * second.
 */
#include "core/sessions/holder_lifecycle.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mox::holder_lifecycle_test {
namespace {

using namespace HolderLifecycle;

// A fixed whole number of seconds, which a double holds exactly, so subtracting whole hours gives
// exact ages for the boundary cases.
constexpr double kNow = 1714000000;
constexpr double kHour = 3600;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(HolderPolicy, SettingsInHoursReplaceOnlyTheirDefault) {
  // Settings are multiplied by 3600: 2 hours become 7200 seconds. An unknown key is ignored, and a
  // limit without a setting keeps its default.
  EXPECT_EQ(Policy(std::map<std::string, double>{}), Policy());
  const Policy park({{"lifecycle.shell.park", 2}, {"lifecycle.other", 5}});
  EXPECT_EQ(park.shellPark, 7200);
  EXPECT_EQ(park.askIdle, 3600);
  EXPECT_EQ(park.shellEnd, 86400);
  EXPECT_EQ(park.exitedEnd, 3600);
  const Policy all({{"lifecycle.ask.idle", 0.5},
                    {"lifecycle.shell.park", 1},
                    {"lifecycle.shell.end", -1},
                    {"lifecycle.exited.end", 48}});
  EXPECT_EQ(all.askIdle, 1800);
  EXPECT_EQ(all.shellPark, 3600);
  // A negative setting is converted like the others, not clamped to zero.
  EXPECT_EQ(all.shellEnd, -3600);
  EXPECT_EQ(all.exitedEnd, 172800);
}

TEST(HolderPolicy, BareInteractiveShells) {
  struct Case {
    std::vector<std::string> command;
    bool shell;
  };
  // The last path component decides, with hyphens at its ends and a trailing slash ignored. The
  // arguments must then be separate login or interactive flags: "-l -i" passes, while the combined
  // "-il" and "-c" even without a script do not.
  const Case cases[] = {
      {{"/bin/zsh"}, true},
      {{"-zsh"}, true},
      {{"bash", "-l", "-i"}, true},
      {{"/usr/local/bin/fish", "--login"}, true},
      {{"nu"}, true},
      {{"/bin/sh-"}, true},
      {{"/bin/zsh/"}, true},
      {{"zsh", "-c", "make"}, false},
      {{"zsh", "-c"}, false},
      {{"bash", "-il"}, false},
      {{"python3"}, false},
      {{"zshell"}, false},
      {{"/bin/"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isShell(c.command), c.shell) << (c.command.empty() ? "(empty)" : c.command.front());
  }
}

TEST(HolderPolicy, ShellDecisions) {
  const Policy defaults;
  Policy no_end;
  // Zero switches a rule off; it does not mean that the limit is reached at once.
  no_end.shellEnd = 0;
  Policy no_park;
  no_park.shellPark = 0;
  Policy nan_park;
  nan_park.shellPark = kNaN;
  struct Case {
    const char* what;
    std::optional<double> lastOutput, created;
    // Empty means the number of children is unknown, which is different from 0: only a known 0
    // lets the shell be parked.
    std::optional<std::int64_t> children;
    bool exited;
    std::optional<double> parkedSince;
    Policy policy;
    Shell want;
  };
  // Silence counts from the last output, or from the start if there was none, and a limit is met
  // at exactly its value. Ending also looks at the time spent parked: after 24 hours of silence,
  // 15 hours parked is too short and 16 is enough, 16 being the 24-hour end limit less the 8-hour
  // park limit. A shell that was parked late therefore still gets its full parked time.
  const Case cases[] = {
      {"children unknown: live however long the silence", kNow - 1000 * kHour, {}, {}, false, {}, defaults, Shell::live},
      {"something runs under the shell", kNow - 30 * kHour, {}, 1, false, {}, defaults, Shell::live},
      {"exited", kNow - 30 * kHour, {}, 0, true, {}, defaults, Shell::live},
      {"parking off", kNow - 30 * kHour, {}, 0, false, {}, no_park, Shell::live},
      {"parking not a number", kNow - 30 * kHour, {}, 0, false, {}, nan_park, Shell::live},
      {"no time at all", {}, {}, 0, false, {}, defaults, Shell::live},
      {"no output, started 9 hours ago", {}, kNow - 9 * kHour, 0, false, {}, defaults, Shell::park},
      {"output wins over the start", kNow - kHour, kNow - 9 * kHour, 0, false, {}, defaults, Shell::live},
      {"just under 8 hours", kNow - 8 * kHour + 1, {}, 0, false, {}, defaults, Shell::live},
      {"exactly 8 hours", kNow - 8 * kHour, {}, 0, false, {}, defaults, Shell::park},
      {"parked, 20 hours", kNow - 20 * kHour, {}, 0, false, kNow - 12 * kHour, defaults, Shell::parked},
      {"24 hours silent, parked 15", kNow - 24 * kHour, {}, 0, false, kNow - 15 * kHour, defaults, Shell::parked},
      {"24 hours silent, parked 16", kNow - 24 * kHour, {}, 0, false, kNow - 16 * kHour, defaults, Shell::end},
      {"end off leaves it parked", kNow - 900 * kHour, {}, 0, false, kNow - 800 * kHour, no_end, Shell::parked},
      {"a last output that is not a number", kNaN, {}, 0, false, {}, defaults, Shell::live},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell(c.lastOutput, c.created, c.children, c.exited, c.parkedSince, kNow, c.policy), c.want)
        << c.what;
  }
}

TEST(HolderPolicy, ExitedSessionsEndAfterTheirHour) {
  Policy off;
  off.exitedEnd = 0;
  struct Case {
    bool exited;
    std::optional<double> lastOutput, created;
    Policy policy;
    bool want;
  };
  // Empty braces in the policy column mean the defaults, with a limit of 3600 seconds: 59 minutes
  // stays and 60 ends. A recent last output outweighs an old start, and with neither time known
  // the session stays.
  const Case cases[] = {
      {false, kNow - 100 * kHour, {}, {}, false},
      {true, kNow - 59 * 60, {}, {}, false},
      {true, kNow - 60 * 60, {}, {}, true},
      {true, {}, kNow - 2 * kHour, {}, true},
      {true, kNow - 60, kNow - 2 * kHour, {}, false},
      {true, {}, {}, {}, false},
      {true, kNow - 100 * kHour, {}, off, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(exitedEnds(c.exited, c.lastOutput, c.created, kNow, c.policy), c.want) << "case " << i;
  }
}

TEST(HolderPolicy, AgentHolders) {
  Policy idle_off;
  idle_off.askIdle = 0;
  struct Case {
    const char* what;
    std::optional<double> lastActive;
    bool busy;
    std::optional<std::string> running, installed;
    Policy policy;
    Ask want;
  };
  // The reason text is part of the compared value, so a change in its wording or arrow fails these
  // cases.
  const std::string newer = "Claude 2.0.9 \u2192 2.0.10";
  // The rules apply in order: busy keeps the holder, then an older running version retires it
  // whatever its activity, and only then does idle time count. The reason gives whole hours
  // rounded down: 2 hours 59 minutes is 10740 seconds, shown as 2 h. Infinite idle time is capped
  // at the largest 64-bit integer, since converting it directly would be undefined.
  const Case cases[] = {
      {"busy beats an older tool", kNow - 100 * kHour, true, "2.0.9", "2.0.10", {}, Ask::keep()},
      {"older tool, active a second ago", kNow - 1, false, "2.0.9", "2.0.10", {}, Ask::retiring(newer)},
      {"older tool with the idle rule off", kNow - 1, false, "2.0.9", "2.0.10", idle_off, Ask::retiring(newer)},
      {"2.1 is not older than 2.1.0", kNow - 1, false, "2.1", "2.1.0", {}, Ask::keep()},
      {"a version without dots is never older", kNow - 1, false, "2", "3.0", {}, Ask::keep()},
      {"installed unknown", kNow - 1, false, "2.0.9", {}, {}, Ask::keep()},
      {"idle 59 minutes", kNow - 59 * 60, false, {}, {}, {}, Ask::keep()},
      {"idle exactly an hour", kNow - kHour, false, {}, {}, {}, Ask::retiring("idle 1 h")},
      {"idle 2 hours 59 minutes", kNow - 2 * kHour - 59 * 60, false, {}, {}, {}, Ask::retiring("idle 2 h")},
      {"idle rule off", kNow - 100 * kHour, false, {}, {}, idle_off, Ask::keep()},
      {"no activity known", {}, false, {}, {}, {}, Ask::keep()},
      {"active in the future", kNow + kHour, false, {}, {}, {}, Ask::keep()},
      {"activity that is not a number", kNaN, false, {}, {}, {}, Ask::keep()},
      {"idle since the dawn of time",
       -std::numeric_limits<double>::infinity(), false, {}, {}, {}, Ask::retiring("idle 9223372036854775807 h")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ask(c.lastActive, c.busy, c.running, c.installed, kNow, c.policy), c.want) << c.what;
  }
}

}  // namespace
}  // namespace mox::holder_lifecycle_test
