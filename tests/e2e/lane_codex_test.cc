// A codex lane end to end: the real ovix-hold holding the fake `codex app-server`. The
// handshake and turn requests byte for byte, the model list paged while a turn's reply arrives
// (which must not enter the list), an approval answered, an interrupt, and `models --agent
// codex` with an app-server of its own.
#include <filesystem>

#include <gtest/gtest.h>

#include "e2e/lane_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

// As the lane is built on the sandbox, the sandbox has to be declared first. Each test writes its
// script before it starts the lane or runs a verb that starts the tool.
class CodexLane : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Lane lane{sandbox, "codex"};
};

TEST_F(CodexLane, ATurnReplyWhileTheModelListIsPagedLeavesTheListWhole) {
  // The replies to ids 1 and 2 are held until model/list arrives, so the holder must send its
  // first requests without waiting for answers. Two lines then try to slip into the list: a turn
  // reply shaped like a page, and a second reply to id 3 when page 4 is the one awaited.
  lane.script(R"(expect "method":"model/list"
print {"id":1,"jsonrpc":"2.0","result":{"userAgent":"codex/0"}}
print {"id":2,"jsonrpc":"2.0","result":{"thread":{"id":"th-1"},"model":"gpt-5-codex"}}
print {"id":3,"jsonrpc":"2.0","result":{"data":[{"id":"gpt-5-codex","supportedReasoningEfforts":[{"reasoningEffort":"low"},{"reasoningEffort":"high"}],"defaultReasoningEffort":"low","isDefault":true}],"nextCursor":"c2"}}
expect "cursor":"c2"
expect "method":"turn/start"
print {"id":100,"jsonrpc":"2.0","result":{"data":[{"id":"from-a-turn-reply"}],"nextCursor":"c9"}}
print {"id":3,"jsonrpc":"2.0","result":{"data":[{"id":"from-a-stale-page"}]}}
print {"jsonrpc":"2.0","method":"turn/started","params":{"turn":{"id":"turn-1"}}}
print {"jsonrpc":"2.0","method":"item/agentMessage/delta","params":{"delta":"Hi"}}
print {"id":4,"jsonrpc":"2.0","result":{"data":[{"id":"o4-mini"}]}}
print {"jsonrpc":"2.0","method":"turn/completed","params":{"turn":{"id":"turn-1","status":"completed"}}}
)");
  ASSERT_EQ(lane.start()["ok"], true);
  const auto start = lane.until_event([](const Json& e) { return e["type"] == "session_start"; });
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["seq"], 1);
  EXPECT_EQ((*start)["session_id"], "th-1");
  // The request for the second page is the last line sent before a turn, so after this wait the
  // input can be compared as a whole.
  ASSERT_TRUE(lane.until_input("c2"));
  EXPECT_EQ(lane.input(), (std::vector<std::string>{
      R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{"name":"ovix-hold","title":"ovix","version":"0.1.0"}}})",
      R"({"jsonrpc":"2.0","method":"initialized"})",
      R"({"id":2,"jsonrpc":"2.0","method":"thread/start","params":{"cwd":")" + sandbox.home + R"("}})",
      R"({"id":3,"jsonrpc":"2.0","method":"model/list","params":{}})",
      R"({"id":4,"jsonrpc":"2.0","method":"model/list","params":{"cursor":"c2"}})"}));
  // Page 4 has not come yet.
  expect_answer(lane.verb("models"), 3,
                refused_answer(lane, "models", "codex has not answered model/list yet; retry"));

  // This also releases the second page: the script prints the reply to id 4 only after turn/start
  // has arrived, which is why `models` was refused just before.
  expect_answer(lane.verb("say", {"hi"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  // Turn requests are numbered from 100, apart from the handshake and list requests that count up
  // from 1, so a reply can be matched to its kind by id. The thread id comes from the reply to id
  // 2.
  EXPECT_EQ(lane.until_input("turn/start"),
            R"({"id":100,"jsonrpc":"2.0","method":"turn/start","params":{"input":[{"text":"hi","type":"text"}],"threadId":"th-1"}})");
  // The script prints page 4 before turn/completed, and lines are read in order, so once this
  // event exists the model list is complete.
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "turn_complete"; }));

  const RunResult models = lane.verb("models", {"--json"});
  EXPECT_EQ(models.exit_code, 0) << models.out;
  // Exactly two models: gpt-5-codex from page 3 and o4-mini from page 4. What o4-mini leaves out
  // becomes null, or false for `default`, so every entry has the same keys.
  EXPECT_EQ(Lane::answer(models),
            (Json{{"applies", "next_turn"},
                  {"fetched_at", nullptr},
                  {"from", "codex app-server model/list"},
                  {"models", Json::array({{{"default", true}, {"default_effort", "low"},
                                           {"efforts", {"low", "high"}}, {"id", "gpt-5-codex"}},
                                          {{"default", false}, {"default_effort", nullptr},
                                           {"efforts", nullptr}, {"id", "o4-mini"}}})},
                  {"schema", "ovix.models.v1"},
                  {"source", "codex"}}));
  // The turn reply's cursor was not followed.
  for (const std::string& line : lane.input()) EXPECT_EQ(line.find("c9"), std::string::npos);

  // Every event reaches the event log, as `events` prints them, numbered from 1.
  const std::vector<Json> events = lane.events();
  // The exact number of events is left open, but an empty list would let the two comparisons below
  // pass without showing anything.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(lane.event_log(), events);
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]["seq"], i + 1);
  // The record holds a bare file name, not a path.
  EXPECT_EQ(lane.record()->at("events_file"), lane.id() + ".events.jsonl");

  // Effort and model against the catalog; the model codex reported stands in for an unset one.
  expect_answer(lane.verb("set-effort", {"high"}), 0,
                {{"applies", "next_turn"}, {"effort", "high"}, {"id", lane.id()},
                 {"model", "gpt-5-codex"}, {"ok", true}, {"op", "set_effort"}});
  // Efforts are checked against the list of the model in use. For gpt-5-codex that is low and
  // high, so "high" was taken above and "max" is refused with the choices named.
  expect_answer(lane.verb("set-effort", {"max"}), 3,
                refused_answer(lane, "set_effort",
                        "gpt-5-codex does not support reasoning effort max; supported: low, high"));
  expect_answer(lane.verb("set-model", {"nope"}), 3,
                refused_answer(lane, "set_model", "nope is not in codex's list (codex app-server model/list)"));
  // The effort "high" is still set, and o4-mini lists none. Taking the model would leave a pair
  // the catalog does not support, so the switch is refused as a whole.
  expect_answer(lane.verb("set-model", {"o4-mini"}), 3,
                refused_answer(lane, "set_model",
                        "o4-mini advertises no reasoning efforts, so none can be set (the effort set "
                        "earlier); set an effort o4-mini supports first"));
  // The same check passes here, since "high" is among this model's efforts.
  expect_answer(lane.verb("set-model", {"gpt-5-codex"}), 0,
                {{"applies", "next_turn"}, {"id", lane.id()}, {"model", "gpt-5-codex"}, {"ok", true},
                 {"op", "set_model"}});
  expect_answer(lane.verb("set-mode", {"plan"}), 3,
                refused_answer(lane, "set_mode", "set_mode is not routed for codex"));
  const auto rec = lane.until_record([](const Json& r) { return r.contains("model"); });
  ASSERT_TRUE(rec);
  // The effort is still "high": the refused "max" and the two refused models changed nothing. The
  // refused mode likewise left no key in the record.
  EXPECT_EQ((*rec)["effort"], "high");
  EXPECT_FALSE(rec->contains("mode"));
}

