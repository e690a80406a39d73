// A mistyped attach, typed in a real terminal (a private tmux server's pane) beside a held shell:
// it is refused with the verb's usage line before it connects, and what is typed next runs in
// the outer shell, never in the session.
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/outer_terminal.h"

namespace ovix::test {
namespace typo_flags_test {

constexpr const char* kId = "7e5be11a";

using TypoFlags = OuterTerminalTest;

TEST_F(TypoFlags, AttachWithAnArgumentItDoesNotKnowNeverAttaches) {
  start_session(kId);
  const struct {
    std::string extra;
    std::string file;
  } cases[] = {
      {"--readonly", "after-readonly"},
      {"--read-only=yes", "after-read-only-yes"},
      {"extra", "after-extra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    type_attach(*term, kId, c.extra);
    EXPECT_TRUE(term->until_count("ovix-hold: usage: ovix-hold attach <id> [--read-only]",
                                  static_cast<std::size_t>(&c - cases) + 1))
        << term->screen();
    // The shell that runs this line names itself (the session's has MOX_SESSION set) and, in the
    // outer shell, the status of the attach it ran just before.
    const std::string path = sandbox.path(c.file);
    term->type("echo \"typed:${MOX_SESSION:-outer}:$?\" > " + path);
    ASSERT_TRUE(wait_for_file(path)) << term->screen();
    ASSERT_TRUE(wait_until([&] { return read_file(path) == "typed:outer:1\n"; }))
        << read_file(path).value_or("") << "\n" << term->screen();
  }
}

}  // namespace typo_flags_test
}  // namespace ovix::test
