// Recorded output of each agent tool, fed through the lane as the holder feeds it (bytes cut
// into lines, each line through the tool's adapter and agent_event_to_json), compared byte for
// byte with the event lines written by hand beside it: fixtures/<tool>/<behaviour>.in holds the
// tool's lines, <behaviour>.out the lane's. A table gives the lane's counts and state after
// the last line.
#include <gtest/gtest.h>

#include "base/files.h"
#include "hold/lanes/lane_output.h"
#include "hold/lanes/lane_test_support.h"
#include "test_paths.h"

namespace ovix {
namespace {

using Labels = std::vector<std::string>;

struct Fixture {
  const char* tool;
  const char* behaviour;
  std::uint64_t dropped;
  std::uint64_t unknown;
  Labels unknown_types;
  LaneState activity;
  std::size_t pending;  // prompts the lane still lists
  std::string session;  // the adapter's session id
};

const LaneState W = LaneState::Working;
const LaneState B = LaneState::Waiting;
const LaneState I = LaneState::Idle;
const LaneState X = LaneState::Exited;

const Fixture kFixtures[] = {
    {"claude", "partial_suppression", 2, 0, {}, W, 0, "c-1"},
    {"claude", "prompts_pending", 2, 1, {"control_request"}, B, 3, "c-2"},
    {"claude", "tool_calls", 1, 0, {}, I, 0, "c-3"},
    {"claude", "usage_stop", 1, 0, {}, I, 0, "c-4"},
    {"claude", "dropped_unknown", 12, 8,
     {"(unparseable)", "system/compact_boundary", "stream_event/content_block_delta/citations_delta",
      "brand_new_kind", "(no type)", "control_request"},
     I, 0, "c-5"},
    {"codex", "session_start", 5, 0, {}, I, 0, "th-1b"},
    {"codex", "approvals", 2, 0, {}, B, 4, "th-2"},
    {"codex", "tool_items", 2, 0, {}, W, 0, "th-3"},
    {"codex", "errors", 1, 0, {}, I, 0, ""},
    {"codex", "exec_lines", 3, 2, {"item.completed", "session.unknown"}, I, 0, "ex-1"},
    {"grok", "tool_results", 2, 0, {}, W, 0, test::kPlaceholder},
    {"grok", "turns_end", 1, 0, {}, X, 0, "grok-s2"},
    {"grok", "dropped_unknown", 3, 2, {"(unparseable)", "(no type)"}, W, 0, test::kPlaceholder},
    {"sorl", "prompt_and_unknown", 1, 1, {"mystery"}, B, 1, "s-1"},
};

std::string fixture_path(const Fixture& f, const char* ext) {
  return ovix::test::source_dir() + "/tests/hold/lanes/fixtures/" + f.tool + "/" +
         f.behaviour + ext;
}

// The lane's event lines for the recorded output, fed in pieces of `chunk` bytes.
std::string run_lane(AgentLane& lane, const std::string& output, std::size_t chunk) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < output.size(); at += chunk) {
    lane_take_output(lane, std::string_view(output).substr(at, chunk),
                     [&](std::string_view line) { lane_decode_line(lane, line, lines); });
  }
  if (auto last = lane_take_last_line(lane)) lane_decode_line(lane, *last, lines);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(AdapterFixtures, RecordedOutputGivesTheseEventLines) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(std::string(f.tool) + "/" + f.behaviour);
    const auto output = files::read_all(fixture_path(f, ".in"));
    const auto want = files::read_all(fixture_path(f, ".out"));
    ASSERT_TRUE(output && want);
    for (std::size_t chunk : {output->size() + 1, std::size_t{7}}) {
      AgentLane lane = test::fixed_lane(*parse_vendor(f.tool));
      EXPECT_EQ(run_lane(lane, *output, chunk), *want);
      EXPECT_EQ(lane_dropped_count(lane), f.dropped);
      EXPECT_EQ(lane.unknown, f.unknown);
      EXPECT_EQ(lane.unknown_types, f.unknown_types);
      EXPECT_EQ(adapter_activity(lane.adapter), static_cast<std::uint8_t>(f.activity));
      EXPECT_EQ(lane.pending_prompts.size(), f.pending);
      EXPECT_EQ(adapter_session_id(lane.adapter), f.session);
    }
  }
}

}  // namespace
}  // namespace ovix
