// grok and sorl lanes end to end: tools that run one process per turn. Each turn's events with
// seq from 1 in `events` and the event log, the next turn resuming the tool's session, a sorl
// permission prompt answered on the turn's standard input, an interrupt ending the turn as
// cancelled, a failing tool's last standard error line as the error event, and the catalog's
// models and the checks against it.
#include <gtest/gtest.h>

#include "e2e/lane_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

// grok-4 stands under both providers, so its name alone does not settle which one is meant, and
// only xai's entry has the alias and the efforts. The two fetched_at values differ, so a test can
// see which one an answer over both providers reports.
const Json kCatalog = {
    {"providers",
     {{"xai",
       {{"fetched_at", 1700000000},
        {"models", {{{"id", "grok-4"}, {"aliases", {"grok"}}, {"reasoning_efforts", {"low", "high"}},
                     {"default_reasoning_effort", "low"}}}}}},
      {"openai",
       {{"fetched_at", 1600000000.5},
        {"models", {{{"id", "gpt-5"}, {"reasoning_efforts", Json::array()}}, {{"id", "grok-4"}}}}}}}}};

// gtest builds a new fixture for each test, so no session, catalog or script passes from one test
// to another. Lanes made inside one test share its sandbox.
class TurnLane : public ::testing::Test {
 protected:
  Sandbox sandbox;
};

TEST_F(TurnLane, GrokTurnsResumeTheToolsSession) {
  Lane lane(sandbox, "grok");
  // The number after the script picks the run it is for: this one plays in the first turn's
  // process, the next one in the second's. The session id comes only with the closing line, so the
  // second turn can resume it only if the lane kept it from the first.
  lane.script(R"(print {"type":"text","data":"Hello"}
print {"type":"end","sessionId":"grok-s1","stopReason":"end_turn","num_turns":1}
exit 0
)", 1);
  lane.script(R"(print {"type":"text","data":"Again"}
print {"type":"end","sessionId":"grok-s1","stopReason":"end_turn","num_turns":2}
exit 0
)", 2);
  const Json started = lane.start();
  ASSERT_EQ(started["ok"], true);
  // No process runs until the first turn.
  EXPECT_EQ(started["record"]["agent_pid"], 0);
  EXPECT_EQ(started["record"]["state"], "idle");

  expect_answer(lane.verb("say", {"-hello"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  // Waits for the first process to exit, so that the second turn starts from an idle lane and does
  // not replace a process that is still running.
  ASSERT_TRUE(lane.until_log("agent exited 0 (turn done)"));
  EXPECT_EQ((*lane.started(1))["argv"], Json::array({"--output-format", "streaming-json", "-p", "-hello"}));
  EXPECT_EQ((*lane.started(1))["cwd"], sandbox.home);

  expect_answer(lane.verb("say", {"again"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  ASSERT_TRUE(lane.until_started(2));
  EXPECT_EQ((*lane.started(2))["argv"],
            Json::array({"--output-format", "streaming-json", "--resume", "grok-s1", "-p", "again"}));
  // The first turn fills seq 1 to 5 and ends with a session_end of its own at 5. The bound skips
  // that one and waits for the second turn's, at 9.
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "session_end" && e["seq"] > 5; }));

  const std::vector<Json> events = lane.events();
  // Five events for the first turn and four for the second: session_start is not repeated when the
  // next process resumes the same session.
  EXPECT_EQ(event_types(events),
            (std::vector<std::string>{"user_message", "session_start", "assistant_text",
                                      "turn_complete", "session_end", "user_message",
                                      "assistant_text", "turn_complete", "session_end"}));
  // The count runs on across the two processes: index 0 has seq 1, index 5, where the second turn
  // begins, has 6, and index 8 has 9.
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]["seq"], i + 1);
  EXPECT_EQ(events[0]["content"], "-hello");
  EXPECT_EQ(events[5]["session_id"], "grok-s1");
  EXPECT_EQ(lane.event_log(), events);
  // The last event can be seen before the record shows that the process has exited, so both
  // conditions are waited for together before the other fields are read.
  const auto rec = lane.until_record([](const Json& r) { return r["seq"] == 9 && r["agent_pid"] == 0; });
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["state"], "idle");
  EXPECT_EQ((*rec)["agent_session_id"], "grok-s1");
  // A per-turn tool's exits are not the lane's.
  EXPECT_FALSE(rec->contains("exit_code"));
  // grok takes no answers, and nothing is pending anyway.
  expect_answer(lane.verb("interrupt"), 3, refused_answer(lane, "interrupt", "no turn is running"));
}

