/*
 * Runs raw output bytes through a lane's line splitter, then single lines through its labeller and
 * decoder. What the splitter has not finished, the count of unknown lines and their labels all
 * live in the AgentLane, so calls on one lane build on each other and the order of the checks
 * matters. Tests that need a clean count make a new lane for each case.
 */
#include "hold/lanes/lane_output.h"

#include <gtest/gtest.h>

#include "hold/lanes/lane_test_support.h"

namespace ovix {
namespace {

using Lines = std::vector<std::string>;

// Copies each line into a string of its own, so the result does not depend on how long the view
// given to the callback stays valid.
Lines take(AgentLane& lane, std::string_view bytes, std::size_t cap = kLaneLineCap) {
  Lines out;
  lane_take_output(lane, bytes, [&out](std::string_view line) { out.emplace_back(line); }, cap);
  return out;
}

TEST(LaneOutput, EverySplitOfTheOutputGivesTheSameLines) {
  // The \\n inside the second JSON object is a backslash and an n, not a line feed, so it must not
  // split that line. A carriage return stays part of its line, and "tail" has no line feed, so it
  // stays buffered in the lane.
  const std::string stream = "{\"a\":1}\n\r\n\nsecond line\r\n{\"b\":\"x\\ny\"}\ntail";
  const Lines whole = {"{\"a\":1}", "\r", "", "second line\r", "{\"b\":\"x\\ny\"}"};
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    // Starting at cut lets the middle piece be empty, so feeding no bytes is covered too. The step
    // of three tries a third of the second cuts.
    for (std::size_t cut2 = cut; cut2 <= stream.size(); cut2 += 3) {
      AgentLane lane = test::fixed_lane(Vendor::Sorl);
      Lines got = take(lane, std::string_view(stream).substr(0, cut));
      const Lines mid = take(lane, std::string_view(stream).substr(cut, cut2 - cut));
      const Lines end = take(lane, std::string_view(stream).substr(cut2));
      got.insert(got.end(), mid.begin(), mid.end());
      got.insert(got.end(), end.begin(), end.end());
      EXPECT_EQ(got, whole) << cut << " " << cut2;
      EXPECT_EQ(lane_take_last_line(lane), "tail");
      // Taking the unfinished line also removes it, so a second call finds nothing.
      EXPECT_EQ(lane_take_last_line(lane), std::nullopt);
    }
  }
}

TEST(LaneOutput, ALineLongerThanTheCapIsThrownAwayUpToItsLineFeed) {
  AgentLane lane = test::fixed_lane(Vendor::Claude);
  EXPECT_EQ(take(lane, "0123456789\n", 10), Lines{"0123456789"});  // exactly the cap
  // Eleven bytes against a cap of ten: the line is dropped and counted once, and the next line in
  // the same bytes still comes through.
  EXPECT_EQ(take(lane, "0123456789X\nok\n", 10), Lines{"ok"});
  EXPECT_EQ(lane.unknown, 1u);

  // The cap holds across calls: 6 bytes wait in the buffer, and 5 more make 11, over the cap of
  // 10.
  EXPECT_EQ(take(lane, "012345", 10), Lines{});
  EXPECT_EQ(take(lane, "6789X", 10), Lines{});   // past the cap: counted at once
  EXPECT_EQ(lane.unknown, 2u);
  EXPECT_TRUE(lane.output_buffer.empty());
  // Still the same dropped line, so nothing comes out and the count stays at 2. The line feed
  // after "still" ends the dropping, "next" is whole, and "half" waits.
  EXPECT_EQ(take(lane, "more of it", 10), Lines{});
  EXPECT_EQ(take(lane, "still\nnext\nhalf", 10), Lines{"next"});
  EXPECT_EQ(lane_take_last_line(lane), "half");

  take(lane, "0123456789ABC", 10);
  // This call also ends the dropping; otherwise "fresh" below would be swallowed as the rest of
  // the long line.
  EXPECT_EQ(lane_take_last_line(lane), std::nullopt);  // the unfinished long line is gone
  EXPECT_EQ(take(lane, "fresh\n", 10), Lines{"fresh"});
  EXPECT_EQ(lane.unknown, 3u);
  // Three long lines were counted, but their shared label is kept once.
  EXPECT_EQ(lane.unknown_types, Lines{"(too long)"});
}

TEST(LaneOutput, TypeLabels) {
  struct Case {
    Vendor vendor;
    const char* line;
    // Claude labels join the nested types with slashes, and a missing or non-string part leaves
    // the text after the slash empty. Codex takes a string method first, then a string type, then
    // the presence of a result key, even when its value is null.
    const char* label;
  } cases[] = {
      {Vendor::Claude, "not json", "(unparseable)"},
      {Vendor::Claude, R"({"type":"stream_event","event":{"type":"content_block_delta",
          "delta":{"type":"citations_delta"}}})",
       "stream_event/content_block_delta/citations_delta"},
      {Vendor::Claude, R"({"type":"stream_event","event":{"type":"message_start"}})",
       "stream_event/message_start"},
      {Vendor::Claude, R"({"type":"stream_event","event":{"delta":{"type":7}}})",
       "stream_event/"},
      {Vendor::Claude, R"({"type":"system","subtype":"hook_started"})", "system/hook_started"},
      {Vendor::Claude, R"({"type":"system"})", "system/"},
      {Vendor::Claude, R"({"type":"brand_new"})", "brand_new"},
      {Vendor::Claude, R"({"duration_api_ms":null})", "result"},
      {Vendor::Claude, R"({"type":5})", "(no type)"},
      {Vendor::Grok, "[1]", "(no type)"},
      {Vendor::Codex, R"({"method":"x/y","type":"t"})", "x/y"},
      {Vendor::Codex, R"({"method":1,"type":"t"})", "t"},
      {Vendor::Codex, R"({"id":3,"result":null})", "response"},
      {Vendor::Codex, R"({"id":3,"error":{}})", "(no method)"},
      {Vendor::Codex, "7", "(no method)"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_type_label(c.vendor, c.line), c.label) << c.line;
}

