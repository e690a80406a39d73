/*
 * Feeds literal vendor output lines to a lane built by fixed_lane, then checks the lane's fields,
 * the event lines and the bytes sent to the tool's stdin. Lines pass through feed into
 * lane_decode_line, which works on one AgentLane: its adapter, pending prompts, held Codex turns
 * and numbered event ring. Each step builds on the state left by the one before, so the order
 * within a test matters. Where a running or used lane is needed, the test sets child or
 * turns_started by hand instead of starting a tool.
 */
#include "hold/lanes/agent_lane.h"

#include <gtest/gtest.h>

#include "hold/lanes/lane_operations.h"
#include "hold/lanes/lane_output.h"
#include "hold/lanes/lane_test_support.h"

namespace ovix {
namespace {

using test::fixed_lane;
using test::kPlaceholder;
using test::kStamp;

// Feeds output lines to the lane as the holder's loop will, returning the event lines.
std::vector<std::string> feed(AgentLane& lane, std::initializer_list<std::string_view> lines) {
  std::vector<std::string> out;
  for (std::string_view line : lines) lane_decode_line(lane, line, out);
  return out;
}

TEST(AgentLane, ANewLaneStartsEveryCounterAtItsStart) {
  struct Case {
    Vendor vendor;
    bool per_turn;
    const char* session;
  } cases[] = {{Vendor::Claude, false, ""},
               {Vendor::Codex, false, ""},
               {Vendor::Grok, true, kPlaceholder},
               {Vendor::Sorl, true, kPlaceholder}};
  for (const auto& c : cases) {
    const AgentLane lane = fixed_lane(c.vendor);
    EXPECT_EQ(lane.per_turn, c.per_turn);
    // The adapter's index must equal the numeric value of the Vendor enumerator, so reordering one
    // without the other fails here.
    EXPECT_EQ(adapter_vendor_index(lane.adapter), static_cast<std::uint8_t>(c.vendor));
    EXPECT_EQ(adapter_session_id(lane.adapter), c.session);
    EXPECT_EQ(adapter_activity(lane.adapter), 2);
    EXPECT_EQ(lane_seq(lane), 0u);
    // Turn requests count up from 100, clear of the ids 1 to 3 that codex_handshake uses, so a
    // turn's reply is not mistaken for the thread's reply or a model page.
    EXPECT_EQ(lane.rpc_id, 100u);
    EXPECT_EQ(lane.control_counter, 0u);
    EXPECT_EQ(lane.cwd, "/work/proj");
    EXPECT_EQ(lane.agent_log_path, "/s/ab12.agent.log");
    EXPECT_FALSE(lane_has_process(lane));
    // For Grok and Sorl the adapter already holds the placeholder id, yet it is not reported as an
    // id that could be resumed.
    EXPECT_EQ(lane_vendor_session_id(lane), std::nullopt);
  }
}

TEST(AgentLane, OptionsTakeNoEmptyTextAndAProviderOnlyForSorl) {
  AgentLane grok = fixed_lane(Vendor::Grok);
  // The provider "xai" is discarded because the lane is not Sorl, and the empty effort becomes no
  // value rather than an empty string.
  lane_set_options(grok, "grok-4", "xai", "");
  EXPECT_EQ(grok.model, "grok-4");
  EXPECT_EQ(grok.provider, std::nullopt);
  EXPECT_EQ(grok.effort, std::nullopt);

  AgentLane sorl = fixed_lane(Vendor::Sorl);
  lane_set_options(sorl, "", "anthropic", "high");
  EXPECT_EQ(sorl.model, std::nullopt);
  EXPECT_EQ(sorl.provider, "anthropic");
  EXPECT_EQ(sorl.effort, "high");
}

TEST(AgentLane, ResumeIdsAreCheckedBeforeTheyAreStored) {
  struct Case {
    Vendor vendor;
    std::string id;
    std::optional<std::string> refusal;
    std::optional<std::string> stored;
  } cases[] = {
      {Vendor::Claude, "  abc-123\t", {}, "abc-123"},
      {Vendor::Claude, "a b", "not a vendor session id: a b", {}},
      {Vendor::Claude, "", "not a vendor session id: ", {}},
      {Vendor::Claude, "  ", "not a vendor session id:   ", {}},
      {Vendor::Claude, "-c", "not a vendor session id: -c", {}},
      {Vendor::Claude, "ab\x01" "c", "not a vendor session id: ab\x01" "c", {}},
      {Vendor::Claude, "ab\xC2\x85" "c", "not a vendor session id: ab\xC2\x85" "c", {}},
      {Vendor::Claude, "ab\xFF", "not a vendor session id: ab\xFF", {}},
      {Vendor::Grok, " ovix-0011 ", "no vendor session id (the first turn never finished)", {}},
      {Vendor::Codex, "thr_1", {}, "thr_1"},
  };
  // Blanks around an id are trimmed before it is stored, but a refusal quotes the input untrimmed,
  // as the row with two spaces shows. Blanks inside, a leading dash, control characters and
  // invalid UTF-8 are refused. The bytes C2 85 encode the control character U+0085, so looking
  // only for bytes below 0x20 would not be enough. In the table "\x01" and "c" are separate
  // literals because a hex escape would otherwise swallow the c.
  for (const auto& c : cases) {
    AgentLane lane = fixed_lane(c.vendor);
    EXPECT_EQ(test::refusal(lane_resume_id(lane, c.id)), c.refusal) << c.id;
    EXPECT_EQ(lane.resume_session_id, c.stored) << c.id;
    EXPECT_EQ(lane.sorl_resume_id, std::nullopt);
  }

  AgentLane sorl = fixed_lane(Vendor::Sorl);
  EXPECT_EQ(test::refusal(lane_resume_id(sorl, "s-9")), std::nullopt);
  // Sorl keeps its id in a field of its own; the loop above checks that the other vendors leave
  // that field unset.
  EXPECT_EQ(sorl.sorl_resume_id, "s-9");

  AgentLane started = fixed_lane(Vendor::Sorl);
  // No child is set here: a started turn is enough to refuse the id, even while no process runs.
  // The Claude lane below covers the opposite case, a process with no turn counted.
  started.turns_started = 1;
  EXPECT_EQ(test::refusal(lane_resume_id(started, "s-9")), "the lane has already started");
  AgentLane running = fixed_lane(Vendor::Claude);
  running.child = LaneProcess{4242, std::nullopt};
  EXPECT_EQ(test::refusal(lane_resume_id(running, "abc")), "the lane has already started");
  EXPECT_EQ(running.resume_session_id, std::nullopt);
}

TEST(AgentLane, TheSessionToResumeIsTheToolsOwnBeforeTheStoredOne) {
  AgentLane grok = fixed_lane(Vendor::Grok);
  feed(grok, {R"({"type":"text","data":"hi"})"});  // no end line: the placeholder stays
  EXPECT_EQ(lane_vendor_session_id(grok), std::nullopt);
  ASSERT_EQ(test::refusal(lane_resume_id(grok, "g-old")), std::nullopt);
  EXPECT_EQ(lane_vendor_session_id(grok), "g-old");
  // The end line supplies the tool's own id, which now hides "g-old" although that was stored
  // explicitly.
  feed(grok, {R"({"type":"end","sessionId":"g-new"})"});
  EXPECT_EQ(lane_vendor_session_id(grok), "g-new");

  AgentLane claude = fixed_lane(Vendor::Claude);
  // lane_resume_id would refuse an empty id, so the field is set directly. The lookup asks whether
  // a value is present, not whether it has text, and returns the empty string as it stands.
  claude.resume_session_id = "";
  EXPECT_EQ(lane_vendor_session_id(claude), "");
}

TEST(AgentLane, TheAgentStateWord) {
  AgentLane claude = fixed_lane(Vendor::Claude);
  EXPECT_EQ(lane_agent_state(claude), "IDLE");
  feed(claude, {R"({"type":"stream_event","event":{"type":"content_block_delta",
                   "delta":{"type":"text_delta","text":"x"}}})"});
  EXPECT_EQ(lane_agent_state(claude), "WORKING");
  // A pending prompt outranks activity: the adapter was left working by the line above, and the
  // word still becomes BLOCKED.
  claude.pending_prompts.push_back({"r1", PromptKind::Permission, nullptr});
  EXPECT_EQ(lane_agent_state(claude), "BLOCKED");