TEST_F(TurnLane, AFailingToolLeavesItsLastStderrLineAsTheErrorEvent) {
  Lane lane(sandbox, "grok");
  // The second stderr line is written with two blanks before and after its text. The error event
  // carries it trimmed, while the agent log checked below keeps the blanks. This run exits without
  // an end line, which is what makes its exit an error.
  lane.script("print {\"type\":\"text\",\"data\":\"Thinking\"}\nstderr grok: warming up\n"
              "stderr   grok: out of credits  \n\nexit 3\n", 1);
  lane.script("print {\"type\":\"end\",\"sessionId\":\"g-2\",\"stopReason\":\"end_turn\"}\nexit 0\n", 2);
  ASSERT_EQ(lane.start()["ok"], true);
  lane.verb("say", {"hi"});
  const std::string message = "grok exited 3 before ending its session; last stderr line: grok: out of credits";
  const auto error = lane.until_event([](const Json& e) { return e["type"] == "error"; });
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["message"], message);
  EXPECT_TRUE(lane.until_log("agent exited 3 (turn done): " + message));
  EXPECT_EQ(read_file(lane.file(".agent.log")), "grok: warming up\n  grok: out of credits  \n");
  // The lane lives on: the next turn runs.
  expect_answer(lane.verb("say", {"again"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "session_end"; }));
}

