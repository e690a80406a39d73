/*
 * Pins down the exact output and the accept-or-refuse rules of the record helpers: time stamps,
 * cutting text by characters, enum words, readers from JSON and a JSON writer with sorted keys.
 * For reading, a text goes through parse, then a read function returns a bool and fills an
 * out-parameter. For writing, map_put calls fill a LineMap and finish yields the text, or nothing
 * once the map has failed. The tests share no state, and several walk a table whose failure
 * message prints the offending input.
 */
#include "rude/agent_records.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "base/json_strict.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

// A refused text fails the calling test but does not stop it. The caller goes on with a JSON null,
// so whatever a reader answers after that says nothing about the original text.
Json parse(std::string_view text) {
  auto v = json::parse_strict(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(nullptr);
}

// Milliseconds count forwards from the second even before 1970, so {-1, 999} is one millisecond
// before the epoch. The year is padded to four characters with the minus sign counted in, as in
// -001, and longer years are not cut. Leap years carry on through year 0 and below, so -004 has a
// 29 February. As a worked case, -31622400 is 366 days back; 1969 takes 365 of them, which leaves
// 1968-12-31.
TEST(IsoMillis, CalendarAcrossTheEpochLeapDaysAndFarYears) {
  // The ends of the 64-bit range catch calendar arithmetic that overflows, and negative seconds
  // catch division that rounds towards zero instead of down.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t seconds;
    std::uint32_t millis;
    const char* text;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00.000Z"},
      {-1, 0, "1969-12-31T23:59:59.000Z"},
      {-1, 999, "1969-12-31T23:59:59.999Z"},
      {-31622400, 0, "1968-12-31T00:00:00.000Z"},
      {951782400, 5, "2000-02-29T00:00:00.005Z"},
      {946598400, 42, "1999-12-31T00:00:00.042Z"},
      {68169600, 0, "1972-02-29T00:00:00.000Z"},
      {-2203891200, 0, "1900-03-01T00:00:00.000Z"},  // 1900 has no 29 February
      {4107542400, 0, "2100-03-01T00:00:00.000Z"},   // nor has 2100
      {253402300800, 0, "10000-01-01T00:00:00.000Z"},
      {253407398400, 0, "10000-02-29T00:00:00.000Z"},
      {3093527894400, 0, "99999-12-31T00:00:00.000Z"},
      {-30610224001, 0, "0999-12-31T23:59:59.000Z"},
      {-62135596800, 0, "0001-01-01T00:00:00.000Z"},
      {-62167219200, 0, "0000-01-01T00:00:00.000Z"},
      {-62198755200, 0, "-001-01-01T00:00:00.000Z"},
      {-62288352000, 0, "-004-02-29T00:00:00.000Z"},
      {-93724128000, 0, "-1000-01-01T00:00:00.000Z"},
      {kMax, 0, "292277026596-12-04T15:30:07.000Z"},
      {kMin, 0, "-292277022657-01-27T08:29:52.000Z"},
      // Milliseconds past 999 carry into the seconds; at the very top they cannot.
      {0, 1500, "1970-01-01T00:00:01.500Z"},
      {kMax, 1000, "292277026596-12-04T15:30:07.999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iso_millis(c.seconds, c.millis), c.text) << c.seconds << " " << c.millis;
  }
}

// The clock is a callable that returns seconds and nanoseconds. 5999999 ns is 5.999999 ms and
// gives .005; with rounding, 999999999 ns would carry into the next second. A time before the
// epoch becomes the epoch itself.
TEST(IsoMillis, StampNowTruncatesToTheMillisecondAndClampsBeforeTheEpoch) {
  EXPECT_EQ(stamp_now([] { return WallTime{951782400, 5999999}; }), "2000-02-29T00:00:00.005Z");
  EXPECT_EQ(stamp_now([] { return WallTime{0, 999999999}; }), "1970-01-01T00:00:00.999Z");
  EXPECT_EQ(stamp_now([] { return WallTime{-5, 0}; }), "1970-01-01T00:00:00.000Z");
  // The real clock gives a stamp of the fixed shape.
  const std::string now = stamp_now({});
  // An empty callable selects the real clock. The 24 characters are 10 of date, the T, 12 of time
  // and the Z, which holds for four-digit years. The assertion ends the test on a wrong size, so
  // the index below stays in bounds.
  ASSERT_EQ(now.size(), 24u) << now;
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
}

// The limit counts characters, not bytes: 200 keeps the letters and the whole emoji, 203 bytes,
// while 199 stops before its first byte. Likewise the first four characters of the last text take
// five bytes. A limit longer than the text returns it unchanged.
TEST(TakeChars, NeverSplitsACharacter) {
  // 199 ASCII letters, then a four-byte character, then 100 more letters: 300 characters.
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string text = std::string(199, 'a') + emoji + std::string(100, 'b');
  EXPECT_EQ(take_chars(text, 200), std::string(199, 'a') + emoji);
  EXPECT_EQ(take_chars(text, 199), std::string(199, 'a'));
  EXPECT_EQ(take_chars("short", 200), "short");
  EXPECT_EQ(take_chars("short", 0), "");
  EXPECT_EQ(take_chars("caf\xC3\xA9!", 4), "caf\xC3\xA9");
}

// A name that matches no entry is rated Safe, so a tool left out of the mapping gets the lowest
// rating without any error. Case and spaces count: "bash" and "Bash " do not match, and "write"
// matches because it is an entry of its own. "destructive" is a word for a risk, not a tool name,
// so it is Safe here.
TEST(ToolRiskTest, NamesMatchExactly) {
  struct Case {
    const char* name;
    ToolRisk risk;
  } cases[] = {
      {"Bash", ToolRisk::Shell},         {"REPL", ToolRisk::Shell},
      {"PowerShell", ToolRisk::Shell},   {"commandExecution", ToolRisk::Shell},
      {"run_terminal_command", ToolRisk::Shell},
      {"Edit", ToolRisk::ProjectWrite},  {"Write", ToolRisk::ProjectWrite},
      {"write", ToolRisk::ProjectWrite}, {"MultiEdit", ToolRisk::ProjectWrite},
      {"fileChange", ToolRisk::ProjectWrite}, {"NotebookEdit", ToolRisk::ProjectWrite},
      {"search_replace", ToolRisk::ProjectWrite},
      {"WebFetch", ToolRisk::Net},       {"WebSearch", ToolRisk::Net},
      {"web_fetch", ToolRisk::Net},      {"web_search", ToolRisk::Net},
      {"bash", ToolRisk::Safe},          {"edit", ToolRisk::Safe},
      {"Read", ToolRisk::Safe},          {"Bash ", ToolRisk::Safe},
      {"", ToolRisk::Safe},              {"destructive", ToolRisk::Safe},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_risk(c.name), c.risk) << c.name;
}

TEST(Words, WrittenAndReadExactly) {
  EXPECT_EQ(word(StopReason::Cancelled), "cancelled");
  EXPECT_EQ(word(ToolRisk::ProjectWrite), "project_write");
  EXPECT_EQ(word(Vendor::Sorl), "sorl");
  EXPECT_EQ(word(PromptKind::Question), "question");
  // A word's position in kStopReasonWords must equal the value of its enumerator. Reordering one
  // without the other breaks this loop.
  for (std::size_t i = 0; i < kStopReasonWords.size(); ++i) {
    EXPECT_EQ(stop_reason_from_word(kStopReasonWords[i]), static_cast<StopReason>(i));
  }
  EXPECT_EQ(tool_risk_from_word("destructive"), ToolRisk::Destructive);
  EXPECT_EQ(parse_vendor("grok"), Vendor::Grok);
  // A word with the wrong case gives no value; there is no fallback to a near match.
  EXPECT_FALSE(stop_reason_from_word("End_turn"));
  EXPECT_FALSE(parse_vendor("Claude"));
}

// An enum word may come as a plain string or as the single key of an object whose value is null or
// an empty object. A second key, a filled object, a number or even an empty array as the value is
// refused.
TEST(ReadWords, StringOrOneKeyObject) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"("end_turn")", true},
      {R"({"end_turn":null})", true},
      {R"({"end_turn":{}})", true},
      {R"("End_turn")", false},
      {R"(0)", false},
      {R"(null)", false},
      {R"({"end_turn":null,"stop":null})", false},
      {R"({"end_turn":1})", false},
      {R"({"end_turn":{"a":1}})", false},
      {R"({"end_turn":[]})", false},
      {R"({})", false},
      {R"(["end_turn"])", false},
  };
  for (const auto& c : cases) {
    // Starts at a value no accepted case expects, so a reader that returned true without storing
    // its result would be noticed.
    StopReason r = StopReason::Error;
    EXPECT_EQ(read_stop(parse(c.text), r), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r, StopReason::EndTurn) << c.text;
    }
  }
  ToolRisk t = ToolRisk::Safe;
  EXPECT_TRUE(read_tier(parse(R"({"destructive":{}})"), t));
  EXPECT_EQ(t, ToolRisk::Destructive);
  EXPECT_FALSE(read_tier(parse(R"("Shell")"), t));
}

