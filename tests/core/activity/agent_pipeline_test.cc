#include "core/activity/agent_pipeline.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "core/activity/task_notices.h"
#include "test_paths.h"

namespace mox::AgentPipeline {
namespace {

using Json = nlohmann::json;
// Inside a test, Run names the test's own method.
using OneRun = Run;
using Runs = std::vector<Run>;

const std::string kFixtures = ovix::test::source_dir() + "/tests/core/activity/fixtures/pipeline/";

std::string fixture(const std::string& name) {
  std::optional<std::string> text = ovix::files::read_all(kFixtures + name);
  EXPECT_TRUE(text.has_value()) << name;
  return text.value_or("");
}

std::optional<double> at(const std::string& time) { return AgentStream::stampTime("2025-06-01T" + time); }

// Reads a notice's output file from the fixtures, by its file name, and records the paths asked for.
struct FixtureOutputs {
  std::vector<std::string> asked;
  ReadOutput reader() {
    return [this](const std::string& path) {
      asked.push_back(path);
      return outputTail(kFixtures + path.substr(path.rfind('/') + 1));
    };
  }
};

Run run(Stage stage, State state, std::optional<double> started, std::optional<double> ended, std::string command,
        std::optional<std::int64_t> exit, std::int64_t runs, std::int64_t failures,
        std::optional<std::string> verdict) {
  return Run{stage, state, started, ended, std::move(command), exit, runs, failures, std::move(verdict)};
}

TEST(AgentPipeline, ProjectTranscript) {
  // A foreground build-and-test call, a refused deploy, an interrupted test, a background test
  // settled by its task notice (and a notice for a call that never started), and a deploy still
  // running whose row has a time without a fraction.
  FixtureOutputs outputs;
  const Runs want{
      run(Stage::build, State::passed, at("10:00:00.100Z"), at("10:00:30.000Z"), "Build and test", 0, 1, 0,
          "cargo: Finished"),
      run(Stage::test, State::failed, at("10:03:00.000Z"), at("10:05:00.000Z"), "cargo test --release", 101, 3, 1,
          "cargo: test result FAILED"),
      run(Stage::deploy, State::running, std::nullopt, std::nullopt, "vercel --prod", std::nullopt, 1, 0, std::nullopt),
  };
  const std::string text = fixture("project.jsonl");
  EXPECT_EQ(runs(text, outputs.reader()), want);
  EXPECT_EQ(outputs.asked, std::vector<std::string>{"/tmp/claude-tasks/bg1.output"});
  // The list of rows gives the same.
  EXPECT_EQ(runs(AgentStream::rows(text), outputs.reader()), want);
}

TEST(AgentPipeline, RowsWrittenWithEscapesStillCount) {
  // A writer may escape any character as \uXXXX: a tool call, its result and a task notice
  // written so are the same rows, and the text walk gives what the parsed rows give.
  const std::string text =
      R"({"type":"assistant","timestamp":"2025-06-01T09:00:00.000Z","message":{"content":[)"
      R"({"type":"tool\u005fuse","id":"t1","name":"Bash","input":{"command":"make test"}},)"
      R"({"type":"tool_use","id":"t2","name":"Bash","input":{"command":"make build","run_in_background":true}}]}})"
      "\n"
      R"({"type":"user","timestamp":"2025-06-01T09:00:05.000Z","message":{"content":[)"
      R"({"type":"\u0074ool_result","tool_use_id":"t1","content":"ok"}]}})"
      "\n"
      R"({"type":"user","timestamp":"2025-06-01T09:00:09.000Z","message":{"content":)"
      R"("\u003ctask-notification>\n<tool-use-id>t2</tool-use-id>\n<status>failed</status>\n</task-notification>"}})"
      "\n"
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"all done"}]}})"
      "\n";
  const Runs got = runs(text, nullptr);
  EXPECT_EQ(got, runs(AgentStream::rows(text), nullptr));
  // Every fixture gives the same from its text (rows passed over unparsed) as from all its rows.
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
    if (entry.path().extension() != ".jsonl") continue;
    const std::string fixtureText = fixture(entry.path().filename().string());
    FixtureOutputs fromText, fromRows;
    EXPECT_EQ(runs(fixtureText, fromText.reader()), runs(AgentStream::rows(fixtureText), fromRows.reader()))
        << entry.path();
    EXPECT_EQ(fromText.asked, fromRows.asked) << entry.path();
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].stage, Stage::build);
  EXPECT_EQ(got[0].state, State::failed);
  EXPECT_EQ(got[1].stage, Stage::test);
  EXPECT_EQ(got[1].state, State::passed);
}

TEST(AgentPipeline, UndoingAParallelCallBringsBackTheSettledRun) {
  // Two calls of one stage in one message; the first settles, then the second is refused: the
  // first is the stage's run again, as it settled, never as the running copy it was when the
  // second replaced it.
  EXPECT_EQ(runs(fixture("parallel.jsonl"), nullptr),
            Runs{run(Stage::test, State::passed, at("11:00:00.000Z"), at("11:00:20.000Z"), "npm test", 0, 1,
                                 0, std::nullopt)});
  // Both parallel calls refused, the earlier one first: the run before them is back, and
  // neither refused call is left running. The earlier refusal is not taken off the count, since
  // the later call had already taken the stage over: three calls started, one taken off.
  EXPECT_EQ(runs(fixture("parallel_refused.jsonl"), nullptr),
            Runs{run(Stage::test, State::passed, at("12:00:00.000Z"), at("12:00:05.000Z"), "make smoke", 0,
                                 2, 0, std::nullopt)});
}

