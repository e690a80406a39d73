#include "core/screen/prompt_tap.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using V = PromptTap::Verdict;

struct Step {
  const char* key;
  int index;
  bool locks;
  int clicks;
  double now;
  V verdict;
};

void play(PromptTap& tap, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(tap.tap(s.key, s.index, s.locks, s.clicks, s.now), s.verdict) << "step " << i;
  }
}

TEST(PromptTap, DoubleClicks) {
  PromptTap tap;
  play(tap, {
                {"p", 0, true, 2, 0.0, V::ignored("the second click of a double-click")},
                {"p", 0, false, 2, 0.0, V::answer(false)},
                {"p", 1, true, 1, 0.1, V::answer(true)},
            });
}

TEST(PromptTap, HoldAfterALockingAnswer) {
  PromptTap tap;
  play(tap, {
                {"p", 0, true, 1, 0.0, V::answer(true)},
                // Refused as already sent, before the bounce rule is looked at.
                {"p", 0, true, 1, 0.1, V::ignored("option 1 already sent")},
                {"p", 2, false, 1, 3.99, V::ignored("option 1 already sent")},
                // Another prompt is not held.
                {"q", 0, false, 1, 1.0, V::answer(false)},
                {"p", 1, true, 1, 4.0, V::answer(true)},
                {"p", 0, false, 1, 5.0, V::ignored("option 2 already sent")},
            });
  // A tap before the mark (a clock that went back) is within the hold.
  EXPECT_EQ(tap.tap("p", 0, false, 1, 3.0), V::ignored("option 2 already sent"));
}

TEST(PromptTap, Bounces) {
  PromptTap tap;
  play(tap, {
                {"p", 0, false, 1, 0.0, V::answer(false)},
                {"p", 0, false, 1, 0.3, V::ignored("a bounce")},
                // The bounce is timed from the last accepted tap.
                {"p", 0, false, 1, 0.35, V::answer(false)},
                {"p", 1, false, 1, 0.45, V::answer(false)},
                {"p", 0, false, 1, 0.55, V::answer(false)},
                {"q", 0, false, 1, 0.6, V::answer(false)},
                {"p", 0, false, 1, 0.7, V::answer(false)},
            });
}

TEST(PromptTap, SentIndexAndClear) {
  PromptTap tap;
  EXPECT_FALSE(tap.clear());
  EXPECT_EQ(tap.sentIndex("p", 0), std::nullopt);
  EXPECT_EQ(tap.tap("p", 2, true, 1, 10.0), V::answer(true));
  EXPECT_EQ(tap.sent(), (PromptTap::Mark{"p", 2, 10.0}));
  // A non-locking tap on another prompt moves only the last mark.
  EXPECT_EQ(tap.tap("q", 0, false, 1, 11.0), V::answer(false));
  EXPECT_EQ(tap.sentIndex("p", 13.9), 2);
  EXPECT_EQ(tap.sentIndex("p", 14.0), std::nullopt);
  EXPECT_EQ(tap.sentIndex("q", 11.0), std::nullopt);
  EXPECT_TRUE(tap.clear());
  EXPECT_FALSE(tap.clear());
  EXPECT_EQ(tap.sentIndex("p", 11.0), std::nullopt);
  EXPECT_EQ(tap.tap("p", 2, true, 1, 11.0), V::answer(true));
}

TEST(PromptTap, Key) {
  EXPECT_EQ(PromptTap::key("7a", "picker", "Proceed?", {"Yes", "No"}),
            "7a\x1Fpicker\x1FProceed?\x1FYes\x1FNo");
  EXPECT_EQ(PromptTap::key("", "", "", {}), "\x1F\x1F");
}

TEST(PromptTap, Keep) {
  const std::vector<Rect> items = {{0, 0, 10, 10}, {0, 20, 10, 10}, {0, 40, 10, 10}};
  auto rect = [](const Rect& r) { return r; };
  EXPECT_EQ(PromptTap::keep(items, rect, {}), items);
  EXPECT_EQ(PromptTap::keep(items, rect, {{5, 25, 100, 2}}), (std::vector<Rect>{items[0], items[2]}));
  // Touching edges do not meet; a rectangle of negative size covers its standard area.
  EXPECT_EQ(PromptTap::keep(items, rect, {{10, 0, 5, 50}}), items);
  EXPECT_EQ(PromptTap::keep(items, rect, {{5, 15, -2, -10}}), (std::vector<Rect>{items[1], items[2]}));
  EXPECT_EQ(PromptTap::keep(items, rect, {{0, 0, 1, 1}, {0, 45, 1, 1}}), (std::vector<Rect>{items[1]}));
}

}  // namespace
}  // namespace mox
