// What a user gives a lane reaches its tool as it was given, or is refused at once: `new` for a
// tool that cannot be found, the launch options (--model, --effort, --provider) on their way to
// each tool, a turn that begins with "-" after "--", and turns said to codex before its thread
// exists.
#include <filesystem>

#include <gtest/gtest.h>

#include "e2e/lane_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

// The names in a folder; none when it does not exist.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    out.push_back(entry.path().filename().string());
  }
  return out;
}

// Whether one of the lines holds every one of `parts`.
bool some_line_holds(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
  for (const std::string& line : lines) {
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

const char kClaudeStart[] = R"(expect "subtype":"initialize"
print {"type":"system","subtype":"init","session_id":"c-i","cwd":"/w"}
)";
const char kCodexStart[] = R"(expect "method":"model/list"
print {"id":2,"jsonrpc":"2.0","result":{"thread":{"id":"th-i"}}}
)";

TEST(LaneInput, NewRefusesAToolItCannotFindAndLeavesNothing) {
  // Named by a path that is not there, or by a name no login shell finds.
  const std::pair<std::string, std::string> cases[] = {{"claude", "/nonexistent/claude"},
                                                       {"grok", "no-such-tool-for-ovix"}};
  for (const auto& [tool, bin] : cases) {
    SCOPED_TRACE(tool);
    Sandbox box;
    Lane lane(box, tool);
    RunOptions options;
    options.args = {"new", "--agent", tool, "--cwd", box.home};
    options.env = lane.env();
    options.env.set(tool_bin_variable(tool), bin);
    options.cwd = box.home;
    const RunResult r = run_hold(options);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(Lane::answer(r), (Json{{"error", "tool_not_found"},
                                     {"ok", false},
                                     {"reason", tool + " not found"},
                                     {"source", tool}}));
    EXPECT_EQ(names_in(box.sessions), std::vector<std::string>{});
    EXPECT_FALSE(lane.started(1));
  }
}

TEST(LaneInput, LaunchOptionsReachEachTool) {
  Sandbox sandbox;
  // grok and sorl take them on their command line.
  Lane grok(sandbox, "grok");
  grok.script("print {\"type\":\"end\",\"sessionId\":\"g-o\",\"stopReason\":\"end_turn\"}\nexit 0\n");
  const Json started = grok.start({"--model", "grok-4", "--effort", "high"});
  ASSERT_EQ(started["ok"], true) << started;
  EXPECT_EQ(started["record"]["model"], "grok-4");
  EXPECT_EQ(started["record"]["effort"], "high");
  grok.verb("say", {"hi"});
  ASSERT_TRUE(grok.until_started(1));
  EXPECT_EQ((*grok.started(1))["argv"], Json::array({"--output-format", "streaming-json", "-m", "grok-4",
                                                     "--reasoning-effort", "high", "-p", "hi"}));
  grok.end();

  Lane sorl(sandbox, "sorl");
  ASSERT_EQ(sorl.start({"--model", "m1", "--provider", "p1", "--effort", "low"})["ok"], true);
  sorl.verb("say", {"hi"});
  ASSERT_TRUE(sorl.until_started(1));
  EXPECT_EQ((*sorl.started(1))["argv"],
            Json::array({"run", "--output", "jsonl", "--permission-prompt", "stdin", "--provider", "p1",
                         "--model", "m1", "--effort", "low", "--", "hi"}));
  sorl.end();

  // claude is told them over its control channel as it starts.
  Lane claude(sandbox, "claude");
  claude.script(kClaudeStart);
  ASSERT_EQ(claude.start({"--model", "opus", "--effort", "max"})["ok"], true);
  EXPECT_TRUE(claude.until_input(R"("request":{"model":"opus","subtype":"set_model"})"));
  EXPECT_TRUE(claude.until_input(R"("request":{"settings":{"effortLevel":"max"},"subtype":"apply_flag_settings"})"));
  claude.end();

  // codex takes them with every turn.
  Lane codex(sandbox, "codex");
  codex.script(kCodexStart);
  ASSERT_EQ(codex.start({"--model", "gpt-5", "--effort", "high"})["ok"], true);
  ASSERT_TRUE(codex.until_event([](const Json& e) { return e["type"] == "session_start"; }));
  codex.verb("say", {"hi"});
  EXPECT_EQ(codex.until_input("turn/start"),
            R"({"id":100,"jsonrpc":"2.0","method":"turn/start","params":{"effort":"high","input":[{"text":"hi","type":"text"}],"model":"gpt-5","threadId":"th-i"}})");
  codex.end();

  // What a tool cannot take is refused before anything starts.
  const struct {
    std::string tool;
    std::vector<std::string> options;
    std::string message;
  } refused[] = {
      {"claude", {"--provider", "anthropic"}, "--provider: claude takes no provider (only sorl does)"},
      {"claude", {"--effort", "huge"}, "effort must be one of low|medium|high|xhigh|max"},
      {"grok", {"--model", "-m"}, "--model -m: expected a name, not a value that begins with \"-\""},
  };
  for (const auto& c : refused) {
    Lane lane(sandbox, c.tool);
    std::vector<std::string> args = {"new", "--agent", c.tool, "--cwd", sandbox.home};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = lane.hold(args);
    EXPECT_EQ(r.exit_code, 1) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ovix-hold: " + c.message + "\n");
  }
  EXPECT_TRUE(Json::parse(Lane(sandbox, "grok").hold({"list", "--json"}).out).empty());
}

