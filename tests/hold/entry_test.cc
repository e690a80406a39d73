#include "hold/entry.h"

#include <gtest/gtest.h>

#include "hold/verb_table.h"

namespace ovix {
namespace {

TEST(Entry, UsageTextIsTwelveLines) {
  EXPECT_EQ(kUsageText.size(), 1188u);
  EXPECT_EQ(std::count(kUsageText.begin(), kUsageText.end(), '\n'), 12);
  EXPECT_TRUE(kUsageText.ends_with("6 the vendor cannot resume\n"));
}

TEST(Entry, DispatchOnTheFirstArgument) {
  EXPECT_EQ(dispatch_args({}), (Outcome{1, "", std::string(kUsageText)}));
  EXPECT_EQ(dispatch_args({"--help", "x"}), (Outcome{0, "", std::string(kUsageText)}));
  EXPECT_EQ(dispatch_args({"-V"}), (Outcome{0, "ovix-hold 0.1.0+b7077b791\n", ""}));
  EXPECT_EQ(dispatch_args({"lists"}), (Outcome{1, "", "ovix-hold: unknown verb lists\n"}));
  EXPECT_EQ(dispatch_args({""}), (Outcome{1, "", "ovix-hold: unknown verb \n"}));
}

// Every verb that needs arguments answers a bare call with its table's usage line.
TEST(VerbTable, EachVerbAnswersWithItsOwnUsageLine) {
  for (const Verb& verb : verb_table()) {
    if (verb.name == "list") continue;  // list takes no argument it needs
    EXPECT_EQ(dispatch_args({std::string(verb.name)}),
              (Outcome{1, "", "ovix-hold: usage: ovix-hold " + std::string(verb.usage) + "\n"}))
        << verb.name;
    EXPECT_TRUE(verb.usage.starts_with(verb.name)) << verb.name;
  }
  EXPECT_EQ(find_verb("attach")->name, "attach");
  EXPECT_EQ(find_verb("list")->usage, "list [--orphans | --recoverable] [--json]");
  EXPECT_EQ(find_verb("Attach"), nullptr);
}

// Help is asked for by "--help" or "-h" anywhere among a verb's own arguments; after "--" the
// words belong to the text or the vendor arguments it passes on.
TEST(VerbTable, HelpBeforeTheDoubleDashOnly) {
  const struct {
    ArgList args;
    bool help;
  } cases[] = {
      {{"--help"}, true},
      {{"-h"}, true},
      {{"ab12", "--help"}, true},
      {{"--agent", "codex", "--cwd", "/x", "--help", "--", "y"}, true},
      {{"ab12", "--", "--help"}, false},
      {{"--", "-h"}, false},
      {{"ab12", "--HELP"}, false},
      {{"ab12", "help"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(asks_for_help(c.args), c.help) << shown;
  }
}

// Every verb answers --help with its usage line on standard output, status 0, whatever else
// stands beside it.
TEST(VerbTable, HelpOfEveryVerb) {
  for (const Verb& verb : verb_table()) {
    const Outcome help{0, "usage: ovix-hold " + std::string(verb.usage) + "\n", ""};
    EXPECT_EQ(dispatch_args({std::string(verb.name), "--help"}), help) << verb.name;
    EXPECT_EQ(dispatch_args({std::string(verb.name), "0123abcd", "x", "-h"}), help) << verb.name;
  }
}

}  // namespace
}  // namespace ovix
