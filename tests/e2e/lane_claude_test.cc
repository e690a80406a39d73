// A claude lane end to end: the real ovix-hold holding the fake claude, driven by the verbs.
// A turn's events with seq from 1, a permission prompt and a question answered (the tool gets
// the exact control responses), an interrupt, the set verbs, and the refusals a claude lane gives.
#include <algorithm>

#include <gtest/gtest.h>

#include "e2e/lane_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

// Eight lines are printed and each becomes one event, so a full run ends at seq 8. An expect line
// holds the script until matching input arrives: the second prompt cannot appear before the reply
// to req-1 was written, nor the result before the reply to req-2.
const char kTurnScript[] = R"(expect "subtype":"initialize"
print {"type":"system","subtype":"init","session_id":"c-1","cwd":"/w","model":"opus"}
expect "type":"user"
print {"type":"user","message":{"role":"user","content":"hello there"},"session_id":"c-1"}
print {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Looking"}},"session_id":"c-1"}
print {"type":"control_request","request_id":"req-1","request":{"subtype":"can_use_tool","tool_name":"Bash","tool_use_id":"tu_1","input":{"command":"ls"}}}
expect "req-1"
print {"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"tu_1","content":"a.txt"}]},"session_id":"c-1"}
print {"type":"control_request","request_id":"req-2","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","tool_use_id":"tu_q","input":{"questions":[{"question":"Which database?","options":[{"label":"Postgres"},{"label":"SQLite"}]}]}}}
expect "req-2"
print {"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"tu_q","content":"SQLite"}]},"session_id":"c-1"}
print {"type":"result","subtype":"success","duration_api_ms":10,"stop_reason":"end_turn","usage":{"input_tokens":5,"output_tokens":2}}
)";

// Compared whole with stderr, line end included. A bare `new` prints it alone, while a refused
// argument puts a line with the reason in front of it, so a change to the usage text has to be
// made here as well.
const std::string kNewUsage =
    "ovix-hold: usage: ovix-hold new --agent <claude|codex|grok|sorl> [--crew NAME] [--cwd DIR] "
    "[--model M] [--effort E] [--provider P] [--allow-cli-answers] [--owner-only] "
    "[-- <vendor args>]\n";

// The lane is built on the sandbox, so the sandbox must stay declared first: members are built in
// this order and destroyed in reverse. Nothing is started here, as each test has to write its
// script before the tool runs.
class ClaudeLane : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Lane lane{sandbox, "claude"};
};

