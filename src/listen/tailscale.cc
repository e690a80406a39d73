#include "listen/tailscale.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/log_escape.h"
#include "base/text_lines.h"
#include "base/utf8.h"
#include "core/common/runner.h"
#include "core/screen/screen_text.h"

namespace mox {

namespace {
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
  if (result.cancelled) return command + " was ended: the daemon is stopping";
  if (!result.started) return command + " could not start: " + result.start_error;
  if (result.timed_out) {
    return command + " did not answer within " +
           std::to_string(static_cast<int>(Tailscale::kBound)) + " s";
  }
  const std::string said = said_on_stderr(result.err);
  return said.empty() ? "" : command + " said: " + said;
}

// The first non-empty line of the tool's output, as it stands.
std::optional<std::string> first_line(std::string_view output) {
  const std::string text = ovix::utf8::lossy(output);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) return text.substr(pos, end - pos);
    pos = end + 1;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> Tailscale::path() const {
  for (const std::string& location : locations_) {
    struct stat info {};
    if (::stat(location.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(location.c_str(), X_OK) == 0) {
      return location;
    }
  }
  return std::nullopt;
}

std::string Tailscale::missing() const {
  return "tailscale not found at " + ScreenText::joined(locations_, " or ");
}

ovix::Result<std::string> Tailscale::run(const std::vector<std::string>& arguments) const {
  std::optional<std::string> tool = path();
  if (!tool) return ovix::Error{missing(), kMissing};
  RunRequest request;
  request.command.argv.push_back(*tool);
  request.command.argv.insert(request.command.argv.end(), arguments.begin(), arguments.end());
  request.stdin_mode = Input::null_device;
  request.stdout_mode = Output::capture;
  request.stderr_mode = ErrorOutput::capture;
  request.max_stderr = kToolErrorBytes;
  request.timeout = kBound;
  request.grace = 0;  // SIGKILL at the bound itself: the bound is the whole wait
  request.cancel_fd = cancelFd_;
  RunResult result = mox::run(request);
  if (!result.ok()) return ovix::Error{why_not(result, arguments)};
  return std::move(result.out);
}

ovix::Result<std::string> Tailscale::address() const {
  ovix::Result<std::string> output = run({"ip", "-4"});
  if (!output.ok()) return output.error();
  std::optional<std::string> line = first_line(*output);
  if (!line) return ovix::Error{""};
  return std::move(*line);
}

std::optional<RemoteViewer::Peer> Tailscale::whois(const std::string& address) const {
  ovix::Result<std::string> output = run({"whois", "--json", address});
  if (!output.ok()) return std::nullopt;
  return RemoteViewer::peer(*output);
}

}  // namespace mox
