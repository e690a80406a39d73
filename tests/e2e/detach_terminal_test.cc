// The outer terminal after an attach ends, seen in a real terminal (a private tmux server's
// pane): the closing line lands below what was on the screen, whatever an earlier full-screen
// program left saved there; modes that the session's program switched on are off again; a
// session left in the alternate screen leaves the outer terminal on its own screen; and the
// closing line shows, and the outer shell answers, when the session's output ended inside a
// string.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/outer_terminal.h"

namespace ovix::test {
namespace detach_terminal_test {

// Where `row` is among `rows`, or rows.size().
std::size_t row_of(const std::vector<std::string>& rows, std::string_view row) {
  return static_cast<std::size_t>(std::find(rows.begin(), rows.end(), row) - rows.begin());
}

// Whether rows "1" to "8", as `seq 8` printed them, are on the screen one under another.
bool seq_intact(const std::vector<std::string>& rows) {
  const std::size_t first = row_of(rows, "1");
  if (first + 8 > rows.size()) return false;
  for (std::size_t k = 0; k < 8; ++k) {
    if (rows[first + k] != std::to_string(k + 1)) return false;
  }
  return true;
}

class DetachInARealTerminal : public OuterTerminalTest {
 protected:
  void SetUp() override {
    // less must take the alternate screen, as it does for a user who set nothing.
    sandbox.env.unset("LESS").set("LESSHISTFILE", "-");
    OuterTerminalTest::SetUp();
  }

  // A held shell that nothing attaches to yet; the outer shell's notice of the finished start
  // is printed before this returns, so it never lands in what a test reads later.
  void start_settled(const std::string& id) {
    start_session(id);
    ASSERT_TRUE(wait_for_file(sandbox.sessions + "/" + id + ".sock"));
    ASSERT_TRUE(term->settle()) << term->screen();
  }

  // A full-screen program run and quit in the outer terminal, from a cleared screen: the terminal
  // keeps the cursor it saved on entering the alternate screen, at the top.
  void less_ran_at_the_top() {
    term->type("clear; less /etc/hostname");
    ASSERT_TRUE(wait_until([&] { return term->display("#{alternate_on}") == "1"; }))
        << term->screen();
    term->keys({"q"});
    ASSERT_TRUE(wait_until([&] { return term->display("#{alternate_on}") == "0"; }));
    ASSERT_TRUE(term->until_row("$")) << term->screen();
  }

  // Eight lines of output, then the attach; returns once the session's prompt is drawn.
  void seq_then_attach(const std::string& id) {
    term->type("seq 8; " + hold_program() + " attach " + id);
    ASSERT_TRUE(term->until_row("in$")) << term->screen();
  }

