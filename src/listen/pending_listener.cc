// Placeholder until the listener's lifecycle and admission land; removed with that work.
#include <cstdio>
#include <cstdlib>

#include "listen/listener_server.h"

namespace mox {
namespace {
[[noreturn]] void not_built(const char* what) {
  std::fprintf(stderr, "mox-listen: %s is not built yet\n", what);
  std::abort();
}
}  // namespace
std::pair<bool, std::string> ListenerServer::ensure() { not_built("ensure"); }
std::pair<bool, std::string> ListenerServer::start() { not_built("start"); }
void ListenerServer::stop() { not_built("stop"); }
void ListenerServer::quit(const std::string&) { not_built("quit"); }
void ListenerServer::accept(Connection) { not_built("accept"); }
std::optional<std::string> ListenerServer::tailscale() const { not_built("tailscale"); }
std::optional<std::string> ListenerServer::run(const std::vector<std::string>&) const {
  not_built("run");
}
}  // namespace mox
