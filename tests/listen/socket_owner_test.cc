// This machine's own addresses, and the owner of a connecting socket as the kernel reports it:
// the rows of /proc/net/tcp{,6} read from text, and both lookups against real loopback
// connections made here (of this process's uid, and of another uid when the test runs as root).
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "base/owned_fd.h"
#include "listen/socket_owner.h"

namespace mox::socket_owner_test {
namespace {

using asio::ip::make_address;
using asio::ip::tcp;
using SocketOwner::Endpoint;
using SocketOwner::Socket;

// The first lines of /proc/net/tcp and tcp6.
constexpr const char* kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";
constexpr const char* kTcp6Header =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(SocketOwner, LoopbackAndTheGivenAddressesAreThisMachines) {
  const std::vector<asio::ip::address> own = {make_address("100.64.0.1"),
                                              make_address("fe80::1%1"),
                                              make_address("2001:db8::7")};
  const struct {
    const char* address;
    bool own;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.200.3.4", true},  // all of 127.0.0.0/8
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"100.64.0.1", true},
      {"::ffff:100.64.0.1", true},  // an IPv4 peer seen through an IPv6 socket
      {"fe80::1", true},            // the scope is not part of the address
      {"fe80::1%7", true},
      {"2001:db8::7", true},
      {"100.64.0.2", false},
      {"128.0.0.1", false},
      {"::2", false},
      {"::ffff:100.64.0.2", false},
      {"::127.0.0.1", false},  // IPv4-compatible, not mapped: not loopback
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SocketOwner::isOwnAddress(make_address(c.address), own), c.own) << c.address;
  }
  EXPECT_TRUE(SocketOwner::isOwnAddress(make_address("127.0.0.1"), {}));
  EXPECT_FALSE(SocketOwner::isOwnAddress(make_address("100.64.0.1"), {}));
}

// The kernel's own list of its interfaces' addresses, as the C library reads it, is the oracle.
TEST(SocketOwner, TheInterfaceAddressesAreThoseOfTheCLibrary) {
  std::set<asio::ip::address> expected;
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    Endpoint e;
    if (i->ifa_addr->sa_family == AF_INET) {
      std::memcpy(e.data(), i->ifa_addr, sizeof(sockaddr_in));
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      std::memcpy(e.data(), i->ifa_addr, sizeof(sockaddr_in6));
    } else {
      continue;
    }
    expected.insert(SocketOwner::plain(e.address()));
  }
  ::freeifaddrs(list);
  std::set<asio::ip::address> got;
  for (const auto& a : SocketOwner::Kernel().interfaceAddresses()) {
    got.insert(SocketOwner::plain(a));
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(got.contains(make_address("127.0.0.1")));
}

