// The cost of telling who made a connection from this machine itself, per connection, while many
// other TCP sockets are open: 0, 1,000 and 10,000 others (loopback connections made here, both
// of their ends open), besides whatever the machine has. One connection of this process is
// looked up:
//   - Diag:        one exact NETLINK_SOCK_DIAG lookup (what the daemon does);
//   - DiagGone:    the same for a connecting socket that is gone (its maker reset it), which adds
//                  the lookup of our own end that tells "no such socket" from "no diagnostics";
//   - Proc:        the fallback, /proc/net/tcp and tcp6 read and searched, for a socket it finds;
//   - ProcGone:    the same for one it does not find (both tables read to their end);
//   - LocalCheck:  all the daemon adds to a local connection: this machine's addresses, the
//                  address test and the owner (Diag);
//   - Interfaces:  this machine's addresses alone, as every connection, local or not, asks for
//                  them: kept from the last reading while the kernel tells of no change;
//   - InterfacesRead: a first reading (the netlink sockets made, one RTM_GETADDR request), as
//                  after a change; InterfacesByCLibrary: the same from getifaddrs, which asks
//                  for every link as well.
// Reported per lookup (Google Benchmark's time), with the rows of both tables as a counter.
#include <benchmark/benchmark.h>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "base/files.h"
#include "listen/socket_owner.h"

namespace {

using asio::ip::tcp;
using mox::SocketOwner::Endpoint;

// Sockets this bench holds open: `others` loopback sockets (others / 2 connections), and one
// connection whose connecting socket is looked up.
struct World {
  int others = 0;
  std::vector<int> fds;
  mox::SocketOwner::Kernel kernel;
  asio::io_context context;
  tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  tcp::socket client{context};
  tcp::socket server{context};
  Endpoint peer, ours;  // the looked-up connection, as its server end sees it
  Endpoint gonePeer;    // a connection whose client reset it; its server end stays open
  tcp::socket goneServer{context};

  explicit World(int n) : others(n) {
    acceptor.listen(4096);
    const sockaddr_in to = target();
    for (int i = 0; i < others / 2; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) break;
      fds.push_back(fd);
      const int accepted = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted < 0) break;
      fds.push_back(accepted);
    }
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
    peer = server.remote_endpoint();
    ours = server.local_endpoint();
    tcp::socket goner(context);
    goner.connect(acceptor.local_endpoint());
    acceptor.accept(goneServer);
    gonePeer = goneServer.remote_endpoint();
    goner.set_option(asio::socket_base::linger(true, 0));
    goner.close();
  }
  // Reset, not closed: closed connections would linger in time-wait, rows of the next world's
  // tables.
  ~World() {
    const linger reset{1, 0};
    for (int fd : fds) {
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(fd);
    }
  }
  sockaddr_in target() const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(acceptor.local_endpoint().port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
  }
};

World& world(int others) {
  static std::unique_ptr<World> made;
  if (!made || made->others != others) {
    made.reset();
    made = std::make_unique<World>(others);
  }
  return *made;
}

double tableRows() {
  std::size_t rows = 0;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    const std::string text = ovix::files::read_all(path).value_or("");
    for (char c : text) rows += c == '\n';
    if (!text.empty()) --rows;  // the header
  }
  return static_cast<double>(rows);
}

void report(benchmark::State& state, World& w, bool ok) {
  state.counters["open_sockets"] = static_cast<double>(w.fds.size());
  state.counters["table_rows"] = tableRows();
  if (!ok) state.SkipWithError("the lookup did not give the expected answer");
}

// Measures `look` in a world of `state.range(0)` other sockets; it is to find the connecting
// socket of w.peer (of our uid) or, for `gone`, to answer that w.gonePeer's is no more.
template <typename Look>
void lookUp(benchmark::State& state, bool gone, Look look) {
  World& w = world(static_cast<int>(state.range(0)));
  bool ok = true;
  for (auto _ : state) {
    const mox::SocketOwner::Lookup found = look(w, gone ? w.gonePeer : w.peer);
    ok = ok && found.answered &&
         (gone ? !found.socket : found.socket && found.socket->uid == ::geteuid());
    benchmark::DoNotOptimize(found);
  }
  report(state, w, ok);
}

mox::SocketOwner::Lookup byDiag(World& w, const Endpoint& peer) {
  return w.kernel.diag(peer, w.ours);
}
mox::SocketOwner::Lookup byProc(World& w, const Endpoint& peer) {
  return mox::SocketOwner::proc(peer, w.ours);
}

void Diag(benchmark::State& state) { lookUp(state, false, byDiag); }
void DiagGone(benchmark::State& state) { lookUp(state, true, byDiag); }
void Proc(benchmark::State& state) { lookUp(state, false, byProc); }
void ProcGone(benchmark::State& state) { lookUp(state, true, byProc); }

void LocalCheck(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  bool ok = true;
  for (auto _ : state) {
    std::vector<asio::ip::address> own = w.kernel.interfaceAddresses();
    own.push_back(w.ours.address());
    const bool local = mox::SocketOwner::isOwnAddress(w.peer.address(), own);
    const std::optional<uid_t> owner = w.kernel.owner(w.peer, w.ours);
    ok = ok && local && owner == ::geteuid();
  }
  report(state, w, ok);
}

void Interfaces(benchmark::State& state) {
  mox::SocketOwner::Kernel kernel;
  std::size_t count = 0;
  for (auto _ : state) {
    const std::vector<asio::ip::address> own = kernel.interfaceAddresses();
    count = own.size();
    benchmark::DoNotOptimize(own);
  }
  state.counters["addresses"] = static_cast<double>(count);
}

void InterfacesRead(benchmark::State& state) {
  for (auto _ : state) {
    mox::SocketOwner::Kernel kernel;
    benchmark::DoNotOptimize(kernel.interfaceAddresses());
  }
}

void InterfacesByCLibrary(benchmark::State& state) {
  for (auto _ : state) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) ::freeifaddrs(list);
    benchmark::DoNotOptimize(list);
  }
}

#define OTHERS Arg(0)->Arg(1000)->Arg(10000)->ArgName("others")
BENCHMARK(Diag)->OTHERS;
BENCHMARK(DiagGone)->OTHERS;
BENCHMARK(Proc)->OTHERS->Unit(benchmark::kMicrosecond);
BENCHMARK(ProcGone)->OTHERS->Unit(benchmark::kMicrosecond);
BENCHMARK(LocalCheck)->OTHERS;
BENCHMARK(Interfaces);
BENCHMARK(InterfacesRead);
BENCHMARK(InterfacesByCLibrary);

}  // namespace
