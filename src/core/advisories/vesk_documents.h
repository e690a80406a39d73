// The advisory tool's status document ("vesk.status/1") and watch document ("vesk.watch/2" or
// "vesk.watch/3"), read strictly into records: a missing required key or a wrong JSON type
// anywhere, or a schema other than the accepted ones (compared exactly), makes the whole
// document absent, with no partial result and no error text. The reading rules are those of
// vesk_typed.h. Field names are the tool's own JSON keys.
//
// Time points are whole seconds since the Unix epoch; dates the tool writes as text
// (`published`, `until`) stay text and are never parsed.
//
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::Vesk {

using Json = nlohmann::json;

inline constexpr std::string_view statusSchema = "vesk.status/1";
inline constexpr std::array<std::string_view, 2> watchSchemas = {"vesk.watch/2", "vesk.watch/3"};

// A decline the user made through the tool.
struct Declined {
  std::optional<std::int64_t> at;
  std::optional<std::string> reason;
  std::optional<std::string> until;  // a day text; absent for a decline without end

  // The reason (when present, even empty), then "until <day>" or "no end", joined by " · ".
  std::string words() const;
  // The object with "at", "reason" and "until", each only when present.
  Json json() const;

  static std::optional<Declined> read(const Json& value);
  bool operator==(const Declined&) const = default;
};

struct Finding {
  std::string key;  // a dotted identity, e.g. "watch.advisory.<scope>.<...>"
  std::string name;
  std::optional<std::string> installed;
  std::string cve;
  std::optional<std::vector<std::string>> aliases;
  std::optional<std::string> severity;
  std::string applies;  // "measured" when measured on this machine
  std::optional<std::string> brew_stable;
  std::optional<bool> new_;  // the JSON key "new"
  std::optional<std::string> fixed_in;
  std::optional<std::string> fixed_in_kind;
  std::optional<std::string> state;
  std::optional<std::string> state_basis;
  std::optional<std::string> check;
  std::optional<std::string> summary;
  std::optional<std::string> published;
  std::optional<std::string> inferred_because;
  std::optional<Declined> declined;

  bool measured() const { return applies == "measured"; }

  static std::optional<Finding> read(const Json& value);
  bool operator==(const Finding&) const = default;
};

struct Status {
  struct Posture {
    std::optional<std::int64_t> taken_at;
    std::optional<std::int64_t> exit;
    std::optional<std::int64_t> findings;
    std::optional<std::int64_t> not_determined;
    std::optional<std::string> source;
    static std::optional<Posture> read(const Json& value);
    bool operator==(const Posture&) const = default;
  };
  struct Watch {
    std::optional<std::string> status;
    std::optional<std::int64_t> taken_at;
    std::optional<std::int64_t> fetched_at;
    std::optional<std::int64_t> measured;
    std::optional<std::int64_t> inferred;
    std::optional<std::int64_t> new_;  // the JSON key "new"
    std::optional<std::int64_t> action;
    std::optional<std::int64_t> waiting;
    std::optional<std::int64_t> declined;
    std::optional<std::int64_t> inventory_taken_at;
    static std::optional<Watch> read(const Json& value);
    bool operator==(const Watch&) const = default;
  };
  struct Timer {
    std::optional<std::string> state;  // "stale" is the state acted on
    std::optional<std::int64_t> next_tick;
    std::optional<std::int64_t> last_tick;
    static std::optional<Timer> read(const Json& value);
    bool operator==(const Timer&) const = default;
  };

  std::string schema;
  std::optional<std::string> vesk_version;
  std::optional<std::string> os;
  std::optional<Posture> posture;
  std::optional<Watch> watch;
  std::optional<std::map<std::string, Timer>> timers;
  std::optional<std::vector<std::string>> not_read;

  // The "posture" timer, else the "fleet" timer.
  std::optional<Timer> postureTimer() const;
  // The "advisories" timer.
  std::optional<Timer> advisoriesTimer() const;

  // The typed reading alone; the schema is not tested here.
  static std::optional<Status> read(const Json& value);
  bool operator==(const Status&) const = default;
};

struct Watch {
  std::string schema;
  std::optional<std::int64_t> taken_at;
  std::optional<std::int64_t> fetched_at;
  std::optional<std::string> status;  // "partial" and "not_determined" matter to the chip
  std::optional<std::string> reason;
  std::optional<std::string> note;
  std::optional<std::map<std::string, std::int64_t>> counts;
  std::vector<Finding> findings;
  std::optional<std::int64_t> inventory_taken_at;
  std::optional<std::string> inventory_source;

  // The typed reading alone; the schema is not tested here.
  static std::optional<Watch> read(const Json& value);
  bool operator==(const Watch&) const = default;
};

// The tool's printed bytes as a status / watch document; absent unless they read whole and
// carry an accepted schema.
std::optional<Status> status(std::string_view data);
std::optional<Watch> watch(std::string_view data);

}  // namespace mox::Vesk
