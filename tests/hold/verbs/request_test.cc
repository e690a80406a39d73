/*
 * Turns a command verb and its arguments into the id of a session and the JSON request to send to
 * it, or into nothing when the arguments don't suffice. The first argument left after flags are
 * taken out is the id, and the remaining words are joined with spaces into the value.
 */
#include "hold/verbs/request.h"

#include <gtest/gtest.h>

namespace ovix {
namespace {

using nlohmann::json;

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
      // After "--" nothing is a flag, and the "--" itself is no part of the value.
      {"set-model", {"ab", "m1", "--", "--provider", "p"}, "ab",
       {{"op", "set_model"}, {"model", "m1 --provider p"}}},
      {"say", {"ab", "--", "-x"}, "ab", {{"op", "say"}, {"text", "-x"}}},
      {"interrupt", {"ab", "ignored", "words"}, "ab", {{"op", "interrupt"}}},
  };
  for (auto& c : cases) {
    // Works on a copy so that c.args can still be printed whole if op_request changes the list it
    // gets.
    ArgList args = c.args;
    const std::optional<OpRequest> got = op_request(c.verb, args);
    // Must stop the test here, since the next lines dereference the optional.
    ASSERT_TRUE(got) << c.verb;
    EXPECT_EQ(got->id, c.id) << c.verb;
    EXPECT_EQ(got->request, c.request) << c.verb << " " << ::testing::PrintToString(c.args);
  }
}

// These four verbs need a value after the id. interrupt needs the id alone, so its incomplete case
// is an empty list.
TEST(OpRequest, IncompleteArgumentsAreNothing) {
  for (const char* verb : {"say", "set-mode", "set-model", "set-effort"}) {
    ArgList args = {"ab"};
    EXPECT_EQ(op_request(verb, args), std::nullopt) << verb;
  }
  ArgList none;
  EXPECT_EQ(op_request("interrupt", none), std::nullopt);
}

}  // namespace
}  // namespace ovix
