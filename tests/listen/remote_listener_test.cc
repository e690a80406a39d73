// The remote listener's lifecycle, admission and dispatch, in process: the server keeps to a home
// of its own and finds the table-driven fake `tailscale` at its one tool location. Loopback is
// not a tailnet address, so admission is driven by handing accept() the server end of a
// loopback connection, with the fake's whois table keyed by "127.0.0.1".
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listen/tailscale.h"
#include "listen_fixture.h"
#include "test_paths.h"

namespace mox {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kBadRequestReply =
    "{\"error\":\"bad request \u2014 {\\\"op\\\":\\\"list\\\"}, "
    "{\\\"op\\\":\\\"attach\\\",\\\"id\\\":\\\"<8 hex>\\\"} or "
    "{\\\"op\\\":\\\"follow\\\",\\\"id\\\":\\\"<8 hex>\\\"}\"}\n";

json whoisAnswer(const std::string& login, const std::string& node,
                 const std::vector<std::string>& tags = {}) {
  json node_object{{"ComputedName", node}};
  if (!tags.empty()) node_object["Tags"] = tags;
  return json{{"UserProfile", {{"LoginName", login}}}, {"Node", node_object}};
}

int intOption(int fd, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  if (::getsockopt(fd, level, name, &value, &size) != 0) return -1;
  return value;
}

void expectKeepAlive(int fd) {
  EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 30);
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
}

