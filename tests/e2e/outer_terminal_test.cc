// A held shell seen through a real terminal (a private tmux server's pane), as its user sees it:
// started without attaching, attached, typed into and detached from.
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/outer_terminal.h"

namespace ovix::test {
namespace outer_terminal_test {

class RealTerminal : public OuterTerminalTest {
 protected:
  void start_and_attach(const std::string& id) {
    start_session(id);
    type_attach(*term, id);
    ASSERT_TRUE(term->until_row("in$")) << term->screen();
  }
};

TEST_F(RealTerminal, TypedLinesRunInTheSessionAndDetachSaysSo) {
  start_and_attach("c0ffee01");
  term->type("echo \"o\"\"k\"");
  ASSERT_TRUE(term->until_screen("\nok\n")) << term->screen();
  term->keys({"C-\\"});
  ASSERT_TRUE(term->until_screen("[detached from c0ffee01]")) << term->screen();
  // The outer shell is back and the session lives on.
  ASSERT_TRUE(term->settle()) << term->screen();
  const RunResult listed = run_hold(sandbox, {"list"});
  EXPECT_NE(listed.out.find("c0ffee01"), std::string::npos) << listed.out;
}

}  // namespace outer_terminal_test
}  // namespace ovix::test
