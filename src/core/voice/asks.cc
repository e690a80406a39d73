/*
 * Turns a radar snapshot into the operator's asks and words them for display. `vell` and
 * `unknownChannels` read the snapshot; the caller passes the number of asks and the feed's state,
 * with the unknown names, to `pillText`, and single asks to `line`.
 */
#include "core/voice/asks.h"

#include "base/saturating.h"
#include "base/text/case_map.h"
#include "core/voice/vell_needs.h"

namespace mox::Asks {

namespace {
constexpr std::string_view kDot = " \u00B7 ";
}  // namespace

std::vector<VellAsk> vell(const Vell::Snapshot& snapshot) {
  std::vector<VellAsk> asks;
  for (const Vell::Need& need : Vell::needs(snapshot)) {
    if (!need.decision) continue;
    asks.push_back({need.channel, need.title, need.decision->authority, need.decision->escalated,
                    need.decision->nonce});
  }
  return asks;
}

std::vector<std::string> unknownChannels(const Vell::Snapshot& snapshot) {
  std::vector<std::string> names;
  for (const Vell::Channel& channel : snapshot.channels) {
    if (!channel.known) names.push_back(channel.name);
  }
  return names;
}

std::optional<std::string> pillText(std::int64_t sessions, std::int64_t vell, const VellState& state) {
  // A feed that is off or pending is never flagged, so with no asks it shows no text. Two
  // sessions, one vell ask and a failed feed give "ASKS · 3 ?".
  const bool flagged = state.kind == VellState::Kind::failed ||
                       (state.kind == VellState::Kind::read && !state.unknownChannels.empty());
  // Counts come from the caller; a sum that would overflow stays at the largest count.
  const std::int64_t n = ovix::saturating_add(sessions, vell);
  std::string text = "ASKS";
  text += kDot;
  if (n == 0) {
    if (!flagged) return std::nullopt;
    return text + "VELL ?";
  }
  text += std::to_string(n);
  if (flagged) text += " ?";
  return text;
}

std::string line(const VellAsk& ask) {
  std::string text = "VELL";
  text += kDot;
  text += '#';
  text += ovix::text::to_upper(ask.channel);
  text += kDot;
  text += ask.title;
  text += kDot;
  // Escalation is tested first, so an escalated ask reads "YOURS" even when it names an authority.
  if (ask.escalated) {
    text += "YOURS";
  } else if (ask.authority) {
    text += "NEEDS " + ovix::text::to_upper(*ask.authority);
  } else {
    text += "ANYONE";
  }
  return text;
}

}  // namespace mox::Asks
