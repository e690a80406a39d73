// Finding and running the `tailscale` tool. The tool answers two questions for the service: this
// machine's tailnet address (`ip -4`) and who a peer is (`whois --json <address>`). It is looked
// for only at the fixed locations of the settings, never on a search path, and afresh for every
// run, so a tool installed or removed while the daemon runs is seen at the next run.
//
// A run goes through the one process runner: an argument vector (no shell), standard output and
// (its first few KiB) standard error on pipes, no descriptor of ours but those three, and its own
// process group. Every run is bounded: admission waits on it synchronously, so a tool that hangs
// must not hold a connection (or the tick) longer than kTailscaleBound; at the bound the whole
// group is killed at once and the run has no result.
//
// A run that gives no answer can say why, for the daemon's "not serving" line: the tool is not
// at any of its locations, it did not answer within the bound, or what it printed on standard
// error (its last line, cut and with control characters escaped: it reaches the log and the
// terminal).
#include <sys/stat.h>
#include <unistd.h>

#include "base/log_escape.h"
#include "base/text_lines.h"
#include "base/utf8.h"
#include "core/common/runner.h"
#include "core/screen/screen_text.h"
#include "listen/listener_server.h"

namespace mox {

namespace {
// How long one run of the tool may take before it is killed and counts as no answer.
constexpr double kTailscaleBound = 3.0;
// Of the tool's standard error only this many bytes are kept, and of them only the last line is
// told: an error message, not a document.
constexpr std::size_t kToolErrorBytes = 4096;
constexpr std::size_t kToolErrorChars = 200;

// The last non-blank line of what the tool wrote on standard error, cut to kToolErrorChars
// characters and escaped; "" when it wrote none.
std::string said_on_stderr(std::string_view err) {
  const std::optional<std::string_view> line = ovix::last_line_that(err);
  if (!line) return "";
  return ovix::escape_controls(ovix::utf8::take_chars(ovix::utf8::lossy(*line), kToolErrorChars));
}

// Why a run of `tailscale <arguments>` gave no answer, or "" when the tool said nothing about it.
std::string why_not(const RunResult& result, const std::vector<std::string>& arguments) {
  const std::string command = "tailscale " + ScreenText::joined(arguments, " ");
  if (!result.started) return command + " could not start: " + result.start_error;
  if (result.timed_out) {
    return command + " did not answer within " + std::to_string(static_cast<int>(kTailscaleBound)) +
           " s";
  }
  const std::string said = said_on_stderr(result.err);
  return said.empty() ? "" : command + " said: " + said;
}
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

std::string ListenerServer::tailscaleMissing() const {
  return "tailscale not found at " + ScreenText::joined(settings().tailscaleLocations, " or ");
}

std::optional<std::string> ListenerServer::run(const std::vector<std::string>& arguments,
                                               std::string* why) const {
  std::optional<std::string> tool = tailscale();
  if (!tool) {
    if (why) *why = tailscaleMissing();
    return std::nullopt;
  }
  RunRequest request;
  request.command.argv.push_back(*tool);
  request.command.argv.insert(request.command.argv.end(), arguments.begin(), arguments.end());
  request.stdin_mode = Input::null_device;
  request.stdout_mode = Output::capture;
  request.stderr_mode = ErrorOutput::capture;
  request.max_stderr = kToolErrorBytes;
  request.timeout = kTailscaleBound;
  request.grace = 0;  // SIGKILL at the bound itself: the bound is the whole wait
  RunResult result = mox::run(request);
  if (!result.ok()) {
    if (why) *why = why_not(result, arguments);
    return std::nullopt;
  }
  return std::move(result.out);
}

}  // namespace mox