class RemoteListener : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home.home() + "/bin");
    tablePath = home.home() + "/tailscale.json";
    callsPath = home.home() + "/tailscale.calls";
    ::setenv("FAKE_TAILSCALE_TABLE", tablePath.c_str(), 1);
    ::setenv("FAKE_TAILSCALE_CALLS", callsPath.c_str(), 1);
  }

  // Puts the fake tool at the server's one location.
  void installTool() {
    std::filesystem::create_symlink(ovix::test::source_dir() + "/tests/fakes/tailscale",
                                    home.tailscalePath());
  }
  void setTable(const json& table) { home.write(tablePath, table.dump()); }
  std::string calls() { return ovix::files::read_all(callsPath).value_or(""); }

  // A roster with ana (a driver on every project) and the agent machine tag:ci (project shop).
  void writeRoster() {
    home.writeRoster(
        "[[people]]\nlogin = \"ana@example.com\"\nrole = \"driver\"\nprojects = [\"*\"]\n"
        "[[agents]]\ntag = \"tag:ci\"\nprojects = [\"shop\"]\nsince = \"" +
        Access::day(home.settings().now()) + "\"\n");
  }

  // A loopback connection admitted by `server`; the peer at 127.0.0.1 is who the table says.
  test::Wire admitted(ListenerServer& server) {
    test::Wire wire = test::connect(server);
    server.q().post([&server, connection = wire.server] { server.accept(connection); });
    return wire;
  }

  void send(const test::Wire& wire, const std::string& bytes) {
    ASSERT_EQ(::write(wire.client, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  test::ListenHome home;
  std::string tablePath;
  std::string callsPath;
};

// ---- Finding and running the tool ----

TEST_F(RemoteListener, ToolIsTheFirstExecutableFileOfTheLocations) {
  auto settings = home.settings();
  const std::string plain = home.home() + "/bin/plain";
  const std::string folder = home.home() + "/bin/folder";
  home.write(plain, "#!/bin/sh\n");  // not executable
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  installTool();
  settings.tailscaleLocations = {home.home() + "/bin/missing", plain, folder,
                                 home.tailscalePath()};
  Tailscale tool(settings.tailscaleLocations);
  EXPECT_EQ(tool.path(), home.tailscalePath());

  // Looked up anew on every run: gone, then there again.
  std::filesystem::remove(home.tailscalePath());
  EXPECT_EQ(tool.path(), std::nullopt);
  EXPECT_EQ(test::said(tool.run({"ip", "-4"})), std::make_pair(false, tool.missing()));
  EXPECT_EQ(tool.run({"ip", "-4"}).error().code, Tailscale::kMissing);
  installTool();
  EXPECT_EQ(tool.path(), home.tailscalePath());
}

TEST_F(RemoteListener, RunPassesExactlyTheArgumentsAndKeepsOnlySuccess) {
  installTool();
  setTable({{"ip", {"100.64.0.1", "100.64.0.9"}},
            {"whois", {{"100.64.0.2", "fail"}}}});
  Tailscale tool(home.settings().tailscaleLocations);
  EXPECT_EQ(test::said(tool.run({"ip", "-4"})),
            std::make_pair(true, std::string("100.64.0.1\n100.64.0.9\n")));
  // A failing run gives nothing, whatever it printed on standard error.
  EXPECT_FALSE(tool.run({"whois", "--json", "100.64.0.2"}).ok());
  // An argument with blanks and shell characters reaches the tool as one argument.
  EXPECT_FALSE(tool.run({"whois", "--json", "1 2; echo $HOME"}).ok());
  EXPECT_EQ(calls(), "ip -4\nwhois --json 100.64.0.2\nwhois --json 1 2; echo $HOME\n");
}

// ---- start() and ensure() ----

TEST_F(RemoteListener, StartRefusesWithTheReasonForEachMissingPiece) {
  struct Case {
    const char* name;
    bool tool;
    json table;
    std::string reason;
  };
  const std::string noAddress = "no Tailscale IPv4 address (is Tailscale up?)";
  const std::string noOwner = "tailscale whois could not name this machine's owner";
  // The fake says "tailscale: not running" when it has no address to give.
  const std::string toolSays = noAddress + "; tailscale ip -4 said: tailscale: not running";
  const std::vector<Case> cases = {
      {"no tool", false, json{{"ip", "100.64.0.1"}}, "tailscale not found at "},
      {"ip fails", true, json::object(), toolSays},
      {"ip never answers", true, json{{"ip_hang", true}},
       noAddress + "; tailscale ip -4 did not answer within 3 s"},
      {"a LAN address", true, json{{"ip", "192.168.1.20"}}, noAddress},
      {"a LAN address first", true, json{{"ip", {"192.168.1.20", "100.64.0.1"}}}, noAddress},
      {"whois fails", true, json{{"ip", "100.64.0.1"}, {"whois", {{"100.64.0.1", "fail"}}}},
       noOwner},
      {"whois names nobody", true,
       json{{"ip", "100.64.0.1"}, {"whois", {{"100.64.0.1", {{"Node", json::object()}}}}}},
       noOwner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ListenHome own;
    auto settings = own.settings();
    settings.tailscaleLocations = {own.home() + "/bin/none",
                                   c.tool ? ovix::test::source_dir() + "/tests/fakes/tailscale"
                                          : own.home() + "/bin/missing"};
    setTable(c.table);
    ListenerServer server(settings);
    // Every place looked at is named.
    const std::string reason =
        c.tool ? c.reason
               : c.reason + own.home() + "/bin/none or " + own.home() + "/bin/missing";
    EXPECT_EQ(test::said(server.start()), std::make_pair(false, reason));
    EXPECT_EQ(server.listener(), nullptr);
    EXPECT_EQ(server.status()["serving"], false);
  }
}

TEST_F(RemoteListener, StartOnAnAddressThatIsNotThisMachinesReportsTheListenFailure) {
  installTool();
  // 100.127.255.254 is a tailnet-shaped address that no interface of a test machine carries.
  setTable({{"ip", "100.127.255.254"},
            {"whois", {{"100.127.255.254", whoisAnswer("me@example.com", "mac")}}}});
  ListenerServer server(home.settings());
  auto [serving, why] = test::said(server.start());
  EXPECT_FALSE(serving);
  EXPECT_EQ(why, "listen failed: Cannot assign requested address");
  EXPECT_EQ(server.listener(), nullptr);
  EXPECT_EQ(server.owner(), std::nullopt);
}

// A server that looks as if it serves on `ip`: a listener (on loopback) and the fields start()
// would have set.
void pretendServing(ListenerServer& server, const std::string& ip) {
  using asio::ip::tcp;
  auto acceptor = std::make_shared<tcp::acceptor>(
      server.q().context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  server.setListener(acceptor);
  server.setIp(ip);
  server.setOwner("me@example.com");
}

// Makes `wire` a live session of ana under `key`, as an attach or follow does: its goodbye is
// one line naming the reason, and its teardown closes the connection; `finish`, when given, runs
// on q() a second after the teardown, as the owner's own completion would.
void addLive(ListenerServer& server, const test::Wire& wire, const std::string& key,
             std::function<void()> finish = nullptr) {
  server.q().sync([&] {
    LiveTable::Live live;
    live.login = "ana@example.com";
    live.actor = "driver:ana@studio";
    live.session = "0a1b2c3d";
    live.project = "shop";
    live.role = LobbyRole::driver;
    live.since = server.settings().now();
    live.conn = wire.server;
    live.goodbye = [](const std::string& reason) { return "goodbye: " + reason + "\n"; };
    live.stop = [&server, conn = wire.server, finish] {
      asio::error_code ignored;
      conn->close(ignored);
      if (!finish) return;
      auto later = std::make_shared<asio::steady_timer>(server.q().context(), 1s);
      later->async_wait([later, finish](const asio::error_code&) { finish(); });
    };
    server.liveTable().add(key, std::move(live));
  });
}

TEST_F(RemoteListener, EnsureKeepsServingWhileTheAddressHoldsOrCannotBeRead) {
  installTool();
  ListenerServer server(home.settings());
  pretendServing(server, "100.64.0.1");
  auto listener = server.listener();
  setTable({{"ip", "100.64.0.1"}});
  auto [serving, why] = test::said(server.ensure());
  EXPECT_TRUE(serving);
  EXPECT_TRUE(why.starts_with("serving on 100.64.0.1:")) << why;
  // `ip -4` failing changes nothing.
  setTable(json::object());
  EXPECT_TRUE(server.ensure().ok());
  EXPECT_EQ(server.listener(), listener);
  EXPECT_EQ(home.logText().find("remote: stopped"), std::string::npos);
}

TEST_F(RemoteListener, EnsureStopsWhenTheAddressMovesAndStartsOnTheNewOne) {
  installTool();
  ListenerServer server(home.settings());
  pretendServing(server, "100.64.0.1");
  test::Wire viewer = test::connect(server);
  addLive(server, viewer, "k1");
  // The new address is not this machine's, so the restart fails where it binds: the stop is
  // what is shown.
  setTable({{"ip", "100.127.255.254"},
            {"whois", {{"100.127.255.254", whoisAnswer("me@example.com", "mac")}}}});
  auto [serving, why] = test::said(server.ensure());
  EXPECT_FALSE(serving);
  EXPECT_EQ(why, "listen failed: Cannot assign requested address");
  EXPECT_EQ(server.listener(), nullptr);
  // The address and the owner stay after a stop.
  EXPECT_EQ(server.ip(), "100.64.0.1");
  EXPECT_EQ(server.owner(), "me@example.com");
  const std::string log = home.logText();
  EXPECT_NE(log.find("I remote: tailnet address moved from 100.64.0.1 to 100.127.255.254\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("I remote: stopped\n"), std::string::npos) << log;
  // Every live session is ended with the stop's reason.
  EXPECT_EQ(test::readToEnd(viewer.client), "goodbye: this Mac stopped serving\n");
  EXPECT_TRUE(test::eventually([&] {
    bool empty = false;
    server.q().sync([&] { empty = server.liveTable().empty(); });
    return empty;
  }));
}

// ---- quit ----

TEST_F(RemoteListener, QuitCancelsTheListenerAndExitsWithZero) {
  ListenerServer server(home.settings());
  pretendServing(server, "100.64.0.1");
  server.quit("the listener is restarting");
  EXPECT_TRUE(test::eventually([&] { return home.exitStatus() == 0; }));
  EXPECT_EQ(server.listener(), nullptr);
  EXPECT_EQ(server.status()["serving"], false);
}

TEST_F(RemoteListener, QuitEndsEveryLiveSessionAndExitsOnlyOnceItsAuditIsWritten) {
  auto settings = home.settings();
  auto auditsAtExit = std::make_shared<std::atomic<int>>(-1);
  auto status = std::make_shared<std::atomic<int>>(-1);
  settings.end = [auditsAtExit, status, path = home.auditPath()](int code) {
    auditsAtExit->store(static_cast<int>(AccessAudit::recent(10, path).size()));
    status->store(code);
  };
  ListenerServer server(settings);
  test::Wire viewer = test::connect(server);
  // The session's own completion comes after the quit's 0.4 s: the exit must wait for it.
  addLive(server, viewer, "k1", [&server] {
    AccessAudit::Entry entry;
    entry.at = server.settings().now();
    entry.op = "attach";
    entry.ended = server.liveTable().takeEndReason("k1").value_or("");
    AccessAudit::append(entry, server.settings().auditPath);
  });
  server.quit("the listener is restarting");
  EXPECT_EQ(test::readToEnd(viewer.client), "goodbye: the listener is restarting\n");
  EXPECT_TRUE(test::eventually([&] { return status->load() == 0; }));
  EXPECT_EQ(auditsAtExit->load(), 1);
  auto audit = home.audit();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].ended, "the listener is restarting");
  EXPECT_NE(home.logText().find("I remote: dropped driver:ana@studio from 0a1b2c3d \u2014 "
                                "the listener is restarting\n"),
            std::string::npos)
      << home.logText();
}

// ---- Admission ----

TEST_F(RemoteListener, PeersThatAreNotAdmittedAreToldSoAndOnlyLogged) {
  struct Case {
    const char* name;
    json whois;  // the table's answer for 127.0.0.1
    std::optional<std::string> owner;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"whois fails, owner unknown", "fail", std::nullopt,
       "W remote: refused 127.0.0.1 \u2014 not the owner by tailscale whois\n"},
      {"whois fails", "fail", "me@example.com",
       "W remote: refused 127.0.0.1 \u2014 not me@example.com by tailscale whois\n"},
      {"known peer, owner unknown", whoisAnswer("me@example.com", "mac"), std::nullopt,
       "W remote: refused 127.0.0.1 \u2014 not the owner by tailscale whois\n"},
      {"not in the roster", whoisAnswer("eve@example.com", "pc"), "me@example.com",
       "W remote: refused 127.0.0.1 \u2014 not me@example.com by tailscale whois\n"},
      {"a tag without a grant", whoisAnswer("tagged-devices", "box", {"tag:other"}),
       "me@example.com",
       "W remote: refused 127.0.0.1 \u2014 not me@example.com by tailscale whois\n"},
  };
  installTool();
  writeRoster();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setTable({{"whois", {{"127.0.0.1", c.whois}}}});
    ListenerServer server(home.settings());
    if (c.owner) server.setOwner(*c.owner);
    test::Wire wire = admitted(server);
    EXPECT_EQ(test::readToEnd(wire.client), "{\"error\":\"not allowed\"}\n");
    EXPECT_NE(home.logText().find(c.logged), std::string::npos) << home.logText();
  }
  EXPECT_TRUE(home.audit().empty());
}

TEST_F(RemoteListener, APeerWhoseWhoisHangsIsRefusedWithinTheToolsBound) {
  installTool();
  writeRoster();
  setTable({{"whois", {{"127.0.0.1", "hang"}}}});
  ListenerServer server(home.settings());
  server.setOwner("me@example.com");
  const auto began = std::chrono::steady_clock::now();
  test::Wire wire = admitted(server);
  EXPECT_EQ(test::readToEnd(wire.client), "{\"error\":\"not allowed\"}\n");
  // Bounded at 3 s by the tool's bound; the margin is for a loaded machine, not a speed target.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
  EXPECT_TRUE(home.audit().empty());
}

// ---- Bad requests ----

struct BadRequest {
  const char* name;
  std::string sent;  // then the client shuts its side
  std::string word;  // as logged
  std::string ended;
};

TEST_F(RemoteListener, BadRequestsOfNonOwnersAreLoggedAuditedAndAnswered) {
  const std::vector<BadRequest> cases = {
      {"not JSON", "hello\n", "unparsed", "bad request: unparsed"},
      {"no line feed before the end", "{\"op\":\"list\"}", "unparsed", "bad request: unparsed"},
      {"too long", std::string(5000, 'x') + "\n", "unparsed", "bad request: unparsed"},
      // 4096 bytes before the line feed: one too many.
      {"just too long", "{\"op\":\"frobnicate\",\"pad\":\"" + std::string(4068, 'x') + "\"}\n",
       "unparsed", "bad request: unparsed"},
      // 4095 bytes and the line feed: read whole.
      {"longest line", "{\"op\":\"frobnicate\",\"pad\":\"" + std::string(4067, 'x') + "\"}\n",
       "frobnicate", "bad request: frobnicate"},
      {"unknown op", "{\"op\":\"frobnicate\"}\n", "frobnicate", "bad request: frobnicate"},
      {"invalid id", "{\"op\":\"attach\",\"id\":\"0A1B2C3D\"}\n", "attach",
       "bad request: attach"},
      {"op not a text", "{\"op\":5}\n", "unparsed", "bad request: unparsed"},
      {"long op is cut before it is filtered",
       "{\"op\":\"" + std::string(20, 'a') + "!!!!bbbbbbbbbb\"}\n", std::string(20, 'a'),
       "bad request: " + std::string(20, 'a')},
      {"only punctuation", "{\"op\":\"!?.;\"}\n", "", "bad request: unparsed"},
      {"letters of other scripts and a line feed", "{\"op\":\"\u00e9t\u00e9-\u4e00_\\n1\"}\n",
       "\u00e9t\u00e9-\u4e00_1", "bad request: \u00e9t\u00e9-\u4e00_1"},
  };
  installTool();
  writeRoster();
  setTable({{"whois", {{"127.0.0.1", whoisAnswer("ana@example.com", "studio")}}}});
  for (const BadRequest& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerServer server(home.settings());
    server.setOwner("me@example.com");
    test::Wire wire = admitted(server);
    send(wire, c.sent);
    wire.shutdownSend();
    EXPECT_EQ(test::readToEnd(wire.client), kBadRequestReply);
    const std::string line =
        "I remote: refused " + c.word + " by driver:ana@studio \u2014 bad request\n";
    EXPECT_NE(home.logText().find(line), std::string::npos) << home.logText();
    auto audit = home.audit();
    ASSERT_FALSE(audit.empty());
    const AccessAudit::Entry& entry = audit.back();
    EXPECT_EQ(entry.op, "refused");
    EXPECT_EQ(entry.ended, c.ended);
    EXPECT_EQ(entry.actor, "driver:ana@studio");
    EXPECT_EQ(entry.login, "ana@example.com");
    EXPECT_EQ(entry.kind, "person");
    EXPECT_EQ(entry.session, "-");
    EXPECT_EQ(entry.project, "-");
    EXPECT_EQ(entry.view, "-");
    EXPECT_EQ(entry.seconds, 0);
    EXPECT_EQ(entry.bytes, 0);
  }
  EXPECT_EQ(home.audit().size(), cases.size());
}

TEST_F(RemoteListener, ALineMayArriveInSeveralPieces) {
  installTool();
  writeRoster();
  setTable({{"whois", {{"127.0.0.1", whoisAnswer("tagged-devices", "ci-1", {"tag:ci"})}}}});
  ListenerServer server(home.settings());
  server.setOwner("me@example.com");
  test::Wire wire = admitted(server);
  send(wire, "{\"op\":\"frob");
  // While the line is awaited the connection is open, with the service's keep-alive.
  server.q().sync([&] { expectKeepAlive(wire.server->native_handle()); });
  // The first piece has surely been received before the rest goes (the server is waiting).
  std::this_thread::sleep_for(100ms);
  send(wire, "nicate\"}\n");
  EXPECT_EQ(test::readToEnd(wire.client), kBadRequestReply);
  auto audit = home.audit();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].ended, "bad request: frobnicate");
  EXPECT_EQ(audit[0].kind, "agent");
  EXPECT_EQ(audit[0].login, "tag:ci");
  EXPECT_EQ(audit[0].actor, "agent:ci@ci-1");
}

