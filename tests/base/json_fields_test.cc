/*
 * Pins down how values are read out of nlohmann JSON without exceptions for a wrong shape: a
 * lookup that finds nothing suitable gives a null pointer, an empty optional or a fallback. The
 * tests first cover lookup by key, then the conversions of numbers, then booleans, containers and
 * texts, and last the parsing of a whole object. Most of the care goes to the kind a number is
 * stored as, since signed, unsigned and floating values that look alike are read differently. Each
 * test builds its own values and shares no state with the others.
 */
#include "base/json_fields.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovix::json_fields_test {
namespace {

using Json = nlohmann::json;

TEST(JsonFields, NothingForAMissingKeyAnotherTypeOrANonObject) {
  // 5 and 5.0 are stored as different kinds of number, and "z" is present with a null value, which
  // is not the same as being absent.
  const Json object = {{"s", "text"}, {"n", 5}, {"f", 5.0}, {"z", nullptr}};
  EXPECT_EQ(*json::field(object, "n"), Json(5));
  EXPECT_EQ(json::field(object, "missing"), nullptr);
  EXPECT_EQ(json::field(Json::array({1}), "n"), nullptr);
  // A JSON string equal to the key is still not an object, so there is nothing to look up in it.
  EXPECT_EQ(json::field(Json("s"), "s"), nullptr);

  EXPECT_EQ(*json::text_field(object, "s"), "text");
  EXPECT_EQ(json::text_field(object, "n"), nullptr);
  EXPECT_EQ(json::text_field(object, "z"), nullptr);
  EXPECT_EQ(json::text_or_empty(object, "s"), "text");
  // The empty text stands for a value of another type here, so a caller cannot tell that from a
  // text that is really empty.
  EXPECT_EQ(json::text_or_empty(object, "n"), "");
  EXPECT_TRUE(json::field_is(object, "s", "text"));
  EXPECT_FALSE(json::field_is(object, "s", "Text"));
  EXPECT_FALSE(json::field_is(object, "n", "5"));

  EXPECT_EQ(json::int64_field(object, "n"), 5);
  // The stored kind decides, not the value: 5.0 is whole but floating, so it is refused.
  EXPECT_EQ(json::int64_field(object, "f"), std::nullopt);
  EXPECT_EQ(json::int64_field(object, "s"), std::nullopt);
  EXPECT_EQ(json::int64_field(Json(5), "n"), std::nullopt);
}

TEST(JsonFields, OnlyIntegersThatFitSixtyFourBits) {
  EXPECT_EQ(json::as_int64(Json(7)), 7);
  EXPECT_EQ(json::as_int64(Json(-7)), -7);
  // The lowest value is written as a subtraction because 9223372036854775808 does not fit a long
  // long before the minus sign is applied.
  EXPECT_EQ(json::as_int64(Json(-9223372036854775807LL - 1)), INT64_MIN);
  EXPECT_EQ(json::as_int64(Json(std::uint64_t{9223372036854775807u})), INT64_MAX);
  // An unsigned value is accepted up to 2^63 - 1; one more gives nothing and does not wrap to a
  // negative number.
  EXPECT_EQ(json::as_int64(Json(std::uint64_t{9223372036854775808u})), std::nullopt);
  EXPECT_EQ(json::as_int64(Json(7.0)), std::nullopt);
  EXPECT_EQ(json::as_int64(Json("7")), std::nullopt);
  EXPECT_EQ(json::as_int64(Json(nullptr)), std::nullopt);
}

// The readings of a whole number side by side: each reader keeps its own rule on purpose.
TEST(JsonFields, TheReadingsOfAWholeNumber) {
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::nullopt_t none = std::nullopt;
  struct Case {
    Json value;
    // Each column is the answer of the reader of that name, with int64 standing for as_int64; none
    // means the reader refuses the value.
    std::optional<std::int64_t> int64, integral, whole, truncated;
  };
  // Taking 12.5, only truncated answers, dropping the fraction to give 12; -2.9 goes toward zero
  // to -2. 9223372036854775808.0 is exactly 2^63, one above the highest int64, so integral refuses
  // it while whole and truncated clamp it to kMax. Infinity has no whole value but truncated still
  // clamps it, and NaN becomes 0 there.
  const Case cases[] = {
      {Json(12), 12, 12, 12, 12},
      {Json(-12), -12, -12, -12, -12},
      {Json(12.0), none, 12, 12, 12},
      {Json(12.5), none, none, none, 12},
      {Json(-2.9), none, none, none, -2},
      {Json(-0.0), none, 0, 0, 0},
      {Json(1e300), none, none, kMax, kMax},
      {Json(-1e300), none, none, INT64_MIN, INT64_MIN},
      {Json(9223372036854775808.0), none, none, kMax, kMax},
      {Json(std::uint64_t{9223372036854775808u}), none, none, kMax, kMax},
      {Json(std::numeric_limits<double>::infinity()), none, none, none, kMax},
      {Json(std::numeric_limits<double>::quiet_NaN()), none, none, none, 0},
      {Json(true), none, none, none, none},
      {Json("12"), none, none, none, none},
      {Json(nullptr), none, none, none, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::as_int64(c.value), c.int64) << c.value;
    EXPECT_EQ(json::integral(c.value), c.integral) << c.value;
    EXPECT_EQ(json::whole(c.value), c.whole) << c.value;
    EXPECT_EQ(json::truncated(c.value), c.truncated) << c.value;
    // The same value is put under a key to hold the two lookups by field to the answers of the
    // plain readers.
    const Json object = {{"k", c.value}};
    EXPECT_EQ(json::int64_field(object, "k"), c.int64) << c.value;
    EXPECT_EQ(json::integral_field(object, "k"), c.integral) << c.value;
  }
  EXPECT_EQ(json::integral_field(Json::object(), "k"), std::nullopt);
}

TEST(JsonFields, UnsignedIntegersIncludeMinusZero) {
  EXPECT_EQ(json::as_uint64(Json::parse("0")), 0u);
  // nlohmann stores a parsed "-0" as a signed integer and "0" as an unsigned one, so accepting
  // only the unsigned kind would lose this zero.
  EXPECT_EQ(json::as_uint64(Json::parse("-0")), 0u);
  EXPECT_EQ(json::as_uint64(Json::parse("18446744073709551615")), UINT64_MAX);
  EXPECT_EQ(json::as_uint64(Json::parse("-1")), std::nullopt);
  EXPECT_EQ(json::as_uint64(Json::parse("1.0")), std::nullopt);
  // An exponent makes the parsed number floating, so 1e2 is refused although it equals 100.
  EXPECT_EQ(json::as_uint64(Json::parse("1e2")), std::nullopt);
  EXPECT_EQ(json::as_uint64(Json(true)), std::nullopt);
}

TEST(JsonFields, BooleansAreNoNumbersAndNumbersNoBooleans) {
  const Json object = {{"t", true}, {"f", false}, {"one", 1}, {"half", 0.5}, {"s", "true"}};
  EXPECT_TRUE(json::is_true(object, "t"));
  EXPECT_FALSE(json::is_true(object, "one"));
  EXPECT_FALSE(json::is_true(object, "s"));
  // The optional keeps a written false apart from a missing key or another type, which is_true
  // reports alike as false.
  EXPECT_EQ(json::boolean(object, "f"), false);
  EXPECT_EQ(json::boolean(object, "one"), std::nullopt);
  EXPECT_EQ(json::boolean(object, "missing"), std::nullopt);
  EXPECT_EQ(json::number_field(object, "half"), 0.5);
  EXPECT_EQ(json::number_field(object, "one"), 1.0);
  EXPECT_EQ(json::number_field(object, "t"), std::nullopt);
  EXPECT_EQ(json::number(Json(false)), std::nullopt);
}

TEST(JsonFields, ContainersAndTexts) {
  // nlohmann turns a braced list into an object only when every element is a pair that starts with
  // a string. So {{"x", 1}} is an object, while the lists under "objects" and "mixed" become
  // arrays.
  const Json object = {{"o", Json::object()},   {"a", Json::array({1})},
                       {"objects", {{{"x", 1}}, Json::object()}},
                       {"mixed", {Json::object(), 2}}, {"empty", Json::array()},
                       {"s", ""},                 {"t", "text"}};
  EXPECT_NE(json::object_field(object, "o"), nullptr);
  EXPECT_EQ(json::object_field(object, "a"), nullptr);
  EXPECT_NE(json::array_field(object, "a"), nullptr);
  EXPECT_EQ(json::array_field(object, "o"), nullptr);
  EXPECT_NE(json::list_of_objects(object, "objects"), nullptr);
  EXPECT_NE(json::list_of_objects(object, "empty"), nullptr) << "the empty array is one";
  EXPECT_EQ(json::list_of_objects(object, "mixed"), nullptr);
  EXPECT_EQ(json::list_of_objects(object, "o"), nullptr);
  EXPECT_EQ(json::text(object, "t"), "text");
  EXPECT_EQ(json::text(object, "o"), std::nullopt);
  EXPECT_TRUE(json::has_text(object, "t"));
  // An empty text counts as no text for has_text, though the key is there and holds a string.
  EXPECT_FALSE(json::has_text(object, "s"));
  EXPECT_FALSE(json::has_text(object, "missing"));
  EXPECT_EQ(json::text_or(object, "t", "fallback"), "text");
  EXPECT_EQ(json::text_or(object, "o", "fallback"), "fallback");
  EXPECT_EQ(json::text_or(object, "missing", ""), "");

  const Json lists = {{"texts", {"a", ""}}, {"mixed", {"a", 1}}, {"empty", Json::array()},
                      {"text", "a"}};
  EXPECT_EQ(json::text_list(lists, "texts"), (std::vector<std::string>{"a", ""}));
  // An empty array gives a present but empty vector, distinct from the nullopt for a wrong type or
  // a missing key.
  EXPECT_EQ(json::text_list(lists, "empty"), std::vector<std::string>{});
  // A single unsuitable element refuses the whole list; the texts before it are not returned.
  EXPECT_EQ(json::text_list(lists, "mixed"), std::nullopt) << "one element of another type";
  EXPECT_EQ(json::text_list(lists, "text"), std::nullopt);
  EXPECT_EQ(json::text_list(lists, "missing"), std::nullopt);
  EXPECT_EQ(json::as_text_list(Json::array({"x"})), std::vector<std::string>{"x"});

  const Json with_null = {{"n", nullptr}, {"z", 0}};
  EXPECT_NE(json::field(with_null, "n"), nullptr);
  EXPECT_EQ(json::non_null_field(with_null, "n"), nullptr) << "written null is left out";
  EXPECT_EQ(*json::non_null_field(with_null, "z"), Json(0));
  EXPECT_EQ(json::non_null_field(with_null, "missing"), nullptr);
}

TEST(JsonFields, ParseObjectKeepsTheLastOfARepeatedKey) {
  EXPECT_EQ(json::parse_object(R"({"a":1,"a":2})"), Json({{"a", 2}}));
  EXPECT_EQ(json::parse_object(" {} "), Json::object());
  // Valid JSON is not enough: the outermost value must be an object.
  EXPECT_EQ(json::parse_object("[1]"), std::nullopt);
  EXPECT_EQ(json::parse_object("{"), std::nullopt);
  EXPECT_EQ(json::parse_object(""), std::nullopt);
  EXPECT_EQ(json::parse_object(std::string(200, '[') + std::string(200, ']')), std::nullopt);
}

}  // namespace
}  // namespace ovix::json_fields_test
