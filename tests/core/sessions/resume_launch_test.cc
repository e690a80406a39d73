/*
 * Covers what is needed to bring back a lost conversation: the command line that resumes it, the
 * notice explaining why it was resumed, and the first message that puts the notice before the
 * user's text. The notice joins a cause, a fixed passage and, if an id is given, a way to check
 * that the resume worked. A restart time is shown in the zone passed in, or in the machine's own
 * when none is passed.
 */
#include "core/sessions/resume_launch.h"

#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

namespace mox {
namespace {

using ovix::text::TimeZone;

// 2024-04-25 19:05:30 UTC: five past nine in the evening in Paris (summer time), five past three
// in the afternoon in New York.
constexpr double kRestart = 1714071930.5;

// Begins with the full stop because it is joined directly to the cause, which ends without one.
const std::string kFixed =
    ". Your background tasks (vell watchers, tails, builds) did not survive. Re-arm any you still "
    "need the tracked way, then carry on.";

// An unknown name fails the test but still yields UTC, so the caller never reads an empty
// optional.
TimeZone zone(const char* name) {
  const std::optional<TimeZone> z = TimeZone::named(name);
  EXPECT_TRUE(z) << name;
  return z.value_or(TimeZone::utc());
}

TEST(ResumeLaunch, CommandResumesTheConversation) {
  // The id is joined to its option by an equals sign, so it stays part of that one argument even
  // if it holds spaces.
  EXPECT_EQ(ResumeLaunch::command("4f1c77e2-0b1a-4c0e-9d55-1e2f3a4b5c6d"),
            (std::vector<std::string>{"claude", "--resume=4f1c77e2-0b1a-4c0e-9d55-1e2f3a4b5c6d"}));
  EXPECT_EQ(ResumeLaunch::command("a b").size(), 2u) << "one word, whatever the id holds";
}

TEST(ResumeLaunch, NoticeTexts) {
  EXPECT_EQ(ResumeLaunch::notice(std::nullopt, std::nullopt, TimeZone::utc()),
            "Mox resumed this session because its process died" + kFixed);

  // Seconds are cut, not rounded: 19:05:30 UTC shows as 21:05 in Paris.
  EXPECT_EQ(ResumeLaunch::notice(std::nullopt, kRestart, zone("Europe/Paris")),
            "Mox resumed this session because it was lost when this Mac restarted at 21:05" + kFixed);
  EXPECT_EQ(ResumeLaunch::notice(std::nullopt, kRestart, zone("America/New_York")),
            "Mox resumed this session because it was lost when this Mac restarted at 15:05" + kFixed);
  // Two digits for the hour, day or night.
  EXPECT_EQ(ResumeLaunch::notice(std::nullopt, kRestart, zone("Asia/Tokyo")),
            "Mox resumed this session because it was lost when this Mac restarted at 04:05" + kFixed);

  const std::string id = "4f1c77e2-0b1a-4c0e-9d55-1e2f3a4b5c6d";
  EXPECT_EQ(ResumeLaunch::notice(id, std::nullopt, TimeZone::utc()),
            "Mox resumed this session because its process died" + kFixed +
                " This should be the same conversation, session " + id +
                ". If you can't see your earlier turns, the resume failed: say so, and read "
                "~/.claude/projects/*/" + id + ".jsonl before relying on anything from it.");

  // A time that is not a number still means a restart; only the "at" part is left out.
  EXPECT_EQ(ResumeLaunch::notice(std::nullopt, std::numeric_limits<double>::quiet_NaN(), TimeZone::utc()),
            "Mox resumed this session because it was lost when this Mac restarted" + kFixed);
}

TEST(ResumeLaunch, TheMachinesZoneByDefault) {
  const char* const saved = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv. An unset variable
  // stays distinct from an empty one, so it can be unset again afterwards.
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("TZ", "Asia/Tokyo", 1);
  // The text is kept and compared only after TZ is restored, so later tests see the old zone
  // whatever the outcome.
  const std::string notice = ResumeLaunch::notice(std::nullopt, kRestart);
  if (before) {
    ::setenv("TZ", before->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  EXPECT_EQ(notice, "Mox resumed this session because it was lost when this Mac restarted at 04:05" + kFixed);
}

TEST(ResumeLaunch, FirstMessageFollowsTheNotice) {
  EXPECT_EQ(ResumeLaunch::firstMessage("go on", "NOTICE"), "NOTICE\n\ngo on");
  // An empty message still leaves the blank line after the notice.
  EXPECT_EQ(ResumeLaunch::firstMessage("", "NOTICE"), "NOTICE\n\n");
}

}  // namespace
}  // namespace mox