TEST_F(RemoteListener, ALineThatDoesNotComeInTimeIsABadRequest) {
  installTool();
  writeRoster();
  setTable({{"whois", {{"127.0.0.1", whoisAnswer("ana@example.com", "studio")}}}});
  ListenerServer server(home.settings());
  server.setOwner("me@example.com");
  test::Wire wire = admitted(server);
  send(wire, "{\"op\":\"list\"}");  // no line feed, and the stream stays open
  EXPECT_EQ(test::readToEnd(wire.client), kBadRequestReply);
  auto audit = home.audit();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].ended, "bad request: unparsed");
}

TEST_F(RemoteListener, TheOwnersBadRequestIsOnlyAnswered) {
  installTool();
  writeRoster();
  setTable({{"whois", {{"127.0.0.1", whoisAnswer("me@example.com", "mac")}}}});
  ListenerServer server(home.settings());
  server.setOwner("me@example.com");
  test::Wire wire = admitted(server);
  send(wire, "{\"op\":\"frobnicate\"}\n");
  EXPECT_EQ(test::readToEnd(wire.client), kBadRequestReply);
  EXPECT_EQ(home.logText().find("bad request"), std::string::npos) << home.logText();
  EXPECT_TRUE(home.audit().empty());
}

// ---- Dispatch of valid requests ----

