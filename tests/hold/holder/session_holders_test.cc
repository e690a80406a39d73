// Whether a process holds a session, run straight or through a wrapper that has not yet executed
// the holder.
#include "hold/holder/session_holders.h"

#include <gtest/gtest.h>

namespace ovix::test {
namespace {

// `runs_this_program` stands for the look at the process's own file; `names_this_program` for
// the lookup of a word as that process would run it, and knows "ovix-hold" and "/opt/ovix-hold"
// as this program.
TEST(SessionHolders, AHolderOfASessionStraightOrThroughAWrapper) {
  constexpr bool ours = true, other = false;
  std::vector<std::string> looked_up;
  const auto names_this_program = [&](const std::string& word) {
    looked_up.push_back(word);
    return word == "ovix-hold" || word == "/opt/ovix-hold";
  };
  const struct Case {
    const char* what;
    bool runs_this_program;
    std::vector<std::string> argv;
    bool holds;
    bool program_asked;  // its own file is looked at only when its words name the session
  } cases[] = {
      {"a holder", ours, {"ovix-hold", "--id", "5e", "--", "sh"}, true, true},
      {"a lane's holder", ours, {"/opt/ovix-hold", "--id", "5e", "--agent", "sorl"}, true, true},
      {"a holder of another session", ours, {"ovix-hold", "--id", "5e5", "--", "sh"}, false, false},
      {"ids differ in case", ours, {"ovix-hold", "--id", "5E", "--", "sh"}, false, false},
      {"another program's holder form", other, {"ovix-hold", "--id", "5e", "--", "sh"}, false, true},
      {"a holder form the holder refuses", ours, {"ovix-hold", "--id", "5e", "--cwd"}, false, false},
      {"this program as a client", ours, {"ovix-hold", "end", "5e"}, false, false},
      {"setsid on its way", other, {"setsid", "ovix-hold", "--id", "5e", "--", "sh"}, true, false},
      {"setsid -f on its way", other, {"setsid", "-f", "/opt/ovix-hold", "--id", "5e", "--", "sh"}, true, false},
      {"a wrapper of another program", other, {"setsid", "other", "--id", "5e", "--", "sh"}, false, false},
      {"a wrapper of a client", other, {"setsid", "ovix-hold", "end", "5e"}, false, false},
      {"the words as a wrapper's argument", other, {"sh", "-c", "ovix-hold --id 5e -- sh"}, false, false},
      {"nothing read", ours, {}, false, false},
  };
  for (const Case& c : cases) {
    bool program_asked = false;
    const auto runs_this_program = [&] {
      program_asked = true;
      return c.runs_this_program;
    };
    EXPECT_EQ(holds_session(c.argv, "5e", runs_this_program, names_this_program), c.holds) << c.what;
    EXPECT_EQ(program_asked, c.program_asked) << c.what;
  }
  // A word is looked up only where the words after it are the holder form naming the session.
  for (const std::string& word : looked_up) {
    EXPECT_TRUE(word == "ovix-hold" || word == "/opt/ovix-hold" || word == "other") << word;
  }
}

}  // namespace
}  // namespace ovix::test
