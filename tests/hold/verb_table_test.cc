#include "hold/verb_table.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "hold/entry.h"
#include "hold/holder/holder_flags.h"

namespace ovix {
namespace {

// What a usage line shows of one form: its flags (kind, and whether it stands outside brackets,
// so is required), how many <words> it takes that are no flag's value (ids, then a text), and
// whether it ends in "[-- <...>]".
struct Shown {
  std::map<std::string, std::pair<FlagRule::Kind, bool>> flags;
  std::size_t words = 0;
  bool passes_on = false;

  bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
  for (const auto& [name, kind] : s.flags) {
    *os << name << (kind.first == FlagRule::kValue ? " V" : "") << (kind.second ? " required" : "") << ", ";
  }
  *os << s.words << " words" << (s.passes_on ? ", passes on" : "");
}

// `text` cut at every `by`; with `outside_brackets`, only at those that no [...] holds.
std::vector<std::string> split(std::string_view text, std::string_view by, bool outside_brackets = false) {
  std::vector<std::string> out;
  int depth = 0;
  std::string part;
  for (std::size_t i = 0; i < text.size(); ++i) {
    depth += text[i] == '[' ? 1 : text[i] == ']' ? -1 : 0;
    if ((depth == 0 || !outside_brackets) && text.substr(i).starts_with(by)) {
      out.push_back(part);
      part.clear();
      i += by.size() - 1;
      continue;
    }
    part.push_back(text[i]);
  }
  out.push_back(part);
  return out;
}

std::string without_brackets(std::string token) {
  std::erase(token, '[');
  std::erase(token, ']');
  return token;
}

bool is_placeholder(const std::string& token) {
  return token.starts_with('<') ||
         (!token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
}

// Reads one form of a usage line ("events <id> [--since N] [--wait SECS]").
Shown read_usage(std::string_view form) {
  Shown shown;
  const std::vector<std::string> tokens = split(form, " ");
  std::size_t i = 0;
  int depth = 0;
  bool outside = false;  // whether the token last taken stands outside every bracket
  const auto take = [&] {
    const std::string& raw = tokens[i++];
    const int opens = static_cast<int>(std::count(raw.begin(), raw.end(), '['));
    outside = depth + opens == 0;
    depth += opens - static_cast<int>(std::count(raw.begin(), raw.end(), ']'));
    return without_brackets(raw);
  };
  while (i < tokens.size()) {
    const std::string token = take();
    const bool required = outside;
    if (token == "--") {
      shown.passes_on = true;
      while (depth > 0 && i < tokens.size()) take();
    } else if (token.starts_with("--")) {
      const bool value = i < tokens.size() && is_placeholder(without_brackets(tokens[i]));
      if (value) take();
      shown.flags[token] = {value ? FlagRule::kValue : FlagRule::kBare, required};
    } else if (token.starts_with('<')) {
      ++shown.words;
    }
  }
  return shown;
}

// What a row takes, in the same terms.
Shown read_row(const ArgRules& rules) {
  Shown shown;
  for (const FlagRule& flag : rules.flags) {
    if (flag.kind != FlagRule::kIgnored) shown.flags[std::string(flag.name)] = {flag.kind, flag.required};
  }
  const bool text = rules.tail == ArgTail::kText || rules.tail == ArgTail::kPrompt;
  shown.words = rules.positionals + (text ? 1 : 0);
  shown.passes_on = rules.tail == ArgTail::kPassOn;
  return shown;
}

// The usage line a verb prints and the row its words are read by say the same: the same flags,
// each as a value or a bare flag, required or not; the same ids and text; the same words passed
// on. (That a verb reads nothing beyond its row is its accessors' part: CheckArgsDeathTest.)
TEST(VerbTable, UsageLineAndRowAgree) {
  for (const Verb& verb : verb_table()) {
    EXPECT_TRUE(verb.usage.starts_with(std::string(verb.name) + " ") || verb.usage == verb.name) << verb.name;
    const std::vector<std::string> forms = split(verb.usage, " | ", true);
    ASSERT_EQ(forms.size(), verb.forms.size()) << verb.usage;
    for (std::size_t i = 0; i < forms.size(); ++i) {
      const ArgRules& rules = verb.forms[i].args;
      EXPECT_EQ(read_row(rules), read_usage(forms[i])) << forms[i];
      // Every id the usage shows is needed: none of them stands in brackets.
      EXPECT_EQ(rules.required, rules.positionals) << forms[i];
    }
  }
}

// The holder form's row takes the flags its two usage lines show, and the two that recover
// passes and no person types.
TEST(VerbTable, HolderRowAndUsageTextAgree) {
  const std::vector<std::string> lines = split(kUsageText, "\n");
  std::map<std::string, FlagRule::Kind> shown;
  for (const std::string& line : {lines[0], lines[1]}) {
    const std::string form = line.substr(line.find("ovix-hold ") + 10);
    for (const auto& [name, kind] : read_usage(form).flags) shown[name] = kind.first;
  }
  shown["--resume"] = FlagRule::kValue;
  shown["--recovered-from"] = FlagRule::kValue;
  std::map<std::string, FlagRule::Kind> row;
  for (const FlagRule& flag : holder_form().flags) row[std::string(flag.name)] = flag.kind;
  EXPECT_EQ(row, shown);
  EXPECT_EQ(holder_form().tail, ArgTail::kCommand);
  EXPECT_EQ(holder_form().style, ArgStyle::kHolder);
}

// Every verb that needs arguments answers a bare call with its table's usage line.
TEST(VerbTable, EachVerbAnswersWithItsOwnUsageLine) {
  for (const Verb& verb : verb_table()) {
    if (verb.name == "list") continue;  // list takes no argument it needs
    EXPECT_EQ(dispatch_args({std::string(verb.name)}),
              (Outcome{1, "", "ovix-hold: usage: ovix-hold " + std::string(verb.usage) + "\n"}))
        << verb.name;
  }
  EXPECT_EQ(find_verb("attach")->name, "attach");
  EXPECT_EQ(find_verb("list")->usage, "list [--orphans | --recoverable] [--json]");
  EXPECT_EQ(find_verb("Attach"), nullptr);
}

// Every verb answers --help or -h, standing where a flag may, with its usage line on standard
// output, status 0, whatever else stands beside it.
TEST(VerbTable, HelpOfEveryVerb) {
  for (const Verb& verb : verb_table()) {
    const Outcome help{0, "usage: ovix-hold " + std::string(verb.usage) + "\n", ""};
    EXPECT_EQ(dispatch_args({std::string(verb.name), "--help"}), help) << verb.name;
    EXPECT_EQ(dispatch_args({std::string(verb.name), "-h", "0123abcd", "x"}), help) << verb.name;
  }
}

// What each verb takes, and what it reads from it. A refusal is the reason the verb prints; "?"
// marks words that leave something the verb needs missing (it answers with its usage line).
struct VerbCase {
  ArgList args;  // the verb, then its arguments
  std::string refusal = "";
  std::vector<std::string> ids = {};
  std::string text = "";
};
const VerbCase kVerbCases[] = {
    {{"end", "ab12"}, "", {"ab12"}},
    {{"end", "ab12", "extra"}, "unknown argument extra"},
    {{"end", "ab12", "--force"}, "unknown flag --force"},
    {{"end", "-f", "ab12"}, "unknown flag -f"},
    {{"end", "--", "ab12"}, "unknown argument --"},
    {{"dismiss", "ab12", "ab13"}, "unknown argument ab13"},
    {{"interrupt", "ab12"}, "", {"ab12"}},
    {{"interrupt", "ab12", "now"}, "unknown argument now"},
    {{"interrupt"}, "?"},

    {{"list"}},
    {{"list", "--json", "--orphans", "--json"}},
    {{"list", "--all"}, "unknown flag --all"},
    {{"list", "-x"}, "unknown flag -x"},
    {{"list", "foo"}, "unknown argument foo"},

    {{"attach", "--read-only", "ab12"}, "", {"ab12"}},
    {{"attach", "ab12", "--read-only"}, "", {"ab12"}},
    {{"attach", "ab12", "--readonly"}, "unknown flag --readonly"},
    {{"attach", "--read-only=yes", "ab12"}, "unknown flag --read-only=yes"},
    // A stray flag is named, never taken for the id.
    {{"attach", "ab12", "-r"}, "unknown flag -r"},
    {{"attach", "-r", "ab12"}, "unknown flag -r"},
    {{"attach", "ab12", "--"}, "unknown argument --"},
    {{"attach", "--read-only"}, "?"},

    {{"recover", "--fresh", "--fresh", "ab12"}, "", {"ab12"}},
    {{"recover", "ab12", "--resume"}, "unknown flag --resume"},
    {{"recover", "--fresh"}, "?"},

    {{"new", "--agent", "claude", "--crew", "C", "--cwd", "/w", "--model", "opus", "--effort",
      "high", "--provider", "p", "--allow-cli-answers", "--owner-only"}},
    // After "--" the tool's arguments, whatever they look like.
    {{"new", "--agent", "codex", "--", "--resume", "x", "--cwd", ""}},
    // A value that begins with "-" is a value here (new judges a model's name itself).
    {{"new", "--agent", "codex", "--model", "-x"}},
    {{"new", "--", "--agent", "codex"}, "?"},
    {{"new", "--agent", "claude", "--resume", "x"}, "unknown flag --resume"},
    {{"new", "--agent", "claude", "--cwd", "--", "x"}, "--cwd needs a value"},
    {{"new", "--agent", "--cwd", "/w"}, "--agent needs a value"},
    {{"new", "--agent", "claude", "--model", ""}, "--model has an empty value"},
    {{"new", "--agent", "claude", "--agent", "codex"}, "--agent is given twice"},
    {{"new", "--agent", "claude", "extra"}, "unknown argument extra"},

    // The free text begins after the id (the request id for answer): every word of it is
    // text as it stands; only the verb's own flag is read in it, before "--".
    {{"say", "ab12", "what", "does", "-h", "do"}, "", {"ab12"}, "what does -h do"},
    {{"say", "ab12", "explain", "--help", "output"}, "", {"ab12"}, "explain --help output"},
    {{"say", "ab12", "fix", "--", "it"}, "", {"ab12"}, "fix -- it"},
    {{"say", "ab12", "--", "-x"}, "", {"ab12"}, "-x"},
    {{"say", "ab12", "--verbose", "please"}, "", {"ab12"}, "--verbose please"},
    {{"say", "--to", "ab12", "hi"}, "unknown flag --to"},
    {{"say", "-v", "ab12", "hi"}, "unknown flag -v"},
    {{"say", "--", "ab12", "hi"}, "unknown argument --"},
    {{"say", "ab12"}, "?"},
    {{"set-mode", "ab12", "-h"}, "", {"ab12"}, "-h"},
    {{"set-mode", "ab12", "plan", "--", "x"}, "", {"ab12"}, "plan -- x"},
    {{"set-effort", "ab12", "high"}, "", {"ab12"}, "high"},
    {{"set-model", "ab12", "m", "--", "--provider", "p"}, "", {"ab12"}, "m -- --provider p"},
    {{"set-model", "--provider", "p", "ab12", "m"}, "", {"ab12"}, "m"},
    {{"set-model", "ab12", "opus", "--provider", ""}, "--provider has an empty value"},
    {{"set-model", "ab12", "--provider", "p"}, "?"},
    {{"answer", "ab12", "r1", "-h"}, "", {"ab12", "r1"}, "-h"},
    {{"answer", "ab12", "r1", "--", "-1"}, "", {"ab12", "r1"}, "-- -1"},
    {{"answer", "ab12", "--", "r1", "allow"}, "", {"ab12", "r1"}, "allow"},
    {{"answer", "ab12", "r1", "allow", "--pattern"}, "--pattern needs a value"},
    {{"answer", "ab12", "r1", "--pattern", "p"}, "?"},

    {{"events", "--wait", "2", "ab12", "--since", "-1"}, "", {"ab12"}},
    {{"events", "ab12", "--since", "--wait", "3"}, "--since needs a value"},
    {{"events", "ab12", "--since", ""}, "--since has an empty value"},
    {{"events", "ab12", "--follow"}, "unknown flag --follow"},
    {{"events", "--since", "3"}, "?"},

    // models has a form for a session and one for a tool; the words choose.
    {{"models", "ab12", "--json"}, "", {"ab12"}},
    {{"models", "--agent", "codex", "--cwd", "/w", "--json", "--json"}},
    {{"models", "ab12", "--cwd", "/"}, "unknown flag --cwd"},
    {{"models", "--agent", "grok", "ab12"}, "unknown argument ab12"},
    {{"models", "--agent"}, "--agent needs a value"},
    {{"models", "--agent", "grok", "--cwd", ""}, "--cwd has an empty value"},
    {{"models", "--json"}, "?"},
};

TEST(VerbTable, WhatEachVerbTakesAndReads) {
  std::set<std::string_view> seen;
  for (const VerbCase& c : kVerbCases) {
    const std::string name = ::testing::PrintToString(c.args);
    const Verb* verb = find_verb(c.args.front());
    ASSERT_NE(verb, nullptr) << name;
    seen.insert(verb->name);
    const VerbReading reading = read_verb_args(*verb, ArgList(c.args.begin() + 1, c.args.end()));
    const ParsedArgs& got = reading.args;
    EXPECT_FALSE(got.help()) << name;
    EXPECT_EQ(got.fault() ? got.fault_text() : got.incomplete() ? "?" : "", c.refusal) << name;
    if (!c.refusal.empty()) continue;
    EXPECT_EQ(got.positionals(), c.ids) << name;
    const ArgTail tail = reading.form->args.tail;
    if (tail == ArgTail::kText || tail == ArgTail::kPrompt) {
      EXPECT_EQ(got.text(), c.text) << name;
    }
  }
  EXPECT_EQ(seen.size(), verb_table().size()) << "a verb the table above leaves out";
}

// A refusal stops the verb before it looks at anything: the reason and the usage line on
// standard error, status 1; the reason's argument escaped for the terminal.
TEST(VerbTable, RefusalNamesTheArgumentAndShowsTheUsage) {
  EXPECT_EQ(dispatch_args({"attach", "ab12", "--readonly"}),
            (Outcome{1, "",
                     "ovix-hold: attach: unknown flag --readonly\n"
                     "ovix-hold: usage: ovix-hold attach <id> [--read-only]\n"}));
  EXPECT_EQ(dispatch_args({"list", "--\x1b[2J"}),
            (Outcome{1, "",
                     "ovix-hold: list: unknown flag --\\x1b[2J\n"
                     "ovix-hold: usage: ovix-hold list [--orphans | --recoverable] [--json]\n"}));
}

}  // namespace
}  // namespace ovix