class Dispatch : public RemoteListener {
 protected:
  void SetUp() override {
    RemoteListener::SetUp();
    installTool();
    home.writeRoster(
        "[[people]]\nlogin = \"ana@example.com\"\nrole = \"driver\"\nprojects = [\"*\"]\n"
        "[[people]]\nlogin = \"bob@example.com\"\nrole = \"viewer\"\nprojects = [\"site\"]\n"
        "[[agents]]\ntag = \"tag:ci\"\nprojects = [\"shop\"]\nsince = \"" +
        Access::day(home.settings().now()) + "\"\n");
    writeLiveRecord("0a1b2c3d", "/src/shop");
  }
  // A record whose holder is alive: the listener never counts itself as a holder, so the
  // process that started this test stands in.
  void writeLiveRecord(const std::string& id, const std::string& cwd) {
    home.writeRecord(id, {{"cwd", cwd}, {"holder_pid", static_cast<int>(::getppid())}});
  }
  // What the peer `who` (a whois answer) is told for `line`.
  std::string ask(const json& who, const std::string& line) {
    setTable({{"whois", {{"127.0.0.1", who}}}});
    ListenerServer server(home.settings());
    server.setOwner("me@example.com");
    test::Wire wire = admitted(server);
    send(wire, line + "\n");
    return test::readToEnd(wire.client);
  }
};

