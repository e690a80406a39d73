// `recover` end to end: a killed terminal session and a killed lane restarted under a new id,
// the lane resuming the tool's conversation (its session id on the tool's command line, its
// model and mode carried over), --fresh, and the refusals when the tool cannot resume.
#include <signal.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "e2e/lane_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

class Recover : public ::testing::Test {
 protected:
  Sandbox sandbox;
};

TEST_F(Recover, AKilledTerminalSessionStartsAgainUnderANewId) {
  Holder holder(sandbox, {"sh", "-c", "echo started; exec sleep 1000"}, {"--crew", "TEAM"});
  Conn first = holder.start_with_viewer("driver");
  ASSERT_TRUE(first.until_output("started"));
  const Json old = *holder.until_record([](const Json& r) { return r["pid"].get<int>() > 0; });
  const pid_t program = old["pid"].get<pid_t>();
  first.close();
  kill_and_reap(holder.pid());
  kill_and_reap(program);

  Lane lane(sandbox, "claude");  // only its environment and verbs are used here
  const RunResult r = lane.hold({"recover", "ab12"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Json answer = Lane::answer(r);
  lane.set_id(answer["id"].get<std::string>());
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["recovered_from"], "ab12");
  EXPECT_EQ(answer["resumed"], false);
  EXPECT_EQ(answer["restored"], Json::object());
  EXPECT_NE(answer["id"], "ab12");
  EXPECT_EQ(answer["record"]["lane"], "raw");
  EXPECT_EQ(answer["record"]["crew"], "TEAM");
  EXPECT_EQ(answer["record"]["recovered_from"], "ab12");
  EXPECT_EQ(answer["record"]["command"], Json::array({"sh", "-c", "echo started; exec sleep 1000"}));
  EXPECT_FALSE(exists(sandbox.sessions + "/ab12.json"));
  EXPECT_FALSE(exists(sandbox.sessions + "/ab12.sock"));
  EXPECT_FALSE(exists(sandbox.sessions + "/ab12.marks"));
  Conn again = lane.connect();
  EXPECT_TRUE(again.until_output("started"));
  // The recovered session is the one that lives now: a second recover finds nothing lost.
  const RunResult twice = lane.hold({"recover", "ab12"});
  EXPECT_EQ(twice.exit_code, 2);
  lane.end();
}

const char kClaudeScript[] = R"(expect "subtype":"initialize"
print {"type":"system","subtype":"init","session_id":"c-9","cwd":"/w"}
)";

TEST_F(Recover, AKilledLaneResumesTheToolsConversation) {
  Lane lane(sandbox, "claude");
  lane.script(kClaudeScript);
  ASSERT_EQ(lane.start({"--allow-cli-answers", "--", "--add-dir", "/x"})["ok"], true);
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "session_start"; }));
  ASSERT_EQ(lane.verb("set-model", {"opus"}).exit_code, 0);
  ASSERT_EQ(lane.verb("set-mode", {"plan"}).exit_code, 0);
  ASSERT_TRUE(lane.until_record([](const Json& r) {
    return r["agent_session_id"] == "c-9" && r.contains("mode") && r.contains("model");
  }));
  const std::string old_id = lane.id();
  lane.crash();

  const RunResult r = lane.hold({"recover", old_id});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Json answer = Lane::answer(r);
  lane.set_id(answer["id"].get<std::string>());
  EXPECT_EQ(answer["resumed"], true);
  EXPECT_EQ(answer["recovered_from"], old_id);
  EXPECT_EQ(answer["restored"], (Json{{"mode", {{"ok", true}, {"value", "plan"}}},
                                      {"model", {{"ok", true}, {"value", "opus"}, {"via", "launch"}}}}));
  EXPECT_EQ(answer["record"]["cli_answers"], true);
  EXPECT_EQ(answer["record"]["vendor_args"], Json::array({"--add-dir", "/x"}));
  EXPECT_FALSE(exists(sandbox.sessions + "/" + old_id + ".json"));

  // The tool is started again with the conversation to resume, and told its model and mode.
  ASSERT_TRUE(lane.until_started(2));
  const Json argv = (*lane.started(2))["argv"];
  EXPECT_EQ(argv.back(), "/x");
  const auto resume = std::find(argv.begin(), argv.end(), "--resume");
  ASSERT_NE(resume, argv.end());
  EXPECT_EQ(*(resume + 1), "c-9");
  EXPECT_EQ(lane.until_input("set_model", 2),
            R"({"request":{"model":"opus","subtype":"set_model"},"request_id":"ovix-2","type":"control_request"})");
  EXPECT_TRUE(lane.until_input("set_permission_mode", 2));
  // seq starts again at 1 in the new holder.
  const auto start = lane.until_event([](const Json& e) { return e["type"] == "session_start"; });
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["seq"], 1);

  // --fresh: a new conversation in the same place.
  const std::string second = lane.id();
  lane.crash();
  const RunResult fresh = lane.hold({"recover", "--fresh", second});
  ASSERT_EQ(fresh.exit_code, 0) << fresh.out << fresh.err;
  lane.set_id(Lane::answer(fresh)["id"].get<std::string>());
  EXPECT_EQ(Lane::answer(fresh)["resumed"], false);
  ASSERT_TRUE(lane.until_started(3));
  const Json fresh_argv = (*lane.started(3))["argv"];
  EXPECT_EQ(std::find(fresh_argv.begin(), fresh_argv.end(), "--resume"), fresh_argv.end());
}

