/*
 * Turns the command-line arguments into an exit status and the texts for the two output streams,
 * without printing or exiting itself; no arguments gives no answer.
 */
#include "listen/listen_usage.h"

#include "base/log_escape.h"
#include "listen/exit_status.h"

namespace mox::ListenUsage {

const std::string_view kText =
    "usage: mox-listen\n"
    "  The per-user listener: serves this user's sessions to people and machines of the private\n"
    "  (Tailscale) network on port 7475 of this machine's Tailscale IPv4 address, admitted by\n"
    "  ~/.config/mox/people.toml, and answers its owner on the control socket\n"
    "  ~/Library/Application Support/Mox/listener.sock. It takes no arguments, runs until it is\n"
    "  told to quit (SIGTERM, Ctrl-C, SIGHUP as its terminal closes, or {\"op\":\"quit\"} on the\n"
    "  control socket), one instance per user, and looks for Tailscale again every 30 s while it\n"
    "  cannot serve. Log: ~/Library/Logs/Mox/listener.log.\n"
    "  To outlive its terminal, start it with SIGHUP ignored: nohup mox-listen >/dev/null 2>&1 &\n";

std::optional<Answer> answer(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  const auto is_help = [](const std::string& arg) { return arg == "--help" || arg == "-h"; };
  // A lone help flag returns here, so below, a first argument that is a help flag has a second one
  // after it and arguments[1] exists.
  if (arguments.size() == 1 && is_help(arguments.front())) {
    return Answer{ListenExit::kOk, std::string(kText), ""};
  }
  // Help with anything beside it is no plain question: the first argument that is not the help
  // flag is named.
  const std::string& unknown = is_help(arguments.front()) ? arguments[1] : arguments.front();
  // For "--help x" and for "x --help" the argument named is x. Its control characters are escaped,
  // so an argument cannot send raw terminal sequences through the message.
  return Answer{ListenExit::kUsage, "",
                "mox-listen: unknown argument " + ovix::escape_controls(unknown) + "\n" + std::string(kText)};
}

}  // namespace mox::ListenUsage
