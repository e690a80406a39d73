#include "hold/entry.h"

#include <gtest/gtest.h>

namespace ovix {
namespace {

TEST(Entry, UsageTextIsTwelveLines) {
  EXPECT_EQ(kUsageText.size(), 1188u);
  EXPECT_EQ(std::count(kUsageText.begin(), kUsageText.end(), '\n'), 12);
  EXPECT_TRUE(kUsageText.ends_with("6 the vendor cannot resume\n"));
}

TEST(Entry, DispatchOnTheFirstArgument) {
  EXPECT_EQ(dispatch_args({}), (Outcome{1, "", std::string(kUsageText)}));
  // Help, however asked for, is the answer on standard output; what follows it is not read.
  for (const char* help : {"--help", "-h", "help"}) {
    EXPECT_EQ(dispatch_args({help}), (Outcome{0, std::string(kUsageText), ""})) << help;
    EXPECT_EQ(dispatch_args({help, "x"}), (Outcome{0, std::string(kUsageText), ""})) << help;
  }
  EXPECT_EQ(dispatch_args({"-V"}), (Outcome{0, "ovix-hold 0.1.0+b7077b791\n", ""}));
  EXPECT_EQ(dispatch_args({"lists"}), (Outcome{1, "", "ovix-hold: unknown verb lists\n"}));
  EXPECT_EQ(dispatch_args({""}), (Outcome{1, "", "ovix-hold: unknown verb \n"}));
}

// The holder form's help and refusals are answered here, before a holder is started.
TEST(Entry, HolderFormHelpAndRefusals) {
  const struct {
    ArgList args;
    Outcome want;
  } cases[] = {
      {{"--id", "5e", "--owner-only", "-h", "--", "sh"}, {0, std::string(kUsageText), ""}},
      {{"--id", "5e", "--owner-onyl", "--", "true"}, {2, "", "ovix-hold: unknown flag --owner-onyl\n"}},
      {{"-H"}, {2, "", "ovix-hold: --id <hex, ≤16> required\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(dispatch_args(c.args), c.want) << ::testing::PrintToString(c.args);
}

}  // namespace
}  // namespace ovix
