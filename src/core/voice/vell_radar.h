// The radar document of the messaging tool `vell`: one JSON object describing every channel the
// user follows as of one moment. `radar` checks the document's shape version and reads it into a
// snapshot with tolerant defaults, or refuses it with a one-line reason for the front end.
//
// Times are seconds since the epoch as doubles, the library's time value. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::Vell {

// The shape version this reader understands.
inline constexpr std::int64_t shape = 3;

struct Listener {
  std::string actor = "?";
  std::string claimId;
  std::string state = "?";
  std::optional<std::int64_t> ageS;
  std::optional<std::int64_t> ttlS;
  bool held() const { return state == "held"; }
  bool operator==(const Listener&) const = default;
};

struct Claim {
  std::string claimId = "?";
  std::string holder = "?";
  std::string state = "?";
  std::optional<std::string> note;
  bool needsEyes() const { return state == "conflict" || state == "stalled"; }
  bool operator==(const Claim&) const = default;
};

struct Decision {
  std::string nonce;
  std::string title;
  std::optional<std::string> authority;  // absent: anyone may answer
  std::vector<std::string> choices;
  bool escalated = false;
  bool operator==(const Decision&) const = default;
};

struct Request {
  std::string reqId = "?";
  std::string title;
  std::int64_t seconders = 0;
  bool operator==(const Request&) const = default;
};

struct Envelope {
  std::int64_t seq = 0;
  std::string kind;
  std::string actor = "?";
  std::string title;
  bool operator==(const Envelope&) const = default;
};

struct SeatStatus {
  std::string actor = "?";
  std::string state = "?";
  std::optional<std::string> on;  // what a "blocked" seat is blocked on
  std::optional<std::int64_t> ageS;
  std::optional<std::int64_t> ttlS;
  bool stalled = false;
  bool operator==(const SeatStatus&) const = default;
};

struct Actor {
  std::string id = "?";
  std::string kind = "agent";
  std::vector<std::string> authorities;
  bool operator==(const Actor&) const = default;
};

struct Satellite {
  std::string id = "?";
  std::string host;
  std::optional<double> lastSeen;
  std::string version;
  bool operator==(const Satellite&) const = default;
};

struct Channel {
  std::string name;
  bool known = false;  // the tool reported the status "ok"
  std::optional<std::string> error;
  std::optional<std::int64_t> lastSeq;
  std::optional<double> lastAt;
  std::vector<Listener> listeners;
  std::vector<Claim> claims;
  std::vector<Decision> decisions;
  std::vector<Request> requests;
  std::vector<Envelope> recent;
  std::vector<SeatStatus> seats;
  // How many things here want a person: 0 for a channel that is not known; otherwise the
  // decisions, the claims that need eyes and the blocked seats.
  std::int64_t attention() const;
  bool operator==(const Channel&) const = default;
};

struct Snapshot {
  double asOf = 0;
  std::string identity = "unknown";
  std::vector<std::string> authorities;
  std::optional<std::vector<Actor>> actors;
  std::optional<std::vector<Satellite>> satellites;
  std::vector<Channel> channels;
  std::int64_t attentionCount = 0;
  std::vector<std::string> unknownChannels;
  bool operator==(const Snapshot&) const = default;

  // Derived views, computed on each call (defined with the needs, vell_needs.cc).
  std::int64_t held() const;      // listeners "held", over all channels
  std::int64_t deaf() const;      // listeners in any other state
  std::int64_t requests() const;  // open requests
  // attentionCount in decimal, with "?" when some channel is not known.
  std::string attentionLabel() const;
  // There are channels and none of them is known.
  bool blackout() const;
  // More than three intervals have passed from asOf to now.
  bool stale(double now, double interval) const;
  // The first channel of that name.
  std::optional<Channel> channel(std::string_view name) const;
  // Newest lastAt first (none counts as earliest), then by name; stable.
  std::vector<Channel> byActivity() const;
};

// Why a document was refused.
struct Refusal {
  enum class Kind { shape, malformed, notJSON };
  Kind kind = Kind::notJSON;
  std::optional<std::int64_t> version;  // shape: the version found, if any
  std::string key;                      // malformed: the key missing or unusable
  bool operator==(const Refusal&) const = default;

  static Refusal shapeOf(std::optional<std::int64_t> found) { return {Kind::shape, found, {}}; }
  static Refusal malformed(std::string k) { return {Kind::malformed, std::nullopt, std::move(k)}; }
  static Refusal notJSON() { return {}; }

  // The one-line message the front end shows.
  std::string line() const;
};

using Radar = std::variant<Snapshot, Refusal>;

// The poll's printed bytes as a snapshot, or why they were refused. Never throws.
Radar radar(std::string_view bytes);

// An RFC 3339 date-time with a fraction of the seconds (one to three digits) and "Z" or an
// offset; nothing for a null pointer, a value that is not text, or any other form.
std::optional<double> date(const nlohmann::json* value);

}  // namespace mox::Vell
