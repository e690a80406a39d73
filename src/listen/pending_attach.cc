// Placeholder until the attach bridge lands; removed with that work.
#include <cstdio>
#include <cstdlib>

#include "listen/listener_server.h"

namespace mox {
void ListenerServer::attach(const Connection&, const std::string&, const RemoteViewer::Peer&,
                            const Access::Grant&, const std::string&) {
  std::fprintf(stderr, "mox-listen: attach is not built yet\n");
  std::abort();
}
}  // namespace mox
