#include "listen/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "listen_fixture.h"

namespace mox {
namespace {

using nlohmann::json;

// A server of a test home with its control socket served.
struct Served {
  test::ListenHome home;
  ListenerServer server{home.settings()};
  std::string path = home.home() + "/Library/Application Support/Mox/listener.sock";
  std::unique_ptr<ControlSocket> control;

  Served() {
    ovix::ensure_private_folder(parent_folder(path));
    control = serveControl(server, path);
  }
};

// Sends `request` on a new connection (nothing, then the end of the stream, when it is empty)
// and returns everything read until the server closes.
std::string ask(const std::string& path, const std::string& request) {
  const int fd = ovix::connect_unix(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return "";
  if (request.empty()) {
    ::shutdown(fd, SHUT_WR);
  } else {
    ovix::send_all(fd, request);
  }
  std::string reply = test::readToEnd(fd);
  ::close(fd);
  return reply;
}

TEST(ControlSocket, StatusOfADaemonThatNeverServed) {
  Served s;
  ASSERT_NE(s.control, nullptr);
  ListenerServer::setStartedDigest("d1g3st");
  const std::string reply = ask(s.path, R"({"op":"status"})");
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply.back(), '\n');
  EXPECT_EQ(json::parse(reply), (json{{"binary_digest", "d1g3st"}, {"ip", ""}, {"owner", ""},
                                      {"pid", ::getpid()}, {"reason", ""}, {"serving", false}}));
  // One sorted line.
  EXPECT_EQ(reply.find("{\"binary_digest\""), 0u);
  EXPECT_EQ(reply.find('\n'), reply.size() - 1);
}

TEST(ControlSocket, BadInputIsClosedWithoutAReply) {
  Served s;
  const struct {
    const char* request;
    const char* reply;
  } cases[] = {
      {R"({"op":"ping"})", "{\"error\":\"unknown op\"}\n"},
      {R"({"op":"Status"})", "{\"error\":\"unknown op\"}\n"},
      {R"({"op":5})", ""},
      {R"(["status"])", ""},
      {R"({"cmd":"status"})", ""},
      {"status", ""},
      {R"({"op":"status")", ""},  // the first part of a request sent in two pieces
      {"", ""},                   // closed without data
  };
  for (const auto& c : cases) EXPECT_EQ(ask(s.path, c.request), c.reply) << c.request;
  EXPECT_EQ(s.home.logText(), "");  // nothing of it is logged
}

TEST(ControlSocket, SocketIsPrivateAndReplacesAStaleFile) {
  test::ListenHome home;
  ListenerServer server(home.settings());
  const std::string path = home.home() + "/ctl.sock";
  home.write(path, "stale");
  const mode_t previous = ::umask(0);
  auto control = serveControl(server, path);
  ::umask(previous);
  ASSERT_NE(control, nullptr);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(::umask(previous), previous);  // the mask is back as it was
  EXPECT_NE(ask(path, R"({"op":"status"})"), "");
}

TEST(ControlSocket, FailureIsLoggedAndServingGoesOn) {
  test::ListenHome home;
  ListenerServer server(home.settings());
  // 104 bytes: more than an address holds. It is refused, never cut.
  std::string long_path = home.home() + "/";
  long_path.append(104 - long_path.size(), 'x');
  EXPECT_EQ(serveControl(server, long_path), nullptr);
  // A folder that does not exist.
  EXPECT_EQ(serveControl(server, home.home() + "/none/listener.sock"), nullptr);
  EXPECT_NE(home.logText().find(" W control socket failed: errno 36\n"), std::string::npos);
  EXPECT_NE(home.logText().find(" W control socket failed: errno 2\n"), std::string::npos);
  struct stat st {};
  EXPECT_NE(::lstat(long_path.substr(0, 103).c_str(), &st), 0);
}

TEST(ControlSocket, ASilentClientDoesNotHoldTheOthersUp) {
  Served s;
  const int silent = ovix::connect_unix(s.path);
  ASSERT_GE(silent, 0);
  EXPECT_NE(ask(s.path, R"({"op":"status"})"), "");
  ::close(silent);
}

TEST(ControlSocket, AnotherUsersClientGetsNoReply) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  test::ListenHome home;
  ListenerServer server(home.settings());
  // A folder and socket the other user may reach, so only the peer check stands in the way.
  char folder[] = "/tmp/ctl.XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ::chmod(folder, 0755);
  const std::string path = std::string(folder) + "/l.sock";
  auto control = serveControl(server, path);
  ASSERT_NE(control, nullptr);
  ::chmod(path.c_str(), 0666);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ovix::connect_unix(path);
    if (fd < 0) ::_exit(4);
    ovix::send_all(fd, R"({"op":"status"})");
    char buffer[64];
    ::_exit(::read(fd, buffer, sizeof buffer) > 0 ? 1 : 0);  // closed (or reset) unanswered
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it was answered; 3/4: the client could not run";
  // Our own user is still served.
  EXPECT_NE(ask(path, R"({"op":"status"})"), "");
  control.reset();
  ::unlink(path.c_str());
  ::rmdir(folder);
}

// Live viewers put straight into the table, with a goodbye the test can recognise.
struct WithViewers : Served {
  std::vector<test::Wire> wires;
  std::atomic<int> stopped{0};

