/*
 * Checks which inherited variables count as an agent tool's, and how the process's own environment
 * is rewritten for a session: agent variables go, terminal and session ones are set.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "hold/holder/session_env.h"

namespace ovix {
namespace {

TEST(ClaudeEnv, NamesTheInheritedAgentToolVariablesInOrder) {
  // CLAUDE_CODE_ matches as a prefix, even with nothing after it; the other names must match whole
  // and in case, so CLAUDECODE_X and CLAUDE_CONFIG_DIR stay out.
  const EnvPairs env = {{"PATH", "/bin"},          {"CLAUDE_CODE_ENTRYPOINT", "cli"},
                        {"CLAUDECODE", "1"},       {"CLAUDE_PID", "7"},
                        {"CLAUDE_EFFORT", "high"}, {"CLAUDE_CONFIG_DIR", "/x"},
                        {"claudecode", "1"},       {"CLAUDE_CODE_", ""},
                        {"XCLAUDECODE", "1"},      {"CLAUDECODE_X", "1"}};
  EXPECT_EQ(claude_env_names(env),
            (std::vector<std::string>{"CLAUDE_CODE_ENTRYPOINT", "CLAUDECODE", "CLAUDE_PID",
                                      "CLAUDE_EFFORT", "CLAUDE_CODE_"}));
}

TEST(PrepareSessionEnv, RemovesAgentVariablesEvenWithValuesThatAreNotText) {
  ::setenv("CLAUDECODE", "1", 1);
  ::setenv("CLAUDE_CODE_X", "caf\xE9", 1);
  ::setenv("OVIX_MARK_DIR", "/old", 1);
  // With no mark folder given, an inherited OVIX_MARK_DIR is removed, not passed on; the lone byte
  // E9 above is not valid UTF-8.
  prepare_session_env("ab12", std::nullopt);
  EXPECT_EQ(std::getenv("CLAUDECODE"), nullptr);
  EXPECT_EQ(std::getenv("CLAUDE_CODE_X"), nullptr);
  EXPECT_EQ(std::getenv("OVIX_MARK_DIR"), nullptr);
  EXPECT_STREQ(std::getenv("TERM"), "xterm-256color");
  EXPECT_STREQ(std::getenv("COLORTERM"), "truecolor");
  EXPECT_STREQ(std::getenv("TERM_PROGRAM"), "ovix");
  EXPECT_STREQ(std::getenv("TERM_PROGRAM_VERSION"), "0.1.0+b7077b791");
  EXPECT_STREQ(std::getenv("MOX_SESSION"), "ab12");
  // A second call works on the environment the first one left.
  prepare_session_env("ab12", "/s/ab12.marks");
  EXPECT_STREQ(std::getenv("OVIX_MARK_DIR"), "/s/ab12.marks");
}

}  // namespace
}  // namespace ovix
