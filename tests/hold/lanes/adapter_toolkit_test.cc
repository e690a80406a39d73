/*
 * Checks the small helpers that stand between a tool's raw line and the values taken from it,
 * calling each directly with literal input. A line is parsed first, and failures are counted
 * there; values are then looked up by key or path and read by kind. The lookups give null for what
 * is missing and the readers turn null into a default, so they chain without checks between them.
 * The tests share no state.
 */
#include "hold/lanes/adapter_toolkit.h"

#include <gtest/gtest.h>

namespace ovix {
namespace {

using Json = nlohmann::json;

// No value and a count of 0 means a blank line; no value and a count of 1 means lost output. Text
// after a complete value spoils the whole line, and so does nesting 200 deep, though it is valid
// JSON.
TEST(AdapterToolkit, ReadingALineCountsWhatDoesNotParseUnlessBlank) {
  struct Case {
    // A std::string, because one case holds a NUL byte: its explicit length of 4 keeps the NUL and
    // the "x" after it in the line.
    std::string line;
    bool parses;
    std::uint64_t dropped;
  } cases[] = {
      {"", false, 0},
      {"  \f\t\r", false, 0},
      {"\v", false, 1},  // a vertical tab is not blank
      {R"({"a":1} more)", false, 1},
      {R"({"a":1} {"b":2})", false, 1},
      {"{\"a\":1}  \r", true, 0},
      {"  [1,2]", true, 0},
      {"\xEF\xBB\xBF{}", false, 1},     // a byte-order mark is not JSON
      {std::string("{}\0x", 4), false, 1},
      {"{\"a\":\"\xFF\"}", false, 1},    // not UTF-8
      {R"({"a":1,"a":2})", true, 0},     // the last value counts
      {std::string(200, '[') + std::string(200, ']'), false, 1},
  };
  for (const auto& c : cases) {
    std::uint64_t dropped = 0;
    EXPECT_EQ(read_adapter_line(c.line, dropped).has_value(), c.parses) << c.line;
    EXPECT_EQ(dropped, c.dropped) << c.line;
  }
  std::uint64_t dropped = 0;
  EXPECT_EQ(read_adapter_line(R"({"a":1,"a":2})", dropped)->at("a"), 2);
}

TEST(AdapterToolkit, ValuesOfTheWrongKindReadAsTheirDefault) {
  const Json v = Json::parse(R"({"n":3,"f":3.0,"neg":-3,"s":"3","max":18446744073709551615,
      "big":9223372036854775807,"t":true,"one":1,"obj":{"x":{"y":"deep"}}})");
  // A count accepts only non-negative integers. 3.0, -3 and "3" all read as 0 and are not
  // converted.
  EXPECT_EQ(count_of(v["n"]), 3u);
  EXPECT_EQ(count_of(v["f"]), 0u);
  EXPECT_EQ(count_of(v["neg"]), 0u);
  EXPECT_EQ(count_of(v["s"]), 0u);
  EXPECT_EQ(count_of(v["max"]), 18446744073709551615u);
  EXPECT_EQ(count_of(field(v, "missing")), 0u);

  EXPECT_EQ(signed_of(v["neg"]), -3);
  EXPECT_EQ(signed_of(v["big"]), 9223372036854775807);
  EXPECT_FALSE(signed_of(v["max"]));  // above the signed range: no number at all
  // Read as signed, this value would wrap to -1 and pass as nonzero.
  EXPECT_FALSE(nonzero_integer(v["max"]));
  EXPECT_TRUE(nonzero_integer(v["neg"]));
  EXPECT_FALSE(nonzero_integer(v["f"]));

