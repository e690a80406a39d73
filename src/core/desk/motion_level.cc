/*
 * Converts a MotionLevel to and from text and gives the time after which motion rests.
 * motionLevelFromRaw() searches through rawValue(), so the exact spellings live in one switch,
 * while parseMotionLevel() keeps its own list of accepted words. shouldSettle() builds on
 * settleAfter().
 */
#include "core/desk/motion_level.h"

#include "base/text/case_map.h"

namespace mox {

std::string_view rawValue(MotionLevel level) {
  switch (level) {
    case MotionLevel::low: return "low";
    case MotionLevel::medium: return "medium";
    case MotionLevel::high: return "high";
  }
  // Reached only when the enum holds a value outside its three names.
  return "medium";
}

std::optional<MotionLevel> motionLevelFromRaw(std::string_view raw) {
  for (MotionLevel level : kAllMotionLevels) {
    if (rawValue(level) == raw) return level;
  }
  return std::nullopt;
}

std::optional<MotionLevel> parseMotionLevel(std::string_view text) {
  const std::string word = ovix::text::to_lower(text);
  if (word == "low" || word == "lo") return MotionLevel::low;
  if (word == "medium" || word == "med" || word == "mid") return MotionLevel::medium;
  if (word == "high" || word == "hi") return MotionLevel::high;
  return std::nullopt;
}

std::string_view title(MotionLevel level) {
  switch (level) {
    case MotionLevel::low:
      return "Low \u2014 still at rest; changes apply without looping motion";
    case MotionLevel::medium:
      return "Medium \u2014 animates ~10 s after a change, then settles";
    case MotionLevel::high:
      return "High \u2014 always in motion (costs the most WindowServer CPU)";
  }
  return "";
}

std::optional<double> settleAfter(MotionLevel level) {
  switch (level) {
    case MotionLevel::low: return 0.0;
    case MotionLevel::medium: return 10.0;
    case MotionLevel::high: return std::nullopt;
  }
  return std::nullopt;
}

bool shouldSettle(MotionLevel level, double sinceWake) {
  const std::optional<double> after = settleAfter(level);
  // Low has a limit of 0, so it settles at sinceWake 0; medium settles from exactly 10; high has
  // no limit, and the first operand ends the test.
  return after && sinceWake >= *after;
}

}  // namespace mox