// Rows as the kernel prints them on a little-endian machine: each 32-bit word of an address in
// network order, printed as the machine reads it.
TEST(SocketOwner, TheConnectingSocketsRowOfATable) {
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "rows written little-endian";
  const std::string v4 =
      std::string(kTcpHeader) +
      // 127.0.0.1:7475 listening, of uid 0
      "   0: 0100007F:1D33 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
      "0 11111 1 0000000000000000 100 0 0 10 0\n"
      // our end: 127.0.0.1:7475 -> 127.0.0.5:40000, of uid 1000
      "   1: 0100007F:1D33 0500007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        "
      "0 22222 1 0000000000000000 20 4 30 10 -1\n"
      // the connecting end: 127.0.0.5:40000 -> 127.0.0.1:7475, of uid 65534
      "   2: 0500007F:9C40 0100007F:1D33 01 00000000:00000000 00:00000000 00000000 65534        "
      "0 33333 1 0000000000000000 20 4 30 10 -1\n"
      // a time-wait remnant: 127.0.0.6:40001 -> 127.0.0.1:7475, shown with uid 0 and no inode
      "   3: 0600007F:9C41 0100007F:1D33 06 00000000:00000000 03:00001770 00000000     0        "
      "0 0 3 0000000000000000\n"
      // a row cut short, and a line that is no row
      "   4: 0700007F:9C42 0100007F:1D33 01 00000000:00000000 00:00000000 00000000  1000\n"
      "garbage\n";
  const std::string v6 =
      std::string(kTcp6Header) +
      // a dual-stack socket ::ffff:127.0.0.8:40002 -> ::ffff:127.0.0.1:7475, of uid 1001
      "   0: 0000000000000000FFFF00000800007F:9C42 0000000000000000FFFF00000100007F:1D33 01 "
      "00000000:00000000 00:00000000 00000000  1001        0 44444 1 0000000000000000 20 4 30 10 "
      "-1\n"
      // [::1]:40003 -> [2001:db8::7]:7475, of uid 1002
      "   1: 00000000000000000000000001000000:9C43 B80D0120000000000000000007000000:1D33 01 "
      "00000000:00000000 00:00000000 00000000  1002        0 55555 1 0000000000000000 20 4 30 10 "
      "-1\n";
  const Endpoint ours(make_address("127.0.0.1"), 7475);
  auto from = [](const char* address, unsigned short port) {
    return Endpoint(make_address(address), port);
  };
  const struct {
    const char* name;
    const std::string& table;
    Endpoint peer;
    Endpoint ours;
    std::optional<Socket> found;
  } cases[] = {
      // Not our own end of the connection, the row before it.
      {"the connecting end", v4, from("127.0.0.5", 40000), ours, Socket{65534, true}},
      {"asked in IPv6 dress", v4, from("::ffff:127.0.0.5", 40000),
       from("::ffff:127.0.0.1", 7475), Socket{65534, true}},
      {"a time-wait remnant", v4, from("127.0.0.6", 40001), ours, Socket{0, false}},
      {"another port", v4, from("127.0.0.5", 40001), ours, std::nullopt},
      {"a listening socket is no connection", v4, ours, from("0.0.0.0", 0), std::nullopt},
      {"a row cut short", v4, from("127.0.0.7", 40002), ours, std::nullopt},
      {"a dual-stack socket", v6, from("127.0.0.8", 40002), ours, Socket{1001, true}},
      {"IPv6", v6, from("::1", 40003), from("2001:db8::7", 7475), Socket{1002, true}},
      {"nothing", "", from("127.0.0.5", 40000), ours, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SocketOwner::findInTable(c.table, c.peer, c.ours), c.found) << c.name;
  }
}

// A real connection made here: the listener on `host`, the client of `clientFamily` (an IPv6
// client of an IPv4 listener connects to its IPv4-mapped address).
struct Connection {
  asio::io_context context;
  tcp::acceptor acceptor{context};
  tcp::socket client{context};
  tcp::socket server{context};
  Endpoint peer;  // as the server sees it
  Endpoint ours;

  bool open(const char* host, const tcp& clientFamily) {
    asio::error_code error;
    acceptor.open(make_address(host).is_v4() ? tcp::v4() : tcp::v6(), error);
    if (!error) acceptor.bind(Endpoint(make_address(host), 0), error);
    if (!error) acceptor.listen(8, error);
    if (error) return false;
    Endpoint target = acceptor.local_endpoint();
    if (clientFamily == tcp::v6() && target.address().is_v4()) {
      target.address(asio::ip::make_address_v6(asio::ip::v4_mapped, target.address().to_v4()));
    }
    client.open(clientFamily, error);
    if (!error) client.connect(target, error);
    if (!error) acceptor.accept(server, error);
    if (error) return false;
    peer = server.remote_endpoint();
    ours = server.local_endpoint();
    return true;
  }
};

