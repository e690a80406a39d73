// The holder and its verbs against a hostile local user and misbehaving viewers: a sessions
// folder that is not private, planted links and sockets, reused process ids, a deleted socket, a
// program group that ignores the hang-up, a missing shell, and viewers that read slowly, send
// without end or come and go by the thousand. Each case first showed the fault from outside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "base/unix_socket.h"
#include "e2e/harness.h"
#include "e2e/holder_fixture.h"
#include "e2e/lane_fixture.h"
#include "e2e/pty_fixture.h"
#include "e2e/session_files.h"
#include "rude/frame.h"
#include "rude/session_record.h"
#include "file_text.h"

namespace ovix::test {
namespace {

using nlohmann::json;

constexpr uid_t kNobody = 65534;

RunResult hold_in(const Sandbox& sandbox, std::vector<std::string> args) {
  RunOptions options;
  options.env = sandbox.env;
  options.env.set("SHELL", "/bin/sh");
  options.args = std::move(args);
  return run_hold(options);
}

// A sessions folder that another user could write to, swap or owns: the holder refuses to start
// in it and every verb refuses to read it, before anything is put there.
TEST(ModesAndOwners, SessionsFolderNotPrivateIsRefused) {
  struct Case {
    std::string name;
    std::function<bool(Sandbox&)> make;  // false: this case cannot be made here
  };
  const std::vector<Case> cases = {
      {"group-writable", [](Sandbox& s) { return ::mkdir(s.sessions.c_str(), 0700) == 0 &&
                                                 ::chmod(s.sessions.c_str(), 0770) == 0; }},
      {"world-writable", [](Sandbox& s) { return ::mkdir(s.sessions.c_str(), 0700) == 0 &&
                                                 ::chmod(s.sessions.c_str(), 0777) == 0; }},
      {"link", [](Sandbox& s) { return ::mkdir(s.path("real").c_str(), 0700) == 0 &&
                                       ::symlink(s.path("real").c_str(), s.sessions.c_str()) == 0; }},
      {"another user's", [](Sandbox& s) {
         return ::geteuid() == 0 && ::mkdir(s.sessions.c_str(), 0700) == 0 &&
                ::chown(s.sessions.c_str(), kNobody, kNobody) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    if (!c.make(sandbox)) {
      std::printf("skipped the %s folder: making it needs root\n", c.name.c_str());
      continue;
    }
    const std::string refusal =
        "ovix-hold: sessions folder " + sandbox.sessions + ": not a private folder of yours\n";
    // A terminal session and an agent lane alike (the lane is refused before its tool is run).
    for (std::vector<std::string> holder : {std::vector<std::string>{"--id", "ab12", "--", "cat"},
                                            {"--id", "ab12", "--agent", "codex"}}) {
      const RunResult started = hold_in(sandbox, holder);
      EXPECT_EQ(started.exit_code, 1) << started.describe();
      EXPECT_EQ(started.err, refusal);
      EXPECT_FALSE(exists(sandbox.sessions + "/ab12.sock"));
      EXPECT_FALSE(exists(sandbox.sessions + "/ab12.json"));
      EXPECT_FALSE(exists(sandbox.sessions + "/ab12.events.jsonl"));
    }
    for (std::vector<std::string> verb : {std::vector<std::string>{"list"}, {"end", "ab12"}}) {
      const RunResult r = hold_in(sandbox, verb);
      EXPECT_EQ(r.exit_code, 1) << verb[0] << ": " << r.describe();
      EXPECT_EQ(r.err, refusal) << verb[0];
    }
  }
}

// Under a permissive umask, every level the holder makes on the way to the sessions folder is
// private, so no other user can swap a level above it.
TEST(ModesAndOwners, LevelsMadeUnderAnyUmaskArePrivate) {
  for (const mode_t mask : {mode_t{0}, mode_t{002}}) {
    Sandbox sandbox;
    sandbox.sessions = sandbox.path("a/b/s");
    sandbox.env.set("MOX_SESSIONS_DIR", sandbox.sessions);
    const mode_t before = ::umask(mask);
    Holder holder(sandbox, {"cat"});
    Conn first = holder.start_with_viewer();
    ::umask(before);
    ASSERT_TRUE(first.connected()) << holder.stderr_text();
    for (const std::string& level : {sandbox.path("a"), sandbox.path("a/b"), sandbox.sessions}) {
      EXPECT_EQ(mode_of(level), 0700u) << level << " under umask " << mask;
    }
  }
}

// A session log that another user planted as a link to the victim's file: the holder never
// writes through it.
TEST(ModesAndOwners, PlantedLogLinkIsNotFollowed) {
  Sandbox sandbox;
  ASSERT_EQ(::mkdir(sandbox.sessions.c_str(), 0700), 0);
  put_file(sandbox.path("victim"), "mine\n");
  ASSERT_EQ(::symlink(sandbox.path("victim").c_str(), (sandbox.sessions + "/ab12.signals.log").c_str()), 0);
  Holder holder(sandbox, {"cat"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  // The start line is written before the loop serves input: once the echo is back, the holder
  // has tried to log it.
  ASSERT_TRUE(first.send_input("typed\n"));
  ASSERT_TRUE(first.until_output("typed"));
  Conn second = holder.connect();
  ASSERT_TRUE(second.hello("viewer", std::nullopt, true));
  ASSERT_TRUE(second.until_json(is_status));
  EXPECT_EQ(read_file(sandbox.path("victim")), "mine\n");
}

// A socket that another user put in place of a session's: `attach` sends it nothing (no key
// typed, no password) and says the holder did not answer.
TEST(ModesAndOwners, AttachRefusesAnotherUsersSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root to be made";
  Sandbox sandbox;
  put_record(sandbox, "ab12", {{"boot_id", this_boot()}, {"holder", "ovix-hold 0.1.0"},
                               {"holder_pid", ::getpid()}, {"lane", "raw"}});
  const std::string path = sandbox.sessions + "/ab12.sock";
  int ready[2], got[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(got), 0);
  const pid_t thief = ::fork();
  ASSERT_GE(thief, 0);
  if (thief == 0) {
    // Bound as root (the folder is root's), then listening as the other user: the credentials a
    // client sees are the listener's at listen().
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = unix_address(path);
    if (fd < 0 || !address || ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::listen(fd, 4) != 0) {
      ::_exit(2);
    }
    (void)!::write(ready[1], "r", 1);
    long total = 0;
    for (;;) {
      const int conn = ::accept(fd, nullptr, nullptr);
      if (conn < 0) break;
      char buf[4096];
      for (ssize_t n; (n = ::read(conn, buf, sizeof buf)) > 0;) total += n;
      ::close(conn);
      const std::string count = std::to_string(total) + "\n";
      (void)!::write(got[1], count.data(), count.size());
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(got[1]);
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);

  PtyProcess::Options options;
  options.args = {"attach", "ab12"};
  options.env = sandbox.env;
  options.stderr_path = sandbox.path("err");
  PtyProcess tty = PtyProcess::start(hold_program(), options);
  tty.type("secret password\r");
  EXPECT_TRUE(exited(tty.wait(), 4));
  EXPECT_EQ(read_file(sandbox.path("err")), "ovix-hold: holder for ab12 did not answer\n");
  ::kill(thief, SIGKILL);
  ::waitpid(thief, nullptr, 0);
  // Whatever the other user's listener read, connection by connection: nothing at all.
  std::string counts;
  char buf[256];
  for (ssize_t n; (n = ::read(got[0], buf, sizeof buf)) > 0;) counts.append(buf, static_cast<std::size_t>(n));
  ::close(ready[0]);
  ::close(got[0]);
  EXPECT_EQ(counts.find_first_not_of("0\n"), std::string::npos) << counts;
}

// A dead holder whose pid another program was given: alive as a process, but with no socket or
// a socket that refuses. The session is dead for `end`, for the survey and for a new holder.
TEST(Liveness, ReusedPidBesideNoSocketIsDead) {
  struct Case {
    std::string name;
    bool refusing_socket;  // a socket file nobody listens on, else none at all
  };
  for (const Case& c : {Case{"no socket", false}, Case{"refusing socket", true}}) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Process::Options sleeper;
    sleeper.args = {"600"};
    Process other = Process::start("/bin/sleep", sleeper);
    const json record = {{"boot_id", this_boot()}, {"holder", "ovix-hold 0.1.0"},
                         {"holder_pid", other.pid()}, {"lane", "raw"}, {"cwd", sandbox.home},
                         {"command", {"cat"}}, {"last_seen", static_cast<double>(std::time(nullptr))},
                         {"state", "idle"}};
    const std::string socket = sandbox.sessions + "/ab12.sock";
    const auto plant = [&] {
      put_record(sandbox, "ab12", record);
      if (!c.refusing_socket) return;
      ::unlink(socket.c_str());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const auto address = unix_address(socket);
      ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
      ::close(fd);  // bound, never listening: a connection is refused
    };
    plant();
    const RunResult survey = hold_in(sandbox, {"list", "--recoverable", "--json"});
    EXPECT_NE(survey.out.find("\"ab12\""), std::string::npos) << survey.out;

    const RunResult ended = hold_in(sandbox, {"end", "ab12"});
    EXPECT_EQ(ended.exit_code, 0) << ended.describe();
    EXPECT_EQ(ended.err, "ovix-hold: holder " + std::to_string(other.pid()) +
                             " is already gone; clearing the record\n");
    EXPECT_FALSE(exists(sandbox.sessions + "/ab12.json"));
    // The unrelated program was left alone.
    EXPECT_EQ(::kill(other.pid(), 0), 0);

    plant();
    Holder holder(sandbox, {"cat"});
    ASSERT_TRUE(holder.start()) << holder.stderr_text();
    // The planted socket file is there from the start: the new holder is up once its own
    // socket accepts.
    EXPECT_TRUE(wait_until([&] { return socket_accepts(socket) || holder.wait_exit(0ms); }));
    EXPECT_TRUE(holder.until_record([&](const json& r) {
      return r.value("holder_pid", pid_t{0}) == holder.pid();
    })) << holder.stderr_text();
  }
}

// The session's socket deleted (a cleaner of /tmp) or replaced by another file: the live holder
// binds a fresh one within a second, and new viewers reach it again.
TEST(Liveness, MovedSocketIsBoundAgain) {
  struct Case {
    std::string name;
    bool replaced;  // another file put there, else deleted
  };
  for (const Case& c : {Case{"deleted", false}, Case{"replaced", true}}) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Holder holder(sandbox, {"cat"});
    Conn first = holder.start_with_viewer();
    ASSERT_TRUE(first.connected()) << holder.stderr_text();
    ASSERT_TRUE(holder.until_started());
    ASSERT_EQ(::unlink(holder.socket_path().c_str()), 0);
    if (c.replaced) put_file(holder.socket_path(), "not a socket");
    EXPECT_TRUE(wait_until([&] { return socket_accepts(holder.socket_path()); }));
    EXPECT_TRUE(holder.until_log("socket re-bound"));
    Conn later = holder.connect();
    ASSERT_TRUE(later.connected());
    ASSERT_TRUE(later.send_input("again\n"));
    EXPECT_TRUE(later.until_output("again"));
    // The viewer that was there all along was kept.
    EXPECT_TRUE(first.until_output("again"));
  }
}

// `end` ends the whole process group: a member that ignores the hang-up is gone too once `end`
// has answered.
TEST(Liveness, EndEndsTheWholeGroup) {
  Sandbox sandbox;
  Holder holder(sandbox, {"sh", "-c", "(trap '' HUP; exec sleep 600) & echo bg=$!.; wait"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  ASSERT_TRUE(first.until_output(".\r\n")) << first.output();
  const std::string& out = first.output();
  const std::size_t at = out.find("bg=");
  ASSERT_NE(at, std::string::npos) << out;
  const pid_t member = static_cast<pid_t>(std::stol(out.substr(at + 3)));
  ASSERT_GT(member, 1);
  ASSERT_EQ(::kill(member, 0), 0);
  const RunResult ended = hold_in(sandbox, {"end", "ab12"});
  EXPECT_EQ(ended.out, "ended ab12\n") << ended.describe() << ended.err;
  // Killed, it may wait a moment as a zombie for this test (the subreaper) to reap it.
  EXPECT_TRUE(wait_until([&] {
    reap_exited();
    return ::kill(member, 0) != 0;
  }));
}

// `end` of an agent lane ends what its tool started as well (a shell, a server), even a member
// that ignores the hang-up.
TEST(Liveness, EndOfALaneEndsWhatItsToolStarted) {
  Sandbox sandbox;
  Lane lane(sandbox, "codex");
  const std::string pid_file = sandbox.path("member.pid");
  lane.script("spawn trap '' HUP; echo $$ > " + pid_file + ".tmp; mv " + pid_file + ".tmp " +
              pid_file + "; exec sleep 600\nhang\n");
  ASSERT_EQ(lane.start()["ok"], true);
  std::optional<std::string> text;
  ASSERT_TRUE(wait_until([&] { return (text = read_file(pid_file)).has_value(); }));
  const pid_t member = static_cast<pid_t>(std::stol(*text));
  ASSERT_EQ(::kill(member, 0), 0);
  const RunResult ended = lane.hold({"end", lane.id()});
  EXPECT_EQ(ended.out, "ended " + lane.id() + "\n") << ended.describe() << ended.err;
  EXPECT_TRUE(wait_until([&] {
    reap_exited();
    return ::kill(member, 0) != 0;
  }));
}

// A read-only viewer that keeps reading, but far slower than the session speaks, is dropped
// with "write failed" instead of holding the session (and every other viewer) back.
TEST(ViewerLimits, SlowReaderIsDropped) {
  Sandbox sandbox;
  Holder holder(sandbox, {"yes", "a fairly long line of output for the slow reader"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  Conn slow = holder.connect(16384);
  ASSERT_TRUE(slow.hello("viewer", std::nullopt, true));
  first.close();
  bool closed = false;
  ASSERT_TRUE(wait_until([&] {
    // 16 KiB at a time, a few times a second: always some progress, never enough.
    char buf[16384];
    const ssize_t n = ::recv(slow.fd(), buf, sizeof buf, MSG_DONTWAIT);
    closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    if (!closed) ::usleep(100000);
    return closed;
  }));
  EXPECT_TRUE(wait_until([&] {
    for (const std::string& line : holder.log_lines()) {
      if (line.starts_with("viewer 2 gone (write failed)")) return true;
    }
    return false;
  }));
}

// A connection that announces a frame of more than 1 MiB is closed at once; nothing of that
// size is kept for it, and the session goes on for the others.
TEST(ViewerLimits, OversizedFrameClosesTheConnection) {
  Sandbox sandbox;
  Holder holder(sandbox, {"cat"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  for (const std::size_t announced : {std::size_t{(1u << 20) + 1}, std::size_t{16u << 20}}) {
    Conn greedy = holder.connect();
    const auto header = frame_header(kFrameInput, announced);
    ASSERT_TRUE(greedy.send_raw(std::string(header.data(), header.size()) + std::string(1000, 'x')));
    EXPECT_TRUE(greedy.until_closed()) << announced;
  }
  ASSERT_TRUE(first.send_input("still here\n"));
  EXPECT_TRUE(first.until_output("still here"));
}

// Viewers of an idle session get no status frame when nothing but the time has changed: the
// once-a-second refresh used to send one to every viewer, a flood with many of them.
TEST(ViewerLimits, IdleViewersGetNoStatusForTheTime) {
  constexpr int kIdle = 20;
  Sandbox sandbox;
  Holder holder(sandbox, {"cat"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  std::vector<Conn> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(holder.connect());
    ASSERT_TRUE(idle.back().hello("viewer", std::nullopt, true));
  }
  // Reads what has arrived so far; the number of frames each connection has seen.
  const auto drain = [&] {
    std::vector<std::size_t> counts;
    for (Conn& c : idle) {
      while (c.next(0ms)) {
      }
      counts.push_back(c.seen().size());
    }
    return counts;
  };
  // The record of an idle session is not written again for its time alone, so the ticks are
  // waited out on the clock: a machine too busy to tick in that time only makes this test
  // weaker, never wrong.
  const auto two_seconds = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2200)); };
  // Every arrival has been served, and a tick or two have come after it.
  const auto settled = holder.until_record([&](const json& r) { return r["viewers"] == kIdle + 1; });
  ASSERT_TRUE(settled);
  two_seconds();
  const std::vector<std::size_t> before = drain();
  // Two more ticks, and no viewer is sent anything.
  two_seconds();
  drain();
  // A status that says something new (on a busy machine a change can land in this window) is
  // due; one that differs from the last only in its time is what must never be sent.
  for (std::size_t c = 0; c < idle.size(); ++c) {
    const std::vector<Frame>& frames = idle[c].seen();
    std::optional<json> last;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].kind != kFrameJson) continue;
      json status = json::parse(frames[i].payload, nullptr, false);
      if (!status.is_object() || status.contains("op")) continue;
      status.erase("last_seen");
      if (i >= before[c]) {
        EXPECT_NE(last, status) << "viewer " << c << " was sent a status for the time only";
      }
      last = std::move(status);
    }
  }
}

}  // namespace
}  // namespace ovix::test