  void detach(const std::string& id) {
    term->keys({"C-\\"});
    ASSERT_TRUE(term->until_row("[detached from " + id + "]")) << term->screen();
    ASSERT_TRUE(term->until_row("$")) << term->screen();
  }
};

TEST_F(DetachInARealTerminal, ClosingLineLandsBelowTheOutputAfterAFullScreenProgram) {
  start_settled("c0ffee11");
  less_ran_at_the_top();
  seq_then_attach("c0ffee11");
  detach("c0ffee11");
  const std::vector<std::string> rows = term->rows();
  EXPECT_TRUE(seq_intact(rows)) << term->screen();
  // The session's prompt under "8", the closing line under that.
  const std::size_t eight = row_of(rows, "8");
  ASSERT_LT(eight + 2, rows.size()) << term->screen();
  EXPECT_EQ(rows[eight + 1], "in$") << term->screen();
  EXPECT_EQ(rows[eight + 2], "[detached from c0ffee11]") << term->screen();
}

// What the session's program switched on is off once the attach ends: cursor keys and keypad
// send what the shell reads as arrows and digits, later output scrolls the whole screen, and the
// closing line is written where the session left the cursor, not at the top of the screen.
TEST_F(DetachInARealTerminal, KeyboardModesAndScrollRegionAreReset) {
  start_settled("c0ffee12");
  term->type("clear");
  ASSERT_TRUE(wait_until([&] { return term->rows().at(0) == "$"; })) << term->screen();
  type_attach(*term, "c0ffee12");
  ASSERT_TRUE(term->until_row("in$")) << term->screen();
  // Application cursor keys, application keypad, a scroll region of rows 5 to 10 and the
  // cursor on its last row, where the session's shell then prints its prompt.
  term->type(R"(printf '\033[?1h\033=\033[5;10r\033[10;1H')");
  ASSERT_TRUE(wait_until([&] {
    return term->display("#{keypad_flag} #{scroll_region_lower} #{cursor_y}") == "1 9 9" &&
           term->rows().at(9) == "in$";
  })) << term->screen();
  ASSERT_EQ(term->display("#{keypad_cursor_flag} #{scroll_region_upper}"), "1 4");

  detach("c0ffee12");
  EXPECT_EQ(term->display("#{keypad_cursor_flag}"), "0");
  EXPECT_EQ(term->display("#{keypad_flag}"), "0");
  EXPECT_EQ(term->display("#{scroll_region_upper} #{scroll_region_lower}"), "0 29");
  const std::vector<std::string> rows = term->rows();
  EXPECT_EQ(rows.at(9), "in$") << term->screen();
  EXPECT_EQ(rows.at(10), "[detached from c0ffee12]") << term->screen();
  EXPECT_EQ(rows.at(11), "$") << term->screen();

  // The number pad types digits at the shell again.
  term->keys({"KP1", "KP2", "KP3"});
  EXPECT_TRUE(term->until_row("$ 123")) << term->screen();
}

// Modes vim, neovim and other programs set, which the terminal keeps for the user's own shell
// unless the detach turns them off: insert mode, origin mode, autowrap off, the UTF-8 and SGR
// mouse encodings, the line-drawing character set (in G0, and in G1 shifted in). Afterwards the
// terminal has each off, the closing line comes below the output, and what the shell echoes is
// letters, not line drawing.
TEST_F(DetachInARealTerminal, ModesAProgramSetAreOffAfterward) {
  start_settled("c0ffee13");
  type_attach(*term, "c0ffee13");
  ASSERT_TRUE(term->until_row("in$")) << term->screen();
  term->type(R"(echo ab''ove; printf '\033[4h\033[?6h\033[?7l\033[?1005h\033[?1006h\033[?1004h)"
             R"(\033[>4;2m\033[5 q\033(0\033)0\016')");
  const std::string set =
      "#{insert_flag} #{origin_flag} #{wrap_flag} #{mouse_utf8_flag} #{mouse_sgr_flag}";
  ASSERT_TRUE(wait_until([&] { return term->display(set) == "1 1 0 1 1"; })) << term->screen();
  detach("c0ffee13");
  EXPECT_EQ(term->display(set), "0 0 1 0 0");
  const std::vector<std::string> rows = term->rows();
  const std::size_t above = row_of(rows, "above");
  const std::size_t closing = row_of(rows, "[detached from c0ffee13]");
  EXPECT_LT(above, closing) << term->screen();
  EXPECT_LT(closing, rows.size()) << term->screen();
  term->type("echo lq''qk");
  EXPECT_TRUE(term->until_row("lqqk")) << term->screen();
}

// The session's program entered the alternate screen by each of its three modes and never left
// it: the outer terminal leaves it too, shows its own screen again, and the closing line comes
// below that screen's output, even though the outer terminal still holds a cursor saved by a
// full-screen program long before. (Leaving 47 or 1047 keeps no cursor: the closing line goes
// to the last row, and the earlier rows may scroll up into the history to make room.)
TEST_F(DetachInARealTerminal, AlternateScreenIsLeftWithTheEarlierScreenBack) {
  for (const std::string mode : {"1049", "1047", "47"}) {
    SCOPED_TRACE(mode);
    const std::string id = "c0ff" + std::string(4 - mode.size(), '0') + mode;
    open_terminal("t" + mode);
    start_settled(id);
    less_ran_at_the_top();
    seq_then_attach(id);
    const std::string enter = "printf '\\033[?" + mode + "h\\033[Hfull-screen\\n'";
    term->type(enter);
    ASSERT_TRUE(wait_until([&] {
      return term->display("#{alternate_on}") == "1" && row_of(term->rows(), "full-screen") == 0;
    })) << term->screen();

    detach(id);
    EXPECT_EQ(term->display("#{alternate_on}"), "0");
    const std::vector<std::string> rows = term->rows_with_history();
    const std::string shown = testing::PrintToString(rows);
    EXPECT_EQ(row_of(rows, "full-screen"), rows.size()) << shown;
    EXPECT_TRUE(seq_intact(rows)) << shown;
    // Under "8": the session's prompt with the command that entered the alternate screen, then,
    // further down, the closing line.
    const std::size_t eight = row_of(rows, "8");
    ASSERT_LT(eight + 1, rows.size()) << shown;
    EXPECT_EQ(rows[eight + 1], "in$ " + enter) << shown;
    const std::size_t closing = row_of(rows, "[detached from " + id + "]");
    EXPECT_GT(closing, eight + 1) << shown;
    EXPECT_LT(closing, rows.size()) << shown;
    term.reset();
  }
}

// Output that ends inside a string, as a sixel image cut short, a killed program or a binary
// file printed leaves it: the terminal takes all that follows as the string's content until the
// string ends. Each opens after a line "mark", which the test waits for.
struct OpenString {
  std::string kind;
  std::string opening;  // printf's format
  std::string id;       // of the session that prints it
};
const OpenString kOpenStrings[] = {
    {"dcs", R"(\033Pq#0;2;0;0;0#0!20~)", "dc5"},
    {"osc", R"(\033]52;c;aGVsbG8g)", "05c"},
    {"apc", R"(\033_Ga=T,f=100;iVBORw0K)", "a9c"},
};

class DetachAfterAnOpenString : public DetachInARealTerminal {
 protected:
  // In a terminal of its own, a held shell runs `line` (which prints "mark" and the opening),
  // then the user detaches: the closing line shows and the outer shell takes commands again.
  void detach_is_seen(const std::string& id, const std::string& line) {
    open_terminal("t" + id);
    start_settled(id);
    type_attach(*term, id);
    ASSERT_TRUE(term->until_row("in$")) << term->screen();
    term->type(line);
    ASSERT_TRUE(term->until_row("mark")) << term->screen();
    detach(id);
    EXPECT_TRUE(term->settle()) << term->screen();
  }