// The spelling of the number decides, not its value: 5.0 and 1e2 are whole numbers but are
// refused, while -0 is accepted. Each width is tried at its maximum and one past it, such as 255
// and 256.
TEST(ReadUnsigned, IntegersInRangeOnly) {
  struct Case {
    const char* text;
    int width;  // 8, 32 or 64
    bool ok;
  } cases[] = {
      {"0", 8, true},          {"255", 8, true},          {"256", 8, false},
      {"-1", 8, false},        {"50.5", 8, false},        {"5.0", 8, false},
      {"1e2", 8, false},       {"-0", 8, true},           {"\"5\"", 8, false},
      {"null", 8, false},      {"true", 8, false},        {"4294967295", 32, true},
      {"4294967296", 32, false}, {"18446744073709551615", 64, true},
      {"18446744073709551616", 64, false}, {"-9223372036854775808", 64, false},
  };
  for (const auto& c : cases) {
    const Json v = parse(c.text);
    bool ok = false;
    if (c.width == 8) {
      // Left uninitialised because this loop checks the verdict alone; a stored value is checked
      // after it.
      std::uint8_t n;
      ok = read_u8(v, n);
    } else if (c.width == 32) {
      std::uint32_t n;
      ok = read_u32(v, n);
    } else {
      std::uint64_t n;
      ok = read_u64(v, n);
    }
    EXPECT_EQ(ok, c.ok) << c.text << " as u" << c.width;
  }
  // The largest 64-bit value has no exact double, so a reader that went through floating point
  // would change it.
  std::uint64_t n = 0;
  ASSERT_TRUE(read_u64(parse("18446744073709551615"), n));
  EXPECT_EQ(n, std::numeric_limits<std::uint64_t>::max());
  double d = 0;
  // Unlike the unsigned readers, which refuse 5.0, the floating-point reader accepts an integer
  // and converts it.
  ASSERT_TRUE(read_f64(parse("5"), d));
  EXPECT_EQ(d, 5.0);
}

