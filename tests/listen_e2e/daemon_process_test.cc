// The mox-listen process itself: one instance per user, its control socket, its tick, and the
// ways it ends.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "core/access/remote_viewer.h"
#include "e2e/pty_fixture.h"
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
  // The fake's own answer follows the reason.
  EXPECT_TRUE(home.untilLog(" W not serving: no Tailscale IPv4 address (is Tailscale up?); "
                            "tailscale ip -4 said: tailscale: not running\n"))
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
  // Standard error is no terminal here: the log alone says it.
  EXPECT_EQ(daemon.stderrText(), "");
  // The control socket goes with the daemon; the lock file stays.
  EXPECT_EQ(::lstat(mox::Daemon::lockPath(home.home()).c_str(), &st), 0);
  EXPECT_NE(::lstat(RemoteViewer::controlSocket(home.home()).c_str(), &st), 0);
}

// `mox-listen` takes no arguments: asked for help it answers and stops; given anything else it
// refuses. Either way no daemon starts: no lock, no socket, no log.
TEST(DaemonProcess, HelpAndArgumentsStartNothing) {
  DaemonHome home;
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usageOnOut;
    std::string errFirstLine;
  } cases[] = {
      {{"--help"}, 0, true, ""},
      {{"-h"}, 0, true, ""},
      {{"--foreground"}, 1, false, "mox-listen: unknown argument --foreground"},
      {{"start"}, 1, false, "mox-listen: unknown argument start"},
      {{"--help", "x"}, 1, false, "mox-listen: unknown argument x"},
  };
  for (const Case& c : cases) {
    ovix::test::RunOptions options;
    options.args = c.args;
    options.env = home.env();
    const auto r = ovix::test::run(listenProgram(), options);
    EXPECT_EQ(r.exit_code, c.status) << c.args[0] << " " << r.describe();
    const std::string usage = r.err.substr(r.err.find('\n') + 1);
    if (c.usageOnOut) {
      EXPECT_TRUE(r.out.starts_with("usage: mox-listen\n")) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.errFirstLine);
      EXPECT_TRUE(usage.starts_with("usage: mox-listen\n")) << r.err;
    }
  }
  struct stat st {};
  EXPECT_NE(::lstat(mox::Daemon::lockPath(home.home()).c_str(), &st), 0);
  EXPECT_NE(::lstat(RemoteViewer::controlSocket(home.home()).c_str(), &st), 0);
  EXPECT_EQ(home.log(), "");
}

// Started from a terminal without a usable Tailscale, the daemon says why on the terminal as in
// its log: once for each new reason (no tool at all; then the tool's own answer), nothing for a
// tick that finds the same reason again. Ctrl-C then quits it like SIGTERM.
TEST(DaemonProcess, SaysWhyItDoesNotServeOnItsTerminalAndInItsLog) {
  REQUIRE_PRIVATE_NETWORK();
  if (!fakeTailscaleHideable()) GTEST_SKIP() << "a tailscale at /usr/bin is covered, not hidden";
  DaemonHome home;
  home.table(home.castTable(/*tailscaleUp=*/false));
  const std::string calls = home.sandbox.path("calls");
  const std::string hidden = fakeTailscale() + ".hidden";
  ASSERT_EQ(::rename(fakeTailscale().c_str(), hidden.c_str()), 0);
  struct Restore {
    std::string from, to;
    ~Restore() { ::rename(from.c_str(), to.c_str()); }
  } restore{hidden, fakeTailscale()};

  ovix::test::PtyProcess::Options options;
  options.env = home.env();
  options.env.set("FAKE_TAILSCALE_CALLS", calls);
  options.stderr_on_terminal = true;
  options.cwd = home.home();
  ovix::test::PtyProcess tty = ovix::test::PtyProcess::start(listenProgram(), options);
  const std::string missing =
      "not serving: tailscale not found at /usr/bin/tailscale or /usr/local/bin/tailscale";
  const std::string down =
      "not serving: no Tailscale IPv4 address (is Tailscale up?); tailscale ip -4 said: "
      "tailscale: not running";
  const std::string again = "; trying again every 30 s";
  ASSERT_TRUE(tty.read_until("mox-listen: " + missing + again)) << tty.output();
  EXPECT_NE(tty.output().find("mox-listen: started, pid " + std::to_string(tty.pid()) +
                              "; log: " + home.home() + "/Library/Logs/Mox/listener.log"),
            std::string::npos)
      << tty.output();
  EXPECT_TRUE(home.untilLog(" W " + missing + "\n")) << home.log();

  // The tool is back but Tailscale is down: the next tick (30 s on) says so, the one after adds
  // nothing (the fake counts the ticks that asked it).
  ::rename(hidden.c_str(), fakeTailscale().c_str());
  restore.from.clear();
  const auto ticks = [&] {
    const std::string text = ovix::test::read_file(calls).value_or("");
    return std::count(text.begin(), text.end(), '\n');
  };
  ASSERT_TRUE(tty.read_until("mox-listen: " + down + again, 2 * kWait)) << tty.output();
  ASSERT_TRUE(ovix::test::wait_until([&] { return ticks() >= 2; }, 2 * kWait)) << home.log();
  EXPECT_TRUE(home.untilLog(" W " + down + "\n")) << home.log();
  // The fake notes a tick as it starts; whatever that tick would say comes a moment later, so
  // the terminal is read for a second more (a fault shows then; nothing is timed).
  tty.read_to_end(std::chrono::seconds(1));
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const std::string& reason : {missing, down}) {
    EXPECT_EQ(count(tty.output(), reason), 1u) << tty.output();
    EXPECT_EQ(count(home.log(), reason), 1u) << home.log();
  }

  tty.type("\x03");
  EXPECT_TRUE(ovix::test::exited(tty.wait(), 0));
  EXPECT_TRUE(home.untilLog(" I SIGINT\n")) << home.log();
  struct stat st {};
  EXPECT_NE(::lstat(RemoteViewer::controlSocket(home.home()).c_str(), &st), 0);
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
  struct stat st {};
  EXPECT_NE(::lstat(RemoteViewer::controlSocket(home.home()).c_str(), &st), 0);
}

}  // namespace
}  // namespace mox::e2e
