/*
 * Checks how a typed verb is matched to an action name: it is trimmed, compared without regard to
 * case, and either run or refused with the names on offer.
 */
#include "core/desk/do_verb.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using DoVerb::Resolution;
using Names = std::vector<std::string>;

// Quit is refused even when listed. Its exact lower-case name is dropped from the offer, while
// "Quit" stays. Offers are sorted and keep duplicates.
TEST(DoVerb, Resolves) {
  const struct {
    const char* verb;
    Names names;
    Resolution want;
  } cases[] = {
      {"  Find\t", {"find", "quit"}, DoVerb::Run{"find"}},
      {"FIND", {"Find", "find"}, DoVerb::Run{"Find"}},  // the first in sorted order, as spelled
      {"Quit", {"quit", "find"}, DoVerb::Refused{"quit is hotkey and menu only", {"find"}}},
      {" QUIT ", {"find"}, DoVerb::Refused{"quit is hotkey and menu only", {"find"}}},
      {"warp", {"b", "a"}, DoVerb::Refused{"no action warp", {"a", "b"}}},
      {"", {"b", "a", "a"}, DoVerb::Refused{"no action ", {"a", "a", "b"}}},
      {"Quit", {"Quit", "x"}, DoVerb::Refused{"quit is hotkey and menu only", {"Quit", "x"}}},
      {"stra\u00DFe", {"STRASSE"}, DoVerb::Run{"STRASSE"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DoVerb::resolve(c.verb, c.names), c.want) << c.verb;
  }
}

}  // namespace
}  // namespace mox