  EXPECT_TRUE(flag_of(v["t"]));
  EXPECT_FALSE(flag_of(v["one"]));
  EXPECT_EQ(text_of(v["s"]), "3");
  EXPECT_EQ(text_of(v["n"]), "");
  EXPECT_EQ(text_of(at(v, {"obj", "x", "y"})), "deep");
  // A path gives null both when a key is missing on the way and, in the next line, when a step
  // meets a string instead of an object.
  EXPECT_TRUE(at(v, {"obj", "nope", "y"}).is_null());
  EXPECT_TRUE(at(v, {"s", "x"}).is_null());
  EXPECT_EQ(amount_of(v["n"]), 3.0);
  EXPECT_FALSE(amount_of(v["s"]));
}

TEST(AdapterToolkit, TakingAValueLeavesNullInItsPlace) {
  Json v = Json::parse(R"({"input":{"a":[1,"x"]},"text":"hello","n":3})");
  EXPECT_EQ(take_field(v, "input"), Json::parse(R"({"a":[1,"x"]})"));
  EXPECT_EQ(take_text(v, "text"), "hello");
  EXPECT_EQ(take_text(v, "n"), "");  // not a string: taken all the same, the empty text given
  EXPECT_EQ(v, Json::parse(R"({"input":null,"text":null,"n":null})"));
  EXPECT_TRUE(take_field(v, "missing").is_null());
  // Taking must not add the key, as the JSON library's own operator[] would on a mutable object.
  EXPECT_FALSE(v.contains("missing"));
  Json text = "not an object";
  // A value that is no object is left as it was; indexing a string by key would throw.
  EXPECT_TRUE(take_field(text, "input").is_null());
  EXPECT_EQ(text, "not an object");
}

TEST(AdapterToolkit, TextPartsKeepOnlyObjectsWithTextAndJoinWithLineFeeds) {
  const Json parts = Json::parse(R"([{"text":"a"},"b",{"text":1},{"text":"c"}])");
  EXPECT_EQ(text_parts(parts), (std::vector<std::string>{"a", "c"}));
  // Skipped parts leave no empty line: "a" and "c" are joined by one line feed.
  EXPECT_EQ(joined_text_parts(parts), "a\nc");
  EXPECT_EQ(joined_text_parts(Json::array()), "");
  EXPECT_EQ(joined_text_parts(Json("x")), "");
}

TEST(AdapterToolkit, CompactJsonSortsKeysAndLeavesTheSolidus) {
  Json v = Json::object();
  v["b"] = "x/y";
  // The braces make an array, and "b" was set first so that the sorted output shows.
  v["a"] = {1, 2.5};
  EXPECT_EQ(compact_json(v), R"({"a":[1,2.5],"b":"x/y"})");
}

TEST(AdapterToolkit, PromptMapsForgetEveryEntryOfACall) {
  TextMap map;
  text_map_put(map, "r1", "call");
  text_map_put(map, "r2", "call");
  text_map_put(map, "r3", "other");
  text_map_put(map, "r3", "call2");
  // Both entries of "call" go, while "r3" stays: its second put replaced "other", and "call2"
  // matches only as a whole.
  forget_prompts_for_call(map, "call");
  EXPECT_EQ(map, (TextMap{{"r3", "call2"}}));
}

TEST(AdapterToolkit, UsageIsReadUnderEachToolsNames) {
  const Json claude = Json::parse(
      R"({"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,
          "cache_creation_input_tokens":4,"output_tokens_details":{"thinking_tokens":5}})");
  const Json rpc = Json::parse(R"({"inputTokens":1,"outputTokens":2,"cachedInputTokens":3,
          "cacheWriteInputTokens":4,"reasoningOutputTokens":5})");
  const Json exec = Json::parse(R"({"input_tokens":1,"output_tokens":2,"cached_input_tokens":3,
          "cache_write_input_tokens":4,"reasoning_output_tokens":5})");
  const Json grok = Json::parse(R"({"input_tokens":1,"output_tokens":2,
          "cache_read_input_tokens":3,"cache_creation_input_tokens":4,"reasoning_tokens":5})");
  // Five different numbers, so that two fields read in each other's place would show. Every input
  // spells the same usage, the first with its thinking tokens one level deeper.
  const Usage all{1, 2, 3, 4, 5};
  EXPECT_EQ(read_usage_as(claude, UsageNames::claude), all);
  EXPECT_EQ(read_usage_as(rpc, UsageNames::codex_rpc), all);
  EXPECT_EQ(read_usage_as(exec, UsageNames::codex_exec), all);
  EXPECT_EQ(read_usage_as(grok, UsageNames::grok), all);
  EXPECT_EQ(read_usage_as(Json("x"), UsageNames::grok), Usage{});
}

TEST(AdapterToolkit, StopReasonsAndFirstLines) {
  EXPECT_EQ(stop_from_reason(Json("max_tokens")), StopReason::MaxTokens);
  EXPECT_EQ(stop_from_reason(Json("tool_use")), StopReason::ToolUse);
  // An unknown reason still counts as a stop, while null or a value that is no string reads as a
  // normal end of turn.
  EXPECT_EQ(stop_from_reason(Json("refusal")), StopReason::Stop);
  EXPECT_EQ(stop_from_reason(Json(nullptr)), StopReason::EndTurn);
  EXPECT_EQ(stop_from_reason(Json(3)), StopReason::EndTurn);
  EXPECT_EQ(first_line("one\r\ntwo"), "one");
  // A carriage return is dropped only right before the line feed; inside the line it stays.
  EXPECT_EQ(first_line("one\rtwo\n"), "one\rtwo");
  EXPECT_EQ(first_line("only"), "only");
}

}  // namespace
}  // namespace ovix
