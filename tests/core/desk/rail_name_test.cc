#include "core/desk/rail_name.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(RailName, ShortName) {
  const struct {
    const char* title;
    const char* name;
  } cases[] = {
      {"Safari \u2014 Apple", "Safari"},
      {"Safari: start page", "Safari"},
      {"notes.md - Editor \u2014 Project", "notes.md - Editor"},  // the em dash is tried first
      {"A \u00B7 B", "A"},
      {"a | b - c", "a | b"},                    // the spaced hyphen is tried before the bar
      {"Build \u2013 42", "Build"},
      {"Mail \u2014", "Mail"},
      {"Mail \u2013", "Mail"},
      {"  Terminal  ", "Terminal"},
      {"\tzsh\t", "zsh"},
      {"   ", "   "},                            // only white space: unchanged
      {"", ""},
      {"\u2014 Intro", "\u2014 Intro"},          // nothing before the dash
      {": a: b", ": a: b"},                      // only the first occurrence is looked at
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(RailName::shortName(c.title), c.name) << c.title;
}

}  // namespace
}  // namespace mox
