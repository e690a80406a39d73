/*
 * Checks what ending a live viewer does, over real loopback connections: the goodbye reaches the
 * peer, the entry's stop runs, the entry leaves the table and its reason is kept under its key.
 * LiveFixture builds a server with a known owner and fills its table; the tests then end entries
 * by login, by key or through the roster check. Entries are changed in place only inside q().sync,
 * while drop() and liveRows() are called straight from the test's thread. Effects that may come
 * later are awaited by reading the client to the end of its stream or by polling the stop count.
 */
#include "listen/live_table.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>

#include <asio/write.hpp>

#include <gtest/gtest.h>

#include "listen/listener_server.h"
#include "listen_fixture.h"

namespace mox {
namespace {

using nlohmann::json;

// A server with the owner learnt, and live entries on loopback connections whose client ends the
// test reads. Each entry's goodbye is "bye: <reason>\n" and its stop counts and closes the
// connection, as the attach and follow do.
struct LiveFixture {
  LiveFixture() {
    auto settings = home.settings();
    // Replaced before the server is built, so its time stands still at the value of `clock`; the
    // lambda holds its own share of it.
    settings.now = [clock = clock] { return clock->load(); };
    server = std::make_unique<ListenerServer>(settings);
    server->setOwner("ana@example.com");
  }

  // The counter is shared because the entry's stop holds it too, and either side may go first.
  struct Viewer {
    test::Wire wire;
    std::shared_ptr<std::atomic<int>> stops = std::make_shared<std::atomic<int>>(0);
  };

  // Puts a live entry under `key`; returns the test's handle on it.
  Viewer& add(const std::string& key, const std::string& login, const std::string& session,
              LobbyRole role = LobbyRole::driver, double since = 1'750'000'000,
              const std::string& project = "shop") {
    // References into a std::map survive later insertions, so a test can keep the returned Viewer
    // while it adds more.
    Viewer& viewer = viewers.try_emplace(key, Viewer{test::connect(*server)}).first->second;
    LiveTable::Live entry;
    entry.login = login;
    entry.actor = std::string(name(role)) + ":" + login.substr(0, login.find('@')) + "@laptop";
    entry.session = session;
    entry.project = project;
    entry.role = role;
    entry.since = since;
    entry.conn = viewer.wire.server;
    entry.goodbye = [](const std::string& reason) { return "bye: " + reason + "\n"; };
    // Captures the counter and the connection rather than the entry, which is moved into the table
    // below. The error code overload of close keeps an already closed connection from throwing.
    entry.stop = [stops = viewer.stops, conn = viewer.wire.server] {
      ++*stops;
      asio::error_code ignored;
      conn->close(ignored);
    };
    server->q().sync([&] { server->liveTable().add(key, std::move(entry)); });
    return viewer;
  }

  // The keys are copied on the queue, so the caller compares a snapshot instead of walking the
  // table while the server may change it.
  std::set<std::string> liveKeys() {
    std::set<std::string> keys;
    server->q().sync([&] {
      for (const auto& item : server->liveTable().entries()) keys.insert(item.first);
    });
    return keys;
  }
  std::map<std::string, std::string> endReasons() {
    std::map<std::string, std::string> out;
    server->q().sync([&] { out = server->liveTable().endReasons(); });
    return out;
  }

