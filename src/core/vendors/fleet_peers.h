// Reading a snapshot that another machine of the user publishes (its sign-ins, its plan usage)
// over `ssh`, and reading many such machines at once. The sign-in and the usage fleets differ
// only in the file they ask for and the words they give a failure, so both stand on this.
//
// A peer is asked with one fixed remote command (the caller's constant) that prints the
// snapshot file or "NO-SNAPSHOT"; the host name is the only outside text on the command line,
// and one that is empty or begins with "-" (which `ssh` would read as an option) is never
// passed. `ssh` runs with its standard input closed (-n), never asks for a password
// (BatchMode=yes) and gives up connecting after 4 seconds; any bound on the whole run is the
// runner's.
//
// `readAll` runs one piece of work per host on worker threads at the same time, so the wall time
// of reading a fleet is that of its slowest peer, not the sum. It blocks its caller until every
// host is done and returns the results in host order. The work must be safe to call from
// several threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/vendors/auth_watch_probe.h"

namespace mox::FleetPeers {

// The program every peer read runs.
inline constexpr std::string_view sshProgram = "/usr/bin/ssh";

// Whether `host` may be handed to `ssh`: not empty and not beginning with "-".
bool passableHost(std::string_view host);

// The arguments of `ssh` for one read: "-n", "-o", "BatchMode=yes", "-o", "ConnectTimeout=4",
// the host, the remote command (one argument).
std::vector<std::string> sshArguments(const std::string& host, std::string_view remoteCommand);

// Runs `ssh` through `runner` and returns what it printed (UTF-8, ill-formed bytes replaced),
// untrimmed, whatever its exit status; nothing when the host is not passable (nothing is run),
// or when `ssh` failed and printed nothing but white space (the peer could not be reached).
std::optional<std::string> readPeer(const std::string& host, std::string_view remoteCommand,
                                    const AuthWatch::Runner& runner);

// How a peer's answer failed, before its schema is looked at.
enum class Failure {
  unreachable,  // no answer at all
  noSnapshot,   // an empty answer, or "NO-SNAPSHOT"
  unreadable,   // not one JSON object
};

// A peer's answer judged: the JSON object it holds, or why there is none. The text is trimmed
// of white space and line ends before it is judged.
struct Answer {
  std::optional<Failure> failure;
  nlohmann::json object;  // the parsed object when there is no failure
};
Answer judge(const std::optional<std::string>& text);

// The peer entry of a failed read: {"host": host, "ok": false, "error": error}.
nlohmann::json failedEntry(const std::string& host, std::string_view error);

// The error text of a failure: "unreachable", or the fleet's own words for the other two.
struct FailureTexts {
  std::string_view noSnapshot;
  std::string_view unreadable;
};
std::string_view errorText(Failure failure, const FailureTexts& texts);

// What a fleet's readPeers asks of each host: its answer, or nothing when it was unreachable.
using PeerReader = std::function<std::optional<std::string>(const std::string& host)>;

// The most worker threads one `readAll` starts; hosts beyond them wait for a free worker.
inline constexpr std::size_t kMaxWorkers = 64;

// `work(host)` for every host, concurrently, in host order. An empty list calls nothing.
std::vector<nlohmann::json> readAll(const std::vector<std::string>& hosts,
                                    const std::function<nlohmann::json(const std::string&)>& work);

}  // namespace mox::FleetPeers
