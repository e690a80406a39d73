/*
 * Checks shell completion of the last word in a "!" line. word() finds that word and its place;
 * complete() matches it against command names, or lists a folder through the Lister it is given,
 * while fromZsh() builds the same Result from captured zsh output. A Result keeps the typed folder
 * and the word's start, so replacement() can give the text to insert. nullopt means no completion
 * could be made, and an empty candidate list means nothing matched.
 */
#include "core/compose/shell_complete.h"

#include <map>

#include <gtest/gtest.h>

#include "file_text.h"
#include "test_paths.h"

namespace mox::ShellComplete {
namespace {

using Strings = std::vector<std::string>;
using Entries = std::vector<std::pair<std::string, bool>>;

// A captured zsh completion run, from fixtures/zsh/ beside this file.
std::string zshFixture(std::string_view name) {
  return ovix::test::file_text(ovix::test::source_dir() + "/tests/core/compose/fixtures/zsh/" +
                               std::string(name) + ".txt");
}

// A folder tree for `complete`, recording the paths it was asked to list.
struct Tree {
  std::map<std::string, Entries> folders;
  mutable Strings asked;
  Lister lister() const {
    // The lambda holds this, so the Tree must outlive the lister. nullopt stands for a folder that
    // cannot be read, which is not the same as one with no entries.
    return [this](const std::string& path) -> std::optional<Entries> {
      asked.push_back(path);
      const auto f = folders.find(path);
      if (f == folders.end()) return std::nullopt;
      return f->second;
    };
  }
};

Strings names(const Result& r) {
  Strings out;
  for (const auto& c : r.candidates) out.push_back(c.name);
  return out;
}

TEST(ShellComplete, Word) {
  struct Case {
    std::string text;
    std::optional<Word> word;
  };
  // Starts count UTF-16 units from the beginning of the whole text: in "!\U0001F600 x" the bang is
  // 1, the emoji 2 and the space 1, so x starts at 4. The flag is true for the first word after
  // "!", "|", ";" or "<", but not after a line break.
  const std::vector<Case> cases = {
      {"ls", {}},
      {"", {}},
      {"  \n\t", {}},
      {"!\u0301ls", {}},  // the "!" is joined by a mark
      {"!ls my\\ fi", Word{4, "my\\ fi", false}},
      {"!gi", Word{1, "gi", true}},
      {" \n\t!  gi", Word{6, "gi", true}},
      {"!ls | gr", Word{6, "gr", true}},
      {"!cat < fi", Word{7, "fi", true}},
      {"!a;b", Word{3, "b", true}},
      {"!echo a\\|b", Word{6, "a\\|b", false}},   // an escaped separator
      {"!echo a\\\\ b", Word{10, "b", false}},    // an escaped backslash escapes nothing
      {"!ls ", Word{4, "", false}},
      {"!", Word{1, "", true}},
      {"!ls \u00e9\U0001F600x", Word{4, "\u00e9\U0001F600x", false}},
      {"!\U0001F600 x", Word{4, "x", false}},       // units, not bytes or characters
      {"!ls\nwc", Word{4, "wc", false}},            // a line break ends a word
  };
  for (const Case& c : cases) EXPECT_EQ(word(c.text), c.word) << c.text;
  EXPECT_EQ(zshLine("  !git ch"), "git ch");
  EXPECT_EQ(zshLine("git"), std::nullopt);
}

TEST(ShellComplete, EscapingAndCommonPrefix) {
  EXPECT_EQ(escape("a b"), "a\\ b");
  EXPECT_EQ(escape("x'\"()&;|$`\\*?[]<>!#{}\ty"),
            "x\\'\\\"\\(\\)\\&\\;\\|\\$\\`\\\\\\*\\?\\[\\]\\<\\>\\!\\#\\{\\}\\\ty");
  EXPECT_EQ(escape("caf\u00e9"), "caf\u00e9");
  // unescape must undo escape for these names, even for a lone backslash and an empty one.
  for (std::string s : {"a b", "x'\"()&;|$`\\*?[]<>!#{}\ty", "\\", "plain", ""}) {
    EXPECT_EQ(unescape(escape(s)), s) << s;
  }
  // The doubled backslash becomes one, and the last, with nothing after it, is dropped.
  EXPECT_EQ(unescape("a\\\\b\\"), "a\\b");
  EXPECT_EQ(unescape("\\\u00e9"), "\u00e9");
  EXPECT_EQ(builtins.size(), 30u);

  EXPECT_EQ(commonPrefix({}), "");
  EXPECT_EQ(commonPrefix({"gist", "git"}), "gi");
  EXPECT_EQ(commonPrefix({"abc", "xyz"}), "");
  EXPECT_EQ(commonPrefix({"same"}), "same");
  // Both begin with "cafe", but the accent joins the e in the first name, so the shared part stops
  // before it.
  EXPECT_EQ(commonPrefix({"cafe\u0301s", "cafe"}), "caf");  // whole characters only
  EXPECT_EQ(commonPrefix({"\u00e9t\u00e9", "\u00e9te"}), "\u00e9t");
  EXPECT_EQ(commonPrefix({"ab\u0301c", "ab\u0301d", "ab\u0302"}), "a");
  EXPECT_EQ(commonPrefix({"x" + std::string(1 << 20, 'a'), "x" + std::string(1 << 20, 'b')}), "x");
}

TEST(ShellComplete, Commands) {
  const Tree none;
  const Strings commands = {"git", "gist", "git", "grep", "Gimp"};
  // "git" is listed twice but offered once, the result is sorted, and "Gimp" is left out because
  // its case differs.
  const auto r = complete("!gi", "/w", "/h", commands, 10, none.lister());
  ASSERT_TRUE(r);
  EXPECT_EQ(names(*r), (Strings{"gist", "git"}));
  EXPECT_EQ(r->common, "gi");
  EXPECT_TRUE(r->candidates[1].isCommand);
  EXPECT_EQ(r->candidates[1].kind(), "COMMAND");
  // A finished command gets a space after it; the common part does not, since the word may go on.
  EXPECT_EQ(r->replacement(r->candidates[1]), "git ");
  EXPECT_EQ(r->commonReplacement(), "gi");

  EXPECT_EQ(names(*complete("!ls | g", "/w", "/h", commands, 2, none.lister())),
            (Strings{"gist", "git"}));
  // A negative limit counts as zero: a Result with no candidates, not nullopt.
  EXPECT_TRUE(complete("!g", "/w", "/h", commands, -3, none.lister())->candidates.empty());
  EXPECT_EQ(complete("!", "/w", "/h", commands, 10, none.lister()), std::nullopt);
  EXPECT_EQ(complete("ls", "/w", "/h", commands, 10, none.lister()), std::nullopt);
  EXPECT_TRUE(none.asked.empty());
}

TEST(ShellComplete, Paths) {
  Tree t;
  t.folders["/w"] = {{"notes", false}, {"README.md", false}, {".env", false}, {"src", true},
                     {"file10", false}, {"file9", false}, {"a b", false}};
  t.folders["/h"] = {{"Documents", true}, {"Downloads", true}};
  t.folders["/w/src"] = {{"main.cc", false}};
  t.folders["/"] = {{"etc", true}};
  const Strings commands = {"ls"};
  const auto run = [&](std::string_view text, std::optional<std::string> cwd = "/w") {
    return complete(text, cwd, "/h", commands, 10, t.lister());
  };

  auto r = run("!ls ");
  ASSERT_TRUE(r);
  // ".env" stays out until the word starts with a dot. Sorting ignores case and compares numbers
  // by value, so file9 precedes file10 and "README.md" falls between "notes" and "src".
  EXPECT_EQ(names(*r), (Strings{"a b", "file9", "file10", "notes", "README.md", "src"}));
  EXPECT_EQ(r->tokenStart, 4);
  EXPECT_EQ(r->replacement(r->candidates[0]), "a\\ b ");
  // A folder ends in "/" instead of a space, so typing can go on inside it.
  EXPECT_EQ(r->replacement(r->candidates[5]), "src/");

  EXPECT_EQ(names(*run("!cat .")), Strings{".env"});
  EXPECT_EQ(names(*run("!cat read")), Strings{"README.md"});  // second pass, any case
  EXPECT_EQ(names(*run("!cat fil")), (Strings{"file9", "file10"}));
  EXPECT_EQ(run("!cat fil")->common, "file");
  EXPECT_EQ(names(*run("!cat a\\ ")), Strings{"a b"});

  r = run("!cd ~/Doc");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->typedDir, "~/");
  EXPECT_EQ(names(*r), Strings{"Documents"});
  EXPECT_EQ(r->replacement(r->candidates[0]), "~/Documents/");
  EXPECT_EQ(r->candidates[0].kind(), "FOLDER");

