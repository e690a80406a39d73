// Placeholder until the session list lands; removed with that work.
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
std::optional<nlohmann::json> ListenerServer::record(const std::string&) const {
  not_built("record");
}
std::vector<nlohmann::json> ListenerServer::sessions(const Access::Grant&) {
  not_built("sessions");
}
nlohmann::json ListenerServer::claudeFields(std::int64_t, bool, std::set<std::string>&) {
  not_built("claudeFields");
}
void ListenerServer::list(const Connection&, const RemoteViewer::Peer&, const Access::Grant&) {
  not_built("list");
}
}  // namespace mox