TEST(LaneOutput, LinesWithoutEventsAreCountedUnlessTheToolPrintsThemQuietly) {
  struct Case {
    Vendor vendor;
    const char* line;
    // Also the expected number of labels, since each lane sees at most one line that counts.
    std::uint64_t unknown;  // 0 or 1
  } cases[] = {
      {Vendor::Claude, R"({"type":"assistant","message":{"content":[]}})", 0},
      {Vendor::Claude, R"({"type":"system","subtype":"hook_started"})", 0},
      {Vendor::Claude, R"({"type":"stream_event","event":{"type":"content_block_delta",
          "delta":{"type":"input_json_delta"}}})", 0},
      {Vendor::Claude, R"({"type":"stream_event","event":{"type":"content_block_delta",
          "delta":{"type":"citations_delta"}}})", 1},
      {Vendor::Claude, R"({"type":"mystery"})", 1},
      {Vendor::Claude, "not json", 1},
      {Vendor::Claude, " \t\r", 0},
      {Vendor::Claude, "\f", 1},  // blank to the adapter, not to the count of unknown lines
      {Vendor::Codex, R"({"id":1,"result":{}})", 0},
      {Vendor::Codex, R"({"method":"account/updated"})", 0},
      {Vendor::Codex, R"({"method":"thread/tokenUsage/updated","params":{}})", 0},
      {Vendor::Codex, R"({"method":"fresh/method"})", 1},
      {Vendor::Grok, R"({"type":"available_commands"})", 0},
      {Vendor::Grok, R"({"type":"usage"})", 0},
      {Vendor::Grok, R"({"type":"tool_call_update","status":"pending"})", 0},
      {Vendor::Grok, R"({"type":"mystery"})", 1},
      {Vendor::Sorl, R"({"type":"nope"})", 1},
  };
  for (const auto& c : cases) {
    AgentLane lane = test::fixed_lane(c.vendor);
    if (c.vendor == Vendor::Grok) {
      // Past the lane's first line, which always starts the session.
      std::vector<std::string> ignored;
      // Events from this opening line go to a separate vector, so the emptiness check below sees
      // only the tested line. The lane's count is not reset, so this line must not add to it.
      lane_decode_line(lane, R"({"type":"text","data":""})", ignored);
    }
    std::vector<std::string> out;
    lane_decode_line(lane, c.line, out);
    EXPECT_TRUE(out.empty()) << c.line;
    EXPECT_EQ(lane.unknown, c.unknown) << c.line;
    EXPECT_EQ(lane.unknown_types.size(), c.unknown) << c.line;
  }
}

TEST(LaneOutput, AtMostEightLabelsAreKeptEachCut) {
  AgentLane lane = test::fixed_lane(Vendor::Sorl);
  const std::string long_type(300, 'y');
  // Nine different labels and a repeated t1 make a count of 10, while t9 finds the eight places
  // taken and is not kept.
  for (int i = 1; i <= 9; ++i) lane_count_unknown(lane, "t" + std::to_string(i));
  lane_count_unknown(lane, "t1");
  EXPECT_EQ(lane.unknown, 10u);
  ASSERT_EQ(lane.unknown_types.size(), 8u);
  EXPECT_EQ(lane.unknown_types.front(), "t1");
  EXPECT_EQ(lane.unknown_types.back(), "t8");

  AgentLane other = test::fixed_lane(Vendor::Claude);
  std::vector<std::string> out;
  lane_decode_line(other, "{\"type\":\"" + long_type + "\"}", out);
  // The label is cut from 300 characters to 128 when it is stored.
  EXPECT_EQ(other.unknown_types, Lines{std::string(128, 'y')});
}

}  // namespace
}  // namespace ovix