TEST(AgentPipeline, HereStringCommand) {
  EXPECT_EQ(runs(fixture("here_string.jsonl"), nullptr),
            Runs{run(Stage::test, State::passed, at("13:00:00.000Z"), at("13:00:09.000Z"), "Count and test",
                                 0, 1, 0, "cargo: test result ok")});
}

// Rows written in the test, for the cases each of which needs only a call and its result.
Json call(const std::string& id, Json input, const std::string& name = "Bash") {
  return {{"type", "assistant"},
          {"timestamp", "2025-06-01T10:00:00.000Z"},
          {"message", {{"content", Json::array({{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}})}}}};
}

Json result(const std::string& id, Json content, bool error = false, Json toolUseResult = nullptr) {
  Json block = {{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}};
  if (error) block["is_error"] = true;
  Json row = {{"type", "user"}, {"timestamp", "2025-06-01T10:00:05.000Z"}, {"message", {{"content", Json::array({block})}}}};
  if (!toolUseResult.is_null()) row["toolUseResult"] = toolUseResult;
  return row;
}

Runs derive(const std::vector<Json>& objects) {
  std::vector<AgentStream::Row> rows;
  for (const Json& o : objects) rows.push_back({static_cast<std::int64_t>(rows.size() + 1), o});
  return runs(rows, nullptr);
}

TEST(AgentPipeline, Results) {
  const Json cargo = {{"command", "cargo build && cargo test"}};
  struct Case {
    std::string name;
    std::vector<Json> rows;
    State state;
    std::optional<std::int64_t> exit;
    std::int64_t failures;
    std::optional<std::string> verdict;
  };
  const Case cases[] = {
      {"output says failed", {call("a", {{"command", "cargo test"}}), result("a", "test result: FAILED. 0 passed")},
       State::failed, 0, 1, "cargo: test result FAILED"},
      {"error with exit code, output says ok",
       {call("a", {{"command", "cargo test"}}), result("a", "Exit code 101\ntest result: ok. 1 passed", true)},
       State::passed, 101, 0, "cargo: test result ok"},
      {"interrupted with exit code",
       {call("a", {{"command", "cargo test"}}), result("a", "Exit code 130", true, {{"interrupted", true}})},
       State::failed, 130, 1, std::nullopt},
      {"interrupted without exit code",
       {call("a", {{"command", "cargo test"}}), result("a", "stopped", true, {{"interrupted", true}})},
       State::stopped, std::nullopt, 0, std::nullopt},
      {"interrupted, no error", {call("a", {{"command", "cargo test"}}), result("a", "ok", false, {{"interrupted", true}})},
       State::stopped, std::nullopt, 0, std::nullopt},
      {"error without code", {call("a", {{"command", "cargo test"}}), result("a", Json::array({{{"text", "boom"}}}), true)},
       State::failed, std::nullopt, 1, std::nullopt},
      {"interrupted flag of another type",
       {call("a", {{"command", "cargo test"}}), result("a", "x", true, {{"interrupted", 1}})},
       State::failed, std::nullopt, 1, std::nullopt},
      {"result for another id", {call("a", {{"command", "cargo test"}}), result("b", "test result: ok.")},
       State::running, std::nullopt, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const Runs got = derive(c.rows);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].state, c.state) << c.name;
    EXPECT_EQ(got[0].exit, c.exit) << c.name;
    EXPECT_EQ(got[0].failures, c.failures) << c.name;
    EXPECT_EQ(got[0].verdict, c.verdict) << c.name;
    EXPECT_EQ(got[0].ended.has_value(), c.state != State::running) << c.name;
  }

  // One call that builds and tests: one result settles both, each with its own table.
  const Runs both = derive({call("a", cargo), result("a", "    Finished `dev`\ntest result: ok.")});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].verdict, "cargo: Finished");
  EXPECT_EQ(both[1].verdict, "cargo: test result ok");
  EXPECT_EQ(both[0].command, "cargo build && cargo test");
  EXPECT_EQ(both[1].exit, 0);
}