TEST_F(ClaudeLane, TurnWithAPermissionPromptAndAQuestion) {
  lane.script(kTurnScript);
  // The flag is what lets the `answer` verb through further down. The set-verb test starts without
  // it and gets a refusal for the same verb.
  const Json started = lane.start({"--allow-cli-answers"});
  ASSERT_EQ(started["ok"], true) << started;
  EXPECT_EQ(started["source"], "claude");
  EXPECT_EQ(started["cli_answers"], true);
  EXPECT_EQ(started["id"].get<std::string>().size(), 8u);
  EXPECT_EQ(started["record"]["id"], started["id"]);
  EXPECT_EQ(started["record"]["lane"], "agent");
  EXPECT_EQ(started["record"]["source"], "claude");
  EXPECT_EQ(started["record"]["cli_answers"], true);

  // The start-up request, then the turn, as the tool reads them.
  EXPECT_EQ(lane.until_input("initialize"),
            R"({"request":{"subtype":"initialize"},"request_id":"ovix-1","type":"control_request"})");
  // The words after the id are joined with one space into a single message, so "hello" and "there"
  // reach the tool as one text item.
  expect_answer(lane.verb("say", {"hello", "there"}), 0,
                {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  EXPECT_EQ(lane.until_input(R"("type":"user")"),
            R"({"message":{"content":[{"text":"hello there","type":"text"}],"role":"user"},"type":"user"})");

  // The prompt has to be seen before it is answered: `answer` names a pending request, and the
  // holder learns of req-1 only from the tool's line.
  const auto prompt = lane.until_event([](const Json& e) { return e["type"] == "permission_prompt"; });
  ASSERT_TRUE(prompt);
  EXPECT_EQ((*prompt)["pending"]["request_id"], "req-1");
  EXPECT_EQ((*prompt)["pending"]["kind"], "permission");
  ASSERT_TRUE(lane.until_record([](const Json& r) { return r["agent_state"] == "BLOCKED"; }));
  // Read without a second wait, so this relies on `state` being written in the same update as
  // `agent_state`: BLOCKED for the agent goes with "waiting" for the session.
  EXPECT_EQ(lane.record()->at("state"), "waiting");

  expect_answer(lane.verb("answer", {"req-1", "allow"}), 0,
                {{"id", lane.id()}, {"ok", true}, {"op", "answer"}});
  // A plain permission is answered with the behavior alone. The question below needs more, because
  // there the answer itself has to travel back.
  EXPECT_EQ(lane.until_input("req-1"),
            R"({"response":{"request_id":"req-1","response":{"behavior":"allow"},"subtype":"success"},"type":"control_response"})");

  // Both prompts have the type permission_prompt, so the kind is checked too. With the type alone,
  // the prompt for req-1 could be taken for the question.
  const auto question = lane.until_event([](const Json& e) {
    return e["type"] == "permission_prompt" && e["pending"]["kind"] == "question";
  });
  ASSERT_TRUE(question);
  // Only the labels are kept from the tool's option objects:
  // [{"label":"Postgres"},{"label":"SQLite"}] becomes ["Postgres","SQLite"]. These are the words
  // an answer can use.
  EXPECT_EQ((*question)["pending"]["options"], Json::array({"Postgres", "SQLite"}));
  expect_answer(lane.verb("answer", {"req-2", "SQLite"}), 0,
                {{"id", lane.id()}, {"ok", true}, {"op", "answer"}});
  // The tool gets its own input back with `answers` added, keyed by the full text of the question.
  // Keys come out sorted, so "options" stands before "question" here although the script printed
  // them the other way round.
  EXPECT_EQ(
      lane.until_input("req-2"),
      R"({"response":{"request_id":"req-2","response":{"behavior":"allow","updatedInput":{"answers":{"Which database?":"SQLite"},"questions":[{"options":[{"label":"Postgres"},{"label":"SQLite"}],"question":"Which database?"}]}},"subtype":"success"},"type":"control_response"})");

  // The result is the last line of the script, so once its event is there the list read next is
  // complete and can be compared as a whole.
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "turn_complete"; }));
  const std::vector<Json> events = lane.events();
  EXPECT_EQ(event_types(events),
            (std::vector<std::string>{"session_start", "user_message", "assistant_text",
                                      "permission_prompt", "tool_result", "permission_prompt",
                                      "tool_result", "turn_complete"}));
  // Index 0 must hold seq 1 and index 7 seq 8, with no gap or repeat. The control_request and
  // result lines name no session, yet their events must carry c-1 as well, so the id is remembered
  // from earlier lines.
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["seq"], i + 1);
    EXPECT_EQ(events[i]["source"], "claude");
    EXPECT_EQ(events[i]["session_id"], "c-1");
  }
  // A claude lane keeps no event log.
  EXPECT_FALSE(exists(lane.file(".events.jsonl")));
  // Seq 8 is the last event of the turn. Waiting for it keeps the checks below from reading a
  // record written halfway through.
  const auto rec = lane.until_record([](const Json& r) { return r["seq"] == 8; });
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["agent_session_id"], "c-1");
  EXPECT_EQ((*rec)["agent_state"], "IDLE");
  // One log line for each answer taken, req-1 and req-2. The suffix match leaves out lines that
  // merely mention the verb.
  const auto logged = lane.log_lines();
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& l) { return l.ends_with(" op answer"); }),
            2);

  // Only what is newer than --since is printed; a wait that sees nothing new ends with 5.
  RunResult newer = lane.verb("events", {"--since", "7", "--wait", "10"});
  EXPECT_EQ(newer.exit_code, 0);
  // Parsing fails on a second line, so this also shows that seq 8 was printed alone and seq 7 was
  // held back.
  EXPECT_EQ(Json::parse(newer.out)["seq"], 8);
  RunResult none = lane.verb("events", {"--since", "8", "--wait", "0.3"});
  EXPECT_EQ(none.exit_code, 5);
  EXPECT_EQ(none.out, "");
  RunResult at_once = lane.verb("events", {"--since", "8"});
  // Without --wait an empty result is a success. Status 5 is kept for a wait that ran out, so a
  // caller can tell the two apart although both print nothing.
  EXPECT_EQ(at_once.exit_code, 0);
  EXPECT_EQ(at_once.out, "");
}

