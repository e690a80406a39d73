/*
 * Checks the fixed list of three settings from SnapPlan::items() and the text that
 * SnapPlan::restoreValue() pulls out of a saved JSON record. Order counts in the list, because
 * whole vectors are compared.
 */
#include "core/desk/snap_plan.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(SnapPlan, Items) {
  const std::vector<SnapPlan::Item> want{
      {"system.windows.animations", "false", "true"},
      {"system.windows.resize-time", "0.001", "0.2"},
      {"system.dock.minimize-effect", "scale", "genie"},
  };
  EXPECT_EQ(SnapPlan::items(), want);
}

// Strings, numbers and booleans under "before" come back as text, and nested "value" objects are
// unwrapped to any depth tried here. Everything else yields the caller's fallback, including an
// empty string.
TEST(SnapPlan, RestoreValue) {
  const struct {
    const char* record;
    const char* value;
  } cases[] = {
      {R"({"before":"0.5"})", "0.5"},
      {R"({"before":false})", "false"},
      {R"({"before":true})", "true"},
      {R"({"before":0})", "0"},
      {R"({"before":0.2})", "0.2"},
      {R"({"before":1.0})", "1"},
      {R"({"before":-3})", "-3"},
      {R"({"before":{"value":"genie"}})", "genie"},
      {R"({"before":{"value":{"value":0.001}}})", "0.001"},
      {R"({"before":{"other":"genie"}})", "DEFAULT"},
      {R"({"before":""})", "DEFAULT"},
      {R"({"before":[]})", "DEFAULT"},
      {R"({"before":null})", "DEFAULT"},
      {R"({"after":"scale"})", "DEFAULT"},
      {R"(["before"])", "DEFAULT"},
      {"not json", "DEFAULT"},
      {"", "DEFAULT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SnapPlan::restoreValue(c.record, "DEFAULT"), c.value) << c.record;
  }
}

}  // namespace
}  // namespace mox
