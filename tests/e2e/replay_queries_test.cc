// Attaching again to a held shell through a real terminal (a private tmux server's pane), after a
// program in it asked the terminal everything, copied to the clipboard and set a title: the
// terminal answers the program while it asks, and the output a new attach is replayed asks
// nothing again, so nothing is typed into the shell, copies nothing again, and still sets the
// title and draws the colours. (tmux 3.3a answers the version, the attributes, the position and
// the status; answering_terminal.h stands in for a terminal that answers every query.)
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/answering_terminal.h"
#include "e2e/harness.h"
#include "e2e/outer_terminal.h"

namespace ovix::test {
namespace replay_queries_test {

constexpr const char* kDrawn = R"(\033]52;c;aGVsbG8=\a\033]2;held title\a\033[31mred\033[0m\n)";

class ReplayQueries : public OuterTerminalTest {
 protected:
  // Rows that are exactly `row`, the history's among them: the queries' echoed line alone fills
  // more than a screen.
  std::size_t rows_equal(std::string_view row) const {
    const std::vector<std::string> all = term->rows_with_history();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), row));
  }
  std::size_t paste_buffers() const {
    const std::string list = term->command({"list-buffers"});
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
  }
};

TEST_F(ReplayQueries, AttachingAgainTypesNothingCopiesNothingAndStillDraws) {
  // A copy by a program in the pane becomes one of tmux's paste buffers.
  term->command({"set-option", "-g", "set-clipboard", "on"});
  const std::string id = "c0ffee02";
  start_session(id);
  type_attach(*term, id);
  ASSERT_TRUE(term->until_row("in$")) << term->screen();
  term->type(ask_everything_line(kDrawn));
  ASSERT_TRUE(term->until_row("answered")) << term->screen();
  ASSERT_EQ(paste_buffers(), 1u);
  term->keys({"C-\\"});
  ASSERT_TRUE(term->until_screen("[detached from " + id + "]")) << term->screen();
  term->type(R"(printf '\033]2;outer title\a')");
  ASSERT_TRUE(wait_until([&] { return term->display("#{pane_title}") == "outer title"; }));
  ASSERT_TRUE(term->settle()) << term->screen();

  // The replay holds everything before the line that says it was answered: once that line is
  // drawn again, the terminal has read it all.
  type_attach(*term, id);
  ASSERT_TRUE(wait_until([&] { return rows_equal("answered") >= 2; })) << term->screen();
  term->type("echo \"o\"\"k\"");
  ASSERT_TRUE(wait_until([&] {
    return rows_equal("ok") >= 1 || term->screen().find("not found") != std::string::npos;
  })) << term->screen();
  // Anything typed after the replay would have reached the shell before the marker's line.
  ASSERT_TRUE(term->settle()) << term->screen();
  const std::string screen = term->screen();
  EXPECT_EQ(rows_equal("ok"), 1u) << screen;
  EXPECT_EQ(screen.find("not found"), std::string::npos) << screen;
  EXPECT_EQ(paste_buffers(), 1u);
  EXPECT_EQ(term->display("#{pane_title}"), "held title");
  EXPECT_NE(term->command({"capture-pane", "-p", "-e"}).find("\x1b[31mred"), std::string::npos);
}

}  // namespace replay_queries_test
}  // namespace ovix::test