TEST_F(Dispatch, AnAgentsAttachIsRefusedLoggedAndAudited) {
  const json ci = whoisAnswer("tagged-devices", "ci-1", {"tag:ci"});
  const std::string refusal =
      "{\"error\":\"agents follow the digest \u2014 "
      "{\\\"op\\\":\\\"follow\\\",\\\"id\\\":\\\"<8 hex>\\\"}; attach is for people\"}\n";
  EXPECT_EQ(ask(ci, "{\"op\":\"attach\",\"id\":\"0a1b2c3d\"}"), refusal);
  // An unknown session is refused the same way; its project is not known.
  EXPECT_EQ(ask(ci, "{\"op\":\"attach\",\"id\":\"99999999\"}"), refusal);
  EXPECT_NE(home.logText().find(
                "I remote: refused attach by agent:ci@ci-1 \u2014 agents follow the digest\n"),
            std::string::npos)
      << home.logText();
  auto audit = home.audit();
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0].op, "refused-attach");
  EXPECT_EQ(audit[0].kind, "agent");
  EXPECT_EQ(audit[0].login, "tag:ci");
  EXPECT_EQ(audit[0].session, "0a1b2c3d");
  EXPECT_EQ(audit[0].project, "shop");
  EXPECT_EQ(audit[0].view, "-");
  EXPECT_EQ(audit[0].ended, "agents follow the digest");
  EXPECT_EQ(audit[1].session, "99999999");
  EXPECT_EQ(audit[1].project, "?");
}

