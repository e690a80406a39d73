/*
 * Checks the geometry, hold keys and contents of ring menus. An offset is turned into an angle and
 * then into a slot, with inner slots counted from 12 o'clock and outer ones from the direction of
 * their parent. Modifier flags decide whether the hold key is down alone or being let go, and
 * resolve turns an order and overrides into the rings shown.
 */
#include "core/desk/ring.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Ring::HoldKey;
using Strings = std::vector<std::string>;

// These are the family bits, which do not tell left from right; the low bits added in the flag
// cases below do that.
constexpr uint64_t kShift = 1u << 17, kControl = 1u << 18, kOption = 1u << 19,
                   kCommand = 1u << 20, kFunction = 1u << 23, kCapsLock = 1u << 16;

// An offset of length `r` in the direction `degrees` (0 along +dy, clockwise towards +dx).
std::pair<double, double> at(double degrees, double r = 100) {
  // Sine gives dx and cosine dy, the reverse of the usual order, because 0 degrees points along
  // dy.
  const double rad = degrees * 3.141592653589793 / 180;
  return {r * std::sin(rad), r * std::cos(rad)};
}

// Each key must survive the trip to its raw name and back. The families value is the union of the
// modifier bits involved: ctrl_fn has 0x40000 | 0x800000 = 0x840000, and it accepts more than one
// control key code.
TEST(Ring, HoldKeys) {
  const struct {
    HoldKey key;
    const char* raw;
    std::set<uint16_t> codes;
    uint64_t families;
    const char* label;
  } cases[] = {
      {HoldKey::rightOption, "right_option", {61}, 0x80000, "right \u2325"},
      {HoldKey::rightCommand, "right_command", {54}, 0x100000, "right \u2318"},
      {HoldKey::rightControl, "right_control", {62}, 0x40000, "right \u2303"},
      {HoldKey::fn, "fn", {63}, 0x800000, "fn \U0001F310"},
      {HoldKey::ctrlFn, "ctrl_fn", {59, 62, 63}, 0x840000, "\u2303 fn"},
      {HoldKey::off, "off", {}, 0, "off"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ring::rawValue(c.key), c.raw);
    EXPECT_EQ(Ring::holdKeyFromRaw(c.raw), c.key);
    EXPECT_EQ(Ring::keyCodes(c.key), c.codes) << c.raw;
    EXPECT_EQ(Ring::families(c.key), c.families) << c.raw;
    EXPECT_EQ(Ring::label(c.key), c.label) << c.raw;
  }
  EXPECT_EQ(Ring::holdKeyFromRaw("Fn"), std::nullopt);
}

TEST(Ring, InnerSlot) {
  EXPECT_EQ(Ring::slot(0, 10, 0, 5), std::nullopt);
  EXPECT_EQ(Ring::slot(0, 10, 8, 5), 0);
  // Eight slots are 45 degrees wide and centred on their directions, so 90 degrees gives 90 / 45 =
  // 2.
  EXPECT_EQ(Ring::slot(10, 0, 8, 5), 2);
  EXPECT_EQ(Ring::slot(0, -10, 8, 5), 4);
  EXPECT_EQ(Ring::slot(-10, 0, 8, 5), 6);
  EXPECT_EQ(Ring::slot(-1, 10, 8, 5), 0);  // just before 360 wraps to 0
  EXPECT_EQ(Ring::slot(3, 4, 8, 5), 1);    // length 5 equals the dead zone: selects
  EXPECT_EQ(Ring::slot(3, 3.99, 8, 5), std::nullopt);
  // With no dead zone even a zero offset selects, and its angle counts as 0.
  EXPECT_EQ(Ring::slot(0, 0, 8, 0), 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Ring::slot(nan, 10, 8, 5), std::nullopt);
  // Slot 1 begins at 22.5 degrees.
  const auto [dx, dy] = at(22.6);
  EXPECT_EQ(Ring::slot(dx, dy, 8, 5), 1);
  const auto [ex, ey] = at(22.4);
  EXPECT_EQ(Ring::slot(ex, ey, 8, 5), 0);
  // A huge count must still yield a slot; which one is left open, as doubles cannot resolve slots
  // that narrow.
  EXPECT_EQ(Ring::slot(10, 0, std::numeric_limits<int64_t>::max(), 0).has_value(), true);
}

