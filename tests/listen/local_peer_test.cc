// Connections from this machine itself: the decision for each kind of connection, and the service
// that refuses another local user's before whois is asked, with the refusal reply, a log line and
// an audit entry rationed per uid. The kernel's answer is the test's (the socketOwner setting); the
// kernel itself is asked in socket_owner_test.cc and end to end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listen/listener_server.h"
#include "listen/local_peer.h"
#include "listen_fixture.h"

namespace mox::local_peer_test {
namespace {

using asio::ip::tcp;
using LocalPeer::Refusal;

// Builds the refusal judge must return word for word. As the service test below shows, the first
// string ends up in the log line, the second is the audit actor and the third the audit's ended
// text. Only the third holds the address, so the actor stays the same wherever the uid connects
// from.
Refusal otherUser(const std::string& address, const std::string& uid) {
  return {"a local connection of uid " + uid + ", not this daemon's user", "local uid " + uid,
          "local connection from " + address + " of uid " + uid};
}

Refusal unknownUser(const std::string& address) {
  return {"a local connection of an unknown user", "local uid unknown",
          "local connection from " + address + " of an unknown user"};
}

TEST(LocalPeer, TheDecisionForEachConnection) {
  const struct {
    const char* name;
    const char* address;
    bool local;
    // Empty means no holder of the socket was found. With local false that is no obstacle, as in
    // the first case; with local true it is a refusal.
    std::optional<uid_t> owner;
    // A self of 0 with an empty owner is still refused: an unknown holder must not be taken for
    // uid 0.
    uid_t self;
    std::optional<Refusal> refusal;
  } cases[] = {
      {"another machine", "100.64.0.2", false, std::nullopt, 1000, std::nullopt},
      {"this daemon's user", "100.64.0.1", true, 1000, 1000, std::nullopt},
      {"this daemon's user, as root", "127.0.0.1", true, 0, 0, std::nullopt},
      {"another user", "100.64.0.1", true, 65534, 1000, otherUser("100.64.0.1", "65534")},
      {"root is another user of a daemon that is not root", "127.0.0.1", true, 0, 1000,
       otherUser("127.0.0.1", "0")},
      {"a socket nobody holds", "::1", true, std::nullopt, 1000, unknownUser("::1")},
      {"a socket nobody holds, the daemon root", "100.64.0.1", true, std::nullopt, 0,
       unknownUser("100.64.0.1")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalPeer::judge(c.address, c.local, c.owner, c.self), c.refusal) << c.name;
  }
}

// What the settings were asked: whois about which addresses, the socket owner about which pairs.
struct Asked {
  // Guards both lists, since the server may call the settings on a thread other than the test's.
  std::mutex mu;
  std::vector<std::string> whois;
  std::vector<std::pair<tcp::endpoint, tcp::endpoint>> owner;
};

// The settings keep a reference to asked, so it must be declared before the server and outlive it.
// The uid is fixed at 1000, which makes the outcome independent of who runs the test. Whois names
// the owner for every address, so a refusal here cannot come from whois.
ListenerServer::Settings settingsOf(test::ListenHome& home, Asked& asked,
                                    std::optional<uid_t> owner) {
  ListenerServer::Settings settings = home.settings();
  settings.uid = 1000;
  settings.whois = [&asked](const std::string& address) -> std::optional<RemoteViewer::Peer> {
    std::lock_guard lock(asked.mu);
    asked.whois.push_back(address);
    return RemoteViewer::Peer{"me@example.com", "mac", {}};
  };
  settings.socketOwner = [&asked, owner](const tcp::endpoint& peer, const tcp::endpoint& ours) {
    std::lock_guard lock(asked.mu);
    asked.owner.emplace_back(peer, ours);
    return owner;
  };
  return settings;
}

// The client's own end of the connection, which the server sees as the peer. Address and port come
// in network order and are turned to host order, as asio's endpoint expects.
tcp::endpoint localEndpoint(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return tcp::endpoint(asio::ip::address_v4(ntohl(address.sin_addr.s_addr)),
                       ntohs(address.sin_port));
}

TEST(LocalPeer, AnotherLocalUserIsRefusedBeforeWhois) {
  const struct {
    const char* name;
    std::optional<uid_t> owner;
    std::string logged;  // empty: admitted
    std::string actor;
  } cases[] = {
      {"another user", 4242,
       "W remote: refused 127.0.0.1 \u2014 a local connection of uid 4242, not this daemon's "
       "user\n",
       "local uid 4242"},
      {"nobody holds the socket", std::nullopt,
       "W remote: refused 127.0.0.1 \u2014 a local connection of an unknown user\n",
       "local uid unknown"},
      {"this daemon's user", 1000, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ListenHome home;
    Asked asked;
    ListenerServer server(settingsOf(home, asked, c.owner));
    server.setOwner("me@example.com");
    test::Wire wire = test::connect(server);
    // Taken before the server gets the socket, because a closed socket no longer has an endpoint
    // to ask for.
    const tcp::endpoint ours = wire.server->local_endpoint();
    // The copied pointer keeps the socket alive until the posted accept runs on the server's
    // queue.
    server.q().post([&server, conn = wire.server] { server.accept(conn); });
    const std::string line = "{\"op\":\"list\"}\n";
    // A refused connection may already be closed when this is sent; MSG_NOSIGNAL turns the SIGPIPE
    // that would end the test process into an error return.
    ASSERT_EQ(::send(wire.client, line.data(), line.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(line.size()));
    // Reading to the end waits for the server to finish with the connection, so what it asked can
    // be checked afterwards.
    const std::string reply = test::readToEnd(wire.client);

    std::lock_guard lock(asked.mu);
    ASSERT_EQ(asked.owner.size(), 1u);
    // The order of the pair matters: the peer's end first, then the server's.
    EXPECT_EQ(asked.owner[0].first, localEndpoint(wire.client));
    EXPECT_EQ(asked.owner[0].second, ours);
    if (c.logged.empty()) {
      EXPECT_NE(reply.find("\"role\":\"owner\""), std::string::npos) << reply;
      EXPECT_EQ(asked.whois, std::vector<std::string>{"127.0.0.1"});
      EXPECT_EQ(home.logText().find("local connection"), std::string::npos) << home.logText();
      EXPECT_TRUE(home.audit().empty());
      continue;
    }
    // The client learns no reason; that goes to the log and the audit only.
    EXPECT_EQ(reply, "{\"error\":\"not allowed\"}\n");
    EXPECT_TRUE(asked.whois.empty());
    EXPECT_NE(home.logText().find(c.logged), std::string::npos) << home.logText();
    const std::vector<AccessAudit::Entry> audit = home.audit();
    ASSERT_EQ(audit.size(), 1u);
    const AccessAudit::Entry& e = audit[0];
    EXPECT_EQ(e.actor, c.actor);
    EXPECT_EQ(e.login, "-");
    EXPECT_EQ(e.kind, "local");
    EXPECT_EQ(e.op, "refused");
    EXPECT_EQ(e.session, "-");
    // A prefix match, as the rest differs by case: "uid 4242" or "an unknown user".
    EXPECT_EQ(e.ended.rfind("local connection from 127.0.0.1 of ", 0), 0u) << e.ended;
  }
}

// A local user may connect from any of the many loopback addresses, but stays one uid: its
// refusals reach the audit log as often as any one actor's may, whatever address they come from.
TEST(LocalPeer, AnotherUsersRefusalsAreRationedByUidWhateverTheAddress) {
  // The folded texts expected below say 2, which is 12 connections less a ration of 10. A change
  // to the ration or to kConnections needs those texts changed too.
  constexpr int kPerMinute = RefusalRation<AccessAudit::Entry>::kPerMinute;
  test::ListenHome home;
  Asked asked;
  ListenerServer server(settingsOf(home, asked, 4242));
  server.setOwner("me@example.com");
  // Port 0 lets the kernel choose a free port, read back for each client below.
  auto acceptor = std::make_shared<tcp::acceptor>(
      server.q().context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  constexpr int kConnections = 12;
  for (int n = 0; n < kConnections; ++n) {
    const std::string source = "127.0.0." + std::to_string(2 + n);
    test::Wire wire;
    wire.client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(acceptor->local_endpoint().port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before connecting fixes the source address; the port left at zero is chosen by the
    // kernel.
    ASSERT_EQ(::bind(wire.client, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << source;
    // Returns before accept is called, since the kernel completes the handshake for a listening
    // socket. That lets one thread play both sides.
    ASSERT_EQ(::connect(wire.client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << source;
    wire.server = std::make_shared<tcp::socket>(server.q().context());
    // Waits for the block to finish, so it can use this iteration's locals by reference.
    server.q().sync([&] {
      acceptor->accept(*wire.server);
      server.accept(wire.server);
    });
    EXPECT_EQ(test::readToEnd(wire.client), "{\"error\":\"not allowed\"}\n") << source;
  }
  std::vector<AccessAudit::Entry> audit = home.audit();
  ASSERT_EQ(audit.size(), static_cast<std::size_t>(kPerMinute));
  for (int n = 0; n < kPerMinute; ++n) {
    EXPECT_EQ(audit[n].ended,
              "local connection from 127.0.0." + std::to_string(2 + n) + " of uid 4242");
  }
  // Brings out the folded counts of audit and log now, without waiting for the minute to pass.
  server.q().sync([&] {
    server.auditTrail().flush();
    server.flushPeerLog();
  });
  const std::string log = home.logText();
  std::size_t lines = 0;
  // The comma and "not" keep the folded line out of this count, as it names the uid without them.
  for (std::size_t at = log.find("of uid 4242, not"); at != std::string::npos;
       at = log.find("of uid 4242, not", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kPerMinute)) << log;
  EXPECT_NE(log.find("remote: refused local uid 4242 \u2014 folded: 2 more refusals this minute"),
            std::string::npos)
      << log;
  audit = home.audit();
  // One summary for the uid, though the two folded refusals came from different addresses: 10 + 1
  // entries.
  ASSERT_EQ(audit.size(), static_cast<std::size_t>(kPerMinute) + 1);
  EXPECT_EQ(audit.back().actor, "local uid 4242");
  EXPECT_EQ(audit.back().ended, "folded: 2 more refusals this minute");
  std::lock_guard lock(asked.mu);
  EXPECT_TRUE(asked.whois.empty());
}

}  // namespace
}  // namespace mox::local_peer_test