// How each tool's first session is reached, and how a run of the fake shows which session it
// was told to continue.
struct ResumeCase {
  std::string tool;
  std::string first_run;        // the script of the run that names the session
  bool per_turn;                // the session starts with a turn, not with the holder
  std::string session;          // the id the tool names
};

const ResumeCase kResumeCases[] = {
    {"claude", "expect \"subtype\":\"initialize\"\nprint {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"c-7\",\"cwd\":\"/w\"}\n",
     false, "c-7"},
    {"codex", "expect \"method\":\"model/list\"\nprint {\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"thread\":{\"id\":\"th-7\"}}}\n",
     false, "th-7"},
    {"grok", "print {\"type\":\"end\",\"sessionId\":\"g-7\",\"stopReason\":\"end_turn\"}\nexit 0\n", true, "g-7"},
    {"sorl",
     "print {\"v\":2,\"ts\":\"2024-05-06T07:08:09.010Z\",\"session_id\":\"s-7\",\"type\":\"session_end\",\"stop\":\"end_turn\",\"total_turns\":1,\"total_usage\":[0,0,0,0,0]}\nexit 0\n",
     true, "s-7"},
};

// Whether run `run` of the fake was told to continue `session`: on its command line (claude,
// grok, sorl), or in the thread it asked codex to resume.
bool run_resumes(const Lane& lane, int run, const std::string& session) {
  if (lane.tool() == "codex") {
    return lane.until_input(R"("method":"thread/resume","params":{"excludeTurns":true,"threadId":")" + session, run)
        .has_value();
  }
  if (!lane.until_started(run)) return false;
  const Json argv = (*lane.started(run))["argv"];
  const auto resume = std::find(argv.begin(), argv.end(), "--resume");
  return resume != argv.end() && resume + 1 != argv.end() && *(resume + 1) == session;
}

// A recovered lane whose holder dies again before its tool has said anything is recovered once
// more into the same conversation: until the tool names its session, the record shows the one
// the lane was started to resume.
TEST_F(Recover, ALaneLostAgainBeforeItsToolSpeaksResumesTheSameConversation) {
  for (const ResumeCase& c : kResumeCases) {
    SCOPED_TRACE(c.tool);
    Sandbox box;
    Lane lane(box, c.tool);
    lane.script(c.first_run, 1);
    // Every later run: a tool that never speaks (codex reads its handshake first, so the test
    // sees which thread it was asked to resume).
    lane.script(c.tool == "codex" ? "expect \"method\":\"model/list\"\nhang\n" : "hang\n");
    ASSERT_EQ(lane.start()["ok"], true);
    if (c.per_turn) lane.verb("say", {"hello"});
    ASSERT_TRUE(lane.until_record([&](const Json& r) { return r["agent_session_id"] == c.session; }))
        << lane.record()->dump();
    lane.crash();

    for (int round = 0; round < 2; ++round) {
      const std::string lost = lane.id();
      const RunResult r = lane.hold({"recover", lost});
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      lane.set_id(Lane::answer(r)["id"].get<std::string>());
      EXPECT_EQ(Lane::answer(r)["resumed"], true);
      EXPECT_EQ(Lane::answer(r)["record"]["agent_session_id"], c.session);
      // Lost again before the tool said a word: the record still names the session.
      if (!c.per_turn) {
        ASSERT_TRUE(run_resumes(lane, 2 + round, c.session));
      }
      EXPECT_EQ(lane.record()->at("agent_session_id"), c.session);
      lane.crash();
    }
    // The third holder's tool is told the same session.
    const RunResult last = lane.hold({"recover", lane.id()});
    ASSERT_EQ(last.exit_code, 0) << last.out << last.err;
    lane.set_id(Lane::answer(last)["id"].get<std::string>());
    if (c.per_turn) lane.verb("say", {"again"});
    EXPECT_TRUE(run_resumes(lane, c.per_turn ? 2 : 4, c.session));
  }
}

