#include "listen/listener_server.h"

#include <atomic>
#include <future>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/whole_file.h"
#include "file_text.h"
#include "listen/file_digest.h"
#include "listen_fixture.h"
#include "temp_dir.h"

namespace mox {
namespace {

using nlohmann::json;
using asio::ip::tcp;

TEST(ListenerServer, StatusBeforeAndAfterTheListenerRan) {
  ListenerServer server;
  ListenerServer::setStartedDigest("cafe");
  EXPECT_EQ(server.status(), (json{{"serving", false}, {"ip", ""}, {"owner", ""}, {"reason", ""},
                                   {"binary_digest", "cafe"}, {"pid", ::getpid()}}));
  auto acceptor = std::make_shared<tcp::acceptor>(server.q().context());
  server.setListener(acceptor);
  server.setIp("100.64.0.1");
  server.setOwner("ana@example.com");
  EXPECT_EQ(server.status()["serving"], true);
  EXPECT_EQ(server.status()["ip"], "100.64.0.1");
  // A stop clears the listener; the address and the owner stay.
  server.setListener(nullptr);
  EXPECT_EQ(server.status(), (json{{"serving", false}, {"ip", "100.64.0.1"},
                                   {"owner", "ana@example.com"}, {"reason", ""},
                                   {"binary_digest", "cafe"}, {"pid", ::getpid()}}));
  EXPECT_EQ(server.q().label(), "mox.remote");
}

// Sends `object` with reply() on a fresh loopback connection; returns what the peer reads up to
// the end of the stream.
std::string replied(const json& object) {
  ListenerServer server;
  tcp::acceptor acceptor(server.q().context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  asio::io_context client_context;
  tcp::socket client(client_context);
  client.connect(acceptor.local_endpoint());
  auto connection = std::make_shared<tcp::socket>(server.q().context());
  acceptor.accept(*connection);
  ListenerServer::reply(connection, object);
  std::string received;
  asio::error_code ec;
  asio::read(client, asio::dynamic_buffer(received), ec);
  EXPECT_EQ(ec, asio::error::eof);
  return received;
}

TEST(ListenerServer, ReplyIsOneSortedLineThenTheEnd) {
  EXPECT_EQ(replied(json{{"error", "no session 0a1b2c3d"}, {"cwd", "/a/b"}, {"b", 1}}),
            "{\"b\":1,\"cwd\":\"\\/a\\/b\",\"error\":\"no session 0a1b2c3d\"}\n");
  EXPECT_EQ(replied(json{{"bad", "\xFF"}}), "\n");
}

TEST(ListenerServer, SettingsOfItsOwnKeepTheLogAndTheExit) {
  test::ListenHome home;
  ListenerServer server(home.settings());
  server.log("I", "hello");
  EXPECT_NE(home.logText().find(" I hello\n"), std::string::npos);
  EXPECT_EQ(home.exitStatus(), -1);
  server.settings().end(3);
  EXPECT_EQ(home.exitStatus(), 3);
  auto wire = test::connect(server);
  ListenerServer::reply(wire.server, json{{"ok", true}});
  EXPECT_EQ(test::readToEnd(wire.client), "{\"ok\":true}\n");
}

// How many lines of the log end with `tail` (the message after the stamp).
std::size_t linesEndingWith(const std::string& log, const std::string& tail) {
  std::size_t n = 0;
  for (const std::string& line : ovix::test::lines_of(log)) n += line.ends_with(tail) ? 1 : 0;
  return n;
}

// The lines a peer can cause pass ten a minute for each address; the rest of the minute become
// one line of the same shape once it is over, or when the service ends. The service's own lines
// are never held back.
TEST(ListenerServer, PeerLinesAreRationedPerAddressAndItsOwnNever) {
  test::ListenHome home;
  auto clock = std::make_shared<std::atomic<double>>(1000);
  auto settings = home.settings();
  settings.now = [clock] { return clock->load(); };
  ListenerServer server(settings);
  const std::string notAllowed =
      "W remote: refused 100.64.0.6 \u2014 not me@example.com by tailscale whois";
  const std::string badRequest = "I remote: refused frob by driver:ana@studio \u2014 bad request";
  auto peer = [&](const std::string& address, const std::string& line, int times) {
    server.q().sync([&] {
      for (int i = 0; i < times; ++i) server.peerLog(address, line.substr(0, 1), line.substr(2));
    });
  };
  peer("100.64.0.6", notAllowed, 10);
  peer("100.64.0.3", badRequest, 5);
  // Late in the minute (so that its end comes moments later): the rest are held back...
  clock->store(1059.9);
  peer("100.64.0.6", notAllowed, 15);
  peer("100.64.0.3", badRequest, 7);
  for (int i = 0; i < 30; ++i) server.log("I", "remote: stopped");
  std::string log = home.logText();
  EXPECT_EQ(linesEndingWith(log, notAllowed), 10u) << log;
  EXPECT_EQ(linesEndingWith(log, badRequest), 10u) << log;
  EXPECT_EQ(linesEndingWith(log, "I remote: stopped"), 30u) << log;
  EXPECT_EQ(log.find("folded"), std::string::npos) << log;
  // ...and told as one line each once the minute is over.
  clock->store(1061);
  const std::string foldedSix =
      "W remote: refused 100.64.0.6 \u2014 folded: 15 more refusals this minute";
  const std::string foldedThree =
      "I remote: refused 100.64.0.3 \u2014 folded: 2 more refusals this minute";
  EXPECT_TRUE(test::eventually([&] {
    log = home.logText();
    return linesEndingWith(log, foldedSix) == 1 && linesEndingWith(log, foldedThree) == 1;
  })) << log;
  // A new minute: ten again, and what is held when the service ends is written then.
  peer("100.64.0.6", notAllowed, 11);
  server.q().sync([&] { server.flushPeerLog(); });
  log = home.logText();
  EXPECT_EQ(linesEndingWith(log, notAllowed), 20u) << log;
  EXPECT_EQ(linesEndingWith(
                log, "W remote: refused 100.64.0.6 \u2014 folded: 1 more refusals this minute"),
            1u)
      << log;
}

TEST(FileDigest, Sha256OfTheContent) {
  ovix::test::TempDir dir;
  ASSERT_TRUE(ovix::files::write_whole(dir / "abc", "abc"));
  EXPECT_EQ(RemoteViewer::digest(dir / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_TRUE(ovix::files::write_whole(dir / "empty", ""));
  EXPECT_EQ(RemoteViewer::digest(dir / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(RemoteViewer::digest(dir / "missing"), std::nullopt);
  EXPECT_EQ(RemoteViewer::digest(dir.path()), std::nullopt);
  EXPECT_EQ(RemoteViewer::digest("/proc/self/exe")->size(), 64u);
}

}  // namespace
}  // namespace mox
