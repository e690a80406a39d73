// A held shell seen through a real terminal (a private tmux server's pane), as its user sees it:
// started without attaching, attached, typed into and detached from.
#include <gtest/gtest.h>

#include <algorithm>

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

// "What did my job print before it ended?": a job started in the background as the README shows,
// which printed a line and exited, shows that line to every attach, then the closing line, and
// the attach's status is 0.
TEST_F(RealTerminal, AttachToAnExitedSessionShowsItsLastLine) {
  const std::string id = "c5";
  sessions.push_back(id);
  term->type("setsid " + hold_program() + " --id " + id +
             " -- sh -c 'echo DONE-$((3+4)); exit 7' </dev/null >/dev/null 2>&1 &");
  // The first attach starts the job and sees it end.
  type_attach(*term, id, "; echo first=$?");
  ASSERT_TRUE(term->until_row("first=0")) << term->screen();
  term->type("clear");
  ASSERT_TRUE(wait_until([&] { return term->rows().at(0) == "$"; })) << term->screen();

  term->type(hold_program() + " attach " + id + "; echo again=$?");
  ASSERT_TRUE(term->until_row("again=0")) << term->screen();
  const std::vector<std::string> rows = term->rows();
  const auto at = std::find(rows.begin(), rows.end(), "DONE-7");
  ASSERT_NE(at, rows.end()) << term->screen();
  // The closing line begins on a line of its own (it starts with a line break).
  const auto next =
      std::find_if(at + 1, rows.end(), [](const std::string& r) { return !r.empty(); });
  ASSERT_NE(next, rows.end()) << term->screen();
  EXPECT_EQ(*next, "[session ended: " + id + "]") << term->screen();
}

}  // namespace outer_terminal_test
}  // namespace ovix::test
