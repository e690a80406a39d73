// Finding and running the `tailscale` tool. The tool answers two questions for the service: this
// machine's tailnet address (`ip -4`) and who a peer is (`whois --json <address>`). It is looked
// for only at the fixed locations of the settings, never on a search path, and afresh for every
// run, so a tool installed or removed while the daemon runs is seen at the next run.
//
// A run goes through the one process runner: an argument vector (no shell), standard output on a
// pipe, standard error to the null device, no descriptor of ours but those three, and its own
// process group. Every run is bounded: admission waits on it synchronously, so a tool that hangs
// must not hold a connection (or the tick) longer than kTailscaleBound; at the bound the whole
// group is killed at once and the run has no result.
#include <sys/stat.h>
#include <unistd.h>

#include "core/common/runner.h"
#include "listen/listener_server.h"

namespace mox {

namespace {
// How long one run of the tool may take before it is killed and counts as no answer.
constexpr double kTailscaleBound = 3.0;
}  // namespace

std::optional<std::string> ListenerServer::tailscale() const {
  for (const std::string& location : settings().tailscaleLocations) {
    struct stat info {};
    if (::stat(location.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(location.c_str(), X_OK) == 0) {
      return location;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ListenerServer::run(const std::vector<std::string>& arguments) const {
  std::optional<std::string> tool = tailscale();
  if (!tool) return std::nullopt;
  RunRequest request;
  request.command.argv.push_back(*tool);
  request.command.argv.insert(request.command.argv.end(), arguments.begin(), arguments.end());
  request.stdin_mode = Input::null_device;
  request.stdout_mode = Output::capture;
  request.stderr_mode = ErrorOutput::discard;
  request.timeout = kTailscaleBound;
  request.grace = 0;  // SIGKILL at the bound itself: the bound is the whole wait
  RunResult result = mox::run(request);
  if (!result.ok()) return std::nullopt;
  return std::move(result.out);
}

}  // namespace mox
