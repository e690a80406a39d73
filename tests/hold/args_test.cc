#include "hold/args.h"

#include <gtest/gtest.h>

namespace ovix {
namespace {

using O = std::optional<std::string>;

constexpr FlagRule kFlags[] = {{"--flag"}, {"--value", FlagRule::kValue}, {"--quiet", FlagRule::kIgnored}};

// What one reading gave, in a form a table can hold.
struct Read {
  std::vector<std::string> positionals = {};
  std::string text = "";
  ArgList passed_on = {};
  O value = std::nullopt;
  bool flag = false;
  bool help = false;
  std::string fault = "";
  bool incomplete = false;

  bool operator==(const Read&) const = default;
};

Read read(const ArgList& args, const ArgRules& rules) {
  const ParsedArgs p = check_args(args, rules);
  Read r{p.positionals(), {}, {}, p.flag_value("--value"), p.has("--flag"), p.help(), p.fault_text(),
         p.incomplete()};
  if (rules.tail == ArgTail::kText || rules.tail == ArgTail::kPrompt) r.text = p.text();
  if (rules.tail == ArgTail::kPassOn || rules.tail == ArgTail::kCommand) r.passed_on = p.passed_on();
  return r;
}

std::string shown(const ArgList& args) { return ::testing::PrintToString(args); }

// Ids and flags only: a word too many, a flag not declared, a "--" are refused; a word that
// begins with "-" is named as a flag, wherever it stands, and never taken for an id; help is
// asked anywhere; a bare flag may repeat, a value flag may not.
TEST(CheckArgs, IdsAndFlags) {
  const ArgRules rules{kFlags, 1, 1};
  const struct {
    ArgList args;
    Read want;
  } cases[] = {
      {{"ab"}, {.positionals = {"ab"}}},
      {{"--flag", "ab", "--flag", "--quiet", "--quiet"}, {.positionals = {"ab"}, .flag = true}},
      {{"--value", "-x", "ab"}, {.positionals = {"ab"}, .value = "-x"}},
      {{"ab", "extra"}, {.positionals = {"ab"}, .fault = "unknown argument extra"}},
      {{"ab", "-x"}, {.positionals = {"ab"}, .fault = "unknown flag -x"}},
      {{"-r", "ab"}, {.positionals = {"ab"}, .fault = "unknown flag -r"}},
      {{"-", "ab"}, {.positionals = {"ab"}, .fault = "unknown flag -"}},
      {{"ab", "--flagg"}, {.positionals = {"ab"}, .fault = "unknown flag --flagg"}},
      {{"ab", "--flag=yes"}, {.positionals = {"ab"}, .fault = "unknown flag --flag=yes"}},
      {{"ab", "--"}, {.positionals = {"ab"}, .fault = "unknown argument --"}},
      {{"ab", "--value"}, {.positionals = {"ab"}, .fault = "--value needs a value"}},
      {{"ab", "--value", "--flag"}, {.positionals = {"ab"}, .flag = true, .fault = "--value needs a value"}},
      {{"ab", "--value", ""}, {.positionals = {"ab"}, .fault = "--value has an empty value"}},
      {{"--value", "1", "ab", "--value", "2"}, {.positionals = {"ab"}, .value = "1", .fault = "--value is given twice"}},
      {{"ab", "--\x1b[2J"}, {.positionals = {"ab"}, .fault = "unknown flag --\\x1b[2J"}},
      // Help wins over a refusal, wherever a flag may stand; a value asked for help is none.
      {{"ab", "extra", "-h"}, {.positionals = {"ab"}, .help = true, .fault = "unknown argument extra"}},
      {{"--value", "--help"}, {.help = true, .fault = "--value needs a value", .incomplete = true}},
      {{"--HELP"}, {.fault = "unknown flag --HELP", .incomplete = true}},
      {{}, {.incomplete = true}},
      {{"--flag"}, {.flag = true, .incomplete = true}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.args, rules), c.want) << shown(c.args);
}

// Free text after the ids: every word as it stands, "-h", "--help" and "--" included; only the
// row's own flags are read in it, and only before a "--". A prompt alone drops a "--" that
// stands right after the ids.
TEST(CheckArgs, FreeText) {
  const ArgRules text{kFlags, 2, 2, ArgTail::kText};
  const ArgRules prompt{kFlags, 1, 1, ArgTail::kPrompt};
  const struct {
    ArgList args;
    const ArgRules& rules;
    Read want;
  } cases[] = {
      {{"ab", "r1", "what", "does", "-h", "do"}, text, {.positionals = {"ab", "r1"}, .text = "what does -h do"}},
      {{"ab", "r1", "--help"}, text, {.positionals = {"ab", "r1"}, .text = "--help"}},
      {{"ab", "r1", "--verbose", "please"}, text, {.positionals = {"ab", "r1"}, .text = "--verbose please"}},
      {{"ab", "r1", "m", "--", "--value", "p"}, text, {.positionals = {"ab", "r1"}, .text = "m -- --value p"}},
      {{"ab", "r1", "--", "-1"}, text, {.positionals = {"ab", "r1"}, .text = "-- -1"}},
      {{"ab", "r1", "m", "--value", "p", "n"}, text, {.positionals = {"ab", "r1"}, .text = "m n", .value = "p"}},
      {{"--value", "p", "ab", "r1", "m"}, text, {.positionals = {"ab", "r1"}, .text = "m", .value = "p"}},
      {{"ab", "r1", "m", "--value"}, text, {.positionals = {"ab", "r1"}, .text = "m", .fault = "--value needs a value"}},
      // Among the ids a "--" only ends the flags.
      {{"ab", "--", "--flag", "x"}, text, {.positionals = {"ab", "--flag"}, .text = "x"}},
      // Before the free text begins, help is asked and an unknown flag refused.
      {{"ab", "-h"}, text, {.positionals = {"ab"}, .help = true, .incomplete = true}},
      {{"ab", "--bogus", "r1", "x"}, text, {.positionals = {"ab", "r1"}, .text = "x", .fault = "unknown flag --bogus"}},
      {{"ab", "-x", "r1", "x"}, text, {.positionals = {"ab", "r1"}, .text = "x", .fault = "unknown flag -x"}},
      // After "--" among the ids, a word that begins with "-" is an id.
      {{"ab", "--", "-x", "y"}, text, {.positionals = {"ab", "-x"}, .text = "y"}},
      {{"--", "ab", "r1", "x"}, text, {.positionals = {"ab", "r1"}, .text = "x", .fault = "unknown argument --"}},
      {{"ab", "r1"}, text, {.positionals = {"ab", "r1"}, .incomplete = true}},

      {{"ab", "fix", "--", "it"}, prompt, {.positionals = {"ab"}, .text = "fix -- it"}},
      {{"ab", "--", "-x"}, prompt, {.positionals = {"ab"}, .text = "-x"}},
      {{"ab", "--", "--"}, prompt, {.positionals = {"ab"}, .text = "--"}},
      {{"ab", "-h"}, prompt, {.positionals = {"ab"}, .text = "-h"}},
      {{"ab", "--"}, prompt, {.positionals = {"ab"}, .incomplete = true}},
      {{"-h"}, prompt, {.help = true, .incomplete = true}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.args, c.rules), c.want) << shown(c.args);
}

// Words passed on after "--", and the holder's command: it begins after a "--" or at the first
// word that is no flag nor a flag's value, whichever comes first, and nothing of it is read.
TEST(CheckArgs, PassedOnAndCommand) {
  const ArgRules pass_on{kFlags, 0, 0, ArgTail::kPassOn};
  const ArgRules command{kFlags, 0, 0, ArgTail::kCommand, ArgStyle::kHolder};
  const struct {
    ArgList args;
    const ArgRules& rules;
    Read want;
  } cases[] = {
      {{"--flag", "--", "--flag", "-h", "--"}, pass_on, {.passed_on = {"--flag", "-h", "--"}, .flag = true}},
      {{"x", "--", "y"}, pass_on, {.passed_on = {"y"}, .fault = "unknown argument x"}},

      {{"--value", "v", "--", "sh", "--value", "w"}, command, {.passed_on = {"sh", "--value", "w"}, .value = "v"}},
      {{"--value", "v", "sh", "--value", "w"}, command, {.passed_on = {"sh", "--value", "w"}, .value = "v"}},
      {{"sh", "-c", "x", "--flag", "-h"}, command, {.passed_on = {"sh", "-c", "x", "--flag", "-h"}}},
      {{"--flag", "sh", "--", "x", "--bogus"}, command, {.passed_on = {"sh", "--", "x", "--bogus"}, .flag = true}},
      {{"--flag", "yes", "--", "sh"}, command, {.passed_on = {"yes", "--", "sh"}, .flag = true}},
      // A value is the word after its flag, whatever it begins with, and no command word.
      {{"--value", "-x", "sh"}, command, {.passed_on = {"sh"}, .value = "-x"}},
      {{"--value", "--bogus"}, command, {.value = "--bogus"}},
      {{"--value", "--flag", "sh"}, command, {.passed_on = {"sh"}, .flag = true, .fault = "--value needs a value"}},
      // Every flag once, bare ones too; an empty value is a value; a stranger is a flag.
      {{"--flag", "--flag"}, command, {.flag = true, .fault = "--flag is given twice"}},
      {{"--value", ""}, command, {.value = ""}},
      {{"--flag=yes", "--", "sh"}, command, {.passed_on = {"sh"}, .fault = "unknown flag --flag=yes"}},
      {{"-x", "sh"}, command, {.passed_on = {"sh"}, .fault = "unknown flag -x"}},
      {{"--value", "v", "--help"}, command, {.value = "v", .help = true}},
      {{"--value", "v", "vim", "--help"}, command, {.passed_on = {"vim", "--help"}, .value = "v"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.args, c.rules), c.want) << shown(c.args);
}

// A verb can read only what its row declares, as it declares it: any other read stops the
// program, so a verb and its row cannot drift apart unnoticed.
TEST(CheckArgsDeathTest, ReadsOnlyWhatTheRowDeclares) {
  const ArgRules rules{kFlags, 1, 1};
  const ParsedArgs p = check_args({"ab", "--flag", "--value", "v"}, rules);
  EXPECT_EQ(p.positional(0), "ab");
  EXPECT_DEATH(p.flag_value("--other"), "a verb read the flag --other, which its row does not declare");
  EXPECT_DEATH(p.has("--value"), "the flag --value");
  EXPECT_DEATH(p.flag_value("--flag"), "the flag --flag");
  EXPECT_DEATH(p.has("--quiet"), "the flag --quiet");
  EXPECT_DEATH(p.positional(1), "id number 2");
  EXPECT_DEATH(p.text(), "free text");
  EXPECT_DEATH(p.passed_on(), "words after --");
}

}  // namespace
}  // namespace ovix