TEST_F(ClaudeLane, InterruptEndsTheRunningTurnAsCancelled) {
  // The turn is left open on purpose: after one text delta the script stops until an interrupt
  // arrives, so the turn cannot end by itself before the test acts.
  lane.script(R"(expect "subtype":"initialize"
print {"type":"system","subtype":"init","session_id":"c-2","cwd":"/w"}
expect "type":"user"
print {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Working"}},"session_id":"c-2"}
expect "subtype":"interrupt"
print {"type":"result","subtype":"error_during_execution","is_error":true,"terminal_reason":"aborted_streaming","stop_reason":null}
)");
  ASSERT_EQ(lane.start()["ok"], true);
  // The session has to be up before the first interrupt, so that the refusal is about an idle
  // session and not about one still starting.
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "session_start"; }));
  expect_answer(lane.verb("interrupt"), 3,
                {{"error", "refused"}, {"id", lane.id()}, {"ok", false}, {"op", "interrupt"},
                 {"reason", "no turn is running"}});
  lane.verb("say", {"go"});
  // The text shows that the turn is under way. An interrupt sent right after `say` might otherwise
  // meet a session the tool has not begun to answer.
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "assistant_text"; }));
  // Words after the id are refused before anything is sent; the turn runs on.
  const RunResult extra = lane.verb("interrupt", {"extra", "words"});
  // Status 1 marks a wrong command line, answered in plain text on stderr. A refusal by the holder
  // is status 3 with a JSON answer on stdout.
  EXPECT_EQ(extra.exit_code, 1) << extra.describe();
  EXPECT_EQ(extra.err,
            "ovix-hold: interrupt: unknown argument extra\n"
            "ovix-hold: usage: ovix-hold interrupt <id>\n");
  expect_answer(lane.verb("interrupt"), 0, {{"id", lane.id()}, {"ok", true}, {"op", "interrupt"}});
  // The start-up request took ovix-1, so ovix-2 shows that neither the refused interrupt nor the
  // one with extra words used up a request id.
  EXPECT_EQ(lane.until_input("interrupt"),
            R"({"request":{"subtype":"interrupt"},"request_id":"ovix-2","type":"control_request"})");
  const auto done = lane.until_event([](const Json& e) { return e["type"] == "turn_complete"; });
  ASSERT_TRUE(done);
  // The tool reports an error subtype and a null stop_reason. The event must still say
  // "cancelled", so that a turn stopped on request is not read as a failed one.
  EXPECT_EQ((*done)["stop"], "cancelled");
}

TEST_F(ClaudeLane, SetVerbsReachTheToolAndTheRecord) {
  // The script prints no reply to the set requests. An ok from these verbs therefore means that
  // the request was passed on, not that the tool confirmed it.
  lane.script(R"(expect "subtype":"initialize"
print {"type":"system","subtype":"init","session_id":"c-3","cwd":"/w"}
)");
  ASSERT_EQ(lane.start()["ok"], true);
  ASSERT_TRUE(lane.until_input("initialize"));

  // Verbs are written with a hyphen and reported with an underscore: set-effort answers as
  // set_effort. The change applies from the next message, so a turn already running would keep its
  // effort.
  expect_answer(lane.verb("set-effort", {"high"}), 0,
                {{"applies", "next_message"}, {"effort", "high"}, {"id", lane.id()}, {"ok", true},
                 {"op", "set_effort"}});
  // Request ids follow the order of the verbs: initialize had ovix-1, so effort, model and mode
  // get ovix-2, ovix-3 and ovix-4. Reordering the calls changes all three expected lines.
  EXPECT_EQ(lane.until_input("apply_flag_settings"),
            R"({"request":{"settings":{"effortLevel":"high"},"subtype":"apply_flag_settings"},"request_id":"ovix-2","type":"control_request"})");
  expect_answer(lane.verb("set-model", {"opus"}), 0,
                {{"applies", "next_message"}, {"id", lane.id()}, {"model", "opus"}, {"ok", true},
                 {"op", "set_model"}});
  EXPECT_EQ(lane.until_input("set_model"),
            R"({"request":{"model":"opus","subtype":"set_model"},"request_id":"ovix-3","type":"control_request"})");
  // Unlike effort and model, the mode answer has no `applies` and does not repeat the value.
  expect_answer(lane.verb("set-mode", {"plan"}), 0,
                {{"id", lane.id()}, {"ok", true}, {"op", "set_mode"}});
  EXPECT_EQ(lane.until_input("set_permission_mode"),
            R"({"request":{"mode":"plan","subtype":"set_permission_mode"},"request_id":"ovix-4","type":"control_request"})");
  // Mode is set last, so a record that has it must already hold the effort and the model. Waiting
  // for one of the others could return a record without the mode.
  const auto rec = lane.until_record([](const Json& r) { return r.contains("mode"); });
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["effort"], "high");
  EXPECT_EQ((*rec)["model"], "opus");
  EXPECT_EQ((*rec)["mode"], "plan");

  // Refusals, each with its exact reason.
  expect_answer(lane.verb("set-effort", {"HIGH"}), 3,
                refused_answer(lane, "set_effort", "effort must be one of low|medium|high|xhigh|max"));
  expect_answer(lane.verb("set-model", {"-rf"}), 3,
                refused_answer(lane, "set_model", "model -rf: expected a name, not a value that begins with \"-\""));
  // There is no prompt "nope" either, but the reason given is the missing flag: permission to
  // answer is checked before the request id is looked up.
  expect_answer(lane.verb("answer", {"nope", "allow"}), 3,
                refused_answer(lane, "answer", "this session was not created with --allow-cli-answers; its prompts "
                                  "are answered by its viewer (Mox) or the operator — an agent "
                                  "answering another session's prompts would approve that session's "
                                  "tool calls"));
  expect_answer(lane.verb("models"), 3,
                refused_answer(lane, "models", "claude takes its aliases and full ids as given; it publishes no list"));
  // The same reason without a lane: the answer then has no id or op, and the error is
  // list_unavailable instead of refused.
  expect_answer(lane.hold({"models", "--agent", "claude", "--json"}), 3,
                {{"error", "list_unavailable"}, {"ok", false},
                 {"reason", "claude takes its aliases and full ids as given; it publishes no list"},
                 {"source", "claude"}});
  // Nothing refused reached the tool.
  EXPECT_EQ(lane.input().size(), 4u);
}

