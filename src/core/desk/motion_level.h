// How much of the desktop surface's animation runs: the user's choice, set by `perf.motion` in
// mox.toml and shown in settings with its title. Looping motion costs window-server time, so
// the lower levels bring animations to rest after a change. Pure; any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace mox {

enum class MotionLevel { low, medium, high };

inline constexpr std::array<MotionLevel, 3> kAllMotionLevels{MotionLevel::low,
                                                             MotionLevel::medium,
                                                             MotionLevel::high};

// The level of the configuration when none is set.
inline constexpr MotionLevel kDefaultMotionLevel = MotionLevel::medium;

// "low", "medium" or "high".
std::string_view rawValue(MotionLevel level);
// Exactly one of those texts.
std::optional<MotionLevel> motionLevelFromRaw(std::string_view raw);

// A level word from the configuration, lower-cased but not trimmed: "low"/"lo",
// "medium"/"med"/"mid", "high"/"hi".
std::optional<MotionLevel> parseMotionLevel(std::string_view text);

// The title shown in settings (with em dashes).
std::string_view title(MotionLevel level);

// Seconds after a change after which motion comes to rest: 0 for low, 10 for medium, never for
// high.
std::optional<double> settleAfter(MotionLevel level);

// Whether motion should be at rest `sinceWake` seconds after the change that woke it; never for
// a NaN.
bool shouldSettle(MotionLevel level, double sinceWake);

}  // namespace mox
