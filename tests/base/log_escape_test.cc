// The one escape of outside text in log lines: no control character survives, nothing else changes.
#include "base/log_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace ovix {
namespace {

TEST(EscapeControls, WritesEveryControlCharacterAsAnEscape) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text, ünïcode and \\ stay", "plain text, ünïcode and \\ stay"},
      {"a\nb", "a\\nb"},
      {"tab\there\rcr", "tab\\there\\rcr"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
      {"\x1f\x01", "\\x1f\\x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace ovix
