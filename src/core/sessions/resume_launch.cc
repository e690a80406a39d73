/*
 * Builds the words that resume a conversation and the text that goes with it; notice settles the
 * reason first and then sets it into fixed sentences.
 */
#include "core/sessions/resume_launch.h"

#include <cmath>

namespace mox::ResumeLaunch {

// The id is joined on with "=", so one that starts with a hyphen is still the option's value and
// not an option itself.
std::vector<std::string> command(std::string_view sessionId) {
  return {"claude", "--resume=" + std::string(sessionId)};
}

std::string notice(const std::optional<std::string>& sessionId, std::optional<double> restartedAt,
                   const ovix::text::TimeZone& zone) {
  std::string reason = "its process died";
  if (restartedAt) {
    reason = "it was lost when this Mac restarted";
    // Both a non-finite time and a failed format_time keep the restart reason and lose just the
    // clock.
    if (std::isfinite(*restartedAt)) {
      if (const auto clock = ovix::text::format_time(*restartedAt, "HH:mm", zone)) {
        reason += " at " + *clock;
      }
    }
  }
  std::string text = "Mox resumed this session because " + reason +
                     ". Your background tasks (vell watchers, tails, builds) did not survive. "
                     "Re-arm any you still need the tracked way, then carry on.";
  if (sessionId) {
    text += " This should be the same conversation, session " + *sessionId +
            ". If you can't see your earlier turns, the resume failed: say so, and read "
            "~/.claude/projects/*/" +
            *sessionId + ".jsonl before relying on anything from it.";
  }
  return text;
}

std::string firstMessage(std::string_view message, std::string_view notice) {
  std::string out(notice);
  out += "\n\n";
  out += message;
  return out;
}

}  // namespace mox::ResumeLaunch
