// `end` and `dismiss` against records the test writes, and against a stand-in holder on the
// session's socket: dead holders cleared, live ones asked to kill, lost sessions dismissed, and
// ids that break the id rule touching nothing; and `end` of a real holder still starting.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "base/spawn.h"
#include "e2e/fake_holder.h"
#include "e2e/harness.h"
#include "e2e/holder_fixture.h"
#include "e2e/session_files.h"
#include "rude/frame.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kHolder = "ovix-hold 0.1.0+b7077b791";

class End : public ::testing::Test {
 protected:
  RunResult hold(std::vector<std::string> args) {
    RunResult r = run_hold(sandbox, std::move(args));
    EXPECT_FALSE(r.timed_out);
    return r;
  }
  std::string file(const std::string& name) const { return sandbox.sessions + "/" + name; }
  Json record(std::int64_t holder_pid) const {
    return {{"boot_id", this_boot()}, {"holder", kHolder}, {"holder_pid", holder_pid},
            {"cwd", sandbox.home}, {"lane", "raw"}, {"state", "idle"}};
  }

  Sandbox sandbox;
};

void expect(const RunResult& r, int status, const std::string& out, const std::string& err) {
  EXPECT_EQ(r.exit_code, status) << r.describe();
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

TEST_F(End, DeadHolderIsCleared) {
  const pid_t dead = gone_pid();
  put_record(sandbox, "ab12", record(dead));
  for (const char* side : {".sock", ".signals.log", ".marks/gate"}) {
    put_file(file(std::string("ab12") + side), "x");
  }

  // An argument beyond the id is refused before the record is looked at.
  expect(hold({"end", "ab12", "extra"}), 1, "",
         "ovix-hold: end: unknown argument extra\novix-hold: usage: ovix-hold end <id>\n");
  EXPECT_TRUE(exists(file("ab12.json")));
  expect(hold({"end", "ab12"}), 0, "",
         "ovix-hold: holder " + std::to_string(dead) + " is already gone; clearing the record\n");
  EXPECT_FALSE(exists(file("ab12.json")));
  EXPECT_FALSE(exists(file("ab12.sock")));
  // Another holder may start under this id again.
  EXPECT_FALSE(exists(file("ab12.marks")));
  EXPECT_TRUE(exists(file("ab12.signals.log")));

  expect(hold({"end", "ab12"}), 2, "", "ovix-hold: no session ab12\n");
}

TEST_F(End, RecordOfAnotherBootOrNotJson) {
  // The holder_pid names a live process (this test), but of another boot.
  Json old = record(::getpid());
  old["boot_id"] = kOtherBoot;
  put_record(sandbox, "ab", old);
  const std::string me = std::to_string(::getpid());
  expect(hold({"end", "ab"}), 0, "",
         "ovix-hold: holder " + me + " is already gone; clearing the record\n");
  EXPECT_FALSE(exists(file("ab.json")));

  put_file(file("cd.json"), "not json");
  expect(hold({"end", "cd"}), 0, "", "ovix-hold: holder 0 is already gone; clearing the record\n");
  EXPECT_FALSE(exists(file("cd.json")));
}

TEST_F(End, Refusals) {
  expect(hold({"end"}), 1, "", "ovix-hold: usage: ovix-hold end <id>\n");
  expect(hold({"end", "abcdef"}), 2, "", "ovix-hold: no session abcdef\n");
  // Without a record, a socket file that nothing listens on is no session either.
  put_file(file("ab.sock"), "x");
  expect(hold({"end", "ab"}), 2, "", "ovix-hold: no session ab\n");

  Json other = record(::getpid());
  other.erase("holder");
  put_record(sandbox, "a1", other);
  Json swift = record(::getpid());
  swift["holder"] = "mox-hold (swift)";
  put_record(sandbox, "a2", swift);
  Listener a1(file("a1.sock")), a2(file("a2.sock"));
  for (const char* id : {"a1", "a2"}) {
    const std::string i(id);
    expect(hold({"end", i}), 3, "",
           "ovix-hold: " + i + " is held by a Swift mox-hold: a second client on its socket would "
           "displace its viewer — use `mox term kill " + i + "` from the tile\n");
    EXPECT_TRUE(exists(file(i + ".json")));
  }

}

TEST_F(End, LiveHolderIsAskedToKill) {
  // The holder's process is a child of the test; the stand-in ends it when the kill arrives,
  // and nobody reaps it before `end` answers: an exited holder is gone.
  Process::Options sleeper;
  sleeper.args = {"600"};
  Process holder = Process::start("/bin/sleep", sleeper);
  const pid_t pid = holder.pid();
  put_record(sandbox, "ab", record(pid));
  FakeHolder::Options options;
  options.on_kill = [pid] { ::kill(pid, SIGKILL); };
  FakeHolder fake(file("ab.sock"), options);
  expect(hold({"end", "ab"}), 0, "ended ab\n", "");
  // One kill, and no hello before it: the connection keeps the rights of a local tool.
  EXPECT_EQ(fake.received(), (std::vector<Frame>{{kFrameJson, R"({"op":"kill"})"}}));
  // The record is the holder's to remove.
  EXPECT_TRUE(exists(file("ab.json")));
}

// The one test that waits out both waits of `end` (2 s of reading, 2 s of watching).
TEST_F(End, HolderThatIgnoresTheKill) {
  put_record(sandbox, "ab", record(::getpid()));
  FakeHolder::Options options;
  options.ignore_kill = true;
  FakeHolder fake(file("ab.sock"), options);
  expect(hold({"end", "ab"}), 4, "",
         "ovix-hold: holder " + std::to_string(::getpid()) + " did not exit\n");
  EXPECT_EQ(fake.received().size(), 1u);
}

// The names in a folder.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// A holder started in the background and ended at once, while it waits for its first viewer and
// before it has a record: `end` reaches it through its socket and answers as for a live session,
// the program never runs, and nothing of the session is left, neither a process nor a file.
TEST_F(End, SessionEndedWhileItStarts) {
  ASSERT_EQ(::mkdir(sandbox.sessions.c_str(), 0700), 0);
  const std::string started = sandbox.path("started");
  Holder holder(sandbox, {"/bin/sh", "-c", "echo > " + started + "; exec sleep 600"}, {}, {}, "e1d0");
  ASSERT_TRUE(holder.start()) << holder.stderr_text();
  ASSERT_FALSE(exists(holder.record_path()));

  expect(hold({"end", "e1d0"}), 0, "ended e1d0\n", "");
  const std::optional<int> status = holder.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(holder.stderr_text(), "");
  EXPECT_FALSE(exists(started)) << "the program ran";
  // Every process the holder could have started would be this test's to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(names_in(sandbox.sessions), std::vector<std::string>{});

  expect(hold({"end", "e1d0"}), 2, "", "ovix-hold: no session e1d0\n");
}

// A script that starts a session in the background and ends it in its next line: `end` comes
// before the new holder has bound its socket, or even run, and waits for it. However the start
// is written (straight, through `setsid`, through `setsid -f`, which hands over to a process of
// its own), the session is ended, its program never runs, and nothing of it is left.
TEST_F(End, SessionEndedInTheLineAfterItsStart) {
  ASSERT_EQ(::mkdir(sandbox.sessions.c_str(), 0700), 0);
  const std::string started = sandbox.path("started");
  RunOptions options;
  options.env = sandbox.env;
  options.env.set("H", hold_program());
  int round = 0;
  for (const std::string starter : {"", "setsid ", "setsid -f "}) {
    for (int i = 0; i < 4; ++i) {
      const std::string id = "e2" + std::to_string(round++);
      options.args = {"-c", starter + "\"$H\" --id " + id + " -- sh -c 'echo > " + started +
                                "; exec sleep 600' >/dev/null 2>&1 &\n\"$H\" end " + id + "\n"};
      const RunResult r = run("/bin/sh", options);
      EXPECT_EQ(r.exit_code, 0) << starter << r.describe() << r.err;
      EXPECT_EQ(r.out, "ended " + id + "\n") << starter;
    }
  }
  EXPECT_FALSE(exists(started)) << "a program ran";
  EXPECT_EQ(names_in(sandbox.sessions), std::vector<std::string>{});
}

// A holder held up on its way (a wrapper that waits for a line before it executes the holder,
// where `setsid` or `nohup` would at once): `end` waits for it, up to 2 seconds, and says so
// when it does not come; when it comes in time, `end` ends it before its program runs.
TEST_F(End, EndWaitsForAHolderOnItsWay) {
  ASSERT_EQ(::mkdir(sandbox.sessions.c_str(), 0700), 0);
  const std::string started = sandbox.path("started");
  const std::vector<std::string> env = sandbox.env.entries();
  Result<SpawnedChild> wrapper =
      spawn_process({"/bin/sh", "-c", "read line; exec \"$0\" \"$@\"", hold_program(), "--id",
                     "e3", "--", "/bin/sh", "-c", "echo > " + started + "; exec sleep 600"},
                    SpawnOptions{.in = {StdStream::pipe}, .env = &env});
  ASSERT_TRUE(wrapper.ok());
  const std::string cmdline = "/proc/" + std::to_string(wrapper->pid) + "/cmdline";
  while (read_file(cmdline).value_or("").find(hold_program()) == std::string::npos) {
    std::this_thread::sleep_for(1ms);
  }

  expect(hold({"end", "e3"}), 4, "",
         "ovix-hold: holder " + std::to_string(wrapper->pid) +
             " of e3 is starting but its socket does not answer\n");

  Process::Options options;
  options.args = {"end", "e3"};
  options.env = sandbox.env;
  options.stdout_path = sandbox.path("out");
  Process end = Process::start(hold_program(), options);
  // Whether `end` is already waiting or not yet, the holder it finds has to come.
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(::write(wrapper->stdin_fd, "go\n", 3), 3);
  const std::optional<int> status = end.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(read_file(sandbox.path("out")), "ended e3\n");
  std::optional<int> holder_status;
  for (int tries = 0; tries < 2000 && !(holder_status = reap_nohang(wrapper->pid)); ++tries) {
    std::this_thread::sleep_for(5ms);
  }
  if (!holder_status) {
    ::kill(wrapper->pid, SIGKILL);
    reap_blocking(wrapper->pid);
  }
  close_pipes(*wrapper);
  ASSERT_TRUE(holder_status) << "the holder still runs";
  EXPECT_TRUE(WIFEXITED(*holder_status) && WEXITSTATUS(*holder_status) == 0) << *holder_status;
  EXPECT_FALSE(exists(started)) << "the program ran";
  EXPECT_EQ(names_in(sandbox.sessions), std::vector<std::string>{});
}

TEST_F(End, Dismiss) {
  expect(hold({"dismiss"}), 1, "", "ovix-hold: usage: ovix-hold dismiss <id>\n");
  expect(hold({"dismiss", "ab"}), 0, R"({"already":"gone","id":"ab","ok":true})" "\n", "");

  put_record(sandbox, "a1", record(::getpid()));
  Listener a1(file("a1.sock"));
  const std::string live_before = read_file(file("a1.json")).value();
  expect(hold({"dismiss", "a1"}), 3,
         R"({"error":"refused","id":"a1","ok":false,"reason":"holder_alive"})" "\n", "");
  EXPECT_EQ(read_file(file("a1.json")), live_before);

  put_record(sandbox, "a2", Json::object());
  expect(hold({"dismiss", "a2"}), 2,
         R"({"error":"no_such_session","id":"a2","ok":false})" "\n", "");

  Json lost = record(gone_pid());
  lost["last_seen"] = 1700000000.5;
  put_record(sandbox, "a3", lost);
  ASSERT_EQ(::chmod(file("a3.json").c_str(), 0644), 0);
  expect(hold({"dismiss", "a3", "extra"}), 1, "",
         "ovix-hold: dismiss: unknown argument extra\novix-hold: usage: ovix-hold dismiss <id>\n");
  EXPECT_EQ(Json::parse(read_file(file("a3.json")).value()), lost);
  expect(hold({"dismiss", "a3"}), 0, R"({"dismissed":true,"id":"a3","ok":true})" "\n", "");
  const Json after = Json::parse(read_file(file("a3.json")).value());
  Json want = lost;
  want["dismissed"] = true;
  want["dismissed_at"] = after["dismissed_at"];
  EXPECT_EQ(after, want);
  EXPECT_TRUE(after["dismissed_at"].is_number_float());
  struct stat st {};
  ASSERT_EQ(::stat(file("a3.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string first = read_file(file("a3.json")).value();
  expect(hold({"dismiss", "a3"}), 0, R"({"already":"dismissed","id":"a3","ok":true})" "\n", "");
  EXPECT_EQ(read_file(file("a3.json")), first);
}

TEST_F(End, IdsThatBreakTheIdRuleTouchNothing) {
  // Files that "../x" would reach from the sessions folder, and one for a name with a dot.
  put_record(sandbox, "keep", Json::object());
  put_file(sandbox.home + "/x.json", json::write(record(gone_pid())).value());
  put_file(sandbox.home + "/x.sock", "x");
  put_file(file("a.b.json"), json::write(record(gone_pid())).value());
  for (const std::string id : {"../x", "a.b", "a/b", "0123456789abcdef0", "g1"}) {
    expect(hold({"end", id}), 2, "", "ovix-hold: no session " + id + "\n");
    expect(hold({"dismiss", id}), 2,
           R"({"error":"no_such_session","id":")" + id + R"(","ok":false})" "\n", "");
  }
  // A word that begins with "-" is no id but a flag these verbs do not take.
  for (const std::string verb : {"end", "dismiss"}) {
    expect(hold({verb, "-1"}), 1, "",
           "ovix-hold: " + verb + ": unknown flag -1\novix-hold: usage: ovix-hold " + verb + " <id>\n");
  }
  EXPECT_TRUE(exists(sandbox.home + "/x.json"));
  EXPECT_TRUE(exists(sandbox.home + "/x.sock"));
  EXPECT_TRUE(exists(file("a.b.json")));
  EXPECT_FALSE(exists(file("a.b.json.tmp")));
}

}  // namespace
}  // namespace ovix::test