TEST_F(TurnLane, SorlPromptAnsweredThenATurnInterrupted) {
  Lane lane(sandbox, "sorl");
  // The raw string needs the delimiter j because the text holds )" in Bash(ls:*)", which would end
  // a plain one. The expect line holds the turn open until the answer arrives on standard input,
  // so the refused second say below meets a turn that is still running.
  lane.script(R"j(print {"v":2,"ts":"2024-05-06T07:08:09.010Z","session_id":"s-1","type":"user_message","content":"fix it"}
print {"v":2,"ts":"2024-05-06T07:08:10.010Z","session_id":"s-1","type":"permission_prompt","id":"p1","proposed_pattern":"Bash(ls:*)"}
expect permission_prompt_response
print {"v":2,"ts":"2024-05-06T07:08:11.010Z","session_id":"s-1","type":"turn_complete","stop":"end_turn","usage":[0,0,0,0,0]}
print {"v":2,"ts":"2024-05-06T07:08:12.010Z","session_id":"s-1","type":"session_end","stop":"end_turn","total_turns":1,"total_usage":[0,0,0,0,0]}
exit 0
)j", 1);
  // Names s-9 where the first run named s-1, then hangs, so the turn is still running when the
  // interrupt comes.
  lane.script(R"(print {"v":2,"ts":"2024-05-06T07:09:00.000Z","session_id":"s-9","type":"user_message","content":"second"}
hang
)", 2);
  ASSERT_EQ(lane.start({"--allow-cli-answers"})["ok"], true);
  // The words of a turn are joined with a blank: the tool gets the one argument "fix it".
  lane.verb("say", {"fix", "it"});
  const auto prompt = lane.until_event([](const Json& e) { return e["type"] == "permission_prompt"; });
  ASSERT_TRUE(prompt);
  EXPECT_EQ((*prompt)["pending"]["request_id"], "p1");
  // The turn is waiting at its prompt, so a new one is refused with exit code 3 and does not
  // replace the running process.
  expect_answer(lane.verb("say", {"more"}), 3, refused_answer(lane, "say", "a turn is still running"));
  expect_answer(lane.verb("answer", {"p1", "approve", "--pattern", "Bash(ls:*)"}), 0,
                {{"id", lane.id()}, {"ok", true}, {"op", "answer"}});
  EXPECT_EQ(lane.until_input("permission_prompt_response"),
            R"j({"id":"p1","pattern":"Bash(ls:*)","response":"approve","type":"permission_prompt_response"})j");
  ASSERT_TRUE(lane.until_log("agent exited 0 (turn done)"));
  EXPECT_EQ((*lane.started(1))["argv"],
            Json::array({"run", "--output", "jsonl", "--permission-prompt", "stdin", "--", "fix it"}));

  // The second turn continues the tool's latest session; this one reports another session,
  // which the lane says once.
  lane.verb("say", {"--second"});
  ASSERT_TRUE(lane.until_started(2));
  // Here -c names no session, so the lane can tell which one was continued only from the
  // session_id in the tool's output: s-9 against the s-1 it remembers.
  EXPECT_EQ((*lane.started(2))["argv"],
            Json::array({"run", "--output", "jsonl", "--permission-prompt", "stdin", "-c", "--",
                         "--second"}));
  // Waiting for this note before the interrupt makes sure that the second process has already
  // printed its line.
  const auto mismatch = lane.until_event([](const Json& e) { return e["type"] == "error"; });
  ASSERT_TRUE(mismatch);
  EXPECT_EQ((*mismatch)["message"],
            "sorl continued session s-9, not this lane's s-1: this turn does not have the lane's "
            "earlier context (with `--resume <id>` this should not happen — a sorl older than "
            "#sorl 725, or `-c` fallback)");
  expect_answer(lane.verb("interrupt"), 0, {{"id", lane.id()}, {"ok", true}, {"op", "interrupt"}});
  // The first turn has a turn_complete too, which stopped with end_turn. The bound on seq skips
  // it. The second script prints none, so the one found here comes from the lane itself.
  const auto cancelled = lane.until_event([](const Json& e) { return e["type"] == "turn_complete" && e["seq"] > 4; });
  ASSERT_TRUE(cancelled);
  EXPECT_EQ((*cancelled)["stop"], "cancelled");
  EXPECT_EQ((*cancelled)["provider"], "sorl");
  EXPECT_EQ((*cancelled)["model"], "");
  EXPECT_EQ((*cancelled)["cost_basis"], "interrupted by a viewer; sorl exited 128");
  EXPECT_TRUE(lane.until_log("agent exited 128 (turn done): " + (*mismatch)["message"].get<std::string>()));
  // No error event beside the cancelled turn: only the mismatch note.
  std::size_t errors = 0;
  // Each comparison adds 1 or 0. The whole log is counted because until_event stops at its first
  // match and would not show a second error.
  for (const Json& e : lane.event_log()) errors += e["type"] == "error";
  EXPECT_EQ(errors, 1u);
  EXPECT_EQ(lane.event_log(), lane.events());
}

