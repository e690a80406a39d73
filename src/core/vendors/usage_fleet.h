// Plan usage across the user's machines. Each machine publishes its own usage snapshot
// (usage_watch.h) as a file; any machine reads its peers' snapshots over `ssh`
// (fleet_peers.h) and merges them with its own into the fleet document "mox.usage.fleet/1",
// keeping one meter per vendor account: of several readings of one account, the most
// informative (measured, with a limit) and then the newest wins.
//
// A peer entry is a JSON object: "host" and "ok" always; when ok, "snapshot" (the peer's
// snapshot written again, so unknown keys are gone), "age_min" (whole minutes from its "at" to
// now, negative when the peer's clock is ahead) and "stale" (older than 30 minutes); when not
// ok, "error", one of:
//   "unreachable"                                               ssh failed and printed nothing
//   "no reading yet (that machine's Mox doesn't publish usage)" empty answer or "NO-SNAPSHOT"
//   "unreadable reading"                                        not a JSON object
//   "not a mox.usage/1 reading"                                 not a usage snapshot
//
// Reading and publishing are the only effects; everything else is computed from values.
// `readPeers` calls its reader from several threads at once. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/vendors/auth_watch_probe.h"
#include "core/vendors/fleet_peers.h"
#include "core/vendors/usage_watch.h"

namespace mox::UsageWatch {

// The command a peer's login shell runs: the snapshot from its macOS cache folder, else from its
// XDG cache folder, else the word NO-SNAPSHOT.
inline constexpr std::string_view remoteRead =
    "cat \"$HOME/Library/Caches/Mox/usage.json\" 2>/dev/null || "
    "cat \"${XDG_CACHE_HOME:-$HOME/.cache}/mox/usage.json\" 2>/dev/null || echo NO-SNAPSHOT";

// Writes the snapshot as indented JSON (sorted keys, "/" as "\/", no final line feed) to `path`
// with mode 0600, replaced whole (base/whole_file.h), making missing folders first. False when
// the file could not be put in place; an older snapshot there then stays as it was. Numbers that
// are not finite are written as null (such a window no longer reads back).
bool publish(const Snapshot& snapshot, const std::string& path);

using Runner = AuthWatch::Runner;

// What `ssh` printed for `host` (see FleetPeers::readPeer); nothing when it could not be reached
// or the host name is empty or begins with "-" (then nothing is run).
std::optional<std::string> readPeer(const std::string& host, const Runner& runner);

// A peer's answer (nothing: unreachable) judged into its entry.
nlohmann::json peerEntry(const std::string& host, const std::optional<std::string>& text,
                         double now);

// Reads every host at once through `reader` and returns their entries in host order.
std::vector<nlohmann::json> readPeers(const std::vector<std::string>& hosts, double now,
                                      const FleetPeers::PeerReader& reader);

// One account's reading as the fleet shows it.
struct Meter {
  std::string provider;
  std::optional<std::string> account;
  std::string machine;  // of the snapshot the row came from
  double at = 0;        // of that snapshot
  Row row;

  bool operator==(const Meter&) const = default;

  // "<provider>|<account>", or "<provider>|machine:<machine>" without an account (an empty
  // account counts as one): rows of one account merge across machines, others stay apart.
  std::string identity() const;
  // 2 when measured, plus 1 when a window has a limit above 0.
  int rank() const;
  // Keys "provider", "account", "machine", "at", "measured", "reason", "level", "windows", "note".
  nlohmann::json json() const;
};

// One meter per identity, in order of first appearance among the local rows and then the rows of
// each ok peer whose snapshot reads (stale ones included). A later candidate replaces the kept
// one when its rank is higher, or equal with a strictly later time.
std::vector<Meter> meters(const Snapshot& local, const std::vector<nlohmann::json>& peers);

// {"schema", "at": now, "level": of the meters, "local", "peers" as passed, "meters"}.
nlohmann::json fleet(const Snapshot& local, const std::vector<nlohmann::json>& peers, double now);

// The document's "level" when it is "near" or "out"; ok otherwise. Its exit code is the exit
// status of a command that reports the fleet.
Level fleetLevel(const nlohmann::json& fleet);

// "AI USAGE · FLEET (one meter per account)", one line per readable meter (with its machine),
// then "  <host>: <error>" for each peer that was not read.
std::string humanFleet(const nlohmann::json& fleet);

}  // namespace mox::UsageWatch