  void add(const std::string& key, const std::string& login, const std::string& session,
           double since) {
    wires.push_back(test::connect(server));
    LiveTable::Live live;
    live.login = login;
    live.actor = "driver:" + login.substr(0, login.find('@')) + "@studio";
    live.session = session;
    live.project = "shop";
    live.role = LobbyRole::driver;
    live.since = since;
    live.conn = wires.back().server;
    live.goodbye = [](const std::string& reason) { return "bye: " + reason + "\n"; };
    live.stop = [this, conn = live.conn] {
      conn->close();
      ++stopped;
    };
    server.q().sync([&] { server.liveTable().add(key, live); });
  }
};

TEST(ControlSocket, LiveListsTheViewersOldestFirst) {
  WithViewers s;
  EXPECT_EQ(json::parse(ask(s.path, R"({"op":"live"})")), json::parse(R"({"rows":[]})"));
  s.add("k2", "bo@x", "0a0a0a0a", 1738315000);
  s.add("k1", "ana@x", "1b1b1b1b", 1738314900);  // 2025-01-31T09:15:00Z
  const json rows = json::parse(ask(s.path, R"({"op":"live"})"))["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (json{{"actor", "driver:ana@studio"}, {"login", "ana@x"},
                           {"project", "shop"}, {"role", "driver"},
                           {"session", "1b1b1b1b"}, {"since", "2025-01-31T09:15:00Z"}}));
  EXPECT_EQ(rows[1]["login"], "bo@x");
}

TEST(ControlSocket, DropEndsTheMatchingViewers) {
  WithViewers s;
  s.add("k1", "ana@x", "1b1b1b1b", 1);
  s.add("k2", "ana@x", "1b1b1b1b", 2);
  s.add("k3", "ana@x", "2c2c2c2c", 3);
  s.add("k4", "bo@x", "1b1b1b1b", 4);
  EXPECT_EQ(ask(s.path, R"({"op":"drop"})"), "{\"dropped\":0}\n");
  EXPECT_EQ(ask(s.path, R"({"op":"drop","login":7,"session":"1b1b1b1b"})"), "{\"dropped\":0}\n");
  // The login is matched in lower case; the session narrows it; a reason of another kind is
  // absent, so the owner's default stands.
  EXPECT_EQ(ask(s.path, R"({"op":"drop","login":"ANA@X","session":"1b1b1b1b","reason":1})"),
            "{\"dropped\":2}\n");
  EXPECT_EQ(test::readToEnd(s.wires[0].client), "bye: dropped by the owner\n");
  EXPECT_EQ(test::readToEnd(s.wires[1].client), "bye: dropped by the owner\n");
  EXPECT_TRUE(test::eventually([&] { return s.stopped == 2; }));
  EXPECT_EQ(ask(s.path, R"({"op":"drop","login":"bo@x","reason":"enough"})"),
            "{\"dropped\":1}\n");
  EXPECT_EQ(test::readToEnd(s.wires[3].client), "bye: enough\n");
  const json rows = json::parse(ask(s.path, R"({"op":"live"})"))["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["session"], "2c2c2c2c");
}

TEST(ControlSocket, EnforceAndQuit) {
  Served s;
  EXPECT_EQ(ask(s.path, R"({"op":"enforce"})"), "{\"ok\":true}\n");
  // The reply comes first, then the quit's exit with status 0.
  EXPECT_EQ(ask(s.path, R"({"op":"quit"})"), "{\"ok\":true}\n");
  EXPECT_TRUE(test::eventually([&] { return s.home.exitStatus() == 0; }));
  EXPECT_NE(s.home.logText().find(" I told to quit\n"), std::string::npos);
}

}  // namespace
}  // namespace mox
