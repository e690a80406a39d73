// Placeholder until the follow stream lands; removed with that work.
#include <cstdio>
#include <cstdlib>

#include "listen/listener_server.h"

namespace mox {
void ListenerServer::follow(const Connection&, const std::string&, std::optional<std::uint64_t>,
                            std::optional<std::string>, std::int64_t, bool, bool,
                            const RemoteViewer::Peer&, const Access::Grant&, const std::string&) {
  std::fprintf(stderr, "mox-listen: follow is not built yet\n");
  std::abort();
}
}  // namespace mox
