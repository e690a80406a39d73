// Attaching again, as if nothing happened, through a stand-in for a feature-rich terminal that
// answers every query (answering_terminal.h): a held shell whose program asked the terminal
// everything, copied to the clipboard and sent a notification gets nothing typed into it when
// a terminal attaches again, and that terminal is sent none of those, but still the colours, the
// title and the hyperlink. And detaching gives the terminal back with every mode a program set
// (vim's among them) off, its keyboard flags popped as many times as they were pushed, and a
// mode the user had set before attaching, which the session never touched, as it was.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/answering_terminal.h"
#include "e2e/harness.h"
#include "e2e/holder_fixture.h"
#include "e2e/pty_fixture.h"

namespace ovix::test {
namespace reattach_test {

constexpr const char* kId = "c0ffee21";

// What the program draws besides its questions: a clipboard copy and a notification, which
// happened once, then a title, a colour and a hyperlink, which the screen shows.
constexpr const char* kDrawn =
    R"(\033]52;c;aGVsbG8=\a\033]9;job done\a\033]2;stand-in title\a\033[31mred\033[0m )"
    R"(\033]8;;http://example.com/\033\\link\033]8;;\033\\\n)";

class Reattach : public ::testing::Test {
 protected:
  PtyProcess attach() {
    return start_hold_on_terminal(sandbox, {"attach", kId}, sandbox.path("attach.err"));
  }
  static void detach(AnsweringTerminal& term) {
    term.tty().type("\x1c");
    ASSERT_TRUE(exited(term.tty().wait(), 0));
    term.tty().read_to_end();
  }

