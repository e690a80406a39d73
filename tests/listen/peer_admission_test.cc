// Admission and the listener's start decided by the address and whois settings: no tool on disk,
// the test says what this machine's address is and who each peer is. (The tool itself, and the
// service with it, are tested in remote_listener_test.cc and end to end.)
#include <sys/socket.h>

#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listen/listener_server.h"
#include "listen/tailscale.h"
#include "listen_fixture.h"

namespace mox::peer_admission_test {
namespace {

using nlohmann::json;

constexpr const char* kNoAddress = "no Tailscale IPv4 address (is Tailscale up?)";
constexpr const char* kNoOwner = "tailscale whois could not name this machine's owner";

// The whois setting: the peers it knows by address, and every address it was asked about.
struct Whois {
  std::map<std::string, RemoteViewer::Peer> peers;
  std::mutex mu;
  std::vector<std::string> asked;

  std::function<std::optional<RemoteViewer::Peer>(const std::string&)> setting() {
    return [this](const std::string& address) -> std::optional<RemoteViewer::Peer> {
      std::lock_guard lock(mu);
      asked.push_back(address);
      const auto found = peers.find(address);
      if (found == peers.end()) return std::nullopt;
      return found->second;
    };
  }
  std::vector<std::string> askedSoFar() {
    std::lock_guard lock(mu);
    return asked;
  }
};

TEST(PeerAdmission, StartGivesTheReasonOfEachMissingPiece) {
  struct Case {
    const char* name;
    ovix::Result<std::string> address;
    std::optional<RemoteViewer::Peer> owner;  // whois of the address
    std::string reason;
  };
  const RemoteViewer::Peer me{"me@example.com", "mac", {}};
  const std::vector<Case> cases = {
      {"no tool", ovix::Error{"tailscale not found at /x", Tailscale::kMissing}, me,
       "tailscale not found at /x"},
      {"the tool said why", ovix::Error{"tailscale ip -4 said: not running"}, me,
       std::string(kNoAddress) + "; tailscale ip -4 said: not running"},
      {"the tool said nothing", ovix::Error{""}, me, kNoAddress},
      {"a LAN address", std::string("192.168.1.20"), me, kNoAddress},
      {"100 without its dot", std::string("1000.1.2.3"), me, kNoAddress},
      {"nobody owns the address", std::string("100.64.0.1"), std::nullopt, kNoOwner},
      // All there: the listener is made, on an address no interface of a test machine carries.
      {"all there", std::string("100.127.255.254"), me,
       "listen failed: Cannot assign requested address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ListenHome home;
    Whois whois;
    if (c.owner && c.address.ok()) whois.peers[*c.address] = *c.owner;
    auto settings = home.settings();
    settings.address = [&c] { return c.address; };
    settings.whois = whois.setting();
    ListenerServer server(settings);
    EXPECT_EQ(test::said(server.start()), std::make_pair(false, c.reason));
    EXPECT_EQ(server.listener(), nullptr);
    // Whois is asked only about a tailnet address, and then about that one.
    const bool tailnet = c.address.ok() && c.address->starts_with("100.");
    EXPECT_EQ(whois.askedSoFar(),
              tailnet ? std::vector<std::string>{*c.address} : std::vector<std::string>{});
  }
}

// Who connects from 127.0.0.1, who owns the machine and the roster decide the answer; the whois
// setting is asked once for the address however many connections come from it in a while.
TEST(PeerAdmission, ThePeerIsWhoTheWhoisSettingSays) {
  struct Case {
    const char* name;
    std::optional<RemoteViewer::Peer> peer;
    std::optional<std::string> owner;
    bool admitted;      // then it asks {"op":"list"}
    std::string reply;  // part of the answer
    std::string logged;
  };
  const std::string refusedMe =
      "W remote: refused 127.0.0.1 \u2014 not me@example.com by tailscale whois\n";
  const std::vector<Case> cases = {
      {"whois names nobody", std::nullopt, "me@example.com", false,
       "{\"error\":\"not allowed\"}\n", refusedMe},
      {"the owner was never learnt", RemoteViewer::Peer{"me@example.com", "mac", {}},
       std::nullopt, false, "{\"error\":\"not allowed\"}\n",
       "W remote: refused 127.0.0.1 \u2014 not the owner by tailscale whois\n"},
      {"not in the roster", RemoteViewer::Peer{"eve@example.com", "pc", {}}, "me@example.com",
       false, "{\"error\":\"not allowed\"}\n", refusedMe},
      {"a person of the roster", RemoteViewer::Peer{"ana@example.com", "studio", {}},
       "me@example.com", true, "\"role\":\"driver\"",
       "I remote: driver:ana@studio listed sessions (logged once per 10 min)\n"},
      {"the owner", RemoteViewer::Peer{"me@example.com", "mac", {}}, "me@example.com", true,
       "\"role\":\"owner\"", "I remote: owner:me@mac listed sessions (logged once per 10 min)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ListenHome home;
    home.writeRoster(
        "[[people]]\nlogin = \"ana@example.com\"\nrole = \"driver\"\nprojects = [\"*\"]\n");
    Whois whois;
    if (c.peer) whois.peers["127.0.0.1"] = *c.peer;
    auto settings = home.settings();
    settings.whois = whois.setting();
    ListenerServer server(settings);
    if (c.owner) server.setOwner(*c.owner);
    for (int connection = 0; connection < 2; ++connection) {
      test::Wire wire = test::connect(server);
      server.q().post([&server, conn = wire.server] { server.accept(conn); });
      if (c.admitted) {
        const std::string line = "{\"op\":\"list\"}\n";
        ASSERT_EQ(::send(wire.client, line.data(), line.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(line.size()));
      }
      const std::string reply = test::readToEnd(wire.client);
      EXPECT_NE(reply.find(c.reply), std::string::npos) << reply;
    }
    EXPECT_NE(home.logText().find(c.logged), std::string::npos) << home.logText();
    EXPECT_EQ(whois.askedSoFar(), std::vector<std::string>{"127.0.0.1"});
    // Only a person's listing is audited, once in ten minutes; refusals before a line are not.
    const bool person = c.admitted && c.peer->login != "me@example.com";
    EXPECT_EQ(home.audit().size(), person ? 1u : 0u);
  }
}

// Over the cap of connections waiting for whois (the settings' own, here 4 of an address), one
// more is told why it is closed; those that waited are answered once whois is.
TEST(PeerAdmission, OverTheCapAConnectionIsToldItIsBusy) {
  test::ListenHome home;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto settings = home.settings();
  settings.admission.perAddress = 4;
  settings.whois = [released](const std::string&) -> std::optional<RemoteViewer::Peer> {
    released.wait();
    return std::nullopt;
  };
  ListenerServer server(settings);
  server.setOwner("me@example.com");
  auto accepted = [&server] {
    test::Wire wire = test::connect(server);
    server.q().post([&server, conn = wire.server] { server.accept(conn); });
    return wire;
  };
  std::vector<test::Wire> waiting;
  for (int i = 0; i < 4; ++i) waiting.push_back(accepted());
  test::Wire over = accepted();
  const std::string busy = test::readToEnd(over.client);
  release.set_value();
  EXPECT_EQ(busy, "{\"error\":\"busy: too many connections waiting for admission\"}\n");
  for (test::Wire& wire : waiting) {
    EXPECT_EQ(test::readToEnd(wire.client), "{\"error\":\"not allowed\"}\n");
  }
  EXPECT_NE(home.logText().find(
                "W remote: refused 127.0.0.1 \u2014 too many connections waiting for admission\n"),
            std::string::npos)
      << home.logText();
}

}  // namespace
}  // namespace mox::peer_admission_test
