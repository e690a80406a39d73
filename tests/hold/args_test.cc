#include "hold/args.h"

#include <gtest/gtest.h>

namespace ovix {
namespace {

using O = std::optional<std::string>;
using I = std::optional<std::size_t>;

TEST(FlagValue, Rules) {
  struct Case {
    ArgList args;
    O want;
    ArgList rest;
    std::string name = "--crew";
  } cases[] = {
      {{"--crew", "x", "a"}, "x", {"a"}},
      {{"a", "--crew", "x", "--", "b"}, "x", {"a", "--", "b"}},
      {{"--crew", "x", "y", "--"}, "x", {"y", "--"}},
      // A value that begins with "-" is taken as it is.
      {{"--model", "-x", "a"}, "-x", {"a"}, "--model"},
      {{"--model", "--owner-only"}, "--owner-only", {}, "--model"},
      {{"--crew", ""}, "", {}},
      // Given twice: the first value; the second pair stays.
      {{"--crew", "a", "--crew", "b"}, "a", {"--crew", "b"}},
      // No value before "--", or none at all: nothing, and the list is left alone.
      {{"--crew", "--", "x"}, std::nullopt, {"--crew", "--", "x"}},
      {{"a", "--crew"}, std::nullopt, {"a", "--crew"}},
      // Only what stands before the first "--" is searched.
      {{"--", "--crew", "x"}, std::nullopt, {"--", "--crew", "x"}},
      {{"a", "--", "--crew", "x"}, std::nullopt, {"a", "--", "--crew", "x"}},
      {{"--crewx", "a", "-crew", "b"}, std::nullopt, {"--crewx", "a", "-crew", "b"}},
      {{}, std::nullopt, {}},
  };
  for (auto& c : cases) {
    ArgList args = c.args;
    EXPECT_EQ(flag_value(args, c.name), c.want) << ::testing::PrintToString(c.args);
    EXPECT_EQ(args, c.rest) << ::testing::PrintToString(c.args);
  }
}

TEST(BareFlags, CountOnlyBeforeTheFirstDoubleDash) {
  struct Case {
    ArgList args;
    I owner_only, cli_answers, double_dash;
  } cases[] = {
      {{"--owner-only"}, 0, std::nullopt, std::nullopt},
      {{"a", "--allow-cli-answers", "--owner-only", "--owner-only"}, 2, 1, std::nullopt},
      {{"--owner-only", "--", "--allow-cli-answers"}, 0, std::nullopt, 1},
      {{"--", "--owner-only", "--allow-cli-answers"}, std::nullopt, std::nullopt, 0},
      {{"a", "--", "--", "--owner-only"}, std::nullopt, std::nullopt, 1},
      {{"--owner-onlyx", "-owner-only"}, std::nullopt, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto name = ::testing::PrintToString(c.args);
    EXPECT_EQ(find_owner_only(c.args), c.owner_only) << name;
    EXPECT_EQ(find_allow_cli_answers(c.args), c.cli_answers) << name;
    EXPECT_EQ(find_double_dash(c.args), c.double_dash) << name;
  }
}

TEST(UsageError, JoinsTheValueAndKeepsOnlyTheId) {
  struct Case {
    ArgList args;
    std::string id, value;
  } cases[] = {
      {{"ab", "hello", "world"}, "ab", "hello world"},
      {{"ab", "one"}, "ab", "one"},
      // Each argument is kept whole; only the joints are single blanks.
      {{"ab", " two  words", "", "x"}, "ab", " two  words  x"},
      // A "--" only ends the flags: what follows is the value as it stands.
      {{"ab", "--", "-x"}, "ab", "-x"},
      {{"ab", "--", "--"}, "ab", "--"},
      {{"ab", "one", "--", "-two"}, "ab", "one -two"},
  };
  for (auto& c : cases) {
    ArgList args = c.args;
    const std::optional<IdAndValue> got = usage_error(args);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->id, c.id);
    EXPECT_EQ(got->value, c.value);
    EXPECT_EQ(args, ArgList{c.id});
  }
}

TEST(UsageError, FewerThanTwoArgumentsAreNothingAndLeaveTheList) {
  for (const ArgList& given : {ArgList{}, ArgList{"ab"}, ArgList{"ab", "--"}}) {
    ArgList args = given;
    EXPECT_EQ(usage_error(args), std::nullopt);
    EXPECT_EQ(args, given);
  }
}

}  // namespace
}  // namespace ovix
