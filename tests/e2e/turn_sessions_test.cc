// Sessions that an agent's turn starts are the user's, not what the turn left behind: a lane
// started with `new` (by another copy of the program) and a held shell started with the holder
// form under `setsid` outlive the turn and the end of the lane that ran it, while a plain daemon
// the same turn left is ended with the turn. What the held shell's programs leave behind stays
// that session's too.
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/child_processes.h"
#include "e2e/harness.h"
#include "e2e/lane_fixture.h"
#include "e2e/outer_terminal.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

constexpr char kSorlEnd[] =
    R"(print {"v":2,"ts":"2024-05-06T07:08:12.010Z","session_id":"s-1","type":"session_end","stop":"end_turn","total_turns":1,"total_usage":[0,0,0,0,0]})";

class TurnSessions : public OuterTerminalTest {
 protected:
  // The ids `list` shows with a live holder.
  std::vector<std::string> live_ids() {
    std::vector<std::string> ids;
    const Json rows = Json::parse(run_hold(sandbox, {"list", "--json"}).out, nullptr, false);
    if (!rows.is_array()) return ids;
    for (const Json& row : rows) {
      if (row.value("holder_alive", false)) ids.push_back(row.value("id", ""));
    }
    return ids;
  }

  bool listed_live(const std::string& id) {
    const std::vector<std::string> ids = live_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
};

// The process is there and has not ended.
bool running(pid_t pid) {
  const std::optional<ProcStat> stat = read_proc_stat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

std::optional<pid_t> pid_in(const std::string& path) {
  std::optional<std::string> text;
  if (!wait_until([&] { return (text = read_file(path)) && text->ends_with('\n'); })) return std::nullopt;
  return static_cast<pid_t>(std::stol(*text));
}

TEST_F(TurnSessions, OutliveTheTurnAndTheLanesEnd) {
  const std::string held = "5e55";
  sessions.push_back(held);  // ended when the test ends, however it ends
  Lane lane(sandbox, "sorl");
  Lane started(sandbox, "sorl", "started");  // the lane the turn starts; ended with the test
  started.script(std::string(kSorlEnd) + "\nexit 0\n");
  const Env started_env = started.env();
  const std::string answer = sandbox.path("new.json");
  const std::string daemon_pid = sandbox.path("daemon.pid");
  // The lane is started by another copy of the program, as an agent may have one of its own:
  // its holder, like the held shell's, is known by the program it runs.
  const std::string copy = sandbox.path("ovix-hold");
  std::filesystem::copy_file(hold_program(), copy);
  // The turn runs three commands, as an agent runs them, and ends: the last two start their
  // process in the background and return at once, so the turn ends while the held shell's holder
  // may still be on its way (`setsid` not yet replaced by the holder).
  lane.script("run OVIX_FAKE_SCRIPT=" + *started_env.get("OVIX_FAKE_SCRIPT") +
                  " OVIX_FAKE_RECORD=" + *started_env.get("OVIX_FAKE_RECORD") + " " + copy +
                  " new --agent sorl --cwd " + sandbox.home + " > " + answer +
                  "\n"
                  "run setsid " + hold_program() + " --id " + held +
                  " -- /usr/bin/env PS1='in$ ' /bin/bash --norc --noprofile -i"
                  " </dev/null >/dev/null 2>&1 &\n"
                  "run setsid sh -c 'trap \"\" HUP TERM; sleep 600' </dev/null >/dev/null 2>&1 & echo $! > " +
                  daemon_pid + "\n" +
                  kSorlEnd + "\nexit 0\n",
              1);
  ASSERT_EQ(lane.start()["ok"], true);
  expect_answer(lane.verb("say", {"start what you need"}), 0,
                {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  Json made;
  ASSERT_TRUE(wait_until([&] {
    made = Json::parse(read_file(answer).value_or(""), nullptr, false);
    return made.is_object() && made.contains("id");
  })) << read_file(answer).value_or("");
  ASSERT_TRUE(made["id"].is_string()) << made;
  started.set_id(made["id"].get<std::string>());

  ASSERT_TRUE(lane.until_log("agent exited 0 (turn done)"));
  // The daemon alone is ended: the sessions' holders are not counted.
  EXPECT_TRUE(lane.until_log("ending what the turn left running (1 process)"));
  const std::optional<pid_t> daemon = pid_in(daemon_pid);
  ASSERT_TRUE(daemon);
  EXPECT_TRUE(wait_until([&] { return !running(*daemon); })) << "the daemon outlived the turn";

  // The started lane takes a turn.
  expect_answer(started.verb("say", {"hello"}), 0, {{"id", started.id()}, {"ok", true}, {"op", "say"}});
  EXPECT_TRUE(started.until_log("agent exited 0 (turn done)"));

  // The held shell answers in a real terminal. A program it leaves behind stays below its holder.
  type_attach(*term, held);
  ASSERT_TRUE(term->until_row("in$")) << term->screen();
  const std::string orphan_pid = sandbox.path("orphan.pid");
  term->type("set +m; sh -c 'sleep 600 & echo $! > " + orphan_pid + "'; echo at''tached");
  ASSERT_TRUE(term->until_row("attached")) << term->screen();
  term->keys({"C-\\"});
  EXPECT_TRUE(term->until_row("[detached from " + held + "]")) << term->screen();

  EXPECT_TRUE(wait_until([&] { return listed_live(started.id()) && listed_live(held); }))
      << run_hold(sandbox, {"list"}).out;
  const std::optional<pid_t> orphan = pid_in(orphan_pid);
  ASSERT_TRUE(orphan);
  const std::optional<std::string> record = read_file(sandbox.sessions + "/" + held + ".json");
  ASSERT_TRUE(record);
  const pid_t held_holder = Json::parse(*record)["holder_pid"].get<pid_t>();
  EXPECT_TRUE(wait_until([&] {
    const std::optional<ProcStat> stat = read_proc_stat(*orphan);
    return stat && stat->parent == held_holder;
  })) << "the held shell's orphan went elsewhere than its holder";

  // The lane that ran the turn ends; what its turn started lives on.
  const RunResult ended = lane.verb("end");
  EXPECT_EQ(ended.out, "ended " + lane.id() + "\n") << ended.describe();
  EXPECT_TRUE(listed_live(started.id()));
  EXPECT_TRUE(listed_live(held));
  EXPECT_TRUE(running(*orphan));
  expect_answer(started.verb("say", {"still there?"}), 0,
                {{"id", started.id()}, {"ok", true}, {"op", "say"}});
}

// A session started with a copy of the program (another build or install, in a folder of its
// own) outlives a turn that ends while the session still waits for its first viewer and so has
// no record: its holder is known by the program it runs, not by the file's place or inode. The
// turn's plain leftover is still ended.
TEST_F(TurnSessions, ASessionOfACopyOfTheProgramOutlivesTheTurn) {
  const std::string held = "c0b1";
  sessions.push_back(held);
  Lane lane(sandbox, "sorl");
  const std::string copy = sandbox.path("elsewhere/ovix-hold");
  std::filesystem::create_directories(sandbox.path("elsewhere"));
  std::filesystem::copy_file(hold_program(), copy);
  const std::string daemon_pid = sandbox.path("daemon.pid");
  // The turn ends 0.3 s after it started the session, while the session still waits for its
  // first viewer and has no record.
  lane.script("run setsid " + copy + " --id " + held + " -- /bin/sh -c 'sleep 600'"
                  " </dev/null >/dev/null 2>&1 &\n"
                  "run setsid sh -c 'trap \"\" HUP TERM; sleep 600' </dev/null >/dev/null 2>&1 & echo $! > " +
                  daemon_pid + "\n"
                  "run sleep 0.3\n" +
                  kSorlEnd + "\nexit 0\n",
              1);
  ASSERT_EQ(lane.start()["ok"], true);
  expect_answer(lane.verb("say", {"start a session"}), 0,
                {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  ASSERT_TRUE(lane.until_log("agent exited 0 (turn done)"));
  EXPECT_TRUE(lane.until_log("ending what the turn left running (1 process)"));
  const std::optional<pid_t> daemon = pid_in(daemon_pid);
  ASSERT_TRUE(daemon);
  EXPECT_TRUE(wait_until([&] { return !running(*daemon); })) << "the daemon outlived the turn";
  // Once its wait for a viewer is over, the session runs its program and is listed live.
  EXPECT_TRUE(wait_until([&] { return listed_live(held); })) << run_hold(sandbox, {"list"}).out;
  // So it is when the lane that ran the turn ends.
  lane.end();
  EXPECT_TRUE(listed_live(held));
}

}  // namespace
}  // namespace ovix::test