// The array form goes by position, with cache reads third and cache creation fourth, and must have
// exactly five elements. The object form takes its keys in any order and skips unknown ones, but a
// missing field is refused, not read as zero.
TEST(ReadRecords, UsageAsObjectOrArray) {
  Usage u;
  Json v = parse("[1,2,3,4,5]");
  ASSERT_TRUE(read_usage(v, u));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(u, (Usage{1, 2, 3, 4, 5}));
  v = parse(R"({"reasoning_output_tokens":5,"input_tokens":1,"x":"skip",
      "output_tokens":2,"cache_read_input_tokens":3,"cache_creation_input_tokens":4})");
  ASSERT_TRUE(read_usage(v, u));
  EXPECT_EQ(u, (Usage{1, 2, 3, 4, 5}));
  const char* refused[] = {
      R"({"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,
          "cache_creation_input_tokens":4})",
      "[1,2,3,4]",
      "[1,2,3,4,5,6]",
      "[1,2,3,4,-5]",
      "[1,2,3,4,5.0]",
      "null",
      R"("1,2,3,4,5")",
  };
  for (const char* text : refused) {
    v = parse(text);
    EXPECT_FALSE(read_usage(v, u)) << text;
  }
}

// In an object, an optional field may be absent or null, and both read as nullopt. An array has no
// names to show what is absent, so each position must be filled, with null for no value:
// ["x",false,null] is one short and is refused.
TEST(ReadRecords, ToolCallOutputAndSkip) {
  ToolCall call;
  Json v = parse(R"({"id":"t1","name":"Bash","args":null,"extra":[1]})");
  ASSERT_TRUE(read_tool_call(v, call));
  EXPECT_EQ(call, (ToolCall{"t1", "Bash", nullptr}));
  v = parse(R"(["t2","Read",{"path":"/a"}])");
  ASSERT_TRUE(read_tool_call(v, call));
  EXPECT_EQ(call, (ToolCall{"t2", "Read", Json{{"path", "/a"}}}));
  v = parse(R"({"id":"t1","name":"Bash"})");
  EXPECT_FALSE(read_tool_call(v, call)) << "args is required, null or not";

  ToolOutput out;
  v = parse(R"({"content":"ok","is_error":false})");
  ASSERT_TRUE(read_tool_output(v, out));
  EXPECT_EQ(out, (ToolOutput{"ok", false, std::nullopt, std::nullopt}));
  v = parse(R"({"content":"x","is_error":true,"locator":"/tmp/a","spillover":null})");
  ASSERT_TRUE(read_tool_output(v, out));
  EXPECT_EQ(out, (ToolOutput{"x", true, "/tmp/a", std::nullopt}));
  v = parse(R"(["x",false,null,"/s"])");
  ASSERT_TRUE(read_tool_output(v, out));
  EXPECT_EQ(out, (ToolOutput{"x", false, std::nullopt, "/s"}));
  // Types are not converted: 0 is no boolean, and a locator of the wrong type fails the record
  // instead of counting as absent.
  const char* refused[] = {
      R"({"content":"ok"})",
      R"({"content":"ok","is_error":0})",
      R"({"content":"ok","is_error":false,"locator":7})",
      R"(["x",false,null])",
      R"(["x",false])",
  };
  for (const char* text : refused) {
    v = parse(text);
    EXPECT_FALSE(read_tool_output(v, out)) << text;
  }

  // One list may mix object and array elements. A single incomplete element fails the whole list,
  // and null does not stand for an empty one.
  std::vector<TierSkip> skips;
  v = parse(R"([{"candidate":"a","reason":"r"},["b","s"]])");
  ASSERT_TRUE(read_tier_skips(v, skips));
  EXPECT_EQ(skips, (std::vector<TierSkip>{{"a", "r"}, {"b", "s"}}));
  v = parse(R"([{"candidate":"a"}])");
  EXPECT_FALSE(read_tier_skips(v, skips));
  v = parse("null");
  EXPECT_FALSE(read_tier_skips(v, skips));
}

