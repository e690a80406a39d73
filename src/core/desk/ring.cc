/*
 * Turns pointer offsets into ring points, tests modifier flags against the hold key and builds the
 * list of rings. Both slot lookups go through direction and sector, so inner and outer rings share
 * one rule for edges; the outer one first turns the angle by its parent's direction. alone and
 * releasing compare the flags with families, and since releasing requires that alone fails, the
 * two cannot hold for the same flags. resolve lays the configured names and overrides over
 * defaults.
 */
#include "core/desk/ring.h"

#include <cmath>

#include "base/saturating.h"

namespace mox::Ring {

namespace {

constexpr uint64_t kShift = 1u << 17;
constexpr uint64_t kControl = 1u << 18;
constexpr uint64_t kOption = 1u << 19;
constexpr uint64_t kCommand = 1u << 20;
constexpr uint64_t kFunction = 1u << 23;
// The five modifiers the hold-key tests look at (0x9E0000).
constexpr uint64_t kConsidered = kShift | kControl | kOption | kCommand | kFunction;

constexpr double kPi = 3.141592653589793;

// The direction of an offset in degrees, [0, 360): 0 along +dy, 90 along +dx.
double direction(double dx, double dy) {
  const double t = std::atan2(dx, dy) * 180 / kPi;
  return t < 0 ? t + 360 : t;
}

// The point of a ring of `count` points whose sector holds `angle` (in [0, 360]), point 0
// centred on angle 0.
int64_t sector(double angle, int64_t count) {
  const double w = 360 / static_cast<double>(count);
  // Adding half a sector before dividing centres point 0 on angle 0. With 8 points w is 45: 22.5
  // gives 45 / 45 = 1, and 337.5 gives 360 / 45 = 8, which the remainder wraps to 0. count must be
  // at least 1, which both callers check first.
  return ovix::saturating_int((angle + w / 2) / w, 0) % count;
}

// The device bits of the right and the left key of a right-hand hold key.
struct SideBits {
  uint64_t right = 0;
  uint64_t left = 0;
};

// Nothing for fn, ctrlFn and off, which makes alone skip its test of sides.
std::optional<SideBits> sideBits(HoldKey key) {
  switch (key) {
    case HoldKey::rightOption: return SideBits{0x40, 0x20};
    case HoldKey::rightCommand: return SideBits{0x10, 0x8};
    case HoldKey::rightControl: return SideBits{0x2000, 0x1};
    default: return std::nullopt;
  }
}

}  // namespace

std::string_view rawValue(HoldKey key) {
  switch (key) {
    case HoldKey::rightOption: return "right_option";
    case HoldKey::rightCommand: return "right_command";
    case HoldKey::rightControl: return "right_control";
    case HoldKey::fn: return "fn";
    case HoldKey::ctrlFn: return "ctrl_fn";
    case HoldKey::off: return "off";
  }
  return "off";
}

std::optional<HoldKey> holdKeyFromRaw(std::string_view raw) {
  // Searches through rawValue so that each text is written once; a key left out of kAllHoldKeys
  // could not be read back.
  for (HoldKey k : kAllHoldKeys) {
    if (rawValue(k) == raw) return k;
  }
  return std::nullopt;
}

std::set<uint16_t> keyCodes(HoldKey key) {
  switch (key) {
    case HoldKey::rightOption: return {61};
    case HoldKey::rightCommand: return {54};
    case HoldKey::rightControl: return {62};
    case HoldKey::fn: return {63};
    // Either control key counts here, so both codes are listed beside that of fn.
    case HoldKey::ctrlFn: return {59, 62, 63};
    case HoldKey::off: return {};
  }
  return {};
}

uint64_t families(HoldKey key) {
  switch (key) {
    case HoldKey::rightOption: return kOption;
    case HoldKey::rightCommand: return kCommand;
    case HoldKey::rightControl: return kControl;
    case HoldKey::fn: return kFunction;
    case HoldKey::ctrlFn: return kControl | kFunction;
    case HoldKey::off: return 0;
  }
  return 0;
}

std::string_view label(HoldKey key) {
  switch (key) {
    case HoldKey::rightOption: return "right \u2325";
    case HoldKey::rightCommand: return "right \u2318";
    case HoldKey::rightControl: return "right \u2303";
    case HoldKey::fn: return "fn \U0001F310";
    case HoldKey::ctrlFn: return "\u2303 fn";
    case HoldKey::off: return "off";
  }
  return "off";
}

std::optional<int64_t> slot(double dx, double dy, int64_t count, double deadZone) {
  if (count < 1) return std::nullopt;
  const double distance = std::sqrt(dx * dx + dy * dy);
  // A NaN distance compares false with deadZone, hence its own test. An offset exactly at the dead
  // zone's radius selects a point.
  if (distance < deadZone || std::isnan(distance)) return std::nullopt;
  return sector(direction(dx, dy), count);
}

std::optional<int64_t> outerSlot(double dx, double dy, int64_t parent, int64_t count,
                                 int64_t parents) {
  if (count < 1 || parents < 1 || (dx == 0 && dy == 0) || std::isnan(dx) || std::isnan(dy)) {
    return std::nullopt;
  }
  const double parent_direction =
      static_cast<double>(parent) * 360 / static_cast<double>(parents);
  // The angle is measured from the parent's direction. Parent 2 of 8 lies at 90, so a pointer at
  // 80 gives -10; fmod keeps the sign, and adding 360 makes it 350, which in a ring of 8 is point
  // 0.
  double rho = std::fmod(direction(dx, dy) - parent_direction, 360);
  if (rho < 0) rho = rho + 360;
  return sector(rho, count);
}

double outerAngle(int64_t index, int64_t parent, int64_t count, int64_t parents) {
  const double parent_direction =
      parents >= 1 ? static_cast<double>(parent) * 360 / static_cast<double>(parents) : 0;
  const double points = static_cast<double>(count > 1 ? count : 1);
  // The reverse of outerSlot: parent 6 of 8 lies at 270, index 3 of 8 adds 135, and 405 wraps to
  // 45.
  return std::fmod(parent_direction + static_cast<double>(index) * 360 / points, 360);
}

bool alone(uint64_t flags, HoldKey key) {
  if (key == HoldKey::off) return false;
  // The match is exact, so ctrlFn needs both control and function down.
  if ((flags & kConsidered) != families(key)) return false;
  if (const std::optional<SideBits> side = sideBits(key)) {
    // The family bit is the same for both sides; the device bits tell them apart. For rightOption
    // 0x80040 passes, while 0x80020 and 0x80060 do not.
    return (flags & side->right) != 0 && (flags & side->left) == 0;
  }
  return true;
}

bool releasing(uint64_t flags, HoldKey key) {
  // The key's own families may still be down: with ctrlFn, letting go of fn while control stays
  // down is a release.
  return !alone(flags, key) && (flags & kConsidered & ~families(key)) == 0;
}

const std::vector<Slices>& defaults() {
  static const std::vector<Slices> rings{
      {"window",
       {"move_up", "toggle_centre", "move_right", "toggle_exempt", "move_down", "find",
        "move_left", "layout_picker"}},
      {"agents", {}},
      {"desk",
       {"multi_term", "messages", "workspace_next", "summon_floats", "cheat_sheet", "next_theme",
        "workspace_prev", "bridge"}},
  };
  return rings;
}

std::vector<Slices> resolve(const std::optional<std::vector<std::string>>& order,
                            const std::map<std::string, std::vector<std::string>>& overrides) {
  auto builtIn = [](const std::string& name) -> const Slices* {
    for (const Slices& ring : defaults()) {
      if (ring.name == name) return &ring;
    }
    return nullptr;
  };
  std::vector<std::string> names;
  // An order that is present but empty gives no rings; only an absent one falls back to the
  // defaults.
  if (order) {
    names = *order;
  } else {
    for (const Slices& ring : defaults()) names.push_back(ring.name);
  }
  std::vector<Slices> out;
  for (const std::string& name : names) {
    const Slices* standard = builtIn(name);
    const auto custom = overrides.find(name);
    // Past this line standard is null only when an override exists, so the choice below never
    // dereferences null.
    if (standard == nullptr && custom == overrides.end()) continue;
    Slices ring{name, {}};
    if (name != "agents") {
      ring.slices = custom != overrides.end() ? custom->second : standard->slices;
      ring.slices.resize(slots);
    }
    out.push_back(std::move(ring));
  }
  return out;
}

}  // namespace mox::Ring
