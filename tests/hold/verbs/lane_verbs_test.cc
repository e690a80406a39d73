// The pure parts of the lane verbs: reading --since and --wait, new session ids, the holder
// arguments of new and recover, and the detail of a holder's start-up failure.
#include <gtest/gtest.h>

#include "hold/holder/holder_flags.h"
#include "hold/verbs/events.h"
#include "hold/verbs/new.h"
#include "hold/verbs/recover.h"
#include "hold/verbs/start_holder.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;

TEST(EventsArguments, SinceAndWait) {
  EXPECT_EQ(since_value(std::nullopt), 0u);
  EXPECT_EQ(since_value("12"), 12u);
  EXPECT_EQ(since_value("+12"), 12u);
  for (const char* bad : {"abc", "", "+", "-1", "1.5", "12x", "++1", "18446744073709551616"}) {
    EXPECT_EQ(since_value(std::string(bad)), 0u) << bad;
  }
  EXPECT_EQ(since_value("18446744073709551615"), 18446744073709551615ull);

  EXPECT_EQ(wait_value("10"), milliseconds(10000));
  EXPECT_EQ(wait_value("0.25"), milliseconds(250));
  EXPECT_EQ(wait_value("+1.5"), milliseconds(1500));
  for (const char* none : {"-3", "nan", "x", "", "0"}) EXPECT_EQ(wait_value(std::string(none)), milliseconds(0)) << none;
  EXPECT_EQ(wait_value("inf"), std::chrono::duration_cast<milliseconds>(kLongestWait));
  EXPECT_EQ(wait_value("1e300"), std::chrono::duration_cast<milliseconds>(kLongestWait));
}

TEST(SessionIds, EightHexDigitsFromTheClockAndTheProcess) {
  EXPECT_EQ(new_session_id(0, 0, 0), "00000000");
  EXPECT_EQ(new_session_id(0, 5, 1), "00100005");
  // Before the epoch only the process part remains; 32-bit arithmetic wraps.
  EXPECT_EQ(new_session_id(-5, 7, 2), "00200000");
  EXPECT_EQ(new_session_id(5, 1, 0), "2a05f201");
  EXPECT_EQ(new_session_id(1700000000, 123456789, 0x1234567).size(), 8u);
}

TEST(StartHolder, TheDetailIsTheLastLineThatSaysSomething) {
  EXPECT_EQ(start_error_detail("ovix-hold: first\n  ovix-hold: last  \n\n"), "ovix-hold: last");
  EXPECT_EQ(start_error_detail(" \n"), std::nullopt);
}

TEST(HolderArguments, NewAndRecover) {
  NewLane lane{"0a0b0c0d", "AGENT", "/w", "grok", true, false, {}, {"--x", "y"}};
  EXPECT_EQ(new_lane_args(lane), (ArgList{"--id", "0a0b0c0d", "--crew", "AGENT", "--cwd", "/w", "--agent",
                                          "grok", "--allow-cli-answers", "--", "--x", "y"}));
  // The launch options go to the holder before the tool's own arguments.
  lane.options = {"grok-4", std::nullopt, "high"};
  EXPECT_EQ(new_lane_args(lane), (ArgList{"--id", "0a0b0c0d", "--crew", "AGENT", "--cwd", "/w", "--agent",
                                          "grok", "--allow-cli-answers", "--model", "grok-4", "--effort",
                                          "high", "--", "--x", "y"}));

  const Json agent_record = {{"crew", "C"}, {"cli_answers", true}, {"owner_only", true},
                             {"model", "m"}, {"provider", ""}, {"effort", "high"},
                             {"vendor_args", {"--a", 5, "b"}}};
  const Json agent_row = {{"lane", "agent"}, {"cwd", "/w"}, {"source", "sorl"},
                          {"agent_session_id", "s-1"}};
  EXPECT_EQ(recover_args("n", "o", agent_record, agent_row, true),
            (ArgList{"--id", "n", "--crew", "C", "--cwd", "/w", "--recovered-from", "o", "--owner-only",
                     "--agent", "sorl", "--allow-cli-answers", "--model", "m", "--effort", "high",
                     "--resume", "s-1", "--", "--a", "b"}));
  EXPECT_EQ(recover_args("n", "o", Json::object(), {{"lane", "agent"}, {"cwd", 3}}, false),
            (ArgList{"--id", "n", "--crew", "CREW", "--cwd", "/", "--recovered-from", "o", "--agent", ""}));
  // A terminal session always passes "--", with its command when it has one.
  EXPECT_EQ(recover_args("n", "o", {{"command", {"sh", 1, "-l"}}}, {{"lane", "raw"}, {"cwd", "/w"}}, true),
            (ArgList{"--id", "n", "--crew", "CREW", "--cwd", "/w", "--recovered-from", "o", "--", "sh", "-l"}));
  EXPECT_EQ(recover_args("n", "o", Json::object(), {{"cwd", "/w"}}, false),
            (ArgList{"--id", "n", "--crew", "CREW", "--cwd", "/w", "--recovered-from", "o", "--"}));

  // The holder takes every flag they pass: it refuses one it does not know.
  lane.options.provider = "p";
  for (const ArgList& args : {new_lane_args(lane), recover_args("0a", "o", agent_record, agent_row, true),
                              recover_args("0a", "o", {{"command", {"sh"}}}, {{"cwd", "/w"}}, true)}) {
    const Result<HolderFlags> read = read_holder_flags(args, {});
    EXPECT_TRUE(read.ok()) << ::testing::PrintToString(args) << ": " << read.error().message;
  }
}

}  // namespace
}  // namespace ovix::test
