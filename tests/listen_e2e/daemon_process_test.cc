// The mox-listen process itself: one instance per user, its control socket, its tick, and the
// ways it ends.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/access/remote_viewer.h"
#include "listen/daemon.h"
#include "listen/file_digest.h"
#include "listen_e2e/daemon_fixture.h"
#include "listen_e2e/net_namespace.h"

namespace mox::e2e {
namespace {

using nlohmann::json;

TEST(DaemonProcess, OneInstanceAndItsControlSocketWhileTailscaleIsDown) {
  REQUIRE_PRIVATE_NETWORK();
  DaemonHome home;
  home.table(home.castTable(/*tailscaleUp=*/false));
  ListenDaemon daemon(home);
  ASSERT_TRUE(daemon.start(/*serving=*/false)) << home.log() << daemon.stderrText();
  EXPECT_TRUE(home.untilLog(" W not serving: no Tailscale IPv4 address (is Tailscale up?)\n"))
      << home.log();

  // A second instance is refused with the lock's path, and the first runs on.
  ovix::test::RunOptions second;
  second.env = home.env();
  const auto refused = ovix::test::run(listenProgram(), second);
  EXPECT_EQ(refused.exit_code, 3) << refused.describe();
  EXPECT_EQ(refused.err, mox::Daemon::lockMessage(mox::Daemon::lockPath(home.home())));
  EXPECT_EQ(refused.out, "");

  struct stat st {};
  ASSERT_EQ(::lstat(RemoteViewer::controlSocket(home.home()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(daemon.control(R"({"op":"status"})"),
            (json{{"binary_digest", RemoteViewer::digest(listenProgram()).value()},
                  {"ip", ""},
                  {"owner", ""},
                  {"pid", daemon.pid()},
                  {"serving", false}}));
  EXPECT_EQ(daemon.control(R"({"op":"live"})"), json::parse(R"({"rows":[]})"));
  EXPECT_EQ(daemon.control(R"({"op":"drop"})"), json::parse(R"({"dropped":0})"));
  EXPECT_EQ(daemon.control(R"({"op":"enforce"})"), json::parse(R"({"ok":true})"));
  EXPECT_EQ(daemon.control(R"({"op":"ping"})"), json::parse(R"({"error":"unknown op"})"));
  EXPECT_EQ(daemon.control(R"({"op":7})"), std::nullopt);
  EXPECT_EQ(daemon.control("not json"), std::nullopt);

  EXPECT_EQ(daemon.control(R"({"op":"quit"})"), json::parse(R"({"ok":true})"));
  EXPECT_EQ(daemon.waitExit(), 0);
  const std::string log = home.log();
  EXPECT_NE(log.find(" I told to quit\n"), std::string::npos) << log;
  // The reason was logged once, however many ticks saw it.
  EXPECT_EQ(log.find("not serving"), log.rfind("not serving")) << log;
  // Nothing is cleaned up at exit: the lock and the socket file stay.
  EXPECT_EQ(::lstat(mox::Daemon::lockPath(home.home()).c_str(), &st), 0);
  EXPECT_EQ(::lstat(RemoteViewer::controlSocket(home.home()).c_str(), &st), 0);
}

TEST(DaemonProcess, ServesOnTheTailnetAddressUntilSigterm) {
  REQUIRE_PRIVATE_NETWORK();
  DaemonHome home;
  home.table(home.castTable());
  home.roster(home.castRoster());
  ListenDaemon daemon(home);
  ASSERT_TRUE(daemon.start()) << home.log() << daemon.stderrText();
  EXPECT_TRUE(home.untilLog(" I remote: serving on 100.64.0.1:7475 for owner@example.com\n"))
      << home.log();
  const auto status = daemon.control(R"({"op":"status"})");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["serving"], true);
  EXPECT_EQ((*status)["ip"], "100.64.0.1");
  EXPECT_EQ((*status)["owner"], "owner@example.com");
  EXPECT_EQ(home.log().find("not serving"), std::string::npos) << home.log();

  ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
  EXPECT_EQ(daemon.waitExit(), 0);
  EXPECT_NE(home.log().find(" I SIGTERM\n"), std::string::npos) << home.log();
}

}  // namespace
}  // namespace mox::e2e