// Byte order puts "session_id" before "sessions_root", since '_' is 0x5F and 's' is 0x73. A second
// put under a key replaces the first, even with another type. A missing string and a NaN are
// written as null, so their keys stay present, and 5.0 keeps its decimal point.
TEST(LineMapTest, KeysComeOutInByteOrderWhateverThePutOrder) {
  LineMap m;
  map_put_str(m, "sessions_root", "/s");
  map_put_u64(m, "seq", 3);
  map_put_str(m, "session_id", "id");
  map_put_bool(m, "a", true);
  map_put_opt_str(m, "pattern", std::nullopt);
  map_put_opt_f64(m, "z", std::nan(""));
  map_put_opt_f64(m, "y", 5.0);
  map_put_str(m, "a", "replaced");
  EXPECT_EQ(m.finish(),
            R"({"a":"replaced","pattern":null,"seq":3,"session_id":"id","sessions_root":"/s",)"
            R"("y":5.0,"z":null})");
}

// Sorting reaches into nested records and the caller's own args. Usage therefore starts with
// cache_creation_input_tokens, its fourth field, so readers must go by key and not by position.
TEST(LineMapTest, NestedRecordsHaveSortedKeys) {
  LineMap m;
  map_put_usage(m, "usage", Usage{1, 2, 3, 4, 5});
  map_put_call(m, "call", ToolCall{"i", "n", Json{{"b", 1}, {"a", "x/y"}}});
  map_put_output(m, "output", ToolOutput{"c", true, std::nullopt, "/p"});
  map_put_skips(m, "skipped", {{"cand", "why"}});
  EXPECT_EQ(m.finish(),
            R"({"call":{"args":{"a":"x/y","b":1},"id":"i","name":"n"},)"
            R"("output":{"content":"c","is_error":true,"locator":null,"spillover":"/p"},)"
            R"("skipped":[{"candidate":"cand","reason":"why"}],)"
            R"("usage":{"cache_creation_input_tokens":4,"cache_read_input_tokens":3,)"
            R"("input_tokens":1,"output_tokens":2,"reasoning_output_tokens":5}})");
}

// Replacing bytes in a path would name a different file, so an invalid path fails the map and
// finish returns nothing. In plain text, and in strings inside a JSON value, the bad byte becomes
// U+FFFD, the bytes EF BF BD.
TEST(LineMapTest, AnInvalidPathFailsTheWholeMapButATextIsMadeValid) {
  LineMap bad;
  map_put_output(bad, "output", ToolOutput{"c", false, std::string("/tmp/\xFF"), std::nullopt});
  EXPECT_TRUE(bad.failed());
  EXPECT_FALSE(bad.finish());

  LineMap text;
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  map_put_str(text, "content", "a\xFF" "b");
  map_put_value(text, "args", Json{{"k", std::string("\xC3")}});
  EXPECT_EQ(text.finish(), "{\"args\":{\"k\":\"\xEF\xBF\xBD\"},\"content\":\"a\xEF\xBF\xBD" "b\"}");
}

// Elements of different JSON types keep their place, and an empty vector gives an empty array, not
// null.
TEST(ValuesToArray, CopiesInOrder) {
  const std::vector<Json> values = {Json{{"id", "m1"}}, 2, "three"};
  EXPECT_EQ(values_to_array(values), Json::parse(R"([{"id":"m1"},2,"three"])"));
  EXPECT_EQ(values_to_array({}), Json::array());
}

}  // namespace
}  // namespace ovix
