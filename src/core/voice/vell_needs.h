// What the front end shows of a radar snapshot: the needs (decisions to take, claims in conflict
// or stalled, blocked seats) in order of urgency, one seat per actor with the channels it listens
// on, and the short texts for actors and ages. The snapshot's own derived counts and views are
// members of `Vell::Snapshot` (vell_radar.h) and are defined in vell_needs.cc.
//
// Everything is computed on each call from the value given; no clock is read. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/voice/vell_radar.h"

namespace mox::Vell {

struct Need {
  // The raw values order the needs: lower comes first.
  enum class Kind : std::int64_t { escalated = 0, decision = 1, conflict = 2, blocked = 3, stalled = 4 };

  Kind kind = Kind::decision;
  std::string channel;
  std::string title;
  std::string detail;
  std::optional<Decision> decision;  // present for escalated and decision only
  bool operator==(const Need&) const = default;

  // The kind of a raw value; nothing for any other value.
  static std::optional<Kind> kindOf(std::int64_t raw);
};

struct Seat {
  struct Post {
    std::string channel;
    bool held = false;
    std::optional<std::int64_t> ageS;
    std::optional<std::int64_t> ttlS;
    bool operator==(const Post&) const = default;
  };

  std::string actor;
  std::vector<Post> posts;
  std::optional<SeatStatus> status;
  bool operator==(const Seat&) const = default;

  std::int64_t held() const;  // posts that are held
  std::int64_t deaf() const;  // posts that are not
};

// The needs of the known channels: every escalated decision first, then the other decisions,
// conflicts, blocked seats and stalled claims; within a kind, in channel and list order.
std::vector<Need> needs(const Snapshot& snapshot);

// One seat per actor that listens or reports a seat status, on any channel, known or not:
// deaf seats first, then partly held, fully held, and seats without posts; then by actor.
std::vector<Seat> seats(const Snapshot& snapshot);

// The actor without its kind prefix: "agent:claude" gives "claude", "a:b:c" gives "b:c"; a text
// without a colon between two non-empty pieces is returned unchanged.
std::string who(std::string_view actor);

// A compact age: "45S", "2M", "7H", "2D" (hours up to 48 hours); an em dash when absent.
std::string age(std::optional<std::int64_t> seconds);

}  // namespace mox::Vell
