// Placeholder until the live sessions land; removed with that work.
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
void ListenerServer::end(const std::string&, const std::string&) { not_built("end"); }
void ListenerServer::enforce() { not_built("enforce"); }
void ListenerServer::enforceNow() { not_built("enforceNow"); }
std::int64_t ListenerServer::drop(const std::string&, const std::optional<std::string>&,
                                  const std::string&) {
  not_built("drop");
}
std::vector<nlohmann::json> ListenerServer::liveRows() { not_built("liveRows"); }
}  // namespace mox