  r = run("!cd ~");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->candidates, (std::vector<Candidate>{{"~", true, false, {}, {}}}));
  EXPECT_EQ(r->replacement(r->candidates[0]), "~/");

  r = run("!vi ./src/../src//m");
  ASSERT_TRUE(r);
  EXPECT_EQ(names(*r), Strings{"main.cc"});
  // The folder goes back exactly as typed, while the lister is asked for the resolved path:
  // "./src/../src//" under /w is /w/src.
  EXPECT_EQ(r->typedDir, "./src/../src//");
  EXPECT_EQ(r->commonReplacement(), "./src/../src//main.cc");
  EXPECT_EQ(t.asked.back(), "/w/src");

  // ".." at the root stays at the root.
  EXPECT_EQ(names(*run("!ls /../e")), Strings{"etc"});
  EXPECT_EQ(t.asked.back(), "/");
  EXPECT_EQ(names(*run("!ls ./", std::string("/"))), Strings{"etc"});

  EXPECT_EQ(run("!ls x", std::nullopt), std::nullopt);  // relative with no working folder
  EXPECT_EQ(run("!ls nothere/x"), std::nullopt);        // the folder cannot be read
  r = run("!ls zzz");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->candidates.empty());
  EXPECT_EQ(r->common, "");
  // A word in command position that names a path lists the folder.
  EXPECT_EQ(names(*run("!./s")), Strings{"src"});
}

