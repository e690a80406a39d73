// The mox-listen process itself: one instance per user, its control socket, its tick, and the
// ways it ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/access/remote_viewer.h"
#include "e2e/harness.h"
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
                  {"reason", "no Tailscale IPv4 address (is Tailscale up?); tailscale ip -4 "
                             "said: tailscale: not running"},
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
  options.env.set("FAKE_TAILSCALE_CALLS", calls).set("MOX_LISTEN_TEST_TUNING", "tick=1");
  options.stderr_on_terminal = true;
  options.cwd = home.home();
  ovix::test::PtyProcess tty = ovix::test::PtyProcess::start(listenProgram(), options);
  const std::string missing =
      "not serving: tailscale not found at /usr/bin/tailscale or /usr/local/bin/tailscale";
  const std::string down =
      "not serving: no Tailscale IPv4 address (is Tailscale up?); tailscale ip -4 said: "
      "tailscale: not running";
  const std::string again = "; trying again every 1 s";
  ASSERT_TRUE(tty.read_until("mox-listen: " + missing + again)) << tty.output();
  EXPECT_NE(tty.output().find("mox-listen: started, pid " + std::to_string(tty.pid()) +
                              "; log: " + home.home() + "/Library/Logs/Mox/listener.log"),
            std::string::npos)
      << tty.output();
  EXPECT_TRUE(home.untilLog(" W " + missing + "\n")) << home.log();

  // The tool is back but Tailscale is down: the next tick says so, the ones after add nothing
  // (the fake counts the ticks that asked it).
  ::rename(hidden.c_str(), fakeTailscale().c_str());
  restore.from.clear();
  const auto ticks = [&] {
    const std::string text = ovix::test::read_file(calls).value_or("");
    return std::count(text.begin(), text.end(), '\n');
  };
  ASSERT_TRUE(tty.read_until("mox-listen: " + down + again)) << tty.output();
  ASSERT_TRUE(ovix::test::wait_until([&] { return ticks() >= 3; })) << home.log();
  EXPECT_TRUE(home.untilLog(" W " + down + "\n")) << home.log();
  // The fake notes a tick as it starts; whatever that tick would say comes a moment later, so
  // the terminal is read for a second more (a fault shows then; nothing is timed).
  tty.read_to_end(std::chrono::seconds(1));
  for (const std::string& reason : {missing, down}) {
    EXPECT_EQ(occurrences(tty.output(), reason), 1u) << tty.output();
    EXPECT_EQ(occurrences(home.log(), reason), 1u) << home.log();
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

// A daemon told to quit while a whois it runs hangs ends that run (its process group) before
// it exits: nothing it started outlives it. However it is told (the control socket, or a signal:
// SIGHUP is its terminal closing), it quits the same orderly way: status 0, the line that says
// why in its log, no whois left and no control socket.
TEST(DaemonProcess, AWhoisThatHangsEndsWithTheDaemon) {
  REQUIRE_PRIVATE_NETWORK();
  const struct {
    int signal;  // 0: the control socket's quit
    const char* logged;
  } cases[] = {
      {0, " I told to quit\n"},
      {SIGTERM, " I SIGTERM\n"},
      {SIGINT, " I SIGINT\n"},
      {SIGHUP, " I SIGHUP\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    Served s;
    ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
    Peer waiting(kHangs);
    ASSERT_TRUE(waiting.sendLine({{"op", "list"}}));
    const std::string asked = "whois --json " + peerAddress(kHangs);
    pid_t whois = -1;
    ASSERT_TRUE(ovix::test::wait_until([&] {
      for (const auto& child : ovix::test::running_children_of(s.daemon.pid())) {
        if (child.command.ends_with(asked)) whois = child.pid;
      }
      return whois > 0;
    })) << s.home.log();

    if (c.signal == 0) {
      EXPECT_EQ(s.daemon.control(R"({"op":"quit"})"), json::parse(R"({"ok":true})"));
    } else {
      ASSERT_EQ(::kill(s.daemon.pid(), c.signal), 0);
    }
    // Nothing when a signal ended it instead.
    EXPECT_EQ(s.daemon.waitExit(), 0);
    EXPECT_NE(s.home.log().find(c.logged), std::string::npos) << s.home.log();
    // Not a process of anybody's, not even an orphan of this test's, 3 s after the daemon exited.
    const auto gone = [whois] {
      ovix::test::reap_exited();
      return !std::filesystem::exists("/proc/" + std::to_string(whois));
    };
    EXPECT_TRUE(ovix::test::wait_until(gone, std::chrono::seconds(3)))
        << "the whois run " << whois << " outlived its daemon";
    struct stat st {};
    EXPECT_NE(::lstat(RemoteViewer::controlSocket(s.home.home()).c_str(), &st), 0);
  }
}

// Started under nohup (SIGHUP ignored: asked to outlive its terminal), the daemon leaves SIGHUP
// ignored: a hang-up does not quit it, and the SIGTERM sent after it does. Signals are taken in
// the order they came, so a SIGHUP it took would be logged before that SIGTERM.
TEST(DaemonProcess, StartedUnderNohupAHangUpLeavesItRunning) {
  REQUIRE_PRIVATE_NETWORK();
  DaemonHome home;
  home.table(home.castTable(/*tailscaleUp=*/false));
  ListenDaemon daemon(home);
  ASSERT_TRUE(daemon.start(/*serving=*/false, /*through=*/"/usr/bin/nohup"))
      << home.log() << daemon.stderrText();
  ASSERT_EQ(::kill(daemon.pid(), SIGHUP), 0);
  ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
  EXPECT_EQ(daemon.waitExit(), 0);
  const std::string log = home.log();
  EXPECT_NE(log.find(" I SIGTERM\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("SIGHUP"), std::string::npos) << log;
}

// Another user of this machine (uid 65534) listening on port 7475 of `address` (IPv6 when it
// holds a colon): a child that becomes that user, listens, and keeps its socket until release().
// The child makes only system calls between fork and exit: the test process has threads.
class OthersListener {
 public:
  explicit OthersListener(const std::string& address) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    const bool v6 = address.find(':') != std::string::npos;
    if (v6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(7475);
      ::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
      size = sizeof *in6;
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
      in4->sin_family = AF_INET;
      in4->sin_port = htons(7475);
      ::inet_pton(AF_INET, address.c_str(), &in4->sin_addr);
      size = sizeof *in4;
    }
    int said[2], hold[2];
    if (::pipe2(said, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
      why = "pipe failed";
      return;
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::close(hold[1]);
      if (!becomeUser(kUid)) {
        (void)!::write(said[1], "x", 1);
        ::_exit(0);
      }
      const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // As most servers open their socket: reusing the address (the earlier cases' connections
      // may wait out their time on it), and a wildcard of both families.
      const int on = 1;
      const int dual = 0;
      if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
          (v6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &dual, sizeof dual) != 0) ||
          ::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 8) != 0) {
        (void)!::write(said[1], "b", 1);
        ::_exit(0);
      }
      (void)!::write(said[1], "l", 1);
      char byte;
      (void)!::read(hold[0], &byte, 1);
      ::_exit(0);
    }
    ::close(said[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char word = 0;
    const bool told = child_ > 0 && ::read(said[0], &word, 1) == 1;
    ::close(said[0]);
    listening_ = told && word == 'l';
    if (!told) why = "the other user's process ended without a word";
    if (word == 'x') why = "this test cannot become uid 65534 here (it needs to run as root)";
    if (word == 'b') why = "uid 65534 cannot listen on " + address + " here";
  }
  ~OthersListener() { release(); }

  bool listening() const { return listening_; }
  std::string why;

  // Closes the socket: the child ends with it.
  void release() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }

  static constexpr uid_t kUid = 65534;

 private:
  pid_t child_ = -1;
  int hold_ = -1;
  bool listening_ = false;
};

// Another user listening on the daemon's port before it starts, on its tailnet address or on
// every address: the daemon says who holds the port, once, in its log and its status, tries
// again at every tick, and serves at the first tick after that user has let go.
TEST(DaemonProcess, SaysWhoHoldsItsPortAndServesOnceItIsFree) {
  REQUIRE_PRIVATE_NETWORK();
  const struct {
    const char* name;
    const char* listensOn;
    std::string more;  // what the reason adds for a wildcard
  } cases[] = {
      {"on the tailnet address", kDaemonAddress, ""},
      {"on every IPv4 address", "0.0.0.0", " (listening on 0.0.0.0:7475)"},
      {"on every address of both families", "::", " (listening on [::]:7475)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DaemonHome home;
    home.table(home.castTable());
    home.roster(home.castRoster());
    const std::string calls = home.sandbox.path("calls");
    // A tick a second, so that the ticks that find the port held again and the one that finds it
    // free come at once.
    home.sandbox.env.set("FAKE_TAILSCALE_CALLS", calls).set("MOX_LISTEN_TEST_TUNING", "tick=1");
    OthersListener other(c.listensOn);
    if (!other.listening()) {
      if (std::string(c.listensOn) == "::") continue;  // no IPv6 in this network
      GTEST_SKIP() << other.why;
    }
    ListenDaemon daemon(home);
    ASSERT_TRUE(daemon.start(/*serving=*/false)) << home.log() << daemon.stderrText();
    const std::string held = "port 7475 on " + std::string(kDaemonAddress) + " is held by uid " +
                             std::to_string(OthersListener::kUid) + c.more;
    EXPECT_TRUE(home.untilLog(" W not serving: " + held + "\n")) << home.log();
    const auto status = daemon.control(R"({"op":"status"})");
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["serving"], false);
    EXPECT_EQ((*status)["reason"], held);
    // Two more ticks find it held (each asks the tool for the address first).
    ASSERT_TRUE(ovix::test::wait_until([&] {
      return occurrences(ovix::test::read_file(calls).value_or(""), "ip -4\n") >= 3;
    })) << home.log();

    other.release();
    EXPECT_TRUE(home.untilLog(" I remote: serving on 100.64.0.1:7475 for owner@example.com\n"))
        << home.log();
    // Said once, however many ticks found it (the log is in order: all of them came before).
    EXPECT_EQ(occurrences(home.log(), held), 1u) << home.log();
    const auto serving = daemon.control(R"({"op":"status"})");
    ASSERT_TRUE(serving);
    EXPECT_EQ((*serving)["serving"], true);
    EXPECT_EQ((*serving)["reason"], "");
    EXPECT_EQ(ask(kOwnerLaptop, {{"op", "list"}}).value_or(json())["role"], "owner");
  }
}

}  // namespace
}  // namespace mox::e2e