TEST_F(TurnLane, ModelsFromTheCatalogAndTheChecksAgainstIt) {
  Lane sorl(sandbox, "sorl");
  // Asked before the catalog is written, so the answer has to name the path it could not read. The
  // same path is filled just below.
  const RunResult missing = sorl.hold({"models", "--agent", "sorl"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(Lane::answer(missing)["reason"],
            "cannot read sorl's catalog " + sorl.catalog_path() +
                ": No such file or directory (run `sorl models refresh`)");
  put_sorl_catalog(sorl.catalog_path(), kCatalog);

  // What kCatalog becomes for grok: xai's models only, with reasoning_efforts given as efforts and
  // default_reasoning_effort as default_effort. Json compares numbers by value, so 1700000000.0
  // equals the integer in the catalog.
  const Json grok_doc = {
      {"applies", "next_turn"},
      {"fetched_at", 1700000000.0},
      {"from", "sorl model-catalog.json providers.xai (grok's own CLI lists text only)"},
      {"models", Json::array({{{"aliases", {"grok"}}, {"default", false}, {"default_effort", "low"},
                               {"efforts", {"low", "high"}}, {"id", "grok-4"}, {"provider", "xai"}}})},
      {"schema", "ovix.models.v1"},
      {"source", "grok"}};
  expect_answer(sorl.hold({"models", "--agent", "grok"}), 0, grok_doc);
  const RunResult all = sorl.hold({"models", "--agent", "sorl"});
  ASSERT_EQ(all.exit_code, 0);
  const Json doc = Lane::answer(all);
  // With two providers in the answer the older time is reported: 1600000000.5 from openai, not
  // 1700000000 from xai.
  EXPECT_EQ(doc["fetched_at"], 1600000000.5);
  // A model without aliases has no aliases key at all, while a missing default effort is given as
  // null.
  EXPECT_EQ(doc["models"][0], (Json{{"default", false}, {"default_effort", nullptr}, {"efforts", Json::array()},
                                    {"id", "gpt-5"}, {"provider", "openai"}}));
  // Two from openai and one from xai: grok-4 is listed once for each provider, not merged.
  EXPECT_EQ(doc["models"].size(), 3u);

  ASSERT_EQ(sorl.start()["ok"], true);
  expect_answer(sorl.verb("set-model", {"grok-4"}), 3,
                refused_answer(sorl, "set_model", "grok-4 is offered by several providers (openai, xai); name one"));
  // With the provider named, the alias grok is enough, and the answer gives the full id grok-4.
  // The effort set next is one that xai's entry lists for this model.
  expect_answer(sorl.verb("set-model", {"grok", "--provider", "xai"}), 0,
                {{"applies", "next_turn"}, {"id", sorl.id()}, {"model", "grok-4"}, {"ok", true},
                 {"op", "set_model"}, {"provider", "xai"}});
  expect_answer(sorl.verb("set-effort", {"high"}), 0,
                {{"applies", "next_turn"}, {"effort", "high"}, {"id", sorl.id()}, {"model", "grok-4"},
                 {"ok", true}, {"op", "set_effort"}});
  expect_answer(sorl.verb("set-mode", {"plan"}), 3, refused_answer(sorl, "set_mode", "set_mode is not routed for sorl"));
  // No process runs before the first turn, so the script can still be set after the lane has
  // started.
  sorl.script("exit 0\n");
  sorl.verb("say", {"go"});
  ASSERT_TRUE(sorl.until_started(1));
  // Model, provider and effort were all set after the start, and the next turn's command line
  // carries all three. There is no -c, as this is the lane's first turn.
  EXPECT_EQ((*sorl.started(1))["argv"],
            Json::array({"run", "--output", "jsonl", "--permission-prompt", "stdin", "--provider", "xai",
                         "--model", "grok-4", "--effort", "high", "--", "go"}));
  const auto rec = sorl.until_record([](const Json& r) { return r.contains("effort"); });
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["model"], "grok-4");
  EXPECT_EQ((*rec)["provider"], "xai");

  Lane grok(sandbox, "grok");
  ASSERT_EQ(grok.start()["ok"], true);
  expect_answer(grok.verb("models"), 0, grok_doc);
  // gpt-5 is in the catalog, but under openai, and a grok lane is checked against xai's models
  // only.
  expect_answer(grok.verb("set-model", {"gpt-5"}), 3,
                refused_answer(grok, "set_model",
                        "gpt-5 is not in grok's list for provider xai (sorl model-catalog.json "
                        "providers.xai (grok's own CLI lists text only))"));
  // The refused set-model left no model chosen, so there is no list of efforts to check high
  // against.
  expect_answer(grok.verb("set-effort", {"high"}), 3,
                refused_answer(grok, "set_effort",
                        "set a model first: grok starts on its own configured model, which ovix does "
                        "not read"));
  // This lane was started without the option, so the refusal is about that and not about x, which
  // names no prompt.
  expect_answer(grok.verb("answer", {"x", "y"}), 3,
                refused_answer(grok, "answer",
                        "this session was not created with --allow-cli-answers; its prompts are "
                        "answered by its viewer (Mox) or the operator — an agent answering another "
                        "session's prompts would approve that session's tool calls"));
}

}  // namespace
}  // namespace ovix::test
