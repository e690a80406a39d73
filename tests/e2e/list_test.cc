// `list` in all its forms against records the test writes: live, exited, lost by a crash or a
// restart, dismissed, held by another program, and files that are no session at all; the survey
// of lost sessions, its order, and the removal of sessions lost more than 14 days ago.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "e2e/harness.h"
#include "e2e/session_files.h"
#include "rude/frame.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

class List : public ::testing::Test {
 protected:
  RunResult hold(std::vector<std::string> args) {
    RunResult r = run_hold(sandbox, std::move(args));
    EXPECT_FALSE(r.timed_out);
    return r;
  }
  // Standard output of a run that must succeed with nothing on standard error.
  std::string out(std::vector<std::string> args) {
    const RunResult r = hold(args);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  std::string file(const std::string& name) const { return sandbox.sessions + "/" + name; }

  Sandbox sandbox;
};

TEST_F(List, EmptyOrMissingFolder) {
  for (int round = 0; round < 2; ++round) {
    // First without the sessions folder, then with it, empty.
    if (round == 1) {
      ASSERT_EQ(::mkdir(sandbox.sessions.c_str(), 0700), 0);
    }
    EXPECT_EQ(out({"list"}), "");
    EXPECT_EQ(out({"list", "--orphans"}), "");
    EXPECT_EQ(out({"list", "--json", "--json"}), "[]\n");
    EXPECT_EQ(out({"list", "--recoverable"}), "");
    EXPECT_EQ(out({"list", "--recoverable", "--json"}), "[]\n");
    EXPECT_EQ(out({"list", "--json", "--orphans", "--recoverable"}), "[]\n");
  }
  const RunResult r = hold({"list", "--json", "-x"});
  EXPECT_EQ(r.exit_code, 1) << r.describe();
  EXPECT_EQ(r.err,
            "ovix-hold: list: unknown flag -x\n"
            "ovix-hold: usage: ovix-hold list [--orphans | --recoverable] [--json]\n");
  EXPECT_EQ(r.out, "");
}

class ListRecords : public List {
 protected:
  void SetUp() override {
    const std::string holder = "ovix-hold 0.1.0+b7077b791";
    const std::int64_t me = ::getpid();
    dead = gone_pid();
    now = now_epoch_secs();
    auto record = [&](std::int64_t holder_pid, const std::string& boot) {
      return Json{{"boot_id", boot}, {"holder", holder}, {"holder_pid", holder_pid},
                  {"crew", "CREW"}, {"cwd", sandbox.home}, {"lane", "raw"}, {"pid", 321},
                  {"state", "idle"}, {"viewers", 0}, {"command", {"/bin/zsh", "-l"}}};
    };
    put_record(sandbox, "a1", record(me, this_boot()));
    Json lane = record(me, this_boot());
    lane.update({{"lane", "agent"}, {"source", "codex"}, {"agent_state", "WORKING"},
                 {"state", "working"}, {"viewers", 2}, {"agent_session_id", "s-1"},
                 {"command", {"codex", "app-server"}}, {"crew", "LANES"}});
    put_record(sandbox, "a2", lane);
    Json exited = record(dead, this_boot());
    exited.update({{"state", "exited"}, {"exit_code", 0}});
    put_record(sandbox, "b1", exited);
    Json crash = record(dead, this_boot());
    crash["last_seen"] = now - 100;
    put_record(sandbox, "b2", crash);
    Json restart = record(me, kOtherBoot);  // a live process, but of another boot
    restart["last_seen"] = now - 5000;
    put_record(sandbox, "b3", restart);
    Json dismissed = record(dead, this_boot());
    dismissed.update({{"last_seen", now - 50}, {"dismissed", true}, {"dismissed_at", now - 10},
                      {"cwd", sandbox.home + "/gone"}});
    put_record(sandbox, "b4", dismissed);
    Json no_boot = record(dead, "");
    no_boot.erase("viewers");
    put_record(sandbox, "b5", no_boot);
    Json other = record(me, this_boot());
    other.erase("holder");
    put_record(sandbox, "c1", other);
    Json swift = record(dead, this_boot());
    swift["holder"] = "mox-hold (swift)";
    put_record(sandbox, "c2", swift);
    put_record(sandbox, "d1", Json::array({1}));
    put_record(sandbox, "d2", Json::object());
    put_file(file("d3.json"), "{broken");
    put_file(file("d4.json.tmp"), "{\"holder_pid\":1}");
    // A live holder answers on its socket; b3's process lives too, but it is of another boot.
    for (const char* id : {"a1", "a2", "b3", "c1"}) {
      listeners.push_back(std::make_unique<Listener>(file(std::string(id) + ".sock")));
    }
  }

  std::vector<std::unique_ptr<Listener>> listeners;