TEST(SocketOwner, BothLookupsFindTheConnectingSocketOfThisProcess) {
  SocketOwner::Kernel kernel;
  const uid_t me = ::geteuid();
  const struct {
    const char* name;
    const char* host;
    tcp family;
  } cases[] = {
      {"IPv4", "127.0.0.1", tcp::v4()},
      {"an IPv6 client of an IPv4 listener", "127.0.0.1", tcp::v6()},
      {"IPv6", "::1", tcp::v6()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection;
    if (!connection.open(c.host, c.family)) {
      EXPECT_NE(std::string(c.host), "127.0.0.1");
      continue;  // no IPv6 loopback on this machine
    }
    const Endpoint& peer = connection.peer;
    const Endpoint& ours = connection.ours;
    for (const auto& lookup : {kernel.diag(peer, ours), SocketOwner::proc(peer, ours)}) {
      EXPECT_TRUE(lookup.answered);
      EXPECT_EQ(lookup.socket, (Socket{me, true}));
    }
    EXPECT_EQ(kernel.owner(peer, ours), me);

    // Pairs that are no connection: the listening port as the peer's (the kernel's own lookup
    // falls back to the listener there), and a port nobody connected from.
    const Endpoint listening(peer.address(), ours.port());
    const Endpoint elsewhere(peer.address(), static_cast<unsigned short>(peer.port() ^ 1));
    for (const Endpoint& none : {listening, elsewhere}) {
      for (const auto& lookup : {kernel.diag(none, ours), SocketOwner::proc(none, ours)}) {
        EXPECT_TRUE(lookup.answered);
        EXPECT_EQ(lookup.socket, std::nullopt) << none;
      }
      EXPECT_EQ(kernel.owner(none, ours), std::nullopt) << none;
    }

    // Closed by its maker: the socket lingers while the connection closes, held by nobody.
    connection.client.close();
    for (const auto& lookup : {kernel.diag(peer, ours), SocketOwner::proc(peer, ours)}) {
      EXPECT_TRUE(lookup.answered);
      ASSERT_TRUE(lookup.socket);
      EXPECT_FALSE(lookup.socket->held);
    }
    EXPECT_EQ(kernel.owner(peer, ours), std::nullopt);
  }

  // Reset by its maker: the socket is gone at once, and the kernel's "no such entry" is an
  // answer (it finds our end, or the listener once the reset closed our end).
  Connection reset;
  ASSERT_TRUE(reset.open("127.0.0.1", tcp::v4()));
  reset.client.set_option(asio::socket_base::linger(true, 0));
  reset.client.close();
  for (const auto& lookup :
       {kernel.diag(reset.peer, reset.ours), SocketOwner::proc(reset.peer, reset.ours)}) {
    EXPECT_TRUE(lookup.answered);
    EXPECT_EQ(lookup.socket, std::nullopt);
  }
}

// The listening sockets of a port, read from table rows, and the one that keeps an address from
// being bound: the address's own, else a wildcard's, IPv4's before IPv6's.
TEST(SocketOwner, TheListenerThatHoldsAnAddressOfATable) {
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "rows written little-endian";
  const std::string v4 =
      std::string(kTcpHeader) +
      // 127.0.0.1:7475 listening, of uid 1000
      "   0: 0100007F:1D33 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
      "0 11111 1 0000000000000000 100 0 0 10 0\n"
      // 0.0.0.0:7475 listening, of uid 1001
      "   1: 00000000:1D33 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        "
      "0 22222 1 0000000000000000 100 0 0 10 0\n"
      // 127.0.0.1:7476 listening: another port
      "   2: 0100007F:1D34 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
      "0 33333 1 0000000000000000 100 0 0 10 0\n"
      // a connection from 127.0.0.1:7475: not a listener
      "   3: 0100007F:1D33 0500007F:9C40 01 00000000:00000000 00:00000000 00000000  1003        "
      "0 44444 1 0000000000000000 20 4 30 10 -1\n";
  const std::string v6 =
      std::string(kTcp6Header) +
      // [::]:7475 listening, of uid 1002
      "   0: 00000000000000000000000000000000:1D33 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1002        0 55555 1 0000000000000000 100 0 0 10 "
      "0\n"
      // [::ffff:100.64.0.1]:7475 listening, of uid 1004
      "   1: 0000000000000000FFFF000001004064:1D33 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1004        0 66666 1 0000000000000000 100 0 0 10 "
      "0\n";
  using SocketOwner::Listening;
  auto at = [](const char* address, unsigned short port) {
    return Endpoint(make_address(address), port);
  };
  const Listening exact{1000, at("127.0.0.1", 7475)};
  const Listening any4{1001, at("0.0.0.0", 7475)};
  const Listening any6{1002, at("::", 7475)};
  EXPECT_EQ(SocketOwner::listenersInTable(v4, 7475), (std::vector<Listening>{exact, any4}));
  const Listening mapped{1004, at("::ffff:100.64.0.1", 7475)};
  EXPECT_EQ(SocketOwner::listenersInTable(v6, 7475), (std::vector<Listening>{any6, mapped}));
  EXPECT_EQ(SocketOwner::listenersInTable(v4, 7477), std::vector<Listening>{});

  const std::vector<Listening> all{any6, mapped, any4, exact};
  const struct {
    const char* name;
    std::vector<Listening> listening;
    Endpoint wanted;
    std::optional<Listening> holder;
  } cases[] = {
      {"its own address first", all, at("127.0.0.1", 7475), exact},
      {"then every IPv4 address", all, at("100.64.0.2", 7475), any4},
      {"then every IPv6 address", {any6, mapped}, at("100.64.0.2", 7475), any6},
      {"then its IPv6 form", {mapped}, at("100.64.0.1", 7475), mapped},
      {"another port", all, at("127.0.0.1", 7476), std::nullopt},
      {"nobody listens", {}, at("127.0.0.1", 7475), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SocketOwner::holderOf(c.listening, c.wanted), c.holder) << c.name;
  }
}

// The kernel names this process as the holder of the ports it listens on, by the address or by a
// wildcard, and nobody once it has closed them.
TEST(SocketOwner, TheKernelNamesWhoListensOnAPort) {
  SocketOwner::Kernel kernel;
  const uid_t me = ::geteuid();
  asio::io_context context;
  const struct {
    const char* name;
    const char* listensOn;
    const char* wanted;
  } cases[] = {
      {"the address itself", "127.0.0.1", "127.0.0.1"},
      {"every IPv4 address", "0.0.0.0", "127.0.0.2"},
      {"every address of both families", "::", "127.0.0.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tcp::acceptor acceptor(context);
    asio::error_code error;
    acceptor.open(make_address(c.listensOn).is_v4() ? tcp::v4() : tcp::v6(), error);
    if (!error) acceptor.bind(Endpoint(make_address(c.listensOn), 0), error);
    if (!error) acceptor.listen(8, error);
    if (error) {
      EXPECT_EQ(std::string(c.listensOn), "::") << error.message();
      continue;  // no IPv6 on this machine
    }
    const Endpoint listening = acceptor.local_endpoint();
    const Endpoint wanted(make_address(c.wanted), listening.port());
    const SocketOwner::Listening mine{me, listening};
    const auto found = kernel.listeners(listening.port());
    ASSERT_TRUE(found);
    EXPECT_NE(std::find(found->begin(), found->end(), mine), found->end());
    EXPECT_EQ(kernel.holder(wanted), (SocketOwner::HolderLookup{true, mine}));
    // The same row, as /proc shows it.
    const std::string table =
        make_address(c.listensOn).is_v4() ? "/proc/net/tcp" : "/proc/net/tcp6";
    std::ifstream file(table);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const auto rows = SocketOwner::listenersInTable(text, listening.port());
    EXPECT_NE(std::find(rows.begin(), rows.end(), mine), rows.end()) << table;

    acceptor.close();
    EXPECT_EQ(kernel.holder(wanted), (SocketOwner::HolderLookup{true, std::nullopt}));
  }
}

// Another user's connection, made by a child that became uid 65534 ("nobody"): the lookups name
// that uid, not ours. Only a test that runs as root can become another user.
TEST(SocketOwner, BothLookupsNameAnotherUsersSocket) {
  constexpr uid_t kOther = 65534;
  asio::io_context context;
  tcp::acceptor acceptor(context, Endpoint(make_address("127.0.0.1"), 0));
  const unsigned short port = acceptor.local_endpoint().port();
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The child says "c" once connected (or "x" when it could not become the other user), then
  // keeps its socket until the test closes `hold`.
  int said[2], hold[2];
  ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(hold[1]);
    const gid_t group = kOther;
    if (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0 ||
        ::setresuid(kOther, kOther, kOther) != 0) {
      (void)!::write(said[1], "x", 1);
      ::_exit(0);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      ::_exit(1);
    }
    (void)!::write(said[1], "c", 1);
    char byte;
    (void)!::read(hold[0], &byte, 1);
    ::_exit(0);
  }
  ::close(said[1]);
  ::close(hold[0]);
  ovix::OwnedFd saidFd(said[0]), holdFd(hold[1]);
  char word = 0;
  const bool told = ::read(saidFd.fd, &word, 1) == 1;
  if (told && word == 'c') {
    SocketOwner::Kernel kernel;
    tcp::socket server = acceptor.accept();
    const Endpoint peer = server.remote_endpoint();
    const Endpoint ours = server.local_endpoint();
    for (const auto& lookup : {kernel.diag(peer, ours), SocketOwner::proc(peer, ours)}) {
      EXPECT_TRUE(lookup.answered);
      EXPECT_EQ(lookup.socket, (Socket{kOther, true}));
    }
    EXPECT_EQ(kernel.owner(peer, ours), kOther);
  }
  ::close(holdFd.fd);
  holdFd.fd = -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(told) << "the child ended without a word, status " << status;
  if (word == 'x') GTEST_SKIP() << "this test cannot become uid 65534 here (it needs root)";
}

}  // namespace
}  // namespace mox::socket_owner_test