TEST(LaneInput, ATurnAfterTheDoubleDashReachesEachToolAsItIs) {
  Sandbox sandbox;
  Lane claude(sandbox, "claude");
  claude.script(kClaudeStart);
  ASSERT_EQ(claude.start()["ok"], true);
  expect_answer(claude.verb("say", {"--", "-x"}), 0, {{"id", claude.id()}, {"ok", true}, {"op", "say"}});
  EXPECT_EQ(claude.until_input("\"type\":\"user\""),
            R"({"message":{"content":[{"text":"-x","type":"text"}],"role":"user"},"type":"user"})");
  claude.end();

  Lane codex(sandbox, "codex");
  codex.script(kCodexStart);
  ASSERT_EQ(codex.start()["ok"], true);
  ASSERT_TRUE(codex.until_event([](const Json& e) { return e["type"] == "session_start"; }));
  codex.verb("say", {"--", "-x"});
  EXPECT_TRUE(codex.until_input(R"("input":[{"text":"-x","type":"text"}])"));
  codex.end();

  // grok's prompt is the value of its -p, which takes the next argument whatever it begins with;
  // sorl's follows a "--".
  Lane grok(sandbox, "grok");
  ASSERT_EQ(grok.start()["ok"], true);
  grok.verb("say", {"--", "-x"});
  ASSERT_TRUE(grok.until_started(1));
  EXPECT_EQ((*grok.started(1))["argv"], Json::array({"--output-format", "streaming-json", "-p", "-x"}));
  grok.end();

  Lane sorl(sandbox, "sorl");
  ASSERT_EQ(sorl.start()["ok"], true);
  sorl.verb("say", {"--", "-x"});
  ASSERT_TRUE(sorl.until_started(1));
  EXPECT_EQ((*sorl.started(1))["argv"],
            Json::array({"run", "--output", "jsonl", "--permission-prompt", "stdin", "--", "-x"}));
}

TEST(LaneInput, CodexTurnsSaidBeforeTheThreadExistsAllReachItInOrder) {
  Sandbox sandbox;
  Lane lane(sandbox, "codex");
  const std::string go = sandbox.path("go");
  // The thread is made only once the test has said both turns.
  lane.script("expect \"method\":\"model/list\"\nawait " + go +
              "\nprint {\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"thread\":{\"id\":\"th-e\"}}}\n");
  ASSERT_EQ(lane.start()["ok"], true);
  ASSERT_TRUE(lane.until_input("model/list"));
  expect_answer(lane.verb("say", {"first"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  expect_answer(lane.verb("say", {"second"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  put_file(go, "");
  ASSERT_TRUE(lane.until_input("\"text\":\"second\""));
  std::vector<std::string> turns;
  for (const std::string& line : lane.input()) {
    if (line.find("turn/start") != std::string::npos) turns.push_back(line);
  }
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_TRUE(some_line_holds({turns[0]}, {"\"id\":100", "\"text\":\"first\"", "\"threadId\":\"th-e\""}));
  EXPECT_TRUE(some_line_holds({turns[1]}, {"\"id\":101", "\"text\":\"second\"", "\"threadId\":\"th-e\""}));
}

}  // namespace
}  // namespace ovix::test
