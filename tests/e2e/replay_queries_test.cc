// Attaching again to a held shell through a real terminal (a private tmux server's pane), after a
// program in it asked the terminal things: the terminal answers the program while it asks, and
// the output a new attach is replayed asks nothing again, so nothing is typed into the shell.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/harness.h"
#include "e2e/outer_terminal.h"

namespace ovix::test {
namespace replay_queries_test {

// What a full-screen editor asks at start-up (its terminal's version, the cursor's position,
// the colours, the cursor's blinking and shape), then a status query whose answer, the last,
// ends with "n": the shell reads the answers as the editor would, so none reach its command
// line. tmux 3.3a answers the version, the position and the status; it knows no colours of its
// own and answers neither mode nor setting queries.
constexpr const char* kAskAndRead =
    R"(printf '\033[>c\033[6n\033]10;?\007\033]11;?\007\033[?12$p\033P$q q\033\\\033[5n'; )"
    R"(read -rsd n; echo "ans""wered")";

class ReplayQueries : public OuterTerminalTest {
 protected:
  // Rows that are exactly `row`.
  std::size_t rows_equal(std::string_view row) const {
    const std::vector<std::string> all = term->rows();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), row));
  }
};

TEST_F(ReplayQueries, AttachingAgainTypesNoAnswersIntoTheSession) {
  const std::string id = "c0ffee02";
  start_session(id);
  type_attach(*term, id);
  ASSERT_TRUE(term->until_row("in$")) << term->screen();
  term->type(kAskAndRead);
  ASSERT_TRUE(term->until_row("answered")) << term->screen();
  term->keys({"C-\\"});
  ASSERT_TRUE(term->until_screen("[detached from " + id + "]")) << term->screen();
  ASSERT_TRUE(term->settle()) << term->screen();

  // The replay holds the queries before the line that says they were answered: once that line
  // is drawn again, the terminal has read them.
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
}

}  // namespace replay_queries_test
}  // namespace ovix::test