TEST_F(Dispatch, SessionsThatAreMissingOrOutsideTheGrantAreOneAnswer) {
  const json ana = whoisAnswer("ana@example.com", "studio");
  const json bob = whoisAnswer("bob@example.com", "laptop");
  const json ci = whoisAnswer("tagged-devices", "ci-1", {"tag:ci"});
  writeLiveRecord("0b0b0b0b", "/src/other");
  // A record whose holder is gone is no session either.
  home.writeRecord("0c0c0c0c", {{"cwd", "/src/shop"}, {"holder_pid", 999999999}});
  struct Case {
    json who;
    std::string line;
    std::string id;
  };
  const std::vector<Case> cases = {
      {ana, "{\"op\":\"attach\",\"id\":\"99999999\"}", "99999999"},
      {ana, "{\"op\":\"follow\",\"id\":\"99999999\"}", "99999999"},
      {ana, "{\"op\":\"attach\",\"id\":\"0c0c0c0c\"}", "0c0c0c0c"},
      {bob, "{\"op\":\"attach\",\"id\":\"0a1b2c3d\"}", "0a1b2c3d"},
      {bob, "{\"op\":\"follow\",\"id\":\"0a1b2c3d\",\"view\":\"digest\"}", "0a1b2c3d"},
      {ci, "{\"op\":\"follow\",\"id\":\"0b0b0b0b\"}", "0b0b0b0b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ask(c.who, c.line), "{\"error\":\"no session " + c.id + "\"}\n");
  }
  EXPECT_TRUE(home.audit().empty());
  EXPECT_EQ(home.logText().find("refused"), std::string::npos) << home.logText();
}

TEST_F(Dispatch, AListRequestIsAnsweredWithTheGrantsRows) {
  writeLiveRecord("0b0b0b0b", "/src/other");
  const json reply =
      json::parse(ask(whoisAnswer("bob@example.com", "laptop"), "{\"op\":\"list\"}"));
  EXPECT_EQ(reply["role"], "viewer");
  // bob may see the project "site" only.
  EXPECT_EQ(reply["sessions"], json::array());
  const json owner = json::parse(ask(whoisAnswer("me@example.com", "mac"), "{\"op\":\"list\"}"));
  EXPECT_EQ(owner["role"], "owner");
  ASSERT_EQ(owner["sessions"].size(), 2u);
}

TEST_F(Dispatch, APersonsAttachIsHandedToTheHolderWithTheGrantsRole) {
  // A stand-in holder: the socket beside the record, which the test accepts on itself.
  const std::string path = home.sessionsDir() + "/0a1b2c3d.sock";
  const int holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 4), 0);
  struct Case {
    json who;
    std::string hello;
  };
  const std::vector<Case> cases = {
      {whoisAnswer("ana@example.com", "studio"),
       R"({"actor":"driver:ana@studio","mode":"driver","op":"hello","role":"driver"})"},
      {whoisAnswer("me@example.com", "mac"),
       R"({"actor":"owner:me@mac","mode":"driver","op":"hello","role":"owner"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hello);
    setTable({{"whois", {{"127.0.0.1", c.who}}}});
    ListenerServer server(home.settings());
    server.setOwner("me@example.com");
    test::Wire wire = admitted(server);
    send(wire, "{\"op\":\"attach\",\"id\":\"0a1b2c3d\"}\n");
    pollfd waiting{holder, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 20'000), 1);
    const int session = ::accept4(holder, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(session, 0);
    // The hello frame: kind 'j', a 4-byte big-endian length, the JSON.
    auto whole = [](const std::string& got) {
      if (got.size() < 5) return false;
      std::size_t length = 0;
      for (int i = 1; i <= 4; ++i) length = length << 8 | static_cast<unsigned char>(got[i]);
      return got.size() >= 5 + length;
    };
    const std::string frame = test::readUntil(session, whole);
    ASSERT_GE(frame.size(), 5u);
    EXPECT_EQ(frame[0], 'j');
    EXPECT_EQ(frame.substr(5), c.hello);
    ::close(session);
  }
  ::close(holder);
}

TEST_F(Dispatch, AnAgentMachineFollowsTheDigestWhateverViewItAsks) {
  // A codex lane's event log, which an agent may follow.
  home.writeRecord("0a1b2c3d", {{"cwd", "/src/shop"},
                                {"lane", "agent"},
                                {"source", "codex"},
                                {"events_file", "0a1b2c3d.events.jsonl"},
                                {"holder_pid", static_cast<int>(::getppid())}});
  home.write(home.sessionsDir() + "/0a1b2c3d.events.jsonl", "");
  for (const char* view : {"", ",\"view\":\"raw\""}) {
    SCOPED_TRACE(view);
    setTable({{"whois", {{"127.0.0.1", whoisAnswer("tagged-devices", "ci-1", {"tag:ci"})}}}});
    ListenerServer server(home.settings());
    server.setOwner("me@example.com");
    test::Wire wire = admitted(server);
    send(wire, std::string("{\"op\":\"follow\",\"id\":\"0a1b2c3d\"") + view + "}\n");
    const std::string header = test::readUntil(
        wire.client, [](const std::string& got) { return got.find('\n') != std::string::npos; });
    const json following = json::parse(header.substr(0, header.find('\n')));
    EXPECT_EQ(following["op"], "following");
    EXPECT_EQ(following["id"], "0a1b2c3d");
    EXPECT_EQ(following["view"], "mox.follow.digest/1");
  }
}

// ---- A real listener on tailnet addresses ----
//
// A thread may move into a network namespace of its own (the rest of the process stays where it
// is); sockets it makes live there, while the server's queue uses them like any other. There the
// loopback carries 100.64.0.1/24, so every 100.64.0.x address is this machine's: the listener
// binds a tailnet address and peers are told apart by the source address they bind.

bool loopbackWithTailnet() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
  lo.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
  ifreq alias{};
  std::strcpy(alias.ifr_name, "lo:1");
  auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  address->sin_family = AF_INET;
  ::inet_pton(AF_INET, "100.64.0.1", &address->sin_addr);
  ok = ok && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
  auto* mask = reinterpret_cast<sockaddr_in*>(&alias.ifr_netmask);
  mask->sin_family = AF_INET;
  ::inet_pton(AF_INET, "255.255.255.0", &mask->sin_addr);
  ok = ok && ::ioctl(fd, SIOCSIFNETMASK, &alias) == 0;
  ::close(fd);
  return ok;
}

// Runs `body` on a thread inside such a namespace; false when none can be made here.
bool onTailnet(const std::function<void()>& body) {
  bool made = false;
  std::thread thread([&] {
    if (::unshare(CLONE_NEWNET) != 0 || !loopbackWithTailnet()) return;
    made = true;
    body();
  });
  thread.join();
  return made;
}

// A client connection from `source` to `to`:`port` (only `client` is set); -1 when refused.
test::Wire dial(const std::string& source, const std::string& to, std::uint16_t port) {
  test::Wire wire;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  ::inet_pton(AF_INET, to.c_str(), &target.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ::close(fd);
    return wire;
  }
  wire.client = fd;
  return wire;
}

std::uint16_t boundPort(ListenerServer& server) {
  std::uint16_t port = 0;
  server.q().sync([&] {
    if (auto listener = server.listener()) {
      asio::error_code ignored;
      port = listener->local_endpoint(ignored).port();
    }
  });
  return port;
}

class TailnetListener : public RemoteListener {
 protected:
  void SetUp() override {
    RemoteListener::SetUp();
    installTool();
    writeRoster();
    whois = {{"100.64.0.1", whoisAnswer("me@example.com", "mac")},
             {"100.64.0.2", whoisAnswer("ana@example.com", "studio")},
             {"100.64.0.3", "fail"},
             {"100.64.0.5", whoisAnswer("me@example.com", "mac")}};
    setTable({{"ip", "100.64.0.1"}, {"whois", whois}});
  }
  json whois;
};

// The test body (a lambda) on the tailnet; the test skips where no namespace can be made.
#define ON_TAILNET(...) \
  if (!onTailnet(__VA_ARGS__)) GTEST_SKIP() << "no network namespace can be made here"

TEST_F(TailnetListener, StartServesOnTheAddressAndAdmitsPeersByTheirSource) {
  ListenerServer server(home.settings());
  ON_TAILNET([&] {
    auto [serving, why] = test::said(server.start());
    ASSERT_TRUE(serving) << why;
    const std::uint16_t port = boundPort(server);
    ASSERT_NE(port, 0);
    const std::string serving_on = "serving on 100.64.0.1:" + std::to_string(port);
    EXPECT_EQ(why, serving_on + " for me@example.com");
    EXPECT_EQ(server.status()["serving"], true);
    EXPECT_EQ(server.ip(), "100.64.0.1");
    EXPECT_EQ(server.owner(), "me@example.com");
    EXPECT_NE(server.rosterTimer(), nullptr);
    server.q().sync([&] {
      const int fd = server.listener()->native_handle();
      EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_REUSEADDR), 1);
      expectKeepAlive(fd);
    });
    // A second start keeps the listener.
    auto listener = server.listener();
    EXPECT_EQ(test::said(server.start()), std::make_pair(true, serving_on));
    EXPECT_EQ(server.listener(), listener);

    test::Wire stranger = dial("100.64.0.3", "100.64.0.1", port);
    ASSERT_GE(stranger.client, 0);
    EXPECT_EQ(test::readToEnd(stranger.client), "{\"error\":\"not allowed\"}\n");

    test::Wire ana = dial("100.64.0.2", "100.64.0.1", port);
    ASSERT_GE(ana.client, 0);
    send(ana, "{\"op\":\"frobnicate\"}\n");
    EXPECT_EQ(test::readToEnd(ana.client), kBadRequestReply);
    auto audit = home.audit();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].actor, "driver:ana@studio");

    const std::string log = home.logText();
    EXPECT_NE(log.find("I remote: " + serving_on + " for me@example.com\n"), std::string::npos);
    EXPECT_NE(log.find("I remote: listener ready\n"), std::string::npos);
    EXPECT_NE(log.find("W remote: refused 100.64.0.3 \u2014 not me@example.com by tailscale whois\n"),
              std::string::npos)
        << log;
  });
}

