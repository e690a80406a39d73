// Sign-ins across the user's machines. Each machine publishes its own sign-in snapshot
// (auth_watch.h); this reads the peers' snapshots over `ssh` (fleet_peers.h), judges each
// answer into a peer entry, and merges the local snapshot and the entries into the fleet
// document "mox.auth.fleet/1", severity-ordered rows, a one-line status pill for the most urgent
// row, and plain-text reports.
//
// A peer entry is a JSON object: "host" (as passed) and "ok" always; when ok, "snapshot" (the
// peer's object exactly as parsed) and "stale_h" (its age in hours, one decimal, when older than
// `staleHours`, else null); when not ok, "error", one of:
//   "unreachable"                                               ssh failed and printed nothing
//   "no snapshot yet (that machine's Mox doesn't publish one)"  empty answer or "NO-SNAPSHOT"
//   "unreadable snapshot"                                       not a JSON object
//   "not a mox.auth/1 snapshot"                                 another or no schema
// A peer's malformed providers are dropped from rows and reports, and whole numbers shown from a
// peer's numbers are clamped (NaN shows 0), so no answer can break the fleet view.
//
// Reading is the only effect, through the runner; everything else is computed from values.
// `readPeers` calls its reader from several threads at once. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/vendors/auth_watch.h"
#include "core/vendors/auth_watch_probe.h"
#include "core/vendors/fleet_peers.h"

namespace mox::AuthWatch {

// The command a peer's login shell runs: the snapshot from its macOS cache folder, else from its
// XDG cache folder, else the word NO-SNAPSHOT.
inline constexpr std::string_view remoteRead =
    "cat \"$HOME/Library/Caches/Mox/auth.json\" 2>/dev/null || "
    "cat \"${XDG_CACHE_HOME:-$HOME/.cache}/mox/auth.json\" 2>/dev/null || echo NO-SNAPSHOT";

// A personal prefix of the user's host names that shown machine names leave out, in lower case;
// empty by default. The setting is shared by the whole process and safe to change from any
// thread.
std::string hostPrefix();
void setHostPrefix(std::string prefix);

// What `ssh` printed for `host` (see FleetPeers::readPeer); nothing when it could not be reached
// or the host name is empty or begins with "-" (then nothing is run).
std::optional<std::string> readPeer(const std::string& host, const Runner& runner);

// A peer's answer (nothing: unreachable) judged into its entry.
nlohmann::json peerEntry(const std::string& host, const std::optional<std::string>& text,
                         double now);

// Reads every host at once through `reader` and returns their entries in host order.
std::vector<nlohmann::json> readPeers(const std::vector<std::string>& hosts, double now,
                                      const FleetPeers::PeerReader& reader);

// {"schema": "mox.auth.fleet/1", "at": now, "local": local.json(), "peers": peers}.
nlohmann::json fleet(const Snapshot& local, const std::vector<nlohmann::json>& peers, double now);

// One tool on one machine.
struct FleetRow {
  std::string machine;
  bool local = false;
  Provider provider;
  std::optional<double> staleHours;  // the peer entry's "stale_h"

  bool operator==(const FleetRow&) const = default;
};

// The local providers, then each ok peer's readable providers (under its "machine", else its
// host, else "?"), sorted by severity, most severe first; equal ranks keep that order.
std::vector<FleetRow> rows(const Snapshot& local, const std::vector<nlohmann::json>& peers);

// The first alarming row's pill text and level; nothing when no row is alarming.
std::optional<std::pair<std::string, Level>> pill(const std::vector<FleetRow>& rows);

// "CLAUDE · WORK MINI · 7 H": the id upper-cased, the shown machine, and "EXPIRED", "SIGNED OUT",
// "UNUSED <d> D" for an idle tool, "?" without days left, "<h> H" below one day, else "<d> D".
std::string pillText(const FleetRow& row);

// The machine name as shown: lower-cased, the host prefix removed from its front, "-" made a
// space, upper-cased ("Home-Mac-Mini" with the prefix "home-" shows "MAC MINI").
std::string displayMachine(std::string_view machine);
std::string displayMachine(std::string_view machine, std::string_view prefix);

// The report of one snapshot object: a header "<machine> · <WORST>" (with "  (stale <h> h)"),
// then one line per readable provider with its detail and, unless ok, its fix.
std::string human(const nlohmann::json& snapshot, std::optional<double> staleHours = std::nullopt);

// The report of a fleet document: the local snapshot, then each peer's snapshot, or
// "<host> · <error>" for a peer that was not read.
std::string humanFleet(const nlohmann::json& fleet);

}  // namespace mox::AuthWatch