TEST(Ring, OuterSlotAndAngle) {
  EXPECT_EQ(Ring::outerSlot(0, 0, 1, 8, 3), std::nullopt);
  EXPECT_EQ(Ring::outerSlot(1, 1, 1, 0, 3), std::nullopt);
  EXPECT_EQ(Ring::outerSlot(1, 1, 1, 8, 0), std::nullopt);  // no inner points: no parent
  // Parent 1 of 3 points at 120 degrees, and the eight outer slots are laid from there: 165 is 45
  // degrees on, hence slot 1.
  const auto [ax, ay] = at(120);
  EXPECT_EQ(Ring::outerSlot(ax, ay, 1, 8, 3), 0);
  const auto [bx, by] = at(165);
  EXPECT_EQ(Ring::outerSlot(bx, by, 1, 8, 3), 1);
  const auto [cx, cy] = at(100);  // 20 degrees before the parent: its own point 0
  EXPECT_EQ(Ring::outerSlot(cx, cy, 1, 8, 3), 0);
  // 90 is 30 degrees before the parent, so 330 degrees on from it. That is past the 22.5 degree
  // half-width of slot 0 and falls in slot 7.
  const auto [dx, dy] = at(90);
  EXPECT_EQ(Ring::outerSlot(dx, dy, 1, 8, 3), 7);
  EXPECT_EQ(Ring::outerSlot(0.001, 0, 0, 4, 8), 1);  // tiny offsets have no dead zone

  EXPECT_EQ(Ring::outerAngle(0, 1, 8, 3), 120);
  EXPECT_EQ(Ring::outerAngle(2, 1, 8, 3), 210);
  // Parent 2 of 3 is at 240 degrees; seven steps of 45 add 315, and 555 wraps to 195.
  EXPECT_EQ(Ring::outerAngle(7, 2, 8, 3), 195);
  // A single outer point sits on the parent's direction whatever index is asked for, and a count
  // of 0 gives the same angle instead of dividing by zero.
  EXPECT_EQ(Ring::outerAngle(3, 1, 1, 3), 120);
  EXPECT_EQ(Ring::outerAngle(3, 1, 0, 3), 120);
  EXPECT_EQ(Ring::outerAngle(2, 1, 8, 0), 90);  // without parents, laid from 12 o'clock
  // Every point's centre direction selects that point.
  for (int64_t i = 0; i < 8; ++i) {
    // Parent 2 of 5 is at 144 degrees, so the points from i = 5 on (369, taken as 9) also test the
    // wrap past 12 o'clock.
    const auto [x, y] = at(Ring::outerAngle(i, 2, 8, 5));
    EXPECT_EQ(Ring::outerSlot(x, y, 2, 8, 5), i);
  }
}

// The two answers are not opposites. A modifier of another family makes both false, while the same
// family held on both sides, or on the wrong one, counts as releasing. Caps lock is ignored, and
// ctrl_fn accepts control from either side but needs both families.
TEST(Ring, HeldAloneAndLettingGo) {
  const uint64_t rightOption = kOption | 0x40;
  const struct {
    uint64_t flags;
    HoldKey key;
    bool alone, releasing;
  } cases[] = {
      {rightOption, HoldKey::rightOption, true, false},
      {rightOption | 0x20, HoldKey::rightOption, false, true},  // left option too
      {rightOption | kShift, HoldKey::rightOption, false, false},
      {rightOption | kCommand | 0x10, HoldKey::rightOption, false, false},
      {rightOption | kCapsLock, HoldKey::rightOption, true, false},
      {kOption | 0x20, HoldKey::rightOption, false, true},  // switched to the left key
      {kOption, HoldKey::rightOption, false, true},
      {0, HoldKey::rightOption, false, true},
      {kCommand | 0x10, HoldKey::rightCommand, true, false},
      {kCommand | 0x18, HoldKey::rightCommand, false, true},
      {kControl | 0x2000, HoldKey::rightControl, true, false},
      {kControl | 0x2001, HoldKey::rightControl, false, true},
      {kControl | kFunction, HoldKey::ctrlFn, true, false},
      {kControl | kFunction | 0x2001, HoldKey::ctrlFn, true, false},
      {kControl, HoldKey::ctrlFn, false, true},
      {kControl | kFunction, HoldKey::fn, false, false},
      {kFunction, HoldKey::fn, true, false},
      {0, HoldKey::fn, false, true},
      {0, HoldKey::off, false, true},
      {kCapsLock, HoldKey::off, false, true},
      {kShift, HoldKey::off, false, false},
  };
  for (const auto& c : cases) {
    // The trace labels both checks below and prints the flags in hexadecimal, as the side bits are
    // written in the table.
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << Ring::rawValue(c.key));
    EXPECT_EQ(Ring::alone(c.flags, c.key), c.alone);
    EXPECT_EQ(Ring::releasing(c.flags, c.key), c.releasing);
  }
}

TEST(Ring, ResolvesOrderAndOverrides) {
  const Strings window{"move_up",   "toggle_centre", "move_right", "toggle_exempt",
                       "move_down", "find",          "move_left",  "layout_picker"};
  const Strings desk{"multi_term",  "messages",   "workspace_next", "summon_floats",
                     "cheat_sheet", "next_theme", "workspace_prev", "bridge"};
  using Rings = std::vector<Ring::Slices>;
  // Without an order the three built-in rings appear in their default sequence, agents with no
  // slices.
  EXPECT_EQ(Ring::resolve(std::nullopt, {}),
            (Rings{{"window", window}, {"agents", {}}, {"desk", desk}}));

  Strings music{"play"};
  // An override shorter than eight is padded with empty slices, so the expected list is padded
  // too.
  music.resize(8);
  EXPECT_EQ(Ring::resolve(Strings{"desk", "music", "window"}, {{"music", {"play"}}}),
            (Rings{{"desk", desk}, {"music", music}, {"window", window}}));

  // The agents ring stays empty even when an override names slices for it.
  EXPECT_EQ(Ring::resolve(Strings{"agents"}, {{"agents", {"a", "b"}}}), (Rings{{"agents", {}}}));
  const Strings ten{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  // Slices beyond the eighth are dropped.
  EXPECT_EQ(Ring::resolve(Strings{"window"}, {{"window", ten}}),
            (Rings{{"window", Strings(ten.begin(), ten.begin() + 8)}}));
  // A name with neither built-in slices nor an override yields no ring at all, not an empty one.
  EXPECT_EQ(Ring::resolve(Strings{"nowhere"}, {}), Rings{});
  // Repeats stay; a ring named only in the overrides is not shown; an empty override is eight
  // empty slices.
  EXPECT_EQ(Ring::resolve(Strings{"desk", "desk", "mine"}, {{"mine", {}}, {"other", {"x"}}}),
            (Rings{{"desk", desk}, {"desk", desk}, {"mine", Strings(8)}}));
}

}  // namespace
}  // namespace mox