  pid_t dead = 0;
  double now = 0;
};

TEST_F(ListRecords, Table) {
  const std::string me = std::to_string(::getpid());
  const std::string gone = std::to_string(dead);
  EXPECT_EQ(out({"list"}),
            "a1 CREW       idle           holder=" + me + " pid=321 viewers=0 /bin/zsh -l\n"
            "a2 LANES      codex:WORKING  holder=" + me + " pid=321 viewers=2 codex app-server\n"
            "b1 CREW       exited         holder=" + gone + "(dead) pid=321 viewers=0 /bin/zsh -l\n"
            "b2 CREW       idle           holder=" + gone + "(dead) pid=321 viewers=0 /bin/zsh -l\n"
            "b3 CREW       idle           holder=" + me + "(dead) pid=321 viewers=0 /bin/zsh -l\n"
            "b4 CREW       idle           holder=" + gone + "(dead) pid=321 viewers=0 /bin/zsh -l\n"
            "b5 CREW       idle           holder=" + gone + "(dead) pid=321 viewers=? /bin/zsh -l\n"
            "c1 CREW       idle           holder=" + me + " pid=321 viewers=0 /bin/zsh -l\n"
            "c2 CREW       idle           holder=" + gone +
                "(dead) pid=321 viewers=0 /bin/zsh -l\n");
  // Live and viewed by nobody: a1 and the other program's c1.
  EXPECT_EQ(out({"list", "--orphans"}),
            "a1 CREW       idle           holder=" + me + " pid=321 viewers=0 /bin/zsh -l\n"
            "c1 CREW       idle           holder=" + me + " pid=321 viewers=0 /bin/zsh -l\n");
}

TEST_F(ListRecords, Json) {
  const std::string text = out({"list", "--json"});
  ASSERT_TRUE(text.ends_with("]\n")) << text;
  const auto rows = read_json_value(text).value();
  ASSERT_EQ(rows.size(), 9u) << text;
  std::string summary;
  for (const Json& row : rows) {
    EXPECT_EQ(row.size(), 15u) << row;
    summary += row["id"].get<std::string>() + (row["holder_alive"] == true ? "+" : "-") +
               row["orphan"].dump() + " ";
  }
  EXPECT_EQ(summary,
            "a1+true a2+false b1-false b2-false b3-false b4-false b5-null c1+true c2-false ");
  EXPECT_EQ(rows[7]["holder"], "mox-hold (swift)");
  EXPECT_EQ(rows[1]["agent_state"], "WORKING");

  const auto orphans = read_json_value(out({"list", "--json", "--orphans"})).value();
  ASSERT_EQ(orphans.size(), 2u);
  EXPECT_EQ(orphans[0], rows[0]);
}

TEST_F(ListRecords, Recoverable) {
  // b3 was lost by a restart and comes first although it is the oldest; then the crashes, the
  // most recent first; b5 ("unknown": no boot identity) has no time and comes last.
  const std::string home = sandbox.home;
  EXPECT_EQ(out({"list", "--recoverable"}),
            "b3 CREW       raw      restart resumable " + home + "\n"
            "b4 CREW       raw      crash   cwd_missing (dismissed) " + home + "/gone\n"
            "b2 CREW       raw      crash   resumable " + home + "\n"
            "b5 CREW       raw      unknown resumable " + home + "\n");

  const auto rows = read_json_value(out({"list", "--recoverable", "--json"})).value();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["id"], "b3");
  EXPECT_EQ(rows[0]["lost"], "restart");
  EXPECT_EQ(rows[0]["lost_at"], now - 5000);
  EXPECT_EQ(rows[0]["recover"], Json({"ovix-hold", "recover", "b3"}));
  EXPECT_EQ(rows[1]["id"], "b4");
  EXPECT_EQ(rows[1]["dismissed"], true);
  EXPECT_EQ(rows[1]["reason"], "cwd_missing");
  EXPECT_EQ(rows[2]["id"], "b2");
  EXPECT_EQ(rows[2]["lost"], "crash");
  EXPECT_EQ(rows[3]["id"], "b5");
  EXPECT_EQ(rows[3]["lost"], "unknown");
  EXPECT_EQ(rows[3]["lost_at"], nullptr);
  for (const Json& row : rows) EXPECT_EQ(row.size(), 18u) << row;
  // Surveying removes nothing that is not expired.
  for (const char* id : {"b1", "b2", "b3", "b4", "b5", "c2"}) {
    EXPECT_TRUE(exists(file(std::string(id) + ".json"))) << id;
  }
}

TEST_F(List, SessionsLostLongAgoAreRemoved) {
  const double now = now_epoch_secs();
  const pid_t dead = gone_pid();
  auto lost = [&](const std::string& id, double days_ago) {
    put_record(sandbox, id, {{"boot_id", this_boot()}, {"holder", "ovix-hold 0.1.0+b7077b791"},
                             {"holder_pid", dead}, {"cwd", sandbox.home},
                             {"last_seen", now - days_ago * 86400}});
    for (const char* side : {".sock", ".events.jsonl", ".signals.log", ".agent.log", ".start.err",
                             ".marks/gate.answer"}) {
      put_file(file(id + side), "x");
    }
  };
  lost("e1", 15);
  lost("e2", 16);
  lost("e3", 13);

  auto gone = [&](const std::string& id) {
    std::string what;
    for (const char* side : {".json", ".sock", ".events.jsonl", ".marks", ".signals.log",
                             ".agent.log", ".start.err"}) {
      what += exists(file(id + side)) ? "+" : "-";
    }
    return what;
  };
  // The table form removes them.
  EXPECT_EQ(out({"list", "--recoverable"}),
            "e3            raw      crash   resumable " + sandbox.home + "\n");
  // Record, socket, event log and marks folder go; the logs and the start error stay.
  EXPECT_EQ(gone("e1"), "----+++");
  EXPECT_EQ(gone("e2"), "----+++");
  EXPECT_EQ(gone("e3"), "+++++++");

  // So does the JSON form.
  lost("e4", 20);
  const auto rows = read_json_value(out({"list", "--recoverable", "--json"})).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], "e3");
  EXPECT_EQ(gone("e4"), "----+++");
}

}  // namespace
}  // namespace ovix::test