  AgentLane grok = fixed_lane(Vendor::Grok);
  feed(grok, {R"({"type":"text","data":"x"})"});
  EXPECT_EQ(lane_agent_state(grok), "IDLE");  // working, but no process: no turn runs
  grok.child = LaneProcess{4242, std::nullopt};
  EXPECT_EQ(lane_agent_state(grok), "WORKING");
  // The child stays set, so it is the end line alone that takes the state from WORKING to IDLE.
  feed(grok, {R"({"type":"end"})"});
  EXPECT_EQ(lane_agent_state(grok), "IDLE");  // exited: the turn is over

  AgentLane sorl = fixed_lane(Vendor::Sorl);
  sorl.child = LaneProcess{4242, std::nullopt};
  feed(sorl, {R"({"type":"session_end","stop":"end_turn","total_turns":1,
                  "total_usage":[0,0,0,0,0]})"});
  EXPECT_EQ(lane_agent_state(sorl), "IDLE");
}

TEST(AgentLane, EveryEventTakesTheNextSeqAndAPlaceInTheRing) {
  AgentLane grok = fixed_lane(Vendor::Grok);
  // The first output line yields two events: a session_start with seq 1, made before the text, and
  // then the text itself with seq 2.
  const auto lines = feed(grok, {R"({"type":"text","data":"a/b"})"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(R"({"cwd":"/work/proj","seq":1,"session_id":")") +
                          kPlaceholder + R"(","source":"grok","ts":")" + kStamp +
                          R"(","type":"session_start","v":2})");
  EXPECT_EQ(lines[1], std::string(R"({"delta":"a/b","seq":2,"session_id":")") + kPlaceholder +
                          R"(","source":"grok","ts":")" + kStamp +
                          R"(","type":"assistant_text","v":2})");
  EXPECT_EQ(lane_events_since(grok, 0), lines);
  EXPECT_EQ(lane_events_since(grok, 1), std::vector<std::string>{lines[1]});

