// The attach bridge between a remote connection and a holder's socket. Two kinds of holder stand
// behind it: a real ovix-hold session (typing, echo, a flood of output, the holder ending), and a
// bare socket the test writes by hand, which shows exactly which bytes the bridge passes on and
// where in the holder's stream of frames the goodbye lands.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "core/access/term_rude.h"
#include "e2e/holder_fixture.h"
#include "listen_fixture.h"
#include "rude/frame.h"

namespace mox {
namespace {

using nlohmann::json;

constexpr const char* kId = "0a1b2c3d";

RemoteViewer::Peer ana() { return {"ana@example.com", "studio", {}}; }

Access::Grant grantOf(LobbyRole role) {
  Access::Grant grant;
  grant.login = role == LobbyRole::owner ? "owner@example.com" : "ana@example.com";
  grant.role = role;
  grant.projects = {"*"};
  return grant;
}

// A holder socket the test serves by hand: it accepts one connection and the test reads and
// writes it as plain bytes.
class BareHolder {
 public:
  explicit BareHolder(const std::string& path) {
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = ovix::unix_address(path);
    EXPECT_TRUE(address);
    EXPECT_EQ(::bind(listen_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    EXPECT_EQ(::listen(listen_, 4), 0);
  }
  ~BareHolder() {
    if (fd >= 0) ::close(fd);
    ::close(listen_);
  }
  // The bridge connects inside attach(), so the connection is already waiting.
  void accept() { fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC); }
  void write(std::string_view bytes) const { ASSERT_TRUE(ovix::send_all(fd, bytes)); }

  int fd = -1;

 private:
  int listen_ = -1;
};

// The frames of a stream and what is left over after the last whole one.
struct Decoded {
  std::vector<ovix::Frame> frames;
  std::string rest;
};
Decoded decode(const std::string& bytes) {
  ovix::FrameDecoder decoder;
  Decoded decoded{ovix::decoder_push(decoder, bytes), {}};
  decoded.rest = decoder.buffer;
  return decoded;
}

json object(const ovix::Frame& frame) {
  EXPECT_EQ(frame.kind, ovix::kFrameJson);
  return json::parse(frame.payload, nullptr, false);
}

// A server whose sessions folder is `sessionsDir`, with one remote connection to attach.
struct Bridge {
  using Adjust = std::function<void(ListenerServer::Settings&)>;
  explicit Bridge(const std::string& sessionsDir = "", const Adjust& adjust = {})
      : server(std::make_unique<ListenerServer>(settingsOf(home, sessionsDir, adjust))),
        wire(test::connect(*server)) {}
  static ListenerServer::Settings settingsOf(test::ListenHome& home, const std::string& dir,
                                             const Adjust& adjust) {
    auto settings = home.settings();
    if (!dir.empty()) settings.sessionsDir = dir;
    if (adjust) adjust(settings);
    return settings;
  }
  std::string sessionsDir() const { return server->settings().sessionsDir; }

  void attach(LobbyRole role, const std::string& id = kId) {
    server->q().sync([&] { server->attach(wire.server, id, ana(), grantOf(role), "shop"); });
  }
  // The key of the one live session, or nothing.
  std::optional<std::string> key() {
    std::optional<std::string> found;
    server->q().sync([&] {
      if (server->liveTable().size() == 1) found = server->liveTable().entries().begin()->first;
    });
    return found;
  }
  std::size_t liveCount() {
    std::size_t count = 0;
    server->q().sync([&] { count = server->liveTable().size(); });
    return count;
  }
  // The listener ends the attach, as a roster change or an owner's drop does.
  // The listener ends the attach, as a roster change or an owner's drop does.
  void end(const std::string& key, const std::string& reason) {
    server->q().sync([&] { server->liveTable().end(key, reason); });
  }
  // Reads the remote's stream until `frames` whole frames arrived.
  std::string readFrames(std::size_t frames) {
    return test::readUntil(wire.client, [frames](const std::string& got) {
      return decode(got).frames.size() >= frames;
    });
  }
  void send(std::string_view bytes) const {
    ASSERT_TRUE(ovix::send_all(wire.client, bytes));
  }