TEST_F(CodexLane, ApprovalAnsweredThenTheTurnInterrupted) {
  // The script does not answer initialize and fails model/list, and the session must still start
  // and run a turn: only the thread reply is needed for that.
  lane.script(R"(expect "method":"model/list"
print {"id":2,"jsonrpc":"2.0","result":{"thread":{"id":"th-2"}}}
print {"id":3,"jsonrpc":"2.0","error":{"code":-32601,"message":"no model/list here"}}
expect "method":"turn/start"
print {"jsonrpc":"2.0","method":"turn/started","params":{"turn":{"id":"turn-9"}}}
print {"jsonrpc":"2.0","method":"item/started","params":{"item":{"type":"commandExecution","id":"call-1","command":"rm -rf x","cwd":"/w"}}}
print {"jsonrpc":"2.0","id":"17","method":"item/commandExecution/requestApproval","params":{"itemId":"call-1","command":"rm -rf x"}}
expect "decision"
print {"jsonrpc":"2.0","method":"item/completed","params":{"item":{"type":"commandExecution","id":"call-1","status":"completed","aggregatedOutput":"","exitCode":0}}}
expect "method":"turn/interrupt"
print {"jsonrpc":"2.0","method":"turn/completed","params":{"turn":{"id":"turn-9","status":"interrupted"}}}
)");
  ASSERT_EQ(lane.start({"--allow-cli-answers"})["ok"], true);
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "session_start"; }));
  // The tool's error object is quoted whole in the reason, code and message, so the caller sees
  // why there is no list instead of being told to retry.
  expect_answer(lane.verb("models"), 3,
                refused_answer(lane, "models",
                        R"(codex model/list failed: {"code":-32601,"message":"no model/list here"})"));
  lane.verb("say", {"clean", "up"});
  const auto prompt = lane.until_event([](const Json& e) { return e["type"] == "permission_prompt"; });
  ASSERT_TRUE(prompt);
  EXPECT_EQ((*prompt)["pending"]["request_id"], "17");
  // A wrong id is refused without touching the prompt that is pending: the answer to 17 right
  // after it is still taken.
  expect_answer(lane.verb("answer", {"18", "accept"}), 3,
                refused_answer(lane, "answer", "no pending prompt 18"));
  expect_answer(lane.verb("answer", {"17", "accept"}), 0,
                {{"id", lane.id()}, {"ok", true}, {"op", "answer"}});
  EXPECT_EQ(lane.until_input("decision"), R"({"id":17,"jsonrpc":"2.0","result":{"decision":"accept"}})");

  // The turn is still open, because the script waits for this request before it prints
  // turn/completed.
  expect_answer(lane.verb("interrupt"), 0, {{"id", lane.id()}, {"ok", true}, {"op", "interrupt"}});
  // turn/start took 100, so this is 101. The turn id was learned from the turn/started line; the
  // request has to name both the thread and the turn.
  EXPECT_EQ(lane.until_input("turn/interrupt"),
            R"({"id":101,"jsonrpc":"2.0","method":"turn/interrupt","params":{"threadId":"th-2","turnId":"turn-9"}})");
  const auto done = lane.until_event([](const Json& e) { return e["type"] == "turn_complete"; });
  ASSERT_TRUE(done);
  // Codex reports "interrupted", and the event says "cancelled", the same word a claude lane uses,
  // so readers of events need no case for each tool.
  EXPECT_EQ((*done)["stop"], "cancelled");
  // The finished turn must be forgotten. If its id were kept, this interrupt would be sent for a
  // turn that is over.
  expect_answer(lane.verb("interrupt"), 3, refused_answer(lane, "interrupt", "no turn is running"));
}

