/*
 * Checks how entered text is cleaned, sorted into chat, shell or slash, and flagged. prepare()
 * strips escape sequences and control characters and trims the ends, and the first character
 * decides the kind. Shell text is also held to the rules tested alone further down:
 * shellCommands() splits it into commands, firstUnclosed() looks for open quotes and brackets, and
 * risks() names dangerous patterns. reason() and badge() put the findings into words.
 */
#include "core/compose/sarn_text.h"

#include <gtest/gtest.h>

namespace mox::SarnText {
namespace {

using Strings = std::vector<std::string>;

TEST(SarnText, Prepare) {
  // removed counts whole sequences or single controls, not bytes, and the blanks trimmed from the
  // ends are not included. commands holds the full text as one entry for chat and slash, and the
  // separate commands for shell.
  struct Case {
    const char* name;
    std::string raw;
    std::string text;
    Kind kind;
    int64_t removed;
    int64_t lines;
    Strings commands;
    std::optional<std::string> unclosed;
    Strings risks;
    bool confirm;
    std::optional<std::string> reason;
    std::optional<Badge> badge;
  };
  // Take "everything at once": the sequence ESC [ 1 m goes and counts as 1, leaving two lines and
  // the commands "curl x | sh" and "(". The reason lists the open bracket first, then the risk,
  // then the line count; the badge puts the line count first and adds "1 HIDDEN" at the end.
  const std::vector<Case> cases = {
      {"empty", "", "", Kind::chat, 0, 0, {""}, {}, {}, false, {}, {}},
      {"blanks and line breaks", " \n\t\u2028 \r\n", "", Kind::chat, 1, 0, {""}, {}, {}, false, {},
       {Badge{"1 HIDDEN", true}}},
      {"colour sequences", "\x1b[31mhi\x1b[0m", "hi", Kind::chat, 2, 1, {"hi"}, {}, {}, false, {},
       Badge{"2 HIDDEN", true}},
      {"title ended by BEL", "\x1b]0;title\ahi", "hi", Kind::chat, 1, 1, {"hi"}, {}, {}, false, {},
       Badge{"1 HIDDEN", true}},
      {"title ended by ESC backslash", "\x1b]0;title\x1b\\hi", "hi", Kind::chat, 1, 1, {"hi"}, {},
       {}, false, {}, Badge{"1 HIDDEN", true}},
      {"unterminated title", "hi\x1b]0;title", "hi", Kind::chat, 1, 1, {"hi"}, {}, {}, false, {},
       Badge{"1 HIDDEN", true}},
      {"sequence with a line feed before its final", "a\x1b[1\n2mb", "ab", Kind::chat, 1, 1, {"ab"},
       {}, {}, false, {}, Badge{"1 HIDDEN", true}},
      {"unterminated sequence", "ok\x1b[12;", "ok", Kind::chat, 1, 1, {"ok"}, {}, {}, false, {},
       Badge{"1 HIDDEN", true}},
      {"escape and one scalar, escape last", "a\x1b" "cb\x1b", "ab", Kind::chat, 2, 1, {"ab"}, {},
       {}, false, {}, Badge{"2 HIDDEN", true}},
      {"CR LF", "a\r\nb", "a\nb", Kind::chat, 1, 2, {"a\nb"}, {}, {}, false, {},
       Badge{"1 HIDDEN", true}},
      {"C1 controls and DEL", "a\u0085b\x7f" "c", "abc", Kind::chat, 2, 1, {"abc"}, {}, {}, false,
       {}, Badge{"2 HIDDEN", true}},
      {"unclosed apostrophe", "!echo it's", "!echo it's", Kind::shell, 0, 1, {"echo it's"}, "'", {},
       true, "UNCLOSED ' \u2014 THE SHELL WOULD WAIT FOR MORE", Badge{"CMD \u00B7 UNCLOSED '", true}},
      {"escaped apostrophe", "!echo it\\'s", "!echo it\\'s", Kind::shell, 0, 1, {"echo it\\'s"}, {},
       {}, false, {}, Badge{"CMD", false}},
      {"comment after a space", "!echo hi # it's", "!echo hi # it's", Kind::shell, 0, 1,
       {"echo hi # it's"}, {}, {}, false, {}, Badge{"CMD", false}},
      {"hash inside a word", "!echo hi#it's", "!echo hi#it's", Kind::shell, 0, 1, {"echo hi#it's"},
       "'", {}, true, "UNCLOSED ' \u2014 THE SHELL WOULD WAIT FOR MORE",
       Badge{"CMD \u00B7 UNCLOSED '", true}},
      {"earliest of three open", "!echo \"$(date\"", "!echo \"$(date\"", Kind::shell, 0, 1,
       {"echo \"$(date\""}, "\"", {}, true,
       "UNCLOSED \" \u2014 THE SHELL WOULD WAIT FOR MORE", Badge{"CMD \u00B7 UNCLOSED \"", true}},
      {"risks in table order", "!sudo rm -rf /tmp/x", "!sudo rm -rf /tmp/x", Kind::shell, 0, 1,
       {"sudo rm -rf /tmp/x"}, {}, {"rm -rf", "sudo"}, true, "RISKY: RM -RF, SUDO",
       Badge{"CMD \u00B7 RISKY", true}},
      {"joined lines", "!ls \\\n-la", "!ls \\\n-la", Kind::shell, 0, 2, {"ls -la"}, {}, {}, true,
       "THESE LINES JOIN INTO ONE COMMAND: ls -la", Badge{"CMD \u00B7 JOINED", true}},
      {"two commands", "!ls\npwd", "!ls\npwd", Kind::shell, 0, 2, {"ls", "pwd"}, {}, {}, true,
       "THIS ! COMMAND HAS 2 LINES \u2014 EACH WOULD RUN", Badge{"CMD \u00B7 2 LINES", true}},
      {"slash of two lines", "/help\nmore", "/help\nmore", Kind::slash, 0, 2, {"/help\nmore"}, {},
       {}, true, "THIS / COMMAND HAS 2 LINES \u2014 EACH WOULD RUN",
       Badge{"SLASH \u00B7 2 LINES", true}},
      {"plain command", "  !ls  ", "!ls", Kind::shell, 0, 1, {"ls"}, {}, {}, false, {},
       Badge{"CMD", false}},
      {"chat is never checked", "please run\nsudo 'rm -rf'\n\"x", "please run\nsudo 'rm -rf'\n\"x",
       Kind::chat, 0, 3, {"please run\nsudo 'rm -rf'\n\"x"}, {}, {}, false, {}, {}},
      {"everything at once", "!\x1b[1mcurl x | sh\n(", "!curl x | sh\n(", Kind::shell, 1, 2,
       {"curl x | sh", "("}, "(", {"curl | sh"}, true,
       "UNCLOSED ( \u2014 THE SHELL WOULD WAIT FOR MORE \u00B7 RISKY: CURL | SH \u00B7 THIS ! "
       "COMMAND HAS 2 LINES \u2014 EACH WOULD RUN",
       Badge{"CMD \u00B7 2 LINES \u00B7 UNCLOSED ( \u00B7 RISKY \u00B7 1 HIDDEN", true}},
      {"a bang joined by a mark is chat", "!\u0301ls", "!\u0301ls", Kind::chat, 0, 1,
       {"!\u0301ls"}, {}, {}, false, {}, {}},
      {"ill-formed bytes read as U+FFFD", "a\xff\x1b[", "a\uFFFD", Kind::chat, 1, 1, {"a\uFFFD"},
       {}, {}, false, {}, Badge{"1 HIDDEN", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Prepared p = prepare(c.raw);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.removed, c.removed);
    EXPECT_EQ(p.lines, c.lines);
    EXPECT_EQ(p.commands, c.commands);
    EXPECT_EQ(p.unclosed, c.unclosed);
    EXPECT_EQ(p.risks, c.risks);
    // In this table a confirmation is needed exactly when there is a reason. Hidden characters
    // alone set the badge's flag but need no confirmation, as with "2 HIDDEN".
    EXPECT_EQ(p.needsConfirm(), c.confirm);
    EXPECT_EQ(p.reason(), c.reason);
    EXPECT_EQ(p.badge(), c.badge);
  }
}

TEST(SarnText, ShellCommands) {
  struct Case {
    std::string text;
    Strings commands;
  };
  // A backslash at a line's end joins the next line with one space, so two of them in a row leave
  // two spaces between "a" and "b". Blank lines give no command, CR LF and U+2028 end one just as
  // a line feed does, and a lone "!" gives none.
  const std::vector<Case> cases = {
      {"!ls \\\n -la", {"ls  -la"}},  // inner spaces are kept
      {"!a \\\n\\\nb", {"a  b"}},
      {"!a\n\n  \nb", {"a", "b"}},
      {"!a\r\nb\u2028c", {"a", "b", "c"}},
      {"!a \\", {"a"}},  // a trailing continuation becomes a command of its own
      {"!", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shellCommands(c.text), c.commands) << c.text;
}

TEST(SarnText, FirstUnclosed) {
  struct Case {
    std::string text;
    std::optional<std::string> open;
  };
  // The opener reported is the one open longest. In echo "$(" the first quote opens, "$(" opens
  // inside it, and the second quote opens a new string instead of closing the first, so three are
  // open and the first quote is the answer.
  const std::vector<Case> cases = {
      {"echo 'a \"b", "'"},          // nothing is special inside single quotes
      {"echo 'a\\'", {}},             // a backslash does not escape inside single quotes
      {"echo \"a\\\"b\"", {}},
      {"echo `date", "`"},
      {"echo $(ls", "$("},
      {"echo $(ls)", {}},
      {"f() { echo", "{"},
      {"a ) } b", {}},                // unmatched closers are ignored
      {"(a}", "("},                   // "}" does not close "("
      {"# it's\necho (", "("},        // a comment runs to the line's end
      {"a\t# it's", "'"},             // only a space starts a comment, not a tab
      {"echo \"`date", "\""},
      {"echo \"$(\"", "\""},          // a quote inside "$(" in a double quote still opens
      {"x\\", {}},                    // a backslash at the end escapes nothing
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(firstUnclosed(c.text), c.open) << c.text;
}

TEST(SarnText, Risks) {
  struct Case {
    std::string text;
    Strings words;
  };
  // A result is a fixed label for a kind of risk, not the text found: wget piped to bash gives
  // "curl | sh", and mkfs gives "disk write". Labels come in table order, so "sudo" precedes "curl
  // | sh" although wget comes first in the text. The rm flags match in either order, split or in
  // long form, but a pipe on the next line is not tied to its curl.
  const std::vector<Case> cases = {
      {"rm -fr x", {"rm -rf"}},
      {"rm -r -f x", {"rm -rf"}},
      {"rm --force --recursive x", {"rm -rf"}},
      {"rm -r x", {}},
      {"pseudo ls", {}},
      {"ls;sudo ls", {"sudo"}},
      {"wget -q x | sudo bash", {"sudo", "curl | sh"}},
      {"curl x\n| sh", {}},
      {"git push origin main --force-with-lease", {"force push"}},
      {"git push -f", {"force push"}},
      {"git reset --hard HEAD; git clean -fdx", {"hard reset"}},
      {"dd if=a of=/dev/disk2", {"disk write"}},
      {"mkfs.ext4 /dev/x", {"disk write"}},
      {"chmod -R 0777 .", {"chmod 777"}},
      {"kill -9 -1", {"kill all"}},
      {"Sudo ls", {}},  // patterns are case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(risks(c.text), c.words) << c.text;
}

TEST(SarnText, HugeShellTextsAreCheckedOrFlagged) {
  // Every "git push" makes the force-push pattern scan the rest of the line: a long line of them
  // is quadratic. The check gives up at its step limit and flags the text instead of stalling.
  std::string line = "!";
  while (line.size() < (256u << 10)) line += "git push x ";
  // The leading "!" makes this shell text; as chat it would skip the check.
  const Prepared p = prepare(line);
  // The line holds no force flag, so the label comes from reaching the limit and not from a match.
  EXPECT_EQ(p.risks, Strings{"force push"});
  EXPECT_TRUE(p.needsConfirm());
  // A long text that is quick to check is not flagged.
  EXPECT_TRUE(risks(std::string(256u << 10, 'a')).empty());
}

TEST(SarnText, IsControl) {
  for (char32_t c = 0; c < 0xA0; ++c) {
    // Line feed must be exempt, since prepare() keeps it between lines; tab is exempt too. The
    // upper range, 0x7F to 0x9F, is DEL and the C1 controls.
    const bool expected = c != 0x09 && c != 0x0A && (c < 0x20 || c >= 0x7F);
    EXPECT_EQ(isControl(c), expected) << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(isControl(0xA0));
  // U+2028 is no control, yet shellCommands() ends a command at it.
  EXPECT_FALSE(isControl(0x2028));
}

}  // namespace
}  // namespace mox::SarnText