TEST_F(TailnetListener, StopClosesThePortAndEnsureFollowsAMovingAddress) {
  ListenerServer server(home.settings());
  ON_TAILNET([&] {
    ASSERT_TRUE(server.start().ok());
    const std::uint16_t first = boundPort(server);
    setTable({{"ip", "100.64.0.5"}, {"whois", whois}});
    auto [serving, why] = test::said(server.ensure());
    ASSERT_TRUE(serving) << why;
    const std::uint16_t second = boundPort(server);
    EXPECT_EQ(why, "serving on 100.64.0.5:" + std::to_string(second) + " for me@example.com");
    EXPECT_EQ(server.ip(), "100.64.0.5");
    EXPECT_TRUE(test::eventually(
        [&] { return home.logText().find("I remote: listener cancelled\n") != std::string::npos; }));
    // The old address no longer answers; the new one does.
    EXPECT_LT(dial("100.64.0.2", "100.64.0.1", first).client, 0);
    test::Wire stranger = dial("100.64.0.3", "100.64.0.5", second);
    ASSERT_GE(stranger.client, 0);
    EXPECT_EQ(test::readToEnd(stranger.client), "{\"error\":\"not allowed\"}\n");
    const std::string log = home.logText();
    EXPECT_NE(log.find("I remote: tailnet address moved from 100.64.0.1 to 100.64.0.5\n"),
              std::string::npos)
        << log;

    server.stop();
    EXPECT_EQ(server.listener(), nullptr);
    EXPECT_EQ(server.rosterTimer(), nullptr);
    EXPECT_EQ(server.status()["serving"], false);
    EXPECT_TRUE(test::eventually([&] { return dial("100.64.0.2", "100.64.0.5", second).client < 0; }));
    EXPECT_EQ(home.exitStatus(), -1);
  });
}

