#include "hold/entry.h"

#include <set>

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
  // Help, however asked for, is the answer on standard output; what follows it is not read.
  for (const char* help : {"--help", "-h", "help"}) {
    EXPECT_EQ(dispatch_args({help}), (Outcome{0, std::string(kUsageText), ""})) << help;
    EXPECT_EQ(dispatch_args({help, "x"}), (Outcome{0, std::string(kUsageText), ""})) << help;
  }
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

// What each verb of the table takes. A refusal is the text check_args gives; "" is taken (the
// verb itself then answers any argument that is missing).
TEST(VerbTable, ArgumentsEachVerbTakesAndRefuses) {
  const struct {
    ArgList args;  // the verb, then its arguments
    std::string refusal;
  } cases[] = {
      {{"end", "ab12"}, ""},
      {{"end", "ab12", "extra"}, "unexpected argument extra"},
      {{"end", "ab12", "--force"}, "unknown argument --force"},
      {{"end", "--", "ab12"}, "unknown argument --"},
      {{"dismiss", "ab12", "ab13"}, "unexpected argument ab13"},
      {{"interrupt", "ab12"}, ""},
      {{"interrupt", "ab12", "now"}, "unexpected argument now"},

      {{"list"}, ""},
      {{"list", "--json", "--orphans", "--json"}, ""},
      {{"list", "--all"}, "unknown argument --all"},
      {{"list", "-x"}, "unknown argument -x"},
      {{"list", "x"}, "unexpected argument x"},

      {{"attach", "ab12"}, ""},
      {{"attach", "--read-only", "ab12"}, ""},
      {{"attach", "ab12", "--read-only"}, ""},
      {{"attach", "ab12", "--readonly"}, "unknown argument --readonly"},
      {{"attach", "--read-only=yes", "ab12"}, "unknown argument --read-only=yes"},
      {{"attach", "ab12", "extra"}, "unexpected argument extra"},
      {{"attach", "ab12", "-r"}, "unknown argument -r"},
      {{"attach", "ab12", "--"}, "unknown argument --"},

      {{"recover", "ab12", "--fresh"}, ""},
      {{"recover", "--fresh", "--fresh", "ab12"}, ""},
      {{"recover", "ab12", "--fresh", "x"}, "unexpected argument x"},
      {{"recover", "ab12", "--resume"}, "unknown argument --resume"},

      {{"new", "--agent", "claude", "--crew", "C", "--cwd", "/w", "--model", "opus", "--effort",
        "high", "--provider", "p", "--allow-cli-answers", "--owner-only"},
       ""},
      // After "--" the tool's arguments, whatever they look like.
      {{"new", "--agent", "codex", "--", "--resume", "x", "--cwd", ""}, ""},
      {{"new", "--", "--agent", "codex"}, ""},
      // A value that begins with "-" is a value here (new judges a model's name itself).
      {{"new", "--agent", "codex", "--model", "-x"}, ""},
      {{"new", "--agent", "claude", "--resume", "x"}, "unknown argument --resume"},
      {{"new", "--agent", "claude", "--cwd"}, "--cwd needs a value"},
      {{"new", "--agent", "claude", "--cwd", "--", "x"}, "--cwd needs a value"},
      {{"new", "--agent", "--cwd", "/w"}, "--agent needs a value"},
      {{"new", "--agent", "claude", "--model", ""}, "--model has an empty value"},
      {{"new", "--agent", "claude", "--effort", ""}, "--effort has an empty value"},
      {{"new", "--agent", "claude", "--agent", "codex"}, "--agent is given twice"},
      {{"new", "--agent", "claude", "extra"}, "unexpected argument extra"},

      // A prompt is free text: after the id, every word is the prompt's as it stands.
      {{"say", "ab12", "fix", "the", "test"}, ""},
      {{"say", "ab12", "-x"}, ""},
      {{"say", "ab12", "--", "-x"}, ""},
      {{"say", "ab12", "--verbose", "please", "--"}, ""},
      {{"say", "ab12", "one", "--", "--two", "--"}, ""},
      {{"say", "ab12"}, ""},
      {{"say", "--to", "ab12", "hi"}, "unknown argument --to"},
      {{"say", "--", "ab12", "hi"}, "unknown argument --"},
      {{"set-mode", "ab12", "plan"}, ""},
      {{"set-mode", "ab12", "--plan"}, "unknown argument --plan"},
      {{"set-effort", "ab12", "high", "--now"}, "unknown argument --now"},
      {{"set-model", "ab12", "opus", "--provider", "openrouter"}, ""},
      {{"set-model", "--provider", "p", "ab12", "m"}, ""},
      {{"set-model", "ab12", "m", "--", "--provider", "p"}, ""},
      {{"set-model", "ab12", "opus", "--provider", ""}, "--provider has an empty value"},
      {{"set-model", "ab12", "opus", "--provdier", "p"}, "unknown argument --provdier"},

      {{"answer", "ab12", "r1", "allow", "always", "--pattern", "git *"}, ""},
      {{"answer", "ab12", "r1", "--", "-1"}, ""},
      {{"answer", "ab12", "--", "r1", "allow"}, ""},
      {{"answer", "ab12", "r1", "allow", "--pattern"}, "--pattern needs a value"},
      {{"answer", "ab12", "r1", "allow", "--patern", "x"}, "unknown argument --patern"},

      {{"events", "ab12", "--since", "-1", "--wait", "2.5"}, ""},
      {{"events", "--wait", "2", "ab12"}, ""},
      {{"events", "ab12", "--since"}, "--since needs a value"},
      {{"events", "ab12", "--since", "--wait", "3"}, "--since needs a value"},
      {{"events", "ab12", "--since", ""}, "--since has an empty value"},
      {{"events", "ab12", "--wait", "3", "extra"}, "unexpected argument extra"},
      {{"events", "ab12", "--follow"}, "unknown argument --follow"},

      {{"models", "ab12", "--json"}, ""},
      {{"models", "--agent", "codex", "--cwd", "/w", "--json", "--json"}, ""},
      {{"models", "ab12", "extra"}, "unexpected argument extra"},
      {{"models", "--agent"}, "--agent needs a value"},
      {{"models", "--agent", "grok", "--cwd", ""}, "--cwd has an empty value"},
  };
  std::set<std::string_view> seen;
  for (const auto& c : cases) {
    const Verb* verb = find_verb(c.args.front());
    ASSERT_NE(verb, nullptr) << c.args.front();
    seen.insert(verb->name);
    const ArgList args(c.args.begin() + 1, c.args.end());
    const Result<void> got = check_args(args, verb->args);
    EXPECT_EQ(got.ok() ? "" : got.error().message, c.refusal) << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(seen.size(), verb_table().size()) << "a verb the table above leaves out";
}

// A refusal stops the verb before it looks at anything: the reason and the usage line on
// standard error, status 1; the reason's argument escaped for the terminal.
TEST(VerbTable, RefusalNamesTheArgumentAndShowsTheUsage) {
  EXPECT_EQ(dispatch_args({"attach", "ab12", "--readonly"}),
            (Outcome{1, "",
                     "ovix-hold: attach: unknown argument --readonly\n"
                     "ovix-hold: usage: ovix-hold attach <id> [--read-only]\n"}));
  EXPECT_EQ(dispatch_args({"list", "--\x1b[2J"}),
            (Outcome{1, "",
                     "ovix-hold: list: unknown argument --\\x1b[2J\n"
                     "ovix-hold: usage: ovix-hold list [--orphans | --recoverable] [--json]\n"}));
}

}  // namespace
}  // namespace ovix
