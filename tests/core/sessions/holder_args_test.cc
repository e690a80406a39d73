#include "core/sessions/holder_args.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using Args = std::vector<std::string>;

TEST(HolderArgs, TermListsFlagsThenTheCommandAfterTheSeparator) {
  const Args command{"/bin/zsh", "-l", "--", "-x"};
  EXPECT_EQ(HolderArgs::term("ab12", "CREW", "/src/app", command, true, true),
            (Args{"--id", "ab12", "--crew", "CREW", "--cwd", "/src/app", "--owner-only", "--",
                  "/bin/zsh", "-l", "--", "-x"}));
  // Owner-only only when asked and supported; crew and folder always, even empty.
  EXPECT_EQ(HolderArgs::term("ab12", "", "", {}, true, false),
            (Args{"--id", "ab12", "--crew", "", "--cwd", "", "--"}));
  EXPECT_EQ(HolderArgs::term("ab12", "C", "/", {"sh"}, false, true),
            (Args{"--id", "ab12", "--crew", "C", "--cwd", "/", "--", "sh"}));
}

TEST(HolderArgs, CheckedTermNeverStartsAnOwnerOnlySessionOpen) {
  const HolderArgs::Checked refused = HolderArgs::termChecked("ab12", "C", "/", {"sh"}, true, false);
  EXPECT_FALSE(refused.args);
  EXPECT_EQ(refused.error, "this holder can't keep the session owner-only");

  struct Case {
    bool ownerOnly, supported;
  } cases[] = {{true, true}, {false, true}, {false, false}};
  for (const Case& c : cases) {
    const HolderArgs::Checked ok =
        HolderArgs::termChecked("ab12", "C", "/", {"sh"}, c.ownerOnly, c.supported);
    EXPECT_EQ(ok.args, HolderArgs::term("ab12", "C", "/", {"sh"}, c.ownerOnly, c.supported));
    EXPECT_EQ(ok.error, "");
  }
}

TEST(HolderArgs, KnowsOwnerOnlyOnlyWhenTheFlagStandsFree) {
  struct Case {
    const char* help;
    bool known;
  } cases[] = {
      {"usage: ovix-hold --id <hex> [--crew NAME] [--cwd DIR] [--owner-only] -- <command>", true},
      {"--owner-only", true},
      {"--owner-only\n", true},
      {"flags: --owner-only, --crew", true},
      {"", false},
      {"no such flag here", false},
      {"[--owner-only-x]", false},      // followed by a hyphen
      {"[--owner-onlyx]", false},       // by a letter
      {"[--owner-only7]", false},       // by a digit
      {"[--owner-only_]", false},       // by an underscore
      {"x--owner-only", false},         // preceded by a letter
      {"---owner-only", false},         // by a hyphen
      {"\u00E9--owner-only", false},    // by a letter beyond ASCII
      {"--owner-only\u00E9", false},
      {"--owner-only\u0663", false},    // an Arabic-Indic digit is a number
      {"\u2014--owner-only\u2014", true},  // dashes are punctuation, not word characters
      {"--OWNER-ONLY", false},
      {"[--owner-only-x] ... [--owner-only]", true},  // a rejected one, then a free one
      {"--owner-only--owner-only", false},            // each runs into the other
      {"\xff--owner-only\x80", true},                 // ill-formed bytes are no word characters
      {"\xc3--owner-only", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HolderArgs::knowsOwnerOnly(c.help), c.known) << c.help;
}

}  // namespace
}  // namespace mox
