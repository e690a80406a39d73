// `recover` end to end: a killed terminal session and a killed lane restarted under a new id,
// the lane resuming the tool's conversation (its session id on the tool's command line, its
// model and mode carried over), --fresh, and the refusals when the tool cannot resume.
#include <signal.h>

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

TEST_F(Recover, ALaneWhoseToolCannotResumeIsRefused) {
  // A grok lane whose first turn never finished knows no session of the tool's.
  Lane lane(sandbox, "grok");
  ASSERT_EQ(lane.start()["ok"], true);
  const Json placeholder = lane.record()->at("agent_session_id");
  ASSERT_TRUE(placeholder.get<std::string>().starts_with("ovix-"));
  const std::string old_id = lane.id();
  lane.crash();

  const RunResult r = lane.hold({"recover", old_id});
  EXPECT_EQ(r.exit_code, 6) << r.out << r.err;
  const Json answer = Lane::answer(r);
  EXPECT_EQ(answer["error"], "vendor_no_resume");
  EXPECT_EQ(answer["fix"], "recover --fresh");
  EXPECT_EQ(answer["detail"], "ovix-hold: vendor_no_resume: no vendor session id (the first turn never finished)");
  EXPECT_EQ(answer["ok"], false);
  // The refused holder left nothing behind; the lost session is still there to recover.
  EXPECT_FALSE(exists(sandbox.sessions + "/" + answer["id"].get<std::string>() + ".sock"));
  EXPECT_FALSE(exists(sandbox.sessions + "/" + answer["id"].get<std::string>() + ".start.err"));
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