TEST(ShellComplete, FromZshFixtures) {
  auto r = fromZsh("!git ", zshFixture("git_subcommands"), 50);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->candidates,
            (std::vector<Candidate>{{"git-log", true, false, {}, {}},
                                    {"log", false, false, "show commit logs", "commands"},
                                    {"show", false, false, {}, "subcommands"},
                                    {"/", false, false, {}, "subcommands"}}));
  EXPECT_EQ(r->tokenStart, 5);
  EXPECT_EQ(r->typedDir, "");
  EXPECT_EQ(r->common, "");
  EXPECT_EQ(r->replacement(r->candidates[0]), "git-log/");

  r = fromZsh("!git checkout ma", zshFixture("git_checkout"), 50);
  ASSERT_TRUE(r);
  const Strings kinds = [&] {
    Strings k;
    for (const auto& c : r->candidates) k.push_back(c.kind());
    return k;
  }();
  EXPECT_EQ(kinds, (Strings{"BRANCH", "BRANCH", "BRANCH", "OPTION", "USER", "PROCESS ID", "ADDRESS",
                            "FOLDER", "FILE"}));
  EXPECT_EQ(r->candidates[0].description, "the main branch");
  EXPECT_EQ(r->candidates[1].description, "--");
  EXPECT_EQ(r->candidates[5].description, "the shell");
  EXPECT_EQ(r->candidates[7].tag, "directories");
  // One for "!", three for git, a space, eight for checkout and a space make 14.
  EXPECT_EQ(r->tokenStart, 14);

  r = fromZsh("!git ch", zshFixture("no_tags"), 50);
  ASSERT_TRUE(r);
  // With no tag to go by, the word's position supplies one: "subcommands" for the word after the
  // command, "arguments" for a later one.
  EXPECT_EQ(r->candidates[0].tag, "subcommands");
  EXPECT_EQ(r->candidates[0].kind(), "SUBCOMMAND");
  // Shorter than the typed "ch": candidates from zsh are not filtered by the word again.
  EXPECT_EQ(r->common, "c");
  r = fromZsh("!git checkout ma", zshFixture("no_tags"), 50);
  EXPECT_EQ(r->candidates[0].tag, "arguments");
  EXPECT_EQ(r->candidates[0].kind(), "ARGUMENT");

  r = fromZsh("!x y z", zshFixture("odd_lines"), 50);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->candidates,
            (std::vector<Candidate>{{"a", false, false, "b", "c\td\te"},
                                    {"name-only", false, false, {}, "arguments"},
                                    {"vals", false, false, {}, "values"},
                                    {"class", false, false, {}, "class"},
                                    {"weird", false, false, {}, "some-commands"}}));
  EXPECT_EQ(r->candidates[2].kind(), "VALUE");
  EXPECT_EQ(r->candidates[3].kind(), "CLASS");  // "ss" keeps its "s"
  EXPECT_EQ(r->candidates[4].kind(), "SUBCOMMAND");
  // This candidate had the tag "values" when the word was the second after the command; as the
  // first, it gets "subcommands".
  EXPECT_EQ(fromZsh("!x y", zshFixture("odd_lines"), 50)->candidates[2].tag, "subcommands");
}

TEST(ShellComplete, FromZshLimitsAndBadInput) {
  const std::string out = "one\ntwo\nthree\n";
  EXPECT_EQ(names(*fromZsh("!x ", out, 2)), (Strings{"one", "two"}));
  // Zero and negative limits still give one candidate here, while complete() gives none for -3.
  EXPECT_EQ(names(*fromZsh("!x ", out, 0)), Strings{"one"});
  EXPECT_EQ(names(*fromZsh("!x ", out, -5)), Strings{"one"});
  EXPECT_EQ(fromZsh("x", out, 5), std::nullopt);
  EXPECT_TRUE(fromZsh("!x ", "", 5)->candidates.empty());
  // The ill-formed byte reads as U+FFFD, and the tab ends the name.
  EXPECT_EQ(names(*fromZsh("!x ", "a\xff\tb\n", 5)), Strings{"a\uFFFD"});
}

}  // namespace
}  // namespace mox::ShellComplete