  Sandbox sandbox;
  Holder holder{sandbox,
                {"/usr/bin/env", "PS1=in$ ", "/bin/bash", "--norc", "--noprofile", "-i"},
                {},
                {},
                kId};
};

TEST_F(Reattach, TypesNothingIntoTheSessionAndSendsNoQueryClipboardOrNotification) {
  ASSERT_TRUE(holder.start()) << holder.stderr_text();
  {
    AnsweringTerminal first(attach());
    ASSERT_TRUE(first.read_until("in$ ")) << first.output();
    first.tty().type(ask_everything_line(kDrawn) + "\r");
    ASSERT_TRUE(first.read_until("answered\r\n")) << first.output();
    // The program asked live, and had every answer.
    EXPECT_EQ(first.answered().size(), answered_queries().size());
    detach(first);
  }

  AnsweringTerminal again(attach());
  ASSERT_TRUE(again.read_until("answered\r\n")) << again.output();
  again.tty().type("echo o''k\r");
  ASSERT_TRUE(again.read_until("ok\r\n")) << again.output();
  ASSERT_TRUE(again.read_until("in$ ")) << again.output();
  detach(again);
  const std::string& shown = again.output();
  EXPECT_TRUE(again.answered().empty()) << testing::PrintToString(again.answered());
  EXPECT_EQ(shown.find("not found"), std::string::npos) << shown;
  for (const char* gone : {"\x1b]52;", "\x1b]9;"}) {
    EXPECT_EQ(shown.find(gone), std::string::npos) << testing::PrintToString(gone);
  }
  for (const char* drawn : {"\x1b]2;stand-in title\x07", "\x1b[31mred\x1b[0m",
                            "\x1b]8;;http://example.com/\x1b\\link\x1b]8;;\x1b\\"}) {
    EXPECT_NE(shown.find(drawn), std::string::npos) << testing::PrintToString(drawn);
  }
}

// A mode and what turns it off again, as the attach writes it.
struct Mode {
  std::string set;
  std::string reset;
};

const std::vector<Mode> kModes = {
    {"\x1b[?1004h", "\x1b[?1004l"}, {"\x1b[?1005h", "\x1b[?1005l"}, {"\x1b[?1015h", "\x1b[?1015l"},
    {"\x1b[?1016h", "\x1b[?1016l"}, {"\x1b[?1000h", "\x1b[?1000l"}, {"\x1b[?1006h", "\x1b[?1006l"},
    {"\x1b[>4;2m", "\x1b[>4m"},     {"\x1b[?7l", "\x1b[?7h"},       {"\x1b[?5h", "\x1b[?5l"},
    {"\x1b[4h", "\x1b[4l"},         {"\x1b[?6h", "\x1b[?6l"},       {"\x1b[?69h", "\x1b[?69l"},
    {"\x1b[?2026h", "\x1b[?2026l"}, {"\x1b[5 q", "\x1b[0 q"},       {"\x1b(0", "\x1b(B"},
    {"\x0e", "\x0f"},               {"\x1b[?1h", "\x1b[?1l"},       {"\x1b=", "\x1b>"},
    {"\x1b[?2004h", "\x1b[?2004l"}, {"\x1b[?25l", "\x1b[?25h"},     {"\x1b[?1049h", "\x1b[?1049l"},
    // Modes no list of the attach's ever named, set back by the rule alone: in-band resize,
    // the colour-scheme reports, the wheel as cursor keys, the oldest mouse, newline mode, and
    // the background colour.
    {"\x1b[?2048h", "\x1b[?2048l"}, {"\x1b[?2031h", "\x1b[?2031l"}, {"\x1b[?1007h", "\x1b[?1007l"},
    {"\x1b[?9h", "\x1b[?9l"},       {"\x1b[20h", "\x1b[20l"},       {"\x1b]11;rgb:", "\x1b]111"},
};

// The modes among kModes that `output` set and did not reset by its end, each by its set.
std::vector<std::string> left_set(const std::string& output) {
  std::vector<std::string> left;
  for (const Mode& m : kModes) {
    const std::size_t set = output.rfind(m.set);
    const std::size_t reset = output.rfind(m.reset);
    if (set != std::string::npos && (reset == std::string::npos || reset < set)) {
      left.push_back(m.set);
    }
  }
  return left;
}

// The keyboard flags `output` pushed and did not pop: every "ESC [ > ... u" pushes one, and
// "ESC [ < n u" pops n (one without n).
int keyboard_depth(const std::string& output) {
  int depth = 0;
  for (std::size_t at = output.find("\x1b["); at != std::string::npos;
       at = output.find("\x1b[", at + 2)) {
    const std::size_t u = output.find_first_not_of("0123456789", at + 3);
    if (u == std::string::npos || output[u] != 'u') continue;
    if (output[at + 2] == '>') ++depth;
    if (output[at + 2] != '<') continue;
    depth -= u == at + 3 ? 1 : std::stoi(output.substr(at + 3, u - at - 3));
  }
  return depth;
}

TEST_F(Reattach, DetachLeavesEveryModeAProgramSetOffAndPopsItsKeyboardFlags) {
  ASSERT_TRUE(holder.start()) << holder.stderr_text();
  AnsweringTerminal term(attach());
  ASSERT_TRUE(term.read_until("in$ ")) << term.output();
  // Every mode, three keyboard-flag pushes and one pop; the prompt after it is drawn with them.
  term.tty().type(
      R"(printf '\033[?1004h\033[?1005h\033[?1015h\033[?1016h\033[?1000h\033[?1006h\033[>4;2m)"
      R"(\033[?7l\033[?5h\033[4h\033[?6h\033[?69h\033[?2026h\033[5 q\033(0\033)0\016\033[?1h)"
      R"(\033=\033[?2004h\033[?25l\033[?2048h\033[?2031h\033[?1007h\033[?9h\033[20h)"
      R"(\033]11;rgb:1234/5678/9abc\a\033[>1u\033[>5u\033[>1u\033[<u'; echo; echo set''-all)"
      "\r");
  ASSERT_TRUE(term.read_until("set-all\r\n")) << term.output();
  ASSERT_EQ(keyboard_depth(term.output()), 2);
  detach(term);
  EXPECT_EQ(left_set(term.output()), std::vector<std::string>{}) << term.output();
  EXPECT_EQ(keyboard_depth(term.output()), 0) << testing::PrintToString(term.output());
}

// The detach sets back only what the session's output changed: focus reporting, which the user's
// terminal had on before the attach (printed there by the shell that then runs it) and the
// session never touched, stays on.
TEST_F(Reattach, DetachLeavesAModeTheUserSetBeforeAttachingOn) {
  ASSERT_TRUE(holder.start()) << holder.stderr_text();
  PtyProcess::Options options;
  options.args = {"-c", "printf '\\033[?1004h'; exec " + hold_program() + " attach " + kId};
  options.env = sandbox.env;
  options.stderr_path = sandbox.path("attach.err");
  AnsweringTerminal term(PtyProcess::start("/bin/sh", options));
  ASSERT_TRUE(term.read_until("in$ ")) << term.output();
  term.tty().type("echo o''k\r");
  ASSERT_TRUE(term.read_until("ok\r\n")) << term.output();
  detach(term);
  EXPECT_EQ(left_set(term.output()), std::vector<std::string>{"\x1b[?1004h"})
      << testing::PrintToString(term.output());
}

// The editor as a user runs it: detached while it runs, the terminal gets back every mode it set
// (the alternate screen, focus reporting, key modifiers, cursor keys, keypad, bracketed paste),
// and, as it pushed no keyboard flags, no pop.
TEST_F(Reattach, DetachFromVimLeavesItsModesOff) {
  if (::access("/usr/bin/vim", X_OK) != 0) GTEST_SKIP() << "no vim on this machine";
  ASSERT_TRUE(holder.start()) << holder.stderr_text();
  AnsweringTerminal term(attach());
  ASSERT_TRUE(term.read_until("in$ ")) << term.output();
  term.tty().type("vim -u NONE -i NONE -N -n\r");
  ASSERT_TRUE(term.read_until("\x1b[?1004h")) << term.output();
  ASSERT_TRUE(term.read_until("~")) << term.output();
  const std::vector<std::string> set_by_vim = left_set(term.output());
  ASSERT_GE(set_by_vim.size(), 5u) << testing::PrintToString(set_by_vim);
  detach(term);
  EXPECT_EQ(left_set(term.output()), std::vector<std::string>{})
      << testing::PrintToString(set_by_vim);
  EXPECT_EQ(term.output().find("\x1b[<"), std::string::npos);
}

}  // namespace reattach_test
}  // namespace ovix::test
