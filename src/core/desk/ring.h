// The ring: the workspace's radial menu. While the user holds the hold key, eight points are
// shown around the pointer, and moving the pointer away from the centre selects the point in
// that direction until the key is let go; an outer ring can open around one point of an inner
// ring. This is the logic behind it: the hold keys with their key codes, modifier families and
// labels; the tests that tell from a key event's modifier flags whether the hold key is held
// alone or being let go; the geometry from a pointer offset to a point; the built-in rings; and
// the configured ring order and slice overrides resolved into the rings to show.
//
// Directions: θ = atan2(dx, dy) in degrees within [0, 360), so with +dy pointing up and +dx to
// the right 0 is 12 o'clock and angles grow clockwise. Slot 0 is centred on 12 o'clock and each
// slot owns the boundary at its counter-clockwise edge.
//
// Key codes and flags are the platform's (macOS virtual key codes; the modifier-flag word with
// its device-independent bits and, in the low 16 bits, the bits that tell the left key of a pair
// from the right). Drawing, event taps and actions are the caller's. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mox::Ring {

// Points of a ring.
inline constexpr int slots = 8;

enum class HoldKey { rightOption, rightCommand, rightControl, fn, ctrlFn, off };

inline constexpr std::array<HoldKey, 6> kAllHoldKeys{HoldKey::rightOption, HoldKey::rightCommand,
                                                     HoldKey::rightControl, HoldKey::fn,
                                                     HoldKey::ctrlFn,      HoldKey::off};

// "right_option", "right_command", "right_control", "fn", "ctrl_fn" or "off".
std::string_view rawValue(HoldKey key);
// Exactly one of those texts (letter case included).
std::optional<HoldKey> holdKeyFromRaw(std::string_view raw);
// The virtual key codes of the key (empty for `off`).
std::set<uint16_t> keyCodes(HoldKey key);
// The modifier-flag bits that the key sets (option 1<<19, command 1<<20, control 1<<18,
// function 1<<23; control and function for ctrlFn; none for off).
uint64_t families(HoldKey key);
// "right ⌥", "right ⌘", "right ⌃", "fn 🌐", "⌃ fn" or "off".
std::string_view label(HoldKey key);

// The inner slot under the offset (dx, dy) from the centre of a ring of `count` points: nothing
// for a ring without points, an offset shorter than `deadZone` or one that is not a number.
std::optional<int64_t> slot(double dx, double dy, int64_t count, double deadZone);

// The slot of an outer ring of `count` points that opens around point `parent` of an inner
// ring of `parents` points: its point 0 is centred on the parent's direction. There is no dead
// zone; nothing for the exact centre, a ring without points or an inner ring without points.
std::optional<int64_t> outerSlot(double dx, double dy, int64_t parent, int64_t count,
                             int64_t parents);

// The direction in degrees of point `index` of such an outer ring. An inner ring without points
// has no parent direction: the points are then laid from 12 o'clock.
double outerAngle(int64_t index, int64_t parent, int64_t count, int64_t parents);

// Whether the flags show the hold key down with no other modifier among shift, control,
// option, command and function (caps lock and the like are ignored), and for a right-hand key,
// its right key down and not its left one. Always false for `off`.
bool alone(uint64_t flags, HoldKey key);

// Whether the flags show the hold key let go: not `alone`, and no modifier outside the key's
// families down (another modifier joining the key makes a chord, not a release).
bool releasing(uint64_t flags, HoldKey key);

struct Slices {
  std::string name;
  std::vector<std::string> slices;  // clockwise from 12 o'clock; empty text for an empty slice

  bool operator==(const Slices&) const = default;
};

// The built-in rings: "window" and "desk" with their eight actions, and "agents", which the
// caller fills live with the running agents.
const std::vector<Slices>& defaults();

// The rings to show: the names of `order` (the defaults' names when absent) that are a default
// ring or have an override, repeats kept; each with its override or its default slices cut or
// padded with empty slices to exactly eight, except "agents", which always comes empty. A ring
// named only in `overrides` is not shown.
std::vector<Slices> resolve(const std::optional<std::vector<std::string>>& order,
                            const std::map<std::string, std::vector<std::string>>& overrides);

}  // namespace mox::Ring
