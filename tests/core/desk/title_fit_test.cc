#include "core/desk/title_fit.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/text/graphemes.h"

namespace mox {
namespace {

using TitleFit::Result;

// Every character is `size` points wide; the calls are recorded.
struct Meter {
  std::vector<std::pair<std::string, double>> calls;
  TitleFit::Measure fn() {
    return [this](std::string_view text, double size) {
      calls.emplace_back(std::string(text), size);
      return static_cast<double>(ovix::text::grapheme_count(text)) * size;
    };
  }
};

TEST(TitleFit, NothingToFit) {
  Meter m;
  EXPECT_EQ(TitleFit::fit("", 100, 14, 11, 1, m.fn()), (Result{"", 14}));
  EXPECT_EQ(TitleFit::fit("Title", 0, 14, 11, 1, m.fn()), (Result{"", 14}));
  EXPECT_EQ(TitleFit::fit("Title", std::nan(""), 14, 11, 1, m.fn()), (Result{"", 14}));
  EXPECT_TRUE(m.calls.empty());
  const Result fits = TitleFit::fit("Title", 10, 14, 11, 1, [](std::string_view, double) {
    return 0.0;
  });
  EXPECT_EQ(fits, (Result{"Title", 14}));
  EXPECT_FALSE(fits.elided());
}

TEST(TitleFit, ShrinksDownToTheFloor) {
  Meter m;
  // 10 characters in 120 points: fits at 12.
  EXPECT_EQ(TitleFit::fit("abcdefghij", 120, 14, 11, 1, m.fn()), (Result{"abcdefghij", 12}));
  // A floor reached by repeated fractional steps is still used, although 0.3 less two steps of
  // 0.1 falls a hair below 0.1.
  EXPECT_EQ(TitleFit::fit("ab", 0.25, 0.3, 0.1, 0.1, m.fn()), (Result{"ab", 0.3 - 0.1 - 0.1}));
}

TEST(TitleFit, NeverBelowTheFloorThenCuts) {
  Meter m;
  const Result r = TitleFit::fit("abcdefghij", 60, 14, 11, 1, m.fn());
  // Measured at 14, 13, 12 and 11, never lower, then cut at 11: five characters and the
  // ellipsis make 66, four make 55.
  EXPECT_EQ(r, (Result{"abcd\u2026", 11}));
  EXPECT_TRUE(r.elided());
  std::vector<double> sizes;
  for (const auto& [text, size] : m.calls) {
    if (text == "abcdefghij") sizes.push_back(size);
    EXPECT_GE(size, 11);
  }
  EXPECT_EQ(sizes, (std::vector<double>{14, 13, 12, 11}));
}

TEST(TitleFit, CutDropsTrailingBlanksAndCountsCharacters) {
  Meter m;
  // "Hello " and the ellipsis fit in 70 at size 10; the blank is removed.
  const Result r = TitleFit::fit("Hello world", 70, 10, 10, 1, m.fn());
  EXPECT_EQ(r, (Result{"Hello\u2026", 10}));
  EXPECT_EQ(m.calls.back().first, "Hello \u2026");  // measured before the blank went
  // Not even one character and the ellipsis fit.
  const Result none = TitleFit::fit("Hello", 15, 10, 10, 1, m.fn());
  EXPECT_EQ(none, (Result{"", 10}));
  EXPECT_FALSE(none.elided());
  // Only blanks fit: nothing is left.
  EXPECT_EQ(TitleFit::fit("   abc", 30, 10, 10, 1, m.fn()), (Result{"", 10}));
  // A flag is one character and is never split.
  const std::string flags = "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9";
  EXPECT_EQ(TitleFit::fit(flags, 25, 10, 10, 1, m.fn()),
            (Result{"\U0001F1EB\U0001F1F7\u2026", 10}));
}

TEST(TitleFit, StepsThatCannotShrinkLeaveTheSize) {
  for (double step : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e-300}) {
    Meter m;
    const Result r = TitleFit::fit("abcdef", 30, 14, 1, step, m.fn());
    EXPECT_EQ(r.size, 14) << step;
    EXPECT_EQ(r.text, "a\u2026") << step;
  }
  // A size too large for the step to lower ends at once rather than looping.
  Meter m;
  EXPECT_EQ(TitleFit::fit("abc", 1, 1e300, 0, 1, m.fn()).size, 1e300);
}

}  // namespace
}  // namespace mox