TEST_F(CodexLane, ATurnSaidBeforeTheThreadExistsIsSentOnceItDoes) {
  // The thread's reply comes a moment after the handshake, so the turn is (as a rule) said
  // before it: the lane keeps it and sends it once, with the session's start.
  lane.script(R"(expect "method":"model/list"
sleep 1
print {"id":2,"jsonrpc":"2.0","result":{"thread":{"id":"th-3"}}}
expect "method":"turn/start"
print {"jsonrpc":"2.0","method":"turn/started","params":{"turn":{"id":"turn-1"}}}
)");
  ASSERT_EQ(lane.start()["ok"], true);
  // The ok means that the holder took the turn, not that codex has it: turn/start needs a thread
  // id, which may not exist for another second.
  expect_answer(lane.verb("say", {"early"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  ASSERT_TRUE(lane.until_input("turn/start"));
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "session_start"; }));
  // Counted only after both the request and the session start were seen, so a second copy sent at
  // the start would have had its chance to show. Each line that contains turn/start adds one.
  std::size_t turns = 0;
  for (const std::string& line : lane.input()) turns += line.find("turn/start") != std::string::npos;
  EXPECT_EQ(turns, 1u);
}

TEST_F(CodexLane, ModelsOfTheToolItselfArePagedFromAnAppServerOfItsOwn) {
  // Every page names a next one: the verb stops after the request with id 20.
  std::string script = "expect \"method\":\"model/list\"\n";
  // Pages 21 and 22 are written although the verb should stop at 20. A verb that went on would
  // find them answered and return too many models, instead of just waiting. Id 3 needs no expect
  // of its own, as the first line of the script already waits for that request.
  for (int id = 3; id <= 22; ++id) {
    if (id > 3) script += "expect \"id\":" + std::to_string(id) + ",\n";
    // Each page holds one model and a cursor named after its own id: page 19 gives m19 and
    // "after-19", which request 20 must hand back.
    script += R"(print {"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{"data":[{"id":"m)" +
              std::to_string(id) + R"("}],"nextCursor":"after-)" + std::to_string(id) + "\"}}\n";
  }
  lane.script(script);
  const std::string folder = sandbox.path("work");
  // The folder has to exist before the verb runs, since it becomes the working directory of the
  // app-server.
  std::filesystem::create_directories(folder);
  const RunResult r = lane.hold({"models", "--agent", "codex", "--cwd", folder});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Json doc = Lane::answer(r);
  EXPECT_EQ(doc["source"], "codex");
  // Ids 3 to 20 make 18 pages with one model each. Reaching the limit is no error: the models read
  // so far are returned with status 0.
  ASSERT_EQ(doc["models"].size(), 18u);
  EXPECT_EQ(doc["models"].front()["id"], "m3");
  EXPECT_EQ(doc["models"].back()["id"], "m20");
  const std::vector<std::string> sent = lane.input();
  // Twenty lines: initialize, the initialized notice, which has no id, and 18 list requests. That
  // puts id 20 at index 19.
  ASSERT_EQ(sent.size(), 20u);
  EXPECT_EQ(sent[0], R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{"name":"ovix-hold","title":"ovix","version":"0.1.0"}}})");
  EXPECT_EQ(sent[1], R"({"jsonrpc":"2.0","method":"initialized"})");
  // The list starts at id 3 here too, although no thread/start was sent and id 2 stays unused. The
  // first page is asked for without a cursor.
  EXPECT_EQ(sent[2], R"({"id":3,"jsonrpc":"2.0","method":"model/list","params":{}})");
  EXPECT_EQ(sent[19], R"({"id":20,"jsonrpc":"2.0","method":"model/list","params":{"cursor":"after-19"}})");
  // The tool was run with the single argument app-server and in the folder given by --cwd.
  EXPECT_EQ((*lane.started())["argv"], Json::array({"app-server"}));
  EXPECT_EQ((*lane.started())["cwd"], folder);

  // An app-server that ends without answering.
  lane.script("expect \"method\":\"model/list\"\nexit 1\n");
  // The tool exits once it has the request, so the verb has to notice the end of the process
  // rather than wait for a reply that cannot come.
  expect_answer(lane.hold({"models", "--agent", "codex"}), 3,
                {{"error", "list_unavailable"}, {"ok", false},
                 {"reason", "codex app-server ended before answering model/list"}, {"source", "codex"}});
  // The name is matched with its case, as for `new`, and a wrong one is a plain-text error with
  // status 1, not a JSON refusal.
  const RunResult other = lane.hold({"models", "--agent", "Codex"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(other.err, "ovix-hold: --agent Codex: expected codex, sorl or grok\n");
}

}  // namespace
}  // namespace ovix::test