  // Each thought adds one event, so 2 + 1999 gives seq 2001. The ring holds 2000 lines, which
  // pushes out just the session_start.
  for (int i = 0; i < 1999; ++i) feed(grok, {R"({"type":"thought","data":"t"})"});
  EXPECT_EQ(lane_seq(grok), 2001u);
  const auto kept = lane_events_since(grok, 0);
  ASSERT_EQ(kept.size(), 2000u);
  EXPECT_EQ(kept.front(), lines[1]);  // the line with seq 1 is gone
  EXPECT_EQ(lane_events_since(grok, 1).size(), 2000u);
  EXPECT_TRUE(lane_events_since(grok, 2001).empty());
}

TEST(AgentLane, AnEventThatCannotBeWrittenKeepsItsNumberButIsNeverHandedOut) {
  AgentLane lane = fixed_lane(Vendor::Claude);
  agent::ToolResult bad;
  bad.id = "c1";
  bad.output.locator = "/tmp/\xFF";  // a path that is not UTF-8 has no text
  LaneEvent event{event_base("s", "T", bad), Vendor::Claude, std::nullopt};
  // The failed line comes back empty but still uses seq 1, so the next event gets 2 and a reader
  // sees a gap instead of a reused number.
  EXPECT_EQ(agent_event_to_json(lane, event), "");
  EXPECT_EQ(lane_seq(lane), 1u);
  EXPECT_EQ(lane_dropped_count(lane), 1u);

  const std::string next =
      agent_event_to_json(lane, LaneEvent{event_base("s", "T", agent::Error{"m"}),
                                          Vendor::Claude, std::nullopt});
  EXPECT_EQ(next, R"({"message":"m","seq":2,"session_id":"s","source":"claude","ts":"T",)"
                  R"("type":"error","v":2})");
  EXPECT_EQ(lane_events_since(lane, 0), std::vector<std::string>{next});

  std::vector<std::string> out;
  lane_decode_line(lane, "not json", out);
  EXPECT_EQ(lane_dropped_count(lane), 2u);  // the adapter's and the lane's, together
}

// The raw literals here and below contain a line break, but it falls between JSON members, where
// whitespace is allowed, so each still parses as one message.
const char* const kPromptOne =
    R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool",
        "tool_name":"Bash","tool_use_id":"c1","input":{}}})";
const char* const kPromptTwo =
    R"({"type":"control_request","request_id":"r2","request":{"subtype":"can_use_tool",
        "tool_name":"Edit","tool_use_id":"c2","input":{}}})";

std::string result_for(const char* call) {
  return std::string(R"({"type":"user","message":{"content":[{"type":"tool_result",)") +
         R"("tool_use_id":")" + call + R"(","content":"ok"}]}})";
}