  // The same for a session whose program prints "mark" and the opening, then exits: the attach
  // that sees it end, and a later one that is shown its last output.
  void session_end_is_seen(const std::string& id, const std::string& opening) {
    open_terminal("t" + id);
    sessions.push_back(id);
    term->type("setsid " + hold_program() + " --id " + id + " -- printf 'ma''rk\\n" + opening +
               "' </dev/null >/dev/null 2>&1 &");
    type_attach(*term, id, "; echo first=$?");
    ASSERT_TRUE(term->until_row("first=0")) << term->screen();
    term->type(hold_program() + " attach " + id + "; echo again=$?");
    ASSERT_TRUE(term->until_row("again=0")) << term->screen();
    EXPECT_TRUE(term->until_count("[session ended: " + id + "]", 2)) << term->screen();
    EXPECT_TRUE(term->settle()) << term->screen();
  }
};

// The string is still open when the user detaches: the program waits for a line.
TEST_F(DetachAfterAnOpenString, DetachIsSeen) {
  for (const OpenString& open : kOpenStrings) {
    SCOPED_TRACE(open.kind);
    detach_is_seen("c0ff" + open.id, "printf 'ma''rk\\n" + open.opening + "'; read");
  }
}

// A sixel image cut short at the shell, whose next prompt begins with an escape sequence: a
// terminal that takes only ST as a DCS's end reads the prompt as more of the image.
TEST_F(DetachAfterAnOpenString, DetachIsSeenAfterAPromptFollowedTheOpenImage) {
  detach_is_seen("c0ffdc6", "printf 'ma''rk\\n" + kOpenStrings[0].opening + "'");
}

TEST_F(DetachAfterAnOpenString, SessionEndIsSeen) {
  for (const OpenString& open : kOpenStrings) {
    SCOPED_TRACE(open.kind);
    session_end_is_seen("c0e" + open.id, open.opening);
  }
}

}  // namespace detach_terminal_test
}  // namespace ovix::test