TEST(AgentPipeline, CallsAndLabels) {
  EXPECT_TRUE(derive({call("a", {{"command", "ls"}}), result("a", "x")}).empty());
  EXPECT_TRUE(derive({call("a", {{"command", 5}}), result("a", "x")}).empty());
  EXPECT_EQ(derive({call("a", {{"command", "make"}, {"description", " \t "}})})[0].command, "shell");
  EXPECT_EQ(derive({call("a", {{"command", "\n  make  \nmore"}})})[0].command, "make");

  const Runs gate = derive({call("g", {{"name", "unit"}}, "mcp__qiv__qiv_gate_run"), result("g", "done")});
  ASSERT_EQ(gate.size(), 1u);
  EXPECT_EQ(gate[0].stage, Stage::test);
  EXPECT_EQ(gate[0].command, "qiv gate unit");
  EXPECT_EQ(derive({call("g", {{"name", 3}}, "qiv_gate_run")})[0].command, "qiv gate run");

  // A deploy's output is never read.
  const Runs deploy = derive({call("d", {{"command", "cargo publish"}}), result("d", "test result: FAILED")});
  EXPECT_EQ(deploy[0].state, State::passed);
  EXPECT_EQ(deploy[0].verdict, std::nullopt);

  // Two test calls, the first failed and the second passed.
  const Runs two = derive({call("a", {{"command", "pytest"}}), result("a", "Exit code 1", true),
                                       call("b", {{"command", "pytest -x"}}), result("b", "fine")});
  EXPECT_EQ(two[0].state, State::passed);
  EXPECT_EQ(two[0].runs, 2);
  EXPECT_EQ(two[0].failures, 1);

  // A refused call is taken off its stage's count only while it is the stage's latest call: one
  // that a later call has replaced stays counted; the latest, refused, is taken off and the run
  // it replaced is back.
  const Json a = call("a", {{"command", "make test"}});
  const Json b = call("b", {{"command", "make check"}});
  const Json denied = result("a", "Permission for Bash was denied", true);
  const Runs overtaken = derive({a, b, denied, result("b", "ok")});
  ASSERT_EQ(overtaken.size(), 1u);
  EXPECT_EQ(overtaken[0].command, "make check");
  EXPECT_EQ(overtaken[0].state, State::passed);
  EXPECT_EQ(overtaken[0].runs, 2);
  const Runs latest = derive({call("b", {{"command", "make check"}}), result("b", "ok"), a, denied});
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0].command, "make check");
  EXPECT_EQ(latest[0].runs, 1);

  // A refused call that had replaced nothing leaves nothing; a result after settling changes nothing.
  EXPECT_TRUE(derive({call("a", {{"command", "make test"}}), result("a", "<tool_use_error>no</tool_use_error>", true)}).empty());
  const Runs once = derive({call("a", {{"command", "make test"}}), result("a", "ok"), result("a", "Exit code 2", true)});
  EXPECT_EQ(once[0].state, State::passed);
  EXPECT_EQ(once[0].failures, 0);
}

TEST(AgentPipeline, SettlingNoticesOnlyForPendingCalls) {
  const Json notice = {{"type", "user"},
                       {"timestamp", "2025-06-01T10:09:00.000Z"},
                       {"message", {{"content", "<task-notification><tool-use-id>a</tool-use-id><status>killed</status>"
                                                "<output-file>/x</output-file>"}}}};
  int reads = 0;
  std::vector<AgentStream::Row> rows{{1, call("a", {{"command", "go test ./..."}})},
                                     {2, result("a", "Command running in background with ID: 7")},
                                     {3, notice},
                                     {4, notice}};
  const Runs got = runs(rows, [&](const std::string&) {
    ++reads;
    return std::optional<std::string>("PASS");
  });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].state, State::stopped);
  EXPECT_EQ(got[0].ended, at("10:09:00.000Z"));
  EXPECT_EQ(reads, 1);  // the second notice is for a call already settled
}

TEST(AgentPipeline, RefusedPrefixes) {
  for (const char* text : {"Permission for Bash", "PreToolUse:Bash", "<tool_use_error>x", "The user doesn't want to",
                           "User rejected"}) {
    EXPECT_TRUE(refused(text)) << text;
  }
  for (const char* text : {"permission for", " User rejected", "", "Error: Permission for"}) EXPECT_FALSE(refused(text)) << text;
}

TEST(AgentPipeline, JsonForm) {
  const OneRun full = run(Stage::test, State::failed, 1.5, 2, "make test", -1, 3, 2, "pytest: failed");
  const Json json = toJSON(full);
  EXPECT_EQ(json, Json::parse(R"({"stage":"test","state":"failed","at":1.5,"ended":2.0,"command":"make test",
                                   "exit":-1,"runs":3,"failures":2,"verdict":"pytest: failed"})"));
  EXPECT_EQ(runFromJSON(json), full);
  const OneRun bare = run(Stage::build, State::running, std::nullopt, std::nullopt, "x", std::nullopt, 1, 0, std::nullopt);
  EXPECT_EQ(toJSON(bare), Json::parse(R"({"stage":"build","state":"running","command":"x","runs":1,"failures":0})"));
  EXPECT_EQ(runFromJSON(toJSON(bare)), bare);
  for (const char* bad : {R"({"stage":"build","state":"running","command":"x","runs":1})",
                          R"({"stage":"ship","state":"running","command":"x","runs":1,"failures":0})",
                          R"({"stage":"build","state":"running","command":"x","runs":true,"failures":0})",
                          R"({"stage":"build","state":"running","command":"x","runs":1,"failures":0,"exit":"1"})", "[]"}) {
    EXPECT_EQ(runFromJSON(Json::parse(bad)), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace mox::AgentPipeline
