// The holder and its client verbs under faults: a holder killed outright, viewers that die in the
// middle of a frame or come and go by the hundred, a program that floods its output with bells
// and escapes or ignores the hang-up, a sessions folder that cannot be made, a full file system,
// and starts that end before their session is served. Each test runs in a sandbox of its own and
// waits for conditions, never for time.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/unix_socket.h"
#include "e2e/harness.h"
#include "e2e/holder_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace {

using nlohmann::json;

// How many sockets the process has open: what a viewer that is not let go leaves behind. (Files
// are left out: the holder opens its log and record for a moment at any time.)
int open_sockets(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64] = {};
    const std::string link = fds + "/" + entry->d_name;
    if (entry->d_name[0] != '.' && ::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
        std::string_view(target).starts_with("socket:")) {
      ++count;
    }
  }
  ::closedir(dir);
  return count;
}

// The process's resident size in KiB (VmRSS), or -1.
long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Kills the holder outright and reaps it, as the starter of a real holder does: until then the
// dead holder is a zombie, which still answers the test of liveness.
void kill_holder(Holder& holder) {
  ASSERT_EQ(::kill(holder.pid(), SIGKILL), 0);
  const auto status = holder.wait_exit();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

// A holder killed outright leaves its session lost: the survey lists it as a crash that can be
// resumed, in both forms, and `end` clears what it left.
TEST(Faults, HolderKilledLeavesARecoverableSession) {
  Sandbox sandbox;
  Holder holder(sandbox, {"cat"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  const auto record = holder.until_record([](const json&) { return true; });
  ASSERT_TRUE(record);
  // The log this test finds at the end must be there before the holder dies.
  ASSERT_TRUE(holder.until_started());
  const pid_t holder_pid = holder.pid();
  const pid_t program = (*record)["pid"].get<pid_t>();
  kill_holder(holder);
  EXPECT_TRUE(first.until_closed());
  // The terminal hung up with its holder, and the program with it.
  EXPECT_TRUE(wait_status(program));

  const RunResult json_list = run_hold(sandbox, {"list", "--recoverable", "--json"});
  ASSERT_EQ(json_list.exit_code, 0) << json_list.describe();
  const json rows = json::parse(json_list.out);
  ASSERT_EQ(rows.size(), 1u) << json_list.out;
  const json& row = rows[0];
  EXPECT_EQ(row["id"], "ab12");
  EXPECT_EQ(row["lost"], "crash");
  EXPECT_EQ(row["resumable"], true);
  EXPECT_EQ(row["reason"], nullptr);
  EXPECT_EQ(row["lane"], "raw");
  EXPECT_EQ(row["cwd"], sandbox.home);
  EXPECT_EQ(row["command"], json({"cat"}));
  EXPECT_EQ(row["recover"], json({"ovix-hold", "recover", "ab12"}));
  EXPECT_TRUE(row["lost_at"].is_number_float());

  const RunResult table = run_hold(sandbox, {"list", "--recoverable"});
  EXPECT_EQ(table.out, "ab12 CREW       raw      crash   resumable " + sandbox.home + "\n")
      << table.describe();
  const RunResult plain = run_hold(sandbox, {"list"});
  EXPECT_NE(plain.out.find(" holder=" + std::to_string(holder_pid) + "(dead) "), std::string::npos)
      << plain.describe();

  const RunResult end = run_hold(sandbox, {"end", "ab12"});
  EXPECT_EQ(end.exit_code, 0) << end.describe();
  EXPECT_EQ(end.err, "ovix-hold: holder " + std::to_string(holder_pid) +
                         " is already gone; clearing the record\n");
  EXPECT_FALSE(exists(holder.record_path()));
  EXPECT_FALSE(exists(holder.socket_path()));
  EXPECT_FALSE(exists(holder.marks_dir()));
  EXPECT_TRUE(exists(holder.log_path()));
  EXPECT_EQ(run_hold(sandbox, {"list", "--recoverable", "--json"}).out, "[]\n");
}

// A viewer in a process of its own: it connects, sends `bytes` and then waits to be killed.
// Returns its pid once the bytes are sent.
pid_t viewer_process(const std::string& socket_path, const std::string& bytes) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = connect_unix(socket_path);
    if (fd < 0 || !send_all(fd, bytes)) ::_exit(1);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool sent = pid > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return sent ? pid : -1;
}

// Waits for the log line of viewer `number`'s departure; its reason, or "" at the deadline.
std::string gone_reason(const Holder& holder, std::uint32_t number) {
  const std::string prefix = "viewer " + std::to_string(number) + " gone (";
  std::string reason;
  wait_until([&] {
    for (const std::string& line : holder.log_lines()) {
      if (line.starts_with(prefix)) {
        reason = line.substr(prefix.size(), line.find(')') - prefix.size());
      }
    }
    return !reason.empty();
  });
  return reason;
}

// A viewer killed in the middle of a frame, in either direction, is dropped; the session and the
// other viewers go on as before.
TEST(Faults, ViewerKilledMidFrame) {
  Sandbox sandbox;
  Holder holder(sandbox, {"sh", "-c",
                          "echo ready; while read -r x; do "
                          "case $x in go) seq 1 300000; echo big;; *) echo \"$x\";; esac; done"});
  Conn first = holder.start_with_viewer("driver");
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  ASSERT_TRUE(first.until_output("ready\r\n"));

  // A viewer's end shows on the holder's next read of it ("closed"), unless the once-a-second
  // status reaches it first ("write failed"), or, when it has not read its replay, the rest of
  // the replay does ("replay failed").
  const std::set<std::string> closed = {"closed", "write failed"};
  const std::set<std::string> replay_unread = {"closed", "write failed", "replay failed"};
  struct Case {
    std::string bytes;  // what the viewer sends before it is killed
    bool big_replay;    // whether the session has more output than a socket takes at once
  };
  const std::string hello = json_frame({{"op", "hello"}, {"role", "driver"}});
  const std::vector<Case> cases = {
      // Half of an input frame, after a hello: the holder waits for the rest and meets the end.
      {hello + std::string("i\x00\x00\x00\x10", 5) + "half", false},
      // Half of a frame's header.
      {std::string("j\x00\x00", 3), false},
      // Nothing: the holder is in the middle of sending it its replay.
      {"", true},
  };
  std::uint32_t number = 1;
  for (const Case& c : cases) {
    if (c.big_replay) {
      first.send_input("go\n");
      ASSERT_TRUE(first.until_output("big\r\n"));
    }
    const pid_t viewer = viewer_process(holder.socket_path(), c.bytes);
    ASSERT_GT(viewer, 0);
    ++number;
    ASSERT_TRUE(holder.until_log("viewer " + std::to_string(number) + " attached; 2 now"));
    ASSERT_EQ(::kill(viewer, SIGKILL), 0);
    ASSERT_TRUE(wait_status(viewer));
    EXPECT_TRUE((c.big_replay ? replay_unread : closed).count(gone_reason(holder, number)))
        << read_file(holder.log_path()).value_or("");

    // The session goes on: input is echoed, and a new viewer is served.
    const std::string word = "still-" + std::to_string(number);
    first.send_input(word + "\n");
    ASSERT_TRUE(first.until_output(word + "\r\n" + word + "\r\n"));
    Conn later = holder.connect();
    ++number;
    ASSERT_TRUE(later.until_json(is_status));
    ASSERT_TRUE(later.until_output(word + "\r\n" + word + "\r\n"));
    later.close();
    EXPECT_TRUE(closed.count(gone_reason(holder, number)));
  }
  EXPECT_TRUE(holder.until_record([](const json& r) { return r["viewers"] == 1; }));
  EXPECT_TRUE(
      has_line(holder.log_lines(), "viewer " + std::to_string(number) + " gone (closed); 1 left") ||
      has_line(holder.log_lines(),
               "viewer " + std::to_string(number) + " gone (write failed); 1 left"));
}

// What one short-lived viewer of the churn does before it leaves.
enum class Visit { silent, hello, partial_frame, reads_status };

// Two hundred viewers come and go: afterwards the holder has the descriptors it had and about
// the memory it had.
TEST(Faults, ViewerChurnLeavesNothingBehind) {
  Sandbox sandbox;
  // More output than the 1 MiB the holder keeps: every newcomer is sent all of it.
  Holder holder(sandbox, {"sh", "-c", "seq 1 300000; echo ready; exec cat"});
  Conn first = holder.start_with_viewer("driver");
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  ASSERT_TRUE(first.until_output("ready\r\n"));

  // Connects `count` viewers at once, lets each do its part, closes them all and waits until
  // the holder has seen every one of them leave.
  const auto churn = [&](int count) {
    std::vector<Conn> batch;
    for (int i = 0; i < count; ++i) {
      batch.push_back(holder.connect());
      Conn& conn = batch.back();
      switch (static_cast<Visit>(i % 4)) {
        case Visit::silent: break;
        case Visit::hello: conn.hello(i % 8 == 1 ? "driver" : "viewer", "churn"); break;
        case Visit::partial_frame:
          conn.send_raw(std::string("j\x00\x00\x04\x00", 5) + "{\"op\":");
          break;
        case Visit::reads_status: ASSERT_TRUE(conn.until_json(is_status)); break;
      }
    }
    batch.clear();
    // Arrivals and departures share the log's budget of lines, so the holder's own count says
    // when every one of them has gone: only the first viewer is left.
    ASSERT_TRUE(wait_until([&] { return open_sockets(holder.pid()) == 2; }));
    ASSERT_TRUE(holder.until_record([](const json& r) { return r["viewers"] == 1; }));
  };

  const int sockets_before = open_sockets(holder.pid());
  const long rss_before = resident_kib(holder.pid());
  ASSERT_EQ(sockets_before, 2);  // the listening socket and the first viewer
  for (int round = 0; round < 10; ++round) churn(20);
  const int sockets_after = open_sockets(holder.pid());
  const long rss_after = resident_kib(holder.pid());
  EXPECT_EQ(sockets_after, sockets_before);
  // The viewers' buffers (each new viewer's replay of the whole 1 MiB kept, and what it did not
  // take) are gone with them.
  EXPECT_LE(rss_after, rss_before + 1024)
      << "VmRSS " << rss_before << " KiB before, " << rss_after << " KiB after";

  // The session is as it was: one viewer, whose input is echoed.
  first.send_input("after churn\n");
  EXPECT_TRUE(first.until_output("after churn\r\nafter churn\r\n"));
  EXPECT_TRUE(holder.until_record([](const json& r) { return r["viewers"] == 1; }));
  for (const std::string& line : holder.log_lines()) {
    if (line.find(" gone (") != std::string::npos) {
      EXPECT_TRUE(line.find(" gone (closed); ") != std::string::npos ||
                  line.find(" gone (write failed); ") != std::string::npos ||
                  line.find(" gone (replay failed); ") != std::string::npos)
          << line;
    }
  }
}

std::size_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// A flood a program prints: `unit(n)` for n = 0, 1, 2, ... until kFloodBytes are written.
struct Flood {
  std::string name;
  std::function<std::string(long)> unit;
  // Notification strings per unit, when the log must account for every one of them.
  int notifications = 0;
};

// Hundreds of thousands of signals, and less than a viewer's queue may hold before the holder
// stops reading the session: a viewer that falls behind a larger flood has to take 4 MiB within
// two seconds or be dropped, which a test process on a busy machine does not always do, and
// that rule is the output queue's own test.
constexpr std::size_t kFloodBytes = 3u << 20;

const std::string kColours = "\x1b[31mred\x1b[0m \x1b[1;32mgreen\x1b[m\r\n";

std::string verdict_mark(const std::string& tool) {
  return "\x1b]7475;{\"v\":1,\"id\":\"m-flood0001\",\"kind\":\"verdict\",\"tool\":\"" + tool +
         "\",\"title\":\"x\",\"verdict\":\"unmeasured\"}\a";
}

const Flood kFloods[] = {
    {"Bells", [](long) { return "\a" + kColours + "\x1b]0;title\a\a\a"; }},
    {"Notifications",
     [](long) { return kColours + "\x1b]0;title\a\x1b]9;build done\a\x1b]777;notify;T;B\a"; }, 2},
    {"Marks",
     [](long) {
       return "\a" + kColours + "\x1b]9;done\a" + verdict_mark("tests") +
              "\x1b]7475;{\"v\":1,\"id\":\"m-flood0002\",\"kind\":\"gate\",\"tool\":\"t\","
              "\"title\":\"x\",\"severity\":\"warn\"}\a";
     }},
    // Every OSC number and every verdict's tool new.
    {"EndlessNames",
     [](long n) {
       return "\x1b]" + std::to_string(1000 + n) + ";x\a" + verdict_mark("t" + std::to_string(n));
     }},
};

void PrintTo(const Flood& flood, std::ostream* out) { *out << flood.name; }

// Writes the flood's file; returns how many units it holds.
long write_flood(const std::string& path, const Flood& flood) {
  std::ofstream out(path, std::ios::binary);
  long n = 0;
  for (std::size_t written = 0; written < kFloodBytes; ++n) {
    const std::string unit = flood.unit(n);
    out << unit;
    written += unit.size();
  }
  return n;
}

class FloodOfSignals : public ::testing::TestWithParam<Flood> {};

// A program floods its output with 3 MiB of bells, colours, titles, notifications and marks:
// the holder stays responsive all the while, the session log stays small, and the record too.
TEST_P(FloodOfSignals, HolderStaysResponsiveAndItsFilesSmall) {
  const Flood& flood = GetParam();
  Sandbox sandbox;
  const std::string path = sandbox.path("flood");
  const long units = write_flood(path, flood);
  Holder holder(sandbox, {"sh", "-c", "cat \"$0\"; echo FLOOD-END; exec cat", path});
  Conn first = holder.start_with_viewer("driver");
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  // As the flood begins: input is echoed, and a new viewer is served. The new viewer is served on
  // a thread of its own, so that the first one keeps reading meanwhile: a viewer that reads
  // nothing for two seconds while the flood fills its queue is dropped, as it should be, and on a
  // busy machine the new viewer's replay can take that long.
  first.send_input("ping\n");
  std::future<bool> later_served = std::async(std::launch::async, [&holder] {
    Conn later = holder.connect();
    return later.until_json(is_status).has_value();
  });
  ASSERT_TRUE(first.until_output("FLOOD-END\r\n"));
  EXPECT_TRUE(later_served.get());
  ASSERT_TRUE(first.until_output("ping\r\n"));

  // A record written after the flood is small: at most 256 OSC numbers besides the three of
  // notifications, at most 64 tools' verdicts.
  const double after = now_epoch_secs();
  const auto record =
      holder.until_record([&](const json& r) { return r["last_seen"].get<double>() > after; });
  ASSERT_TRUE(record);
  EXPECT_LT(file_size(holder.record_path()), 64u << 10);
  EXPECT_LE((*record)["signals"].size(), 256u + 3u);
  EXPECT_LE((*record)["verdicts"].size(), 64u);

  const RunResult end = run_hold(sandbox, {"end", "ab12"});
  EXPECT_EQ(end.out, "ended ab12\n") << end.describe();
  EXPECT_FALSE(exists(holder.record_path()));
  EXPECT_FALSE(exists(holder.socket_path()));

  const std::size_t log_bytes = file_size(holder.log_path());
  const auto lines = holder.log_lines();
  std::printf("%s flood, %ld units: session log %zu bytes, %zu lines\n", flood.name.c_str(), units,
              log_bytes, lines.size());
  EXPECT_LT(log_bytes, 1u << 20);
  if (flood.notifications > 0) {
    // Every notification, and the title's number seen first, is in the log as a line of its own
    // or in a count. The count also holds the attach and gone lines that fell in a second whose
    // lines were used up: those of the second viewer and of end's two connections, at most six.
    long signal_lines = 0, counted = 0;
    for (const std::string& line : lines) {
      if (line.starts_with("notify osc=") || line == "osc 0 (first seen)") ++signal_lines;
      if (line.ends_with(" signal lines not logged")) counted += std::stol(line);
    }
    const long expected = units * flood.notifications + 1;
    EXPECT_GE(signal_lines + counted, expected);
    EXPECT_LE(signal_lines + counted, expected + 6);
    EXPECT_GT(counted, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FloodOfSignals, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return info.param.name; });

// A program that ignores the hang-up still ends on `end`: it is killed after the grace, and the
// holder goes with its files.
TEST(Faults, EndAProgramThatIgnoresTheHangUp) {
  Sandbox sandbox;
  Holder holder(sandbox, {"sh", "-c", "trap '' HUP; echo ready; exec sleep 600"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  ASSERT_TRUE(first.until_output("ready\r\n"));
  const auto record = holder.until_record([](const json&) { return true; });
  ASSERT_TRUE(record);
  const pid_t program = (*record)["pid"].get<pid_t>();

  const RunResult end = run_hold(sandbox, {"end", "ab12"});
  EXPECT_EQ(end.exit_code, 0) << end.describe();
  EXPECT_EQ(end.out, "ended ab12\n");
  EXPECT_EQ(end.err, "");
  const auto status = holder.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const auto program_status = wait_status(program);
  ASSERT_TRUE(program_status);
  EXPECT_TRUE(WIFSIGNALED(*program_status) && WTERMSIG(*program_status) == SIGKILL);
  EXPECT_FALSE(exists(holder.record_path()));
  EXPECT_FALSE(exists(holder.socket_path()));
  EXPECT_FALSE(exists(holder.marks_dir()));
  // (`end` first sees that the socket answers: that probe is a viewer of its own.)
  const auto lines = holder.log_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("kill requested by viewer "); }));
}

// A sessions folder that cannot be made: the holder says so and exits, leaving nothing running,
// and the verbs see no session.
TEST(Faults, SessionsFolderCannotBeMade) {
  Sandbox sandbox;
  struct Case {
    std::string sessions;  // MOX_SESSIONS_DIR
    std::string blocker;   // the regular file in the way
  };
  const std::vector<Case> cases = {
      {sandbox.sessions, sandbox.sessions},
      {sandbox.path("f/s"), sandbox.path("f")},
  };
  for (const Case& c : cases) {
    put_file(c.blocker, "not a folder");
    RunOptions options;
    options.env = sandbox.env;
    options.env.set("MOX_SESSIONS_DIR", c.sessions);
    options.args = {"--id", "ab12", "--", "cat"};
    const RunResult r = run_hold(options);
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_EQ(r.err, "ovix-hold: sessions folder " + c.sessions + ": Not a directory\n");
    // Nothing was started: this test has no child left, running or not.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(read_file(c.blocker), "not a folder");

    const auto verb = [&](std::vector<std::string> args) {
      options.args = std::move(args);
      return run_hold(options);
    };
    // No verb takes a sessions folder that is no private folder of this user.
    const std::string refusal = "ovix-hold: sessions folder " + c.sessions + ": not a private folder of yours\n";
    for (std::vector<std::string> args : {std::vector<std::string>{"list"}, {"list", "--recoverable"}, {"end", "ab12"}}) {
      const RunResult r = verb(args);
      EXPECT_EQ(r.exit_code, 1) << r.describe();
      EXPECT_EQ(r.err, refusal);
    }
    EXPECT_EQ(read_file(c.blocker), "not a folder");
  }
}

// Everything under `root`: each entry's path below it, its kind and its mode.
std::set<std::string> tree_of(const std::string& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    char mode[16];
    std::snprintf(mode, sizeof mode, " %06o", static_cast<unsigned>(st.st_mode));
    out.insert(it->path().string().substr(root.size()) + mode);
  }
  return out;
}

// A start-up refused after some of its steps have made files leaves the sessions folder as it
// was: a later start under the same id then works. Whatever was there before stays.
TEST(Faults, RefusedStartUpLeavesTheSessionsFolderAsItWas) {
  struct Case {
    std::string name;
    std::string sessions;                     // below the sandbox
    std::function<void(const std::string&)> prepare;  // given the sessions folder
    std::vector<std::string> flags;
    std::string error;  // after "ovix-hold: "; "<s>" stands for the sessions folder
  };
  const auto other_session = [](const std::string& s) {
    ::mkdir(s.c_str(), 0700);
    put_file(s + "/cd34.json", "{}");
    ::mkdir((s + "/cd34.marks").c_str(), 0700);
  };
  const std::vector<Case> cases = {
      {"bad --cwd", "s", other_session, {"--cwd", "/nonexistent/w"},
       "cannot chdir to /nonexistent/w"},
      {"bad --cwd, sessions folder made by the start", "n/s", [](const std::string&) {},
       {"--cwd", "/nonexistent/w"}, "cannot chdir to /nonexistent/w"},
      {"unbindable socket", "s",
       [&](const std::string& s) {
         other_session(s);
         ::mkdir((s + "/ab12.sock.tmp").c_str(), 0700);
       },
       {}, "cannot listen on <s>/ab12.sock.tmp"},
      {"blocked marks folder", "s",
       [](const std::string& s) {
         ::mkdir(s.c_str(), 0700);
         put_file(s + "/ab12.marks/m-left00001", "approve");
       },
       {}, "mark directory: File exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    const std::string sessions = sandbox.path(c.sessions);
    c.prepare(sessions);
    const std::set<std::string> before = tree_of(sandbox.home);
    RunOptions options;
    options.env = sandbox.env;
    options.env.set("MOX_SESSIONS_DIR", sessions);
    options.args = {"--id", "ab12"};
    options.args.insert(options.args.end(), c.flags.begin(), c.flags.end());
    options.args.insert(options.args.end(), {"--", "cat"});
    const RunResult r = run_hold(options);
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    std::string error = c.error;
    if (const auto at = error.find("<s>"); at != std::string::npos) error.replace(at, 3, sessions);
    EXPECT_EQ(r.err, "ovix-hold: " + error + "\n");
    EXPECT_EQ(tree_of(sandbox.home), before);
    // Nothing was started: this test has no child left, running or not.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  }
}

// A tmpfs of its own on the sandbox's sessions folder, in a mount namespace of this test's
// process, which the holder it starts shares; unmounted before the sandbox goes.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& where) : where_(where) {
    if (::geteuid() != 0) {
      why_not_ = "mounting a file system needs root";
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
      why_not_ = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mkdir(where.c_str(), 0700) != 0 ||
        ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
      why_not_ = std::string("no tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

  // Takes every free byte with one file; true when the file system is then full.
  bool fill() {
    const int fd =
        ::open((where_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    // Less than a block may still be free: take it byte by byte.
    while (::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
    return full;
  }
  void free_space() { ::unlink((where_ + "/filler").c_str()); }

 private:
  std::string where_;
  std::string why_not_;
  bool mounted_ = false;
};

// Watches a folder for the removal of the temporaries through which a session's record is
// written: a write that failed (a full disk) removes its temporary, one that succeeded renames it.
class FailedRecordWrites {
 public:
  FailedRecordWrites(const std::string& dir, const std::string& id) : prefix_(id + ".json.") {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_DELETE);
  }
  ~FailedRecordWrites() {
    if (fd_ >= 0) ::close(fd_);
  }
  FailedRecordWrites(const FailedRecordWrites&) = delete;
  FailedRecordWrites& operator=(const FailedRecordWrites&) = delete;

  // Waits until a record write fails after this call.
  bool next() {
    drain();
    seen_ = false;
    return wait_until([&] {
      drain();
      return seen_;
    });
  }

 private:
  void drain() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = fd_ < 0 ? -1 : ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string_view name = event->len > 0 ? event->name : "";
        if (name.starts_with(prefix_) && name.ends_with(".tmp")) seen_ = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  std::string prefix_;
  int fd_ = -1;
  bool seen_ = false;
};

// The record's temporaries in the sessions folder.
std::vector<std::string> record_temporaries(const Holder& holder) {
  const std::string record = std::filesystem::path(holder.record_path()).filename();
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(holder.record_path()).parent_path())) {
    const std::string name = entry.path().filename();
    if (name.starts_with(record + ".") && name.ends_with(".tmp")) out.push_back(name);
  }
  return out;
}

// A full file system: the record is never half-written (the old one stays whole), the holder
// serves its viewers all the while, and once there is room the record is written again.
TEST(Faults, FullFileSystem) {
  Sandbox sandbox;
  SmallFileSystem disk(sandbox.sessions);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  Holder holder(sandbox, {"cat"});
  Conn first = holder.start_with_viewer("driver");
  ASSERT_TRUE(first.connected()) << holder.stderr_text();
  ASSERT_TRUE(holder.until_record([](const json& r) { return r["viewers"] == 1; }));

  FailedRecordWrites failed(sandbox.sessions, "ab12");
  ASSERT_TRUE(disk.fill());
  Conn second = holder.connect();
  ASSERT_TRUE(second.until_json(is_status));
  // The holder tried to write a record with two viewers and could not; the record it had stays
  // whole, and the failed write left nothing behind.
  ASSERT_TRUE(failed.next());
  EXPECT_EQ(holder.record().value()["viewers"], 1);
  EXPECT_EQ(record_temporaries(holder), std::vector<std::string>{});
  // Still serving: input echoed to both viewers.
  first.send_input("while full\n");
  EXPECT_TRUE(first.until_output("while full\r\nwhile full\r\n"));
  EXPECT_TRUE(second.until_output("while full\r\nwhile full\r\n"));
  EXPECT_EQ(holder.record().value()["viewers"], 1);
  // Viewers come and go, more than a page of log lines' worth, which the log cannot take.
  for (int i = 0; i < 80; ++i) {
    Conn passing = holder.connect();
    ASSERT_TRUE(passing.until_json(is_status));
  }
  // The holder has seen them all leave once a newcomer's status counts three viewers.
  ASSERT_TRUE(wait_until([&] {
    Conn probe = holder.connect();
    const auto status = probe.until_json(is_status);
    return status && (*status)["viewers"] == 3;
  }));

  disk.free_space();
  EXPECT_TRUE(holder.until_record([](const json& r) { return r["viewers"] == 2; }));
  EXPECT_EQ(record_temporaries(holder), std::vector<std::string>{});
  // The log's lines are whole (each begins with its time stamp), and it takes lines again.
  Conn last = holder.connect();
  ASSERT_TRUE(last.until_json(is_status));
  // Its attach line, or, when the viewers that came and went used up the second's lines, the
  // count of those not logged, which follows it.
  EXPECT_TRUE(wait_until([&] {
    const auto lines = holder.log_lines();
    return !lines.empty() && (lines.back().ends_with(" attached; 3 now") ||
                              lines.back().ends_with(" signal lines not logged"));
  }));
  const std::string raw = read_file(holder.log_path()).value_or("");
  std::istringstream in(raw);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(line.size() > 13 && line[2] == ':' && line[5] == ':' && line[8] == '.' &&
                line[12] == ' ')
        << line;
  }

  // Ended while the disk is full again, the session leaves none of its files behind, not even
  // a record's temporary file.
  ASSERT_TRUE(disk.fill());
  ASSERT_TRUE(failed.next());
  const RunResult end = run_hold(sandbox, {"end", "ab12"});
  EXPECT_EQ(end.out, "ended ab12\n") << end.describe();
  for (const std::string& path : {holder.record_path(), holder.socket_path(), holder.marks_dir()}) {
    EXPECT_FALSE(exists(path)) << path;
  }
  EXPECT_EQ(record_temporaries(holder), std::vector<std::string>{});
}

// A start on a full file system fails with the reason instead of running a session nobody can
// list: the program it started is ended, and the sessions folder is as it was.
TEST(Faults, StartOnAFullFileSystemFailsAndLeavesNothing) {
  Sandbox sandbox;
  SmallFileSystem disk(sandbox.sessions);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  ASSERT_TRUE(disk.fill());
  const std::set<std::string> before = tree_of(sandbox.sessions);
  Holder holder(sandbox, {"cat"});
  Conn first = holder.start_with_viewer("driver");
  const auto status = holder.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_EQ(holder.stderr_text(), "ovix-hold: cannot write the session record: No space left on device\n");
  EXPECT_TRUE(first.until_closed());
  EXPECT_EQ(tree_of(sandbox.sessions), before);
  // The session's program was ended and reaped with it: this test has no child left.
  reap_exited();
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);

  // With room again the same id starts.
  disk.free_space();
  Holder again(sandbox, {"cat"});
  Conn viewer = again.start_with_viewer("driver");
  ASSERT_TRUE(viewer.connected()) << again.stderr_text();
  EXPECT_TRUE(again.until_record([](const json&) { return true; }));
}

// A start ended by a signal while it waits for its first viewer takes back what it made and says
// why: the sessions folder is as it was, `end` finds no session, and a start under the same id
// works and can be ended.
TEST(Faults, StartEndedBySignalDuringTheFirstViewerWaitLeavesNothing) {
  struct Case {
    int signal;
    std::string name;
    bool folder_there;  // else the start makes the sessions folder
  };
  for (const Case& c : {Case{SIGTERM, "SIGTERM", true}, Case{SIGINT, "SIGINT", false}}) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    if (c.folder_there) {
      ASSERT_EQ(::mkdir(sandbox.sessions.c_str(), 0700), 0);
      put_file(sandbox.sessions + "/cd34.json", "{}");
    }
    const std::set<std::string> before = tree_of(sandbox.sessions);
    Holder holder(sandbox, {"cat"});
    ASSERT_TRUE(holder.start()) << holder.stderr_text();
    ASSERT_TRUE(exists(holder.marks_dir()));
    ASSERT_EQ(::kill(holder.pid(), c.signal), 0);
    const auto status = holder.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal);
    EXPECT_EQ(holder.stderr_text(), "ovix-hold: start-up ended by " + c.name + "\n");
    EXPECT_EQ(tree_of(sandbox.sessions), before);
    EXPECT_EQ(exists(sandbox.sessions), c.folder_there);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "nothing was started";

    const RunResult none = run_hold(sandbox, {"end", "ab12"});
    EXPECT_EQ(none.exit_code, 2) << none.describe();
    EXPECT_EQ(none.err, "ovix-hold: no session ab12\n");
    Holder again(sandbox, {"cat"});
    Conn viewer = again.start_with_viewer();
    ASSERT_TRUE(viewer.connected()) << again.stderr_text();
    ASSERT_TRUE(again.until_record([](const json&) { return true; }));
    const RunResult end = run_hold(sandbox, {"end", "ab12"});
    EXPECT_EQ(end.out, "ended ab12\n") << end.describe();
    EXPECT_TRUE(again.wait_exit());
    EXPECT_FALSE(exists(again.marks_dir()));
  }
}

}  // namespace
}  // namespace ovix::test
