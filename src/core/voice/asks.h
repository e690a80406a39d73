// The operator's asks that come from the messaging tool: the pending decisions of its radar, the
// channels it reports as not known, the status chip's text and one display line per ask. The
// caller polls the tool, keeps the last snapshot and the feed's state, and counts the asks of its
// own sessions. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/voice/vell_radar.h"

namespace mox::Asks {

// One pending decision shown to the operator.
struct VellAsk {
  std::string channel;
  std::string title;
  std::optional<std::string> authority;  // absent: anyone may answer
  bool escalated = false;                // escalated to the operator
  std::string nonce;                     // names the decision when it is answered
  bool operator==(const VellAsk&) const = default;
};

// The radar feed as the caller knows it.
struct VellState {
  enum class Kind { read, failed, off, pending };
  Kind kind = Kind::pending;
  std::vector<std::string> unknownChannels;  // read: the channels that are not known
  std::string message;                       // failed: why
  bool operator==(const VellState&) const = default;

  static VellState read(std::vector<std::string> unknown) { return {Kind::read, std::move(unknown), {}}; }
  static VellState failed(std::string why) { return {Kind::failed, {}, std::move(why)}; }
  static VellState off() { return {Kind::off, {}, {}}; }
  static VellState pending() { return {Kind::pending, {}, {}}; }
};

// The asks of a snapshot, one per need that carries a decision, in the needs' order (escalated
// decisions first).
std::vector<VellAsk> vell(const Vell::Snapshot& snapshot);

// The names of the channels whose `known` is false, in channel order (the snapshot's own list is
// not consulted).
std::vector<std::string> unknownChannels(const Vell::Snapshot& snapshot);

// "ASKS · <n>" for n = sessions + vell asks, with " ?" when the feed failed or knows of unknown
// channels; with no asks, "ASKS · VELL ?" when flagged and no text otherwise.
std::optional<std::string> pillText(std::int64_t sessions, std::int64_t vell, const VellState& state);

// "VELL · #<CHANNEL> · <title> · " then "YOURS", "NEEDS <AUTHORITY>" or "ANYONE".
std::string line(const VellAsk& ask);

}  // namespace mox::Asks
