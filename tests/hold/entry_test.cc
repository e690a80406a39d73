#include "hold/entry.h"

#include <gtest/gtest.h>

namespace ovix {
namespace {

using nlohmann::json;

TEST(Entry, UsageTextIsTwelveLines) {
  EXPECT_EQ(kUsageText.size(), 1188u);
  EXPECT_EQ(std::count(kUsageText.begin(), kUsageText.end(), '\n'), 12);
  EXPECT_TRUE(kUsageText.ends_with("6 the vendor cannot resume\n"));
}

TEST(OpRequest, EachVerbBuildsItsRequest) {
  struct Case {
    std::string verb;
    ArgList args;
    std::string id;
    json request;
  } cases[] = {
      {"say", {"ab", "hello", "world"}, "ab", {{"op", "say"}, {"text", "hello world"}}},
      {"set-mode", {"ab", "plan"}, "ab", {{"op", "set_mode"}, {"mode", "plan"}}},
      {"set-effort", {"ab", "high"}, "ab", {{"op", "set_effort"}, {"effort", "high"}}},
      {"set-model", {"ab", "m1"}, "ab", {{"op", "set_model"}, {"model", "m1"}}},
      // --provider is taken out first, wherever it stands before "--".
      {"set-model", {"ab", "m1", "--provider", "p"}, "ab",
       {{"op", "set_model"}, {"model", "m1"}, {"provider", "p"}}},
      {"set-model", {"--provider", "p", "ab", "m1", "m2"}, "ab",
       {{"op", "set_model"}, {"model", "m1 m2"}, {"provider", "p"}}},
      {"set-model", {"ab", "m1", "--", "--provider", "p"}, "ab",
       {{"op", "set_model"}, {"model", "m1 -- --provider p"}}},
      {"interrupt", {"ab", "ignored", "words"}, "ab", {{"op", "interrupt"}}},
  };
  for (auto& c : cases) {
    ArgList args = c.args;
    const OpRequest got = op_request(c.verb, args);
    EXPECT_EQ(got.id, c.id) << c.verb;
    EXPECT_EQ(got.request, c.request) << c.verb << " " << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace ovix