TEST(AgentLane, PromptsStayPendingWhileTheToolStillWaits) {
  AgentLane lane = fixed_lane(Vendor::Claude);
  feed(lane, {kPromptOne, kPromptTwo});
  ASSERT_EQ(lane.pending_prompts.size(), 2u);
  EXPECT_EQ(lane.pending_prompts[0],
            (PendingPromptEntry{"r1", PromptKind::Permission, nullptr}));

  // The result of the first call arrives while the second prompt keeps the tool blocked.
  feed(lane, {result_for("c1")});
  // Activity 1 means blocked on a prompt and 0 means working. The list is not pruned call by call:
  // after the result for c1 both entries remain, and they go together once the adapter leaves the
  // blocked state.
  EXPECT_EQ(adapter_activity(lane.adapter), 1);
  EXPECT_EQ(lane.pending_prompts.size(), 2u);

  // The string made by result_for lives until the end of this statement, so the view that feed
  // receives stays valid while the line is decoded.
  feed(lane, {result_for("c2")});
  EXPECT_EQ(adapter_activity(lane.adapter), 0);
  EXPECT_TRUE(lane.pending_prompts.empty());
}

TEST(AgentLane, CodexTurnsSaidBeforeTheThreadAreSentOnceEachInOrderWhenItStarts) {
  AgentLane lane = fixed_lane(Vendor::Codex);
  test::StdinPipe stdin_pipe(lane);
  lane.model = "gpt-5";
  lane.pending_turns = {"fix the \"build\"", "then test"};
  // Id 2 is the handshake's thread request, so this reply names the thread the held turns were
  // waiting for. They go out oldest first with ids 100 and 101, which leaves rpc_id at 102.
  feed(lane, {R"({"jsonrpc":"2.0","id":2,"result":{"thread":{"id":"th1"}}})"});
  EXPECT_EQ(stdin_pipe.take(),
            R"({"id":100,"jsonrpc":"2.0","method":"turn/start","params":{"input":[{"text":)"
            R"("fix the \"build\"","type":"text"}],"model":"gpt-5","threadId":"th1"}})"
            "\n"
            R"({"id":101,"jsonrpc":"2.0","method":"turn/start","params":{"input":[{"text":)"
            R"("then test","type":"text"}],"model":"gpt-5","threadId":"th1"}})"
            "\n");
  EXPECT_TRUE(lane.pending_turns.empty());
  EXPECT_EQ(lane.rpc_id, 102u);

  // A second announcement of a thread finds the queue already empty, so no turn is sent twice.
  feed(lane, {R"({"jsonrpc":"2.0","method":"thread/started","params":{"thread":{"id":"th2"}}})"});
  EXPECT_EQ(stdin_pipe.take(), "");
}

TEST(AgentLane, CodexTurnsPastTheHeldBoundAreRefusedNotDropped) {
  AgentLane lane = fixed_lane(Vendor::Codex);
  lane.child = LaneProcess{1, std::nullopt};  // a process that runs; never signalled here
  const LaneWorld world;
  // No thread id has arrived, so each turn is queued and still reported as accepted.
  for (std::size_t i = 0; i < kMaxHeldTurns; ++i) {
    ASSERT_TRUE(lane_send_turn(lane, "turn " + std::to_string(i), world).ok());
  }
  const Result<std::vector<std::string>> refused = lane_send_turn(lane, "one more", world);
  ASSERT_FALSE(refused.ok());
  // The 16 here and the "turn 15" below are written out, so both must change along with
  // kMaxHeldTurns.
  EXPECT_EQ(refused.error().message, "codex has not started its thread yet; 16 turns already wait for it");
  ASSERT_EQ(lane.pending_turns.size(), kMaxHeldTurns);
  EXPECT_EQ(lane.pending_turns.front(), "turn 0");
  EXPECT_EQ(lane.pending_turns.back(), "turn 15");
}

TEST(AgentLane, HeldTurnsWaitForAStartThatNamesTheThread) {
  AgentLane lane = fixed_lane(Vendor::Codex);
  test::StdinPipe stdin_pipe(lane);
  lane.pending_turns = {"hello"};
  feed(lane, {R"({"jsonrpc":"2.0","id":2,"result":{"thread":{"model":"m"}}})"});
  EXPECT_EQ(stdin_pipe.take(), "");
  EXPECT_EQ(lane.pending_turns, std::deque<std::string>{"hello"});
  // No request was built, so no id was used up.
  EXPECT_EQ(lane.rpc_id, 100u);
}

}  // namespace
}  // namespace ovix
