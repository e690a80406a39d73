// The holder of a terminal session as its viewers and the files see it: a real program in a real
// pseudo-terminal, real sockets, one sandbox per test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>

#include "e2e/harness.h"
#include "e2e/holder_fixture.h"
#include "file_text.h"

namespace ovix::test {
namespace {

using nlohmann::json;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The program starts at the first viewer's size, sees the session's environment and inherits
// none of the holder's descriptors or signal dispositions; the first viewer gets the status and
// the output; record and log say what they should.
TEST(Holder, HoldsAProgramAtTheFirstViewersSize) {
  Sandbox sandbox;
  const std::string script =
      "stty size; echo \"T=$TERM C=$COLORTERM P=$TERM_PROGRAM V=$TERM_PROGRAM_VERSION "
      "S=$MOX_SESSION X=${CLAUDECODE-unset} Y=${CLAUDE_CODE_SSE-unset}\"; echo \"M=$OVIX_MARK_DIR\"; "
      "while read -r k v; do case $k in SigBlk:|SigIgn:) echo \"$k $v\";; esac; done < /proc/$$/status; "
      "for f in /proc/$$/fd/*; do echo \"fd $(readlink $f)\"; done; "
      "echo END; exec cat";
  Holder holder(sandbox, {"sh", "-c", script}, {}, {{"CLAUDECODE", "1"}, {"CLAUDE_CODE_SSE", "x"}},
                "Ab12");
  // A descriptor the holder inherits from its starter without close-on-exec.
  const int inherited = ::open(sandbox.path("inherited").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(inherited, 0);
  Conn first = holder.start_with_viewer("driver", 10, 2);
  ::close(inherited);
  ASSERT_TRUE(first.connected()) << holder.stderr_text();

  const auto status = first.until_json(is_status);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["cols"], 20);
  EXPECT_EQ((*status)["rows"], 5);
  EXPECT_EQ((*status)["id"], "Ab12");
  ASSERT_TRUE(first.until_output("END\r\n")) << first.output();
  const std::string& out = first.output();
  EXPECT_NE(out.find("5 20\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("T=xterm-256color C=truecolor P=ovix V=0.1.0+b7077b791 S=Ab12 X=unset Y=unset"),
            std::string::npos)
      << out;
  const std::string marks = sandbox.sessions + "/Ab12.marks";
  EXPECT_NE(out.find("M=" + marks + "\r\n"), std::string::npos) << out;
  EXPECT_EQ(mode_of(marks), 0700u);
  // SIGHUP (bit 0) and SIGPIPE (bit 12) are neither ignored nor blocked.
  // (Read with the shell's built-in read: a forked reader could catch the shell blocking signals
  // around its fork.)
  EXPECT_NE(out.find("SigBlk: 0000000000000000"), std::string::npos) << out;
  const std::size_t ignored_at = out.find("SigIgn: ");
  ASSERT_NE(ignored_at, std::string::npos);
  const unsigned long long ignored = std::stoull(out.substr(ignored_at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & ((1ull << 0) | (1ull << 12)), 0u) << out;
  // No socket, log or terminal master of the holder's reached the program, nor anything the
  // holder inherited from the test (ctest's log, its pipes).
  EXPECT_EQ(out.find("fd socket:"), std::string::npos) << out;
  EXPECT_EQ(out.find("fd " + sandbox.path("inherited")), std::string::npos) << out;
  EXPECT_EQ(out.find("fd /dev/ptmx"), std::string::npos) << out;
  EXPECT_EQ(out.find("fd " + sandbox.sessions), std::string::npos) << out;

  const auto record = holder.until_record([](const json& r) { return r.contains("last_output_at"); });
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["lane"], "raw");
  EXPECT_EQ((*record)["command"], json({"sh", "-c", script}));
  EXPECT_EQ((*record)["cwd"], sandbox.home);
  EXPECT_EQ((*record)["holder_pid"], holder.pid());
  EXPECT_EQ(mode_of(holder.record_path()), 0600u);
  EXPECT_EQ(mode_of(holder.log_path()), 0600u);
  EXPECT_EQ(mode_of(sandbox.sessions), 0700u);

  const auto lines = holder.log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "start crew=CREW pid=" + std::to_string((*record)["pid"].get<int>()) +
                          " size=20x5 cmd=sh -c " + script + " holder=ovix-hold 0.1.0+b7077b791");
  EXPECT_EQ(lines[1], "viewer 1 (driver) attached before the fork; 1 now, owns resize");
}

// Input reaches the program, the echo comes back, and a second viewer gets the whole kept output
// at once, as one frame after the status.
TEST(Holder, InputEchoAndReplayToALaterViewer) {
  Sandbox sandbox;
  Holder holder(sandbox, {"cat"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(first.until_json(is_status));
  first.send_input("hello holder\n");
  // The terminal echoes the line, then cat prints it again.
  ASSERT_TRUE(first.until_output("hello holder\r\nhello holder\r\n")) << first.output();

  Conn second = holder.connect();
  const auto status = second.next();
  ASSERT_TRUE(status);
  ASSERT_EQ(status->kind, kFrameJson);
  EXPECT_EQ(json::parse(status->payload)["viewers"], 2);
  const auto replay = second.next();
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->kind, kFrameOutput);
  EXPECT_EQ(replay->payload, first.output());
  EXPECT_TRUE(holder.until_log("viewer 2 attached; 2 now"));
}

// With more than 1 MiB of output, a new viewer's replay is exactly the last 1,048,576 bytes.
TEST(Holder, ReplayKeepsExactlyTheLastMebibyte) {
  Sandbox sandbox;
  Holder holder(sandbox, {"seq", "1", "250000"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(holder.until_record([](const json& r) { return r["state"] == "exited"; }));
  std::string all;
  for (int i = 1; i <= 250000; ++i) all += std::to_string(i) + "\r\n";
  ASSERT_GT(all.size(), 1u << 20);

  Conn later = holder.connect();
  ASSERT_TRUE(later.next());  // status
  const auto replay = later.next();
  ASSERT_TRUE(replay);
  ASSERT_EQ(replay->kind, kFrameOutput);
  ASSERT_EQ(replay->payload.size(), 1048576u);
  EXPECT_TRUE(replay->payload == all.substr(all.size() - 1048576));
}

// Roles: refusals with their exact replies and log lines, silence for read-only viewers, and no
// limit for a connection without a hello.
TEST(Holder, RoleRefusals) {
  Sandbox sandbox;
  Holder holder(sandbox, {"cat"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(first.until_json(is_status));

  Conn watcher = holder.connect();
  watcher.hello("viewer", "wes");
  watcher.send_input("typed\n");
  watcher.send_json({{"cols", 1}});
  const auto refused = [](const std::string& of) {
    return [of](const json& j) { return j.value("op", "") == "refused" && j.value("of", "?") == of; };
  };
  EXPECT_EQ(watcher.until_json(refused("input")),
            json({{"needs", "driver"}, {"of", "input"}, {"op", "refused"}, {"reason", "role"}, {"role", "viewer"}}));
  EXPECT_EQ(watcher.until_json(refused("")),
            json({{"needs", "driver"}, {"of", ""}, {"op", "refused"}, {"reason", "role"}, {"role", "viewer"}}));

  Conn driver = holder.connect();
  driver.hello("driver");
  driver.send_json({{"op", "answer"}, {"id", "m-12345678"}, {"answer", "approve"}});
  EXPECT_EQ(driver.until_json(refused("answer")),
            json({{"needs", "answerer"}, {"of", "answer"}, {"op", "refused"}, {"reason", "role"}, {"role", "driver"}}));
  driver.send_json({{"op", "say"}, {"text", "hi"}});
  EXPECT_EQ(driver.until_json(refused("say")),
            json({{"of", "say"}, {"op", "refused"}, {"reason", "this session has no agent lane"}}));

  Conn answerer = holder.connect();
  answerer.hello("answerer", "agent:helper");  // capped at viewer
  answerer.send_json({{"op", "kill"}});
  EXPECT_EQ(answerer.until_json(refused("kill")),
            json({{"needs", "owner"}, {"of", "kill"}, {"op", "refused"}, {"reason", "role"}, {"role", "viewer"}}));

  Conn reader = holder.connect();
  reader.hello("owner", std::nullopt, /*read_only=*/true);
  reader.send_input("ignored\n");
  reader.send_json({{"op", "kill"}});
  // A marker from a viewer allowed to type: everything the reader sent before has been served.
  first.send_input("marker\n");
  ASSERT_TRUE(reader.until_output("marker\r\nmarker\r\n")) << reader.output();
  EXPECT_EQ(reader.output().find("ignored"), std::string::npos);
  for (const Frame& frame : reader.seen()) {
    if (frame.kind == kFrameJson) {
      EXPECT_NE(json::parse(frame.payload).value("op", ""), "refused");
    }
  }
  EXPECT_EQ(watcher.output().find("typed"), std::string::npos);

  const auto lines = holder.log_lines();
  for (const std::string line : {
           "viewer 2 (wes, viewer) declared",
           "viewer 2 (wes, viewer) op input refused: role viewer needs driver",
           "viewer 2 (wes, viewer) op  refused: role viewer needs driver",
           "viewer 3 (driver) op answer refused: role driver needs answerer",
           "viewer 3 (driver) op say refused: this session has no agent lane",
           "viewer 4 (agent:helper, viewer) agent actor capped at viewer",
           "viewer 4 (agent:helper, viewer) op kill refused: role viewer needs owner",
           "viewer 5 is read-only",
       }) {
    EXPECT_TRUE(has_line(lines, line)) << line;
  }
  EXPECT_EQ(holder.record().value()["viewers_read_only"], 3);
}

// The size follows its owner: a second driver's resizes wait until it takes the focus.
TEST(Holder, ResizeOwnership) {
  Sandbox sandbox;
  Holder holder(sandbox, {"sh", "-c", "while read x; do stty size; done"});
  Conn first = holder.start_with_viewer("driver", 100, 30);
  ASSERT_TRUE(first.connected());
  Conn second = holder.connect();
  second.hello("driver");
  second.resize(70, 20);  // ignored: the first viewer owns the size
  first.send_input("\n");
  ASSERT_TRUE(first.until_output("30 100\r\n")) << first.output();
  second.send_json({{"op", "focus"}});
  second.resize(70000, 20);
  second.send_input("\n");
  ASSERT_TRUE(first.until_output("20 10000\r\n")) << first.output();
  EXPECT_TRUE(holder.until_log("viewer 2 owns resize"));
  EXPECT_TRUE(holder.until_record([](const json& r) { return r["cols"] == 10000 && r["rows"] == 20; }));
}

// A program that exits by itself: the record says so, the holder stays up and serves, and ends
// once its socket file is removed, taking the record and the marks folder with it.
TEST(Holder, ProgramExitsByItself) {
  Sandbox sandbox;
  Holder holder(sandbox, {"sh", "-c", "echo last words; exit 7"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected());
  const auto record = holder.until_record([](const json& r) { return r["state"] == "exited"; });
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["exit_code"], 7);
  EXPECT_TRUE(holder.until_log("exited 7"));

  Conn later = holder.connect();
  ASSERT_TRUE(later.until_output("last words\r\n"));
  // Input after the exit is taken and discarded.
  first.send_input("anyone?\n");
  ASSERT_FALSE(holder.wait_exit(std::chrono::milliseconds(0)));

  ASSERT_EQ(::unlink(holder.socket_path().c_str()), 0);
  const auto status = holder.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(first.until_closed());
  EXPECT_FALSE(exists(holder.record_path()));
  EXPECT_FALSE(exists(holder.marks_dir()));
  EXPECT_TRUE(exists(holder.log_path()));
  EXPECT_EQ(holder.log_lines().back(), "socket removed after exit: shutting down");
}

// A kill from a connection without hello ends the session: the program gets SIGHUP; one that
// ignores it is killed 300 ms later; the holder's files go, its log stays.
TEST(Holder, KillFromAConnectionWithoutHello) {
  for (const bool ignores_hangup : {false, true}) {
    Sandbox sandbox;
    Holder holder(sandbox, ignores_hangup
                               ? std::vector<std::string>{"sh", "-c", "trap '' HUP; echo ready; while :; do sleep 0.05; done"}
                               : std::vector<std::string>{"sh", "-c", "echo ready; exec cat"});
    Conn first = holder.start_with_viewer();
    ASSERT_TRUE(first.connected());
    // The hang-up that must end the program comes as early as it can: right after start.
    if (ignores_hangup) {
      ASSERT_TRUE(first.until_output("ready"));
    }
    const auto record = holder.until_record([](const json&) { return true; });
    ASSERT_TRUE(record);
    const pid_t program = (*record)["pid"].get<pid_t>();
    Conn tool = holder.connect();
    ASSERT_TRUE(tool.next());  // status
    tool.send_json({{"op", "kill"}});
    EXPECT_TRUE(tool.until_closed());
    const auto status = holder.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const auto lines = holder.log_lines();
    EXPECT_TRUE(has_line(lines, "kill requested by viewer 2"));
    if (ignores_hangup) {
      // Killed after the grace, and left to its new parent to reap.
      const auto program_status = wait_status(program);
      ASSERT_TRUE(program_status);
      EXPECT_TRUE(WIFSIGNALED(*program_status) && WTERMSIG(*program_status) == SIGKILL);
    } else {
      EXPECT_TRUE(has_line(lines, "exited 129")) << read_file(holder.log_path()).value_or("");
    }
    EXPECT_FALSE(exists(holder.record_path()));
    EXPECT_FALSE(exists(holder.socket_path()));
    EXPECT_FALSE(exists(holder.marks_dir()));
    EXPECT_TRUE(exists(holder.log_path()));
  }
}

// Owner-only sessions never show output to a viewer below owner; the status reaches every
// connection at once; a connection that stays silent is taken for a local tool after 200 ms.
TEST(Holder, OwnerOnlyHoldsOutputBack) {
  Sandbox sandbox;
  Holder holder(sandbox, {"sh", "-c", "echo SECRET; exec cat"}, {"--owner-only"});
  Conn owner = holder.start_with_viewer("owner");
  ASSERT_TRUE(owner.connected());
  ASSERT_TRUE(owner.until_output("SECRET"));

  Conn driver = holder.connect();
  const auto status = driver.next();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, kFrameJson);
  driver.hello("driver");
  EXPECT_TRUE(driver.until_closed());
  EXPECT_EQ(driver.output(), "");
  bool refused = false;
  for (const Frame& f : driver.seen()) {
    EXPECT_NE(f.kind, kFrameOutput);
    if (f.kind == kFrameJson && json::parse(f.payload) == json({{"of", "attach"}, {"op", "refused"}, {"reason", "owner_only"}})) {
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(holder.until_log("viewer 2 gone (owner_only: below owner); 1 left"));

  // Output while a connection has not yet shown who it is does not reach it before it does.
  Conn quiet_driver = holder.connect();
  ASSERT_TRUE(quiet_driver.next());
  owner.send_input("more\n");
  ASSERT_TRUE(owner.until_output("more\r\nmore\r\n"));
  quiet_driver.hello("viewer");
  EXPECT_TRUE(quiet_driver.until_closed());
  EXPECT_EQ(quiet_driver.output(), "");

  Conn tool = holder.connect();
  EXPECT_TRUE(tool.until_output("SECRET"));  // released after 200 ms of silence

  Conn owner2 = holder.connect();
  owner2.hello("owner");
  EXPECT_TRUE(owner2.until_output("more\r\n"));
}

// A second holder on a live id is refused and touches none of the live session's files.
TEST(Holder, SecondHolderOnALiveIdIsRefused) {
  Sandbox sandbox;
  Holder holder(sandbox, {"cat"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(holder.until_record([](const json&) { return true; }));
  // The log's one start line, before a second holder could add one.
  ASSERT_TRUE(holder.until_started());
  struct stat socket_before {};
  ASSERT_EQ(::stat(holder.socket_path().c_str(), &socket_before), 0);
  const auto log_before = read_file(holder.log_path());

  RunOptions options;
  options.env = sandbox.env;
  options.args = {"--id", "ab12", "--", "cat"};
  const RunResult r = run_hold(options);
  EXPECT_EQ(r.exit_code, 3) << r.describe();
  EXPECT_EQ(r.err, "ovix-hold: session ab12 is already held\n");
  struct stat socket_after {};
  ASSERT_EQ(::stat(holder.socket_path().c_str(), &socket_after), 0);
  EXPECT_EQ(socket_before.st_ino, socket_after.st_ino);
  EXPECT_TRUE(exists(holder.marks_dir()));
  const auto lines = holder.log_lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("start "); }), 1);

  // Its socket deleted, the live holder binds a fresh one and is found through it again.
  ASSERT_EQ(::unlink(holder.socket_path().c_str()), 0);
  ASSERT_TRUE(holder.until_log("socket re-bound"));
  const RunResult again = run_hold(options);
  EXPECT_EQ(again.exit_code, 3) << again.describe();
}

// A viewer that stops reading is dropped after its two seconds and slows neither the other
// viewers nor the session: the reading viewer gets every byte.
TEST(Holder, AViewerThatStopsReadingIsDropped) {
  Sandbox sandbox;
  Holder holder(sandbox, {"sh", "-c", "read go; seq 1 400000; echo THE-END; exec cat"});
  Conn reader = holder.start_with_viewer();
  ASSERT_TRUE(reader.connected());
  ASSERT_TRUE(reader.until_json(is_status));
  Conn stuck = holder.connect(4096);
  ASSERT_TRUE(stuck.next());  // the status; nothing is read from here on
  reader.send_input("go\n");
  ASSERT_TRUE(reader.until_output("THE-END")) << reader.output().size();
  EXPECT_TRUE(holder.until_log("viewer 2 gone (write failed); 1 left"));
  std::string expect = "go\r\n";
  for (int i = 1; i <= 400000; ++i) expect += std::to_string(i) + "\r\n";
  expect += "THE-END\r\n";
  EXPECT_TRUE(reader.output().find(expect) != std::string::npos);
  // While it was stuck, other connections were still served.
  Conn late = holder.connect();
  EXPECT_TRUE(late.until_output("THE-END"));
}

// Bad input never ends the session: an over-cap frame, payloads that are no object, unknown
// requests, a viewer that vanishes mid-frame.
TEST(Holder, BadInputFromViewers) {
  Sandbox sandbox;
  Holder holder(sandbox, {"cat"});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(first.until_json(is_status));

  Conn huge = holder.connect();
  ASSERT_TRUE(huge.next());
  huge.send_raw(std::string("i\x01\x00\x00\x01", 5) + "x");  // announces 16 MiB + 1
  EXPECT_TRUE(huge.until_closed());

  Conn odd = holder.connect();
  ASSERT_TRUE(odd.next());
  for (const std::string payload : {"[1,2]", "5", "\"kill\"", "not json", "{\"op\":7}", "{\"op\":\"events\"}", "{}",
                                    "{\"op\":\"resize\",\"cols\":\"x\"}"}) {
    odd.send_raw(encode_frame(kFrameJson, payload).value());
  }
  odd.send_raw(encode_frame('z', "unknown kind").value());
  odd.send_input("");

  Conn vanishing = holder.connect();
  ASSERT_TRUE(vanishing.next());
  vanishing.send_raw(std::string("j\x00\x00\x00\x40", 5) + "{\"op\":");
  vanishing.close();

  first.send_input("still here\n");
  ASSERT_TRUE(first.until_output("still here\r\nstill here\r\n"));
  EXPECT_TRUE(holder.until_log("viewer 2 gone (closed); 1 left"));
  // The holder may meet the vanished viewer's end on a read ("closed") or on a write of the next
  // status ("write failed"), whichever comes first.
  EXPECT_TRUE(wait_until([&] {
    for (const std::string& line : holder.log_lines()) {
      if (line == "viewer 4 gone (closed); 2 left" || line == "viewer 4 gone (write failed); 2 left") {
        return true;
      }
    }
    return false;
  }));
  // No request above was answered.
  odd.send_json({{"op", "hello"}, {"role", "viewer"}});
  odd.send_input("x");
  EXPECT_TRUE(odd.until_json([](const json& j) { return j.value("of", "") == "input"; }));
  for (const Frame& frame : odd.seen()) {
    if (frame.kind == kFrameJson) {
      const json j = json::parse(frame.payload);
      EXPECT_TRUE(!j.contains("op") || j["of"] == "input") << j.dump();
    }
  }
}

// Nobody attaches: the program starts after the 3-second wait at 120 by 36. (The one test that
// waits the wait out.)
TEST(Holder, StartsAtTheDefaultSizeWhenNobodyAttaches) {
  Sandbox sandbox;
  Holder holder(sandbox, {"sh", "-c", "stty size; exec cat"});
  ASSERT_TRUE(holder.start());
  const auto record = holder.until_record([](const json& r) { return r.contains("last_output_at"); });
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["cols"], 120);
  EXPECT_EQ((*record)["rows"], 36);
  Conn later = holder.connect();
  EXPECT_TRUE(later.until_output("36 120\r\n"));
  EXPECT_TRUE(holder.log_lines().at(0).find(" size=120x36 ") != std::string::npos);
}

// A sessions folder whose socket path the address cannot hold: refused before any file is made.
TEST(Holder, SocketPathTooLongIsRefused) {
  Sandbox sandbox;
  const std::string sessions = sandbox.home + "/" + std::string(100, 'd');
  RunOptions options;
  options.env = sandbox.env;
  options.env.set("MOX_SESSIONS_DIR", sessions);
  options.args = {"--id", "ab12", "--", "cat"};
  const RunResult r = run_hold(options);
  EXPECT_EQ(r.exit_code, 1) << r.describe();
  EXPECT_EQ(r.err, "ovix-hold: cannot listen on " + sessions + "/ab12.sock.tmp\n");
  EXPECT_FALSE(exists(sessions));
}

}  // namespace
}  // namespace ovix::test