TEST_F(Recover, ALaneWhoseToolCannotResumeIsRefused) {
  // A grok lane whose first turn never finished knows no session of the tool's: its record names
  // none (its own placeholder is no tool's session), and the survey says it cannot be resumed.
  Lane lane(sandbox, "grok");
  ASSERT_EQ(lane.start()["ok"], true);
  EXPECT_EQ(lane.record()->at("agent_session_id"), "");
  const std::string old_id = lane.id();
  lane.crash();
  const Json rows = Json::parse(lane.hold({"list", "--recoverable", "--json"}).out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["resumable"], false);
  EXPECT_EQ(rows[0]["reason"], "no_session_id");

  const RunResult r = lane.hold({"recover", old_id});
  EXPECT_EQ(r.exit_code, 6) << r.out << r.err;
  EXPECT_EQ(Lane::answer(r),
            (Json{{"error", "vendor_no_resume"},
                  {"hint", "recover --fresh starts a new conversation in the same place"},
                  {"id", old_id}, {"ok", false}, {"reason", "no_session_id"}, {"source", "grok"}}));
  // Nothing was started; the lost session is still there to recover.
  EXPECT_TRUE(exists(sandbox.sessions + "/" + old_id + ".json"));

  const RunResult fresh = lane.hold({"recover", old_id, "--fresh"});
  ASSERT_EQ(fresh.exit_code, 0) << fresh.out << fresh.err;
  lane.set_id(Lane::answer(fresh)["id"].get<std::string>());
  EXPECT_EQ(Lane::answer(fresh)["resumed"], false);

  // A record that names no session of the tool's at all is refused before anything starts.
  put_record(sandbox, "dead01", {{"boot_id", this_boot()}, {"holder", "ovix-hold 0.1.0+b7077b791"},
                                 {"holder_pid", gone_pid()}, {"cwd", sandbox.home}, {"lane", "agent"},
                                 {"source", "codex"}, {"agent_session_id", ""}});
  const RunResult none = lane.hold({"recover", "dead01"});
  EXPECT_EQ(none.exit_code, 6);
  EXPECT_EQ(Lane::answer(none),
            (Json{{"error", "vendor_no_resume"},
                  {"hint", "recover --fresh starts a new conversation in the same place"},
                  {"id", "dead01"}, {"ok", false}, {"reason", "no_session_id"}, {"source", "codex"}}));
  put_record(sandbox, "dead02", {{"boot_id", this_boot()}, {"holder", "ovix-hold 0.1.0+b7077b791"},
                                 {"holder_pid", gone_pid()}, {"cwd", sandbox.path("gone")},
                                 {"lane", "agent"}, {"source", "codex"}});
  const RunResult cwd = lane.hold({"recover", "dead02"});
  EXPECT_EQ(cwd.exit_code, 1);
  EXPECT_EQ(Lane::answer(cwd), (Json{{"cwd", sandbox.path("gone")}, {"error", "cwd_missing"},
                                     {"id", "dead02"}, {"ok", false}}));
  const RunResult usage = lane.hold({"recover", "--fresh"});
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_EQ(usage.err, "ovix-hold: usage: ovix-hold recover <id> [--fresh]\n");
}

}  // namespace
}  // namespace ovix::test