  test::ListenHome home;
  std::unique_ptr<ListenerServer> server;
  test::Wire wire;
};

TEST(AttachBridge, NoHolderSocketIsNoSession) {
  // A missing socket, and a folder whose socket path is one byte longer than an address holds.
  const std::string longDir = "/tmp/" + std::string(85, 'x');
  ASSERT_EQ((longDir + "/" + kId + ".sock").size(), 104u);
  for (const std::string& dir : {std::string(), longDir}) {
    Bridge bridge(dir);
    bridge.attach(LobbyRole::driver);
    EXPECT_EQ(test::readToEnd(bridge.wire.client), "{\"error\":\"no session 0a1b2c3d\"}\n");
    EXPECT_EQ(bridge.liveCount(), 0u);
    EXPECT_TRUE(bridge.home.audit().empty());
    EXPECT_EQ(bridge.home.logText().find("remote:"), std::string::npos) << bridge.home.logText();
  }
}

// Per role: the holder hears the hello first, then exactly what a role that may type sends and
// nothing of a viewer's; the remote hears `granted`, then exactly the holder's bytes. The remote
// leaving first is logged as "left" and audited (but not for the owner).
TEST(AttachBridge, RelaysByRoleUntilTheRemoteLeaves) {
  for (LobbyRole role : {LobbyRole::viewer, LobbyRole::driver, LobbyRole::owner}) {
    SCOPED_TRACE(std::string(name(role)));
    Bridge bridge;
    BareHolder holder(bridge.sessionsDir() + "/" + kId + ".sock");
    bridge.attach(role);
    holder.accept();
    const std::string actor = Access::actor(ana(), grantOf(role));

    const std::string output = TermRude::frame(ovix::kFrameOutput, std::string(70000, 'o'));
    holder.write(output);
    const Decoded got = decode(bridge.readFrames(2));
    ASSERT_EQ(got.frames.size(), 2u);
    EXPECT_EQ(object(got.frames[0]),
              (json{{"actor", actor}, {"op", "granted"}, {"role", std::string(name(role))}}));
    EXPECT_EQ(TermRude::frame(got.frames[1].kind, got.frames[1].payload), output);

    const std::string typed = TermRude::typed("echo hi")[0] + TermRude::json({{"op", "focus"}});
    bridge.send(typed);
    bridge.wire.shutdownSend();
    std::string heard;
    ASSERT_TRUE(test::readFor(holder.fd, heard, std::chrono::seconds(20)));  // to the end
    const std::string hello = TermRude::json(holderHello(role, actor));
    EXPECT_EQ(heard, canType(role) ? hello + typed : hello);
    EXPECT_EQ(test::readToEnd(bridge.wire.client), "");

    ASSERT_TRUE(test::eventually([&] { return bridge.liveCount() == 0; }));
    const std::string log = bridge.home.logText();
    EXPECT_NE(log.find("I remote: " + actor + " attached to " + kId + " as " +
                       std::string(name(role)) +
                       (canType(role) ? " (can type)\n" : " (read-only)\n")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("I remote: " + actor + " left " + kId + "\n"), std::string::npos) << log;
    if (role == LobbyRole::owner) {
      EXPECT_TRUE(bridge.home.audit().empty());
      continue;
    }
    ASSERT_TRUE(test::eventually([&] { return bridge.home.audit().size() == 1; }));
    const AccessAudit::Entry entry = bridge.home.audit()[0];
    EXPECT_EQ(entry.actor, actor);
    EXPECT_EQ(entry.login, "ana@example.com");
    EXPECT_EQ(entry.kind, "person");
    EXPECT_EQ(entry.op, "attach");
    EXPECT_EQ(entry.session, kId);
    EXPECT_EQ(entry.project, "shop");
    EXPECT_EQ(entry.view, "terminal");
    EXPECT_EQ(entry.bytes, static_cast<std::int64_t>(output.size()));  // not granted's
    EXPECT_EQ(entry.lines, 0);
    EXPECT_EQ(entry.ended, "left");
  }
}

// The listener ends the attach while the holder is halfway through a frame: the remote gets the
// rest of that frame, then the goodbye, and nothing of the frame after it. A holder that never
// finishes the frame is cut off after a short wait, without a goodbye inside the frame.
TEST(AttachBridge, GoodbyeWaitsForTheFrameUnderWay) {
  for (bool finishes : {true, false}) {
    SCOPED_TRACE(finishes ? "the holder finishes its frame" : "the holder is stuck");
    Bridge bridge;
    BareHolder holder(bridge.sessionsDir() + "/" + kId + ".sock");
    bridge.attach(LobbyRole::viewer);
    holder.accept();
    const std::string first = TermRude::frame(ovix::kFrameOutput, std::string(1000, 'a'));
    const std::string second = TermRude::frame(ovix::kFrameOutput, std::string(10, 'b'));
    holder.write(first.substr(0, 505));
    const std::size_t grantedSize =
        TermRude::json({{"actor", Access::actor(ana(), grantOf(LobbyRole::viewer))},
                        {"op", "granted"},
                        {"role", "viewer"}})
            .size();
    const std::string head = test::readUntil(bridge.wire.client, [&](const std::string& got) {
      return got.size() >= grantedSize + 505;
    });
    ASSERT_EQ(head.size(), grantedSize + 505);
    auto key = bridge.key();
    ASSERT_TRUE(key);
    bridge.end(*key, "access revoked");
    if (finishes) holder.write(first.substr(505) + second);

    const Decoded got = decode(head + test::readToEnd(bridge.wire.client));
    if (finishes) {
      ASSERT_EQ(got.frames.size(), 3u);
      EXPECT_EQ(TermRude::frame(got.frames[1].kind, got.frames[1].payload), first);
      EXPECT_EQ(object(got.frames[2]), (json{{"op", "refused"}, {"reason", "access revoked"}}));
      EXPECT_EQ(got.rest, "");
    } else {
      EXPECT_EQ(got.frames.size(), 1u);
      EXPECT_EQ(got.rest, first.substr(0, 505));
    }
    ASSERT_TRUE(test::eventually([&] { return bridge.home.audit().size() == 1; }));
    EXPECT_EQ(bridge.home.audit()[0].ended, "access revoked");
    EXPECT_EQ(bridge.home.audit()[0].bytes, static_cast<std::int64_t>(finishes ? first.size() : 505));
  }
}

// A remote that reads nothing holds the bridge's send to it in flight: ended by the listener, the
// attach still finishes (without a goodbye it could never read) and is audited with the reason.
TEST(AttachBridge, EndingAnAttachWhoseRemoteReadsNothing) {
  Bridge bridge;
  const int small = 4096;
  ::setsockopt(bridge.wire.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  BareHolder holder(bridge.sessionsDir() + "/" + kId + ".sock");
  bridge.attach(LobbyRole::viewer);
  holder.accept();
  // The holder writes until its socket stays full: the bridge no longer reads it, which it only
  // does while a send to the remote is in flight. (Ended earlier, the attach must finish all the
  // same.)
  const std::string output = TermRude::frame(ovix::kFrameOutput, std::string(65536, 'f'));
  std::size_t at = 0;
  for (std::int64_t total = 0; total < (64 << 20);) {
    const ssize_t n = ::send(holder.fd, output.data() + at, output.size() - at,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      total += n;
      at = (at + static_cast<std::size_t>(n)) % output.size();
      continue;
    }
    pollfd p{holder.fd, POLLOUT, 0};
    if (n < 0 && errno == EAGAIN && ::poll(&p, 1, 250) == 0) break;
    ASSERT_TRUE(n < 0 && errno == EAGAIN);
  }
  auto key = bridge.key();
  ASSERT_TRUE(key);
  bridge.end(*key, "access revoked");
  ASSERT_TRUE(test::eventually([&] { return bridge.home.audit().size() == 1; }));
  EXPECT_EQ(bridge.home.audit()[0].ended, "access revoked");
  EXPECT_EQ(bridge.liveCount(), 0u);
}

// The payloads of the 'o' frames of a stream, joined.
std::string outputOf(const std::string& bytes) {
  std::string text;
  for (const ovix::Frame& frame : decode(bytes).frames) {
    if (frame.kind == ovix::kFrameOutput) text += frame.payload;
  }
  return text;
}

// A driver types into a real held session and sees the shell's answer; when the holder ends
// first, the remote's stream ends, nothing more is logged and the audit says "left".
TEST(AttachBridge, DriverTypesIntoAHeldSessionUntilTheHolderEnds) {
  ovix::test::Sandbox sandbox;
  ovix::test::Holder holder(sandbox, {"sh"}, {}, {}, kId);
  ovix::test::Conn first = holder.start_with_viewer();  // no hello: it may end the session
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  Bridge bridge(sandbox.sessions);
  bridge.attach(LobbyRole::driver);

  const Decoded start = decode(bridge.readFrames(1));
  ASSERT_FALSE(start.frames.empty());
  EXPECT_EQ(object(start.frames[0])["op"], "granted");
  for (const std::string& frame : TermRude::typed("echo hi-$((6*7))")) bridge.send(frame);
  const std::string seen = test::readUntil(bridge.wire.client, [](const std::string& got) {
    return outputOf(got).find("hi-42") != std::string::npos;
  });
  ASSERT_NE(outputOf(seen).find("hi-42"), std::string::npos) << outputOf(seen);

  ASSERT_TRUE(first.send_json({{"op", "kill"}}));
  test::readToEnd(bridge.wire.client);
  ASSERT_TRUE(test::eventually([&] { return bridge.home.audit().size() == 1; }));
  EXPECT_EQ(bridge.home.audit()[0].ended, "left");
  EXPECT_GT(bridge.home.audit()[0].bytes, 0);
  EXPECT_EQ(bridge.liveCount(), 0u);
  const std::string log = bridge.home.logText();
  EXPECT_NE(log.find(" attached to 0a1b2c3d as driver (can type)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(" left "), std::string::npos) << log;
}

// Ended by the listener while the holder floods it with output, the remote still reads nothing
// but whole frames, the goodbye last; the audit counts exactly the holder's frames it got.
TEST(AttachBridge, GoodbyeEndsAFloodOnAFrameBoundary) {
  ovix::test::Sandbox sandbox;
  ovix::test::Holder holder(sandbox, {"sh", "-c", "exec yes 0123456789abcdef"}, {}, {}, kId);
  ovix::test::Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  first.close();
  // The goodbye must wait for the frame under way however slowly a busy machine relays it: the
  // bounds that cut a stuck attach short are not what this shows.
  Bridge bridge(sandbox.sessions, [](ListenerServer::Settings& settings) {
    settings.attachBoundaryWait = std::chrono::minutes(1);
    settings.goodbyeWait = std::chrono::minutes(1);
  });
  // A small window keeps the bridge's sends waiting on the remote, where a goodbye sent beside
  // them would land inside a frame.
  const int window = 16384;
  ::setsockopt(bridge.wire.client, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  bridge.attach(LobbyRole::viewer);
  const std::string head = test::readUntil(
      bridge.wire.client, [](const std::string& got) { return got.size() >= (1u << 20); });
  ASSERT_GE(head.size(), 1u << 20);
  auto key = bridge.key();
  ASSERT_TRUE(key);
  bridge.end(*key, "project shop no longer shared");

  // As long as a busy machine takes to relay the rest of the frame under way and the goodbye.
  const std::string tail = test::readUntil(
      bridge.wire.client, [](const std::string&) { return false; }, std::chrono::minutes(2));
  const Decoded got = decode(head + tail);
  EXPECT_EQ(got.rest, "");
  ASSERT_GE(got.frames.size(), 3u);
  EXPECT_EQ(object(got.frames.front())["op"], "granted");
  EXPECT_EQ(object(got.frames.back()),
            (json{{"op", "refused"}, {"reason", "project shop no longer shared"}}));
  std::int64_t relayed = 0;
  for (std::size_t i = 1; i + 1 < got.frames.size(); ++i) {
    relayed += static_cast<std::int64_t>(ovix::kFrameHeaderSize + got.frames[i].payload.size());
  }
  ASSERT_TRUE(test::eventually([&] { return bridge.home.audit().size() == 1; }));
  EXPECT_EQ(bridge.home.audit()[0].ended, "project shop no longer shared");
  EXPECT_EQ(bridge.home.audit()[0].bytes, relayed);
}

}  // namespace
}  // namespace mox