  // Members are destroyed in reverse order: the viewers first, whose sockets need the context of
  // the server's queue, then the server, then the home folder it logs to.
  test::ListenHome home;
  std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(1'750'000'000);
  std::unique_ptr<ListenerServer> server;
  std::map<std::string, Viewer> viewers;
};

class LiveSessions : public ::testing::Test, protected LiveFixture {};

TEST_F(LiveSessions, DropEndsTheMatchingViewers) {
  struct Case {
    const char* login;
    std::optional<std::string> session;
    std::set<std::string> ended;
  };
  // k1, k2 and k3 are bo's and k4 is cy's, in the same session as k1 and k2. The last case
  // therefore shows that a session narrows the login's entries and does not match by itself.
  const std::vector<Case> cases = {
      {"BO@Example.com", std::nullopt, {"k1", "k2", "k3"}},  // lower-cased; every session of bo
      {"bo@example.com", "0a000001", {"k1", "k2"}},          // two connections to one session
      {"bo@example.com", "0a000009", {}},
      {"", std::nullopt, {}},
      {"bo", std::nullopt, {}},  // whole logins only
      {"cy@example.com", "0a000001", {"k4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.login) + " " + c.session.value_or("(any)"));
    // Each case needs a server of its own, since a drop removes entries and leaves reasons behind.
    LiveFixture fresh;
    fresh.add("k1", "bo@example.com", "0a000001");
    fresh.add("k2", "bo@example.com", "0a000001");
    fresh.add("k3", "bo@example.com", "0a000002");
    fresh.add("k4", "cy@example.com", "0a000001", LobbyRole::viewer);
    EXPECT_EQ(fresh.server->liveTable().drop(c.login, c.session, "dropped by the owner"),
              static_cast<std::int64_t>(c.ended.size()));
    for (auto& [key, viewer] : fresh.viewers) {
      if (c.ended.contains(key)) {
        // The whole text is compared at the end of the stream, so a connection closed before its
        // goodbye had gone would fail here.
        EXPECT_EQ(test::readToEnd(viewer.wire.client), "bye: dropped by the owner\n") << key;
        EXPECT_TRUE(test::eventually([stops = viewer.stops] { return stops->load() == 1; })) << key;
        EXPECT_EQ(fresh.endReasons()[key], "dropped by the owner");
      } else {
        EXPECT_TRUE(fresh.liveKeys().contains(key)) << key;
        EXPECT_FALSE(fresh.endReasons().contains(key)) << key;
      }
    }
  }
}

TEST_F(LiveSessions, EndingTwiceEndsOnce) {
  Viewer& bo = add("k1", "bo@example.com", "0a000001");
  // All three calls share one turn on the queue. The first reason stands, the second call finds k1
  // already ended, and the unknown key leaves neither a reason nor a log line.
  server->q().sync([&] {
    server->liveTable().end("k1", "this Mac stopped serving");
    server->liveTable().end("k1", "the listener is restarting");
    server->liveTable().end("nobody", "the listener is restarting");
  });
  EXPECT_EQ(test::readToEnd(bo.wire.client), "bye: this Mac stopped serving\n");
  EXPECT_TRUE(test::eventually([&] { return bo.stops->load() == 1; }));
  EXPECT_EQ(endReasons(), (std::map<std::string, std::string>{{"k1", "this Mac stopped serving"}}));
  EXPECT_TRUE(liveKeys().empty());
  const std::string log = home.logText();
  EXPECT_NE(log.find(" I remote: dropped driver:bo@laptop from 0a000001 — this Mac stopped serving\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("restarting"), std::string::npos) << log;
  EXPECT_EQ(server->liveTable().drop("bo@example.com", std::nullopt, "again"), 0);
}

TEST_F(LiveSessions, TeardownFollowsEvenWhenTheGoodbyeCannotGo) {
  // A goodbye that throws, a connection already closed, and no connection at all.
  Viewer& throws = add("k1", "bo@example.com", "0a000001");
  Viewer& closed = add("k2", "bo@example.com", "0a000001");
  Viewer& none = add("k3", "bo@example.com", "0a000001");
  server->q().sync([&] {
    server->liveTable().find("k1")->goodbye = [](const std::string&) -> std::string {
      throw std::runtime_error("cannot encode");
    };
    asio::error_code ignored;
    server->liveTable().find("k2")->conn->close(ignored);
    // The stop keeps its own copy of the connection, so clearing this one takes away only the way
    // to send the goodbye.
    server->liveTable().find("k3")->conn = nullptr;
  });
  EXPECT_EQ(server->liveTable().drop("bo@example.com", std::nullopt, "dropped by the owner"), 3);
  for (Viewer* viewer : {&throws, &closed, &none}) {
    EXPECT_TRUE(test::eventually([&] { return viewer->stops->load() == 1; }));
  }
  EXPECT_EQ(test::readToEnd(throws.wire.client), "");
}

TEST_F(LiveSessions, AnOwnerMaySendItsGoodbyeLater) {
  // An attach in the middle of a relayed frame gives no goodbye to end() and sends its own once
  // the frame is out: the connection must still take it.
  Viewer& bo = add("k1", "bo@example.com", "0a000001");
  server->q().sync([&] {
    LiveTable::Live& entry = *server->liveTable().find("k1");
    entry.goodbye = [](const std::string&) { return std::string(); };
    // This write throws on failure, so if end() had already shut the sending side, the client
    // would read nothing.
    entry.stop = [conn = entry.conn] {
      asio::write(*conn, asio::buffer(std::string_view("late goodbye\n")));
      conn->close();
    };
  });
  EXPECT_EQ(server->liveTable().drop("bo@example.com", std::nullopt, "dropped by the owner"), 1);
  EXPECT_EQ(test::readToEnd(bo.wire.client), "late goodbye\n");
}

TEST_F(LiveSessions, AViewerThatStopsReadingIsStillTornDown) {
  Viewer& stalled = add("k1", "bo@example.com", "0a000001");
  // Far more than the socket buffers hold: the write cannot finish while the viewer reads nothing.
  server->q().sync([&] {
    // 64 << 20 is 67,108,864 bytes.
    server->liveTable().find("k1")->goodbye = [](const std::string&) { return std::string(64 << 20, 'x'); };
  });
  EXPECT_EQ(server->liveTable().drop("bo@example.com", std::nullopt, "dropped by the owner"), 1);
  // The client end stays open and unread throughout, so the stop cannot be waiting for the write
  // to finish.
  EXPECT_TRUE(test::eventually([&] { return stalled.stops->load() == 1; }));
}

TEST_F(LiveSessions, RowsAreOrderedBySince) {
  EXPECT_TRUE(server->liveTable().liveRows().empty());
  // Added first but 900.75 seconds later than k2, so it must come second; its time prints as
  // 09:15:00Z, without the fraction.
  add("k1", "bo@example.com", "0a000001", LobbyRole::driver, 1'738'314'900.75, "shop");
  add("k2", "cy@example.com", "0a000002", LobbyRole::viewer, 1'738'314'000, "site");
  const std::vector<json> rows = server->liveTable().liveRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (json{{"login", "cy@example.com"}, {"actor", "viewer:cy@laptop"},
                           {"session", "0a000002"}, {"project", "site"}, {"role", "viewer"},
                           {"since", "2025-01-31T09:00:00Z"}}));
  EXPECT_EQ(rows[1]["since"], "2025-01-31T09:15:00Z");
  EXPECT_EQ(rows[1]["role"], "driver");
}

TEST_F(LiveSessions, TheRosterCheckEndsViewersItNoLongerAdmits) {
  // bo drives in shop; cy views the projects given.
  auto roster = [](const std::string& cyProjects) {
    // The argument is pasted between the brackets as it is, so it must bring its own quotes.
    return "[[people]]\nlogin = \"bo@example.com\"\nrole = \"driver\"\nprojects = [\"shop\"]\n\n"
           "[[people]]\nlogin = \"cy@example.com\"\nrole = \"viewer\"\nprojects = [" +
           cyProjects + "]\n";
  };
  home.writeRoster(roster("\"shop\""));
  // ana is not in the roster; she stays because her login is the server's owner.
  Viewer& owner = add("k0", "ana@example.com", "0a000001", LobbyRole::owner);
  Viewer& bo = add("k1", "bo@example.com", "0a000001", LobbyRole::driver);
  Viewer& cy = add("k2", "cy@example.com", "0a000001", LobbyRole::viewer);
  server->q().sync([&] { server->enforce(); });
  EXPECT_EQ(liveKeys(), (std::set<std::string>{"k0", "k1", "k2"}));

  // cy loses the project: dropped at the next check, which enforceNow schedules.
  home.writeRoster(roster("\"site\""));
  server->enforceNow();
  // enforceNow() only schedules the check, so this read to the end of the stream is also what
  // waits for it before the keys are compared.
  EXPECT_EQ(test::readToEnd(cy.wire.client), "bye: project shop no longer shared\n");
  EXPECT_EQ(liveKeys(), (std::set<std::string>{"k0", "k1"}));
  EXPECT_NE(home.logText().find("remote: dropped viewer:cy@laptop from 0a000001 — project shop "
                                "no longer shared\n"),
            std::string::npos);
  EXPECT_EQ(server->liveTable().liveRows().size(), 2u);

  // Without a roster nobody but the owner holds a grant.
  ASSERT_EQ(::unlink(home.rosterPath().c_str()), 0);
  server->q().sync([&] { server->enforce(); });
  // The reason differs from cy's: cy was still listed, but for another project, while bo now has
  // no entry at all.
  EXPECT_EQ(test::readToEnd(bo.wire.client), "bye: access revoked\n");
  EXPECT_EQ(liveKeys(), (std::set<std::string>{"k0"}));
  EXPECT_EQ(owner.stops->load(), 0);

  // Until the owner is known there is nothing to check against.
  Viewer& dee = add("k3", "dee@example.com", "0a000001", LobbyRole::viewer);
  // dee has no grant and the roster is gone, so with an owner set this check would drop her as it
  // did bo.
  server->setOwner(std::nullopt);
  server->q().sync([&] { server->enforce(); });
  EXPECT_EQ(liveKeys(), (std::set<std::string>{"k0", "k3"}));
  EXPECT_EQ(dee.stops->load(), 0);
}

}  // namespace
}  // namespace mox