// Somebody else listening on the address and port: ensure() names who, status() says it, and
// the first ensure() after they have gone serves.
TEST_F(TailnetListener, APortHeldByAnotherSocketIsNamedAndServedOnceFree) {
  ON_TAILNET([&] {
    using asio::ip::tcp;
    asio::io_context context;
    tcp::acceptor holder(context, tcp::endpoint(asio::ip::make_address("100.64.0.1"), 0));
    const std::uint16_t port = holder.local_endpoint().port();
    ListenerServer::Settings settings = home.settings();
    settings.port = port;
    ListenerServer server(settings);
    const std::string held = "port " + std::to_string(port) + " on 100.64.0.1 is held by uid " +
                             std::to_string(::geteuid());
    EXPECT_EQ(test::said(server.ensure()), std::make_pair(false, held));
    EXPECT_EQ(server.status()["serving"], false);
    EXPECT_EQ(server.status()["reason"], held);

    holder.close();
    auto [serving, why] = test::said(server.ensure());
    EXPECT_TRUE(serving) << why;
    EXPECT_EQ(boundPort(server), port);
    EXPECT_EQ(server.status()["reason"], "");
  });
}

TEST_F(TailnetListener, WhileServingTheRosterIsCheckedEveryThreeSeconds) {
  ListenerServer server(home.settings());
  ON_TAILNET([&] {
    ASSERT_TRUE(server.start().ok());
    test::Wire viewer = test::connect(server);
    addLive(server, viewer, "k1");
    // ana loses her grant; nobody asks for a check: the timer's next run ends her session.
    home.writeRoster("");
    EXPECT_EQ(test::readToEnd(viewer.client), "goodbye: access revoked\n");
  });
}

TEST_F(TailnetListener, AListenerThatFailsEndsTheProcessWithThree) {
  ListenerServer server(home.settings());
  ON_TAILNET([&] {
    ASSERT_TRUE(server.start().ok());
    // A listening socket shut down under the listener makes its accept fail for good.
    server.q().post([&] { ::shutdown(server.listener()->native_handle(), SHUT_RDWR); });
    EXPECT_TRUE(test::eventually([&] { return home.exitStatus() == 3; }));
    EXPECT_NE(home.logText().find("W remote: could not hold the port, exiting\n"),
              std::string::npos)
        << home.logText();
  });
}

}  // namespace
}  // namespace mox