TEST_F(ClaudeLane, VerbsRefuseWhatIsNotALane) {
  // Process 1 exists on a running Linux system, so the refusal has to come from the lane being
  // "raw" and not from a holder that is gone.
  put_record(sandbox, "ab12", {{"lane", "raw"}, {"holder_pid", 1}});
  lane.set_id("ab12");
  expect_answer(lane.verb("say", {"hi"}), 3,
                {{"error", "not_an_agent_session"}, {"id", "ab12"}, {"lane", "raw"}, {"ok", false}});
  expect_answer(lane.verb("events"), 3,
                {{"error", "not_an_agent_session"}, {"id", "ab12"}, {"ok", false}});
  // No record was written for cd34. A missing session has its own status, 2, apart from 3 for one
  // that exists but is no agent lane.
  lane.set_id("cd34");
  expect_answer(lane.verb("set-mode", {"plan"}), 2,
                {{"error", "no_such_session"}, {"id", "cd34"}, {"ok", false}});
  lane.set_id("");
  // A lane record whose holder is gone: the socket does not answer.
  put_record(sandbox, "ef56", {{"lane", "agent"}, {"holder_pid", gone_pid()}});
  // The record itself is valid, so both verbs get past the lane check and fail only when they try
  // to reach the holder: status 4, not 3.
  lane.set_id("ef56");
  expect_answer(lane.verb("say", {"hi"}), 4,
                {{"error", "holder_did_not_answer"}, {"id", "ef56"}, {"ok", false}});
  expect_answer(lane.verb("events"), 4,
                {{"error", "holder_did_not_answer"}, {"id", "ef56"}, {"ok", false}});
  lane.set_id("");
  const RunResult usage = lane.hold({"new"});
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_EQ(usage.err, kNewUsage);
  // Agent names are matched with their case, so "Codex" is unknown. The message lists the accepted
  // names and leaves the usage out.
  const RunResult capital = lane.hold({"new", "--agent", "Codex"});
  EXPECT_EQ(capital.exit_code, 1);
  EXPECT_EQ(capital.err, "ovix-hold: --agent Codex: expected claude, codex, grok or sorl\n");
  expect_answer(lane.hold({"new", "--agent", "grok", "--cwd", sandbox.path("missing")}), 1,
                {{"cwd", sandbox.path("missing")}, {"error", "cwd_missing"}, {"ok", false}});
}

// `new` with an argument it does not take, a flag without its value or an empty value is
// refused with its usage before anything starts: the tool it could find is never run, and no
// session is made.
TEST_F(ClaudeLane, NewRefusesWhatItDoesNotTakeBeforeStarting) {
  // Each case is added to a command that is otherwise complete, so its own words are the one thing
  // wrong. In the third, --allow-cli-answers must not be swallowed as the folder for --cwd: a word
  // that is itself a flag does not count as a value.
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--resume", "x"}, "unknown flag --resume"},
      {{"--cwd"}, "--cwd needs a value"},
      {{"--cwd", "--allow-cli-answers"}, "--cwd needs a value"},
      {{"--model", ""}, "--model has an empty value"},
      {{"--effort", ""}, "--effort has an empty value"},
      {{"--crew", "a", "--crew", "b"}, "--crew is given twice"},
      {{"extra"}, "unknown argument extra"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"new", "--agent", "claude"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = lane.hold(args);
    EXPECT_EQ(r.exit_code, 1) << c.why << " " << r.describe() << r.out;
    // The whole of stderr is compared: one line with the reason, then the usage. Stdout stays
    // empty, so a caller reading JSON gets nothing to parse.
    EXPECT_EQ(r.err, "ovix-hold: new: " + c.why + "\n" + kNewUsage);
    EXPECT_EQ(r.out, "");
  }
  // Nothing was started: no tool run, no session record (the sessions folder is not even made).
  EXPECT_EQ(lane.started(), std::nullopt);
  EXPECT_FALSE(exists(sandbox.sessions));
}

}  // namespace
}  // namespace ovix::test
