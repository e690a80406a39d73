#include "base/json_fields.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace ovix {
namespace {

using Json = nlohmann::json;

TEST(JsonFields, NothingForAMissingKeyAnotherTypeOrANonObject) {
  const Json object = {{"s", "text"}, {"n", 5}, {"f", 5.0}, {"z", nullptr}};
  EXPECT_EQ(*json::field(object, "n"), Json(5));
  EXPECT_EQ(json::field(object, "missing"), nullptr);
  EXPECT_EQ(json::field(Json::array({1}), "n"), nullptr);
  EXPECT_EQ(json::field(Json("s"), "s"), nullptr);

  EXPECT_EQ(*json::text_field(object, "s"), "text");
  EXPECT_EQ(json::text_field(object, "n"), nullptr);
  EXPECT_EQ(json::text_field(object, "z"), nullptr);
  EXPECT_EQ(json::text_or_empty(object, "s"), "text");
  EXPECT_EQ(json::text_or_empty(object, "n"), "");
  EXPECT_TRUE(json::field_is(object, "s", "text"));
  EXPECT_FALSE(json::field_is(object, "s", "Text"));
  EXPECT_FALSE(json::field_is(object, "n", "5"));

  EXPECT_EQ(json::int64_field(object, "n"), 5);
  EXPECT_EQ(json::int64_field(object, "f"), std::nullopt);
  EXPECT_EQ(json::int64_field(object, "s"), std::nullopt);
  EXPECT_EQ(json::int64_field(Json(5), "n"), std::nullopt);
}

TEST(JsonFields, OnlyIntegersThatFitSixtyFourBits) {
  EXPECT_EQ(json::as_int64(Json(7)), 7);
  EXPECT_EQ(json::as_int64(Json(-7)), -7);
  EXPECT_EQ(json::as_int64(Json(-9223372036854775807LL - 1)), INT64_MIN);
  EXPECT_EQ(json::as_int64(Json(std::uint64_t{9223372036854775807u})), INT64_MAX);
  EXPECT_EQ(json::as_int64(Json(std::uint64_t{9223372036854775808u})), std::nullopt);
  EXPECT_EQ(json::as_int64(Json(7.0)), std::nullopt);
  EXPECT_EQ(json::as_int64(Json("7")), std::nullopt);
  EXPECT_EQ(json::as_int64(Json(nullptr)), std::nullopt);
}

}  // namespace
}  // namespace ovix
