// The `tailscale` tool, which answers two questions for the service: this machine's tailnet
// address (`ip -4`, its first non-empty line as it stands) and who a peer is (`whois --json
// <address>`). It is looked for only at the fixed locations it is given, never on a search path,
// and afresh for every run, so a tool installed or removed while the daemon runs is seen at the
// next run.
//
// A run goes through the one process runner: an argument vector (no shell), standard output and
// (its first few KiB) standard error on pipes, no descriptor of ours but those three, and its own
// process group. Every run is bounded: admission and the tick wait on it, so a tool that hangs
// must not hold them longer than kBound seconds; at the bound the whole group is killed at once
// and the run has no result.
//
// A run that gives no answer says why, for the daemon's "not serving" line: the tool is not at any
// of its locations (code kMissing), it did not answer within the bound, or what it printed on
// standard error (its last line, cut and with control characters escaped: it reaches the log and
// the terminal); an empty message when it said nothing.
//
// Its runs end early when their cancel descriptor turns readable (RunRequest::cancel_fd): the
// daemon ends the runs still going on its way out, so no run outlives it.
//
// Keeps only its locations and that descriptor: any thread, several at once.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/access/remote_viewer.h"

namespace mox {

class Tailscale {
 public:
  // `cancelFd`: see RunRequest::cancel_fd; -1, runs end only by their bound.
  explicit Tailscale(std::vector<std::string> locations, int cancelFd = -1)
      : locations_(std::move(locations)), cancelFd_(cancelFd) {}

  // How long one run of the tool may take before it is killed and counts as no answer, seconds.
  static constexpr double kBound = 3.0;
  // The code of the Error of a run when the tool is at none of the locations.
  static constexpr int kMissing = 2;

  // The first of the locations that names an executable file.
  std::optional<std::string> path() const;
  // "tailscale not found at <location> or <location>...".
  std::string missing() const;

  // Runs the tool with exactly these arguments: its standard output when it exited 0, else why
  // not.
  ovix::Result<std::string> run(const std::vector<std::string>& arguments) const;

  // This machine's tailnet address: the first non-empty line `ip -4` prints, or why there is
  // none (an empty message when the tool printed no line and said nothing).
  ovix::Result<std::string> address() const;
  // Who the peer at `address` is, by `whois --json <address>`; nothing when the tool cannot say.
  std::optional<RemoteViewer::Peer> whois(const std::string& address) const;

 private:
  std::vector<std::string> locations_;
  int cancelFd_ = -1;
};

}  // namespace mox
