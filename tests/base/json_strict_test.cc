/*
 * Holds the strict JSON reader to nlohmann's own parser as the reference for accepted texts, and
 * lists what it refuses beyond that. The same rules on syntax and depth run under different
 * treatments of a repeated key: refuse it, keep the last value, or keep the last and note the
 * object. The last test drives the builder by hand through sax_read, complete, take and reset,
 * where the noted addresses must still match the value taken out.
 */
#include "base/json_strict.h"

#include <string>

#include <gtest/gtest.h>

namespace ovix::json {
namespace {

TEST(JsonStrict, ReadsWhatNlohmannReads) {
  const char* texts[] = {
      R"({"b":[1,-2,3.5,"x",true,null,{}],"a":{"c":[]}})", "[]", "0", "\"\\u00e9\"", " {} \r\n",
      "18446744073709551615", "-9223372036854775808",
  };
  for (const char* text : texts) {
    auto v = parse_strict(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(*v, nlohmann::json::parse(text)) << text;
    // Comparing values is not enough, since nlohmann holds 1 and 1.0 equal; their dumps differ.
    EXPECT_EQ(v->dump(), nlohmann::json::parse(text).dump()) << text;  // same number kinds
  }
}

TEST(JsonStrict, RefusesARepeatedKeyAtAnyDepth) {
  const char* texts[] = {
      R"({"a":1,"a":1})",
      R"({"a":{"b":1,"c":2,"b":3}})",
      R"([0,[{"x":null,"x":null}]])",
      R"({"a":[{"k":1}],"b":{"a":1,"a":2}})",
  };
  for (const char* text : texts) EXPECT_FALSE(parse_strict(text)) << text;
  // Equal keys in different objects are fine.
  EXPECT_TRUE(parse_strict(R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})"));
}

TEST(JsonStrict, LastWinsKeepsTheLastOfARepeatedKey) {
  EXPECT_EQ(parse_last_wins(R"({"a":1,"b":[2],"a":{"c":3}})"),
            nlohmann::json::parse(R"({"a":{"c":3},"b":[2]})"));
  // The second "x" replaces 1 with the array, and inside that array the second "y" replaces 2 with
  // 3, so the rule holds at each level.
  EXPECT_EQ(parse_last_wins(R"({"a":{"x":1,"x":[1,{"y":2,"y":3}]}})"),
            nlohmann::json::parse(R"({"a":{"x":[1,{"y":3}]}})"));
  // The other rules are the strict reader's.
  EXPECT_FALSE(parse_last_wins(std::string("{}\0x", 4)));
  EXPECT_FALSE(parse_last_wins(std::string(200, '[') + std::string(200, ']')));
}

TEST(JsonStrict, RefusesWhatIsNotOneJsonValue) {
  // Some of these are close to valid: nlohmann itself skips a leading byte order mark, a form feed
  // is not JSON whitespace, and 1e400 is well formed but too large for a double.
  const char* texts[] = {
      "",           " ",           "{} x",        "{}{}",         "{\"a\":1,}",
      "[1,]",       "{'a':1}",     "\xEF\xBB\xBF{}", "\f{}",        "/*c*/{}",
      "\"\xFF\"",   "1e400",       "nul",         "{\"a\"}",
  };
  for (const char* text : texts) EXPECT_FALSE(parse_strict(text)) << text;
  // nlohmann alone stops at a NUL byte as if the text ended there.
  EXPECT_FALSE(parse_strict(std::string_view("{}\0junk", 7)));
  EXPECT_FALSE(parse_strict(std::string_view("{\"a\":\"\0\"}", 8)));
}

TEST(JsonStrict, RefusesNestingBeyondTheLimit) {
  auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(parse_strict(nested(kMaxDepth)));
  EXPECT_FALSE(parse_strict(nested(kMaxDepth + 1)));
  EXPECT_FALSE(parse_strict(nested(100000)));
  // Only containers count toward the depth: the number inside two arrays still fits a limit of 2.
  EXPECT_TRUE(parse_strict("[[1]]", 2));
  EXPECT_FALSE(parse_strict("[[[1]]]", 2));
}

// Noting keeps the last value, as last_wins does, and says which objects held a repeated key.
TEST(JsonStrict, NotingRepeatedKeysKeepsTheLastAndNamesTheObjects) {
  StrictBuilder builder(kMaxDepth, DuplicateKeys::note);
  ASSERT_TRUE(sax_read(R"({"a":{"k":1,"k":2,"k":3},"b":[{"x":1},{"y":1,"y":[2]}],"c":{"z":1}})", builder));
  ASSERT_TRUE(builder.complete());
  // This is a reference to the builder's own list, so it has to be examined before the reset below
  // empties it.
  const auto& repeated = builder.repeated();
  const nlohmann::json value = builder.take();
  EXPECT_EQ(value, nlohmann::json::parse(R"({"a":{"k":3},"b":[{"x":1},{"y":[2]}],"c":{"z":1}})"));
  // "k" appears three times, yet its object is listed once; with the second object of "b" that
  // makes two.
  ASSERT_EQ(repeated.size(), 2u);
  // The addresses were noted during reading, so this also requires take to hand over the objects
  // themselves and not copies.
  EXPECT_EQ(repeated[0], &value["a"].get_ref<const nlohmann::json::object_t&>());
  EXPECT_EQ(repeated[1], &value["b"][1].get_ref<const nlohmann::json::object_t&>());
  builder.reset();
  EXPECT_TRUE(builder.repeated().empty());
}

}  // namespace
}  // namespace ovix::json
