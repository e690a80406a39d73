// The lane's requests as the holder serves them, on lanes whose tool has not started: every
// refusal with its exact reason (logged, nothing changed), the role a loosening permission mode
// needs, replays, and what an accepted request changes in the record.
#include "hold/holder/lane_requests.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "hold/holder/lane_loop.h"
#include "hold/holder/requests.h"
#include "hold/holder/session.h"
#include "hold/holder/state_fixture.h"
#include "hold/holder/viewers.h"
#include "hold/lanes/lane_end.h"
#include "hold/lanes/lane_output.h"
#include "hold/lanes/lane_process.h"
#include "hold/lanes/lane_test_support.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

class LaneRequests : public StateFixture {
 protected:
  void use_lane(Vendor vendor) {
    LaneSession session;
    session.lane = fixed_lane(vendor, "/w", dir + "/ab12.agent.log");
    session.world.env = [this](std::string_view name) -> std::optional<std::string> {
      const auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    session.world.shell = "/bin/sh";
    session.world.clock = fixed_time;
    state.session = std::move(session);
  }
  AgentLane& lane() { return std::get<LaneSession>(state.session).lane; }

  // A `sorl` lane whose holder adopts the children in `left`, ended unless `spared`; the signals
  // they are sent go to `sent`.
  void use_adopting_lane() {
    use_lane(Vendor::Sorl);
    state.options.agent = Vendor::Sorl;
    env["OVIX_SORL_BIN"] = "/nonexistent/sorl";
    std::get<LaneSession>(state.session).world.children = {
        [this] { return left; }, [this](pid_t pid, int sig) { sent.push_back({pid, sig}); },
        [this](pid_t pid) { return spared.contains(pid) ? ChildFate::spare : ChildFate::end; }};
    lane().ends_adopted = true;
  }
  // The turn's process, reaped with status 0, left `pids` running.
  void turn_ends_leaving(std::vector<pid_t> pids) {
    left = std::move(pids);
    sent.clear();
    lane().child = LaneProcess{4000, 0};
    session_after_cycle(state);
  }
  // A `say` from viewer `number` that asks to hear back.
  void say(std::uint32_t number) {
    handle_viewer_frame(state, number, Frame{kFrameJson, json_frame({{"confirm", true}, {"op", "say"}, {"text", "hi"}})
                                                             .substr(kFrameHeaderSize)});
  }
  std::vector<pid_t> left;
  std::vector<ChildSignal> sent;
  std::set<pid_t> spared;

  // The refusal reason of a request from a viewer without a role; nothing when none came.
  std::optional<std::string> refusal(const Json& request) {
    if (!tool) tool = add_viewer();
    handle_viewer_frame(state, *tool, Frame{kFrameJson, json_frame(request).substr(kFrameHeaderSize)});
    const std::vector<Json> got = replies(*tool);
    for (const Json& reply : got) {
      if (reply.value("op", "") == "refused") return reply.value("reason", "");
    }
    return std::nullopt;
  }

  std::map<std::string, std::string> env{{"OVIX_SORL_CATALOG", "/nonexistent/catalog.json"},
                                         {"OVIX_CLAUDE_BIN", "/nonexistent/claude"}};
  std::optional<std::uint32_t> tool;
};

TEST_F(LaneRequests, EveryRefusalOfALaneWithoutAProcess) {
  struct Case {
    Vendor vendor;
    Json request;
    const char* reason;
  };
  const std::string no_catalog =
      "cannot read sorl's catalog /nonexistent/catalog.json: No such file or directory (run `sorl "
      "models refresh`)";
  const Case cases[] = {
      {Vendor::Claude, {{"op", "say"}}, "say needs text"},
      {Vendor::Claude, {{"op", "say"}, {"text", ""}}, "say needs text"},
      {Vendor::Claude, {{"op", "say"}, {"text", 5}}, "say needs text"},
      {Vendor::Claude, {{"op", "answer"}, {"via", "cli"}},
       "CLI answers are not allowed for this session (created without --allow-cli-answers)"},
      {Vendor::Claude, {{"op", "answer"}, {"id", "r"}}, "answer needs id and answer"},
      {Vendor::Claude, {{"op", "answer"}, {"id", "r"}, {"answer", "allow"}}, "no pending prompt r"},
      {Vendor::Claude, {{"op", "interrupt"}}, "no turn is running"},
      {Vendor::Sorl, {{"op", "interrupt"}}, "no turn is running"},
      {Vendor::Claude, {{"op", "set_mode"}, {"mode", "plan"}}, "no claude process yet; say something first"},
      {Vendor::Codex, {{"op", "set_mode"}, {"mode", "plan"}}, "set_mode is not routed for codex"},
      {Vendor::Grok, {{"op", "set_mode"}}, "set_mode is not routed for grok"},
      {Vendor::Claude, {{"op", "set_model"}}, "set_model needs a model"},
      {Vendor::Codex, {{"op", "set_model"}, {"model", " \t"}}, "set_model needs a model"},
      {Vendor::Claude, {{"op", "set_model"}, {"model", "opus"}}, "no claude process yet; say something first"},
      {Vendor::Sorl, {{"op", "set_model"}, {"model", "m"}, {"provider", "-p"}},
       "provider -p: expected a name, not a value that begins with \"-\""},
      {Vendor::Codex, {{"op", "set_model"}, {"model", "m"}}, "no codex process yet; say something first"},
      {Vendor::Grok, {{"op", "set_model"}, {"model", "m"}}, no_catalog.c_str()},
      {Vendor::Claude, {{"op", "set_effort"}, {"effort", "High"}}, "effort must be one of low|medium|high|xhigh|max"},
      {Vendor::Claude, {{"op", "set_effort"}}, "effort must be one of low|medium|high|xhigh|max"},
      {Vendor::Claude, {{"op", "set_effort"}, {"effort", "xhigh"}}, "no claude process yet; say something first"},
      {Vendor::Codex, {{"op", "set_effort"}, {"effort", "high"}}, "no codex process yet; say something first"},
      {Vendor::Sorl, {{"op", "set_effort"}, {"effort", "-x"}}, "effort -x: expected a name, not a value that begins with \"-\""},
      {Vendor::Claude, {{"op", "models"}}, "claude takes its aliases and full ids as given; it publishes no list"},
      {Vendor::Codex, {{"op", "models"}}, "no codex process yet; say something first"},
      {Vendor::Sorl, {{"op", "models"}}, no_catalog.c_str()},
  };
  for (const Case& c : cases) {
    use_lane(c.vendor);
    tool.reset();
    EXPECT_EQ(refusal(c.request), c.reason) << c.request;
    EXPECT_EQ(log_lines().back(), "viewer " + std::to_string(*tool) + " op " +
                                      c.request["op"].get<std::string>() + " refused: " + c.reason);
  }
}

TEST_F(LaneRequests, ALooseningModeNeedsAnAnswerer) {
  use_lane(Vendor::Claude);
  EXPECT_EQ(set_mode_role("default"), Role::driver);
  EXPECT_EQ(set_mode_role("plan"), Role::driver);
  EXPECT_EQ(set_mode_role("acceptEdits"), Role::answerer);
  EXPECT_EQ(set_mode_role(""), Role::answerer);
  tool = add_viewer(Role::driver, false, "pat");
  handle_viewer_frame(state, *tool,
                      Frame{kFrameJson, json_frame({{"op", "set_mode"}, {"mode", "bypassPermissions"}})
                                            .substr(kFrameHeaderSize)});
  EXPECT_EQ(replies(*tool), (std::vector<Json>{{{"needs", "answerer"}, {"of", "set_mode"}, {"op", "refused"},
                                               {"reason", "role"}, {"role", "driver"}}}));
  EXPECT_EQ(log_lines().back(), "viewer 1 (pat, driver) op set_mode refused: role driver needs answerer");
  // A mode that keeps approvals passes the gate and meets the lane's own refusal.
  EXPECT_EQ(refusal({{"op", "set_mode"}, {"mode", "plan"}}), "no claude process yet; say something first");
}

TEST_F(LaneRequests, ReplaySendsTheKeptLinesAfterSinceToTheAskerAlone) {
  use_lane(Vendor::Sorl);
  for (const char* text : {"a", "b", "c"}) {
    agent_event_to_json(lane(), lane_made_event(lane(), agent::AssistantText{text}, fixed_time));
  }
  tool = add_viewer(Role::viewer);
  const auto other = add_viewer();
  for (const auto& [since, first] : {std::pair<Json, int>{1, 2}, {Json(-1), 1}, {Json(2.5), 1}, {Json("2"), 1},
                                      {Json(3), 4}}) {
    handle_viewer_frame(state, *tool,
                        Frame{kFrameJson, json_frame({{"op", "replay"}, {"since", since}}).substr(kFrameHeaderSize)});
    std::vector<int> seqs;
    for (const Frame& f : frames(*tool)) {
      if (f.kind == kFrameEvent) seqs.push_back(Json::parse(f.payload)["seq"].get<int>());
    }
    std::vector<int> want;
    for (int s = first; s <= 3; ++s) want.push_back(s);
    EXPECT_EQ(seqs, want) << since;
  }
  for (const Frame& f : frames(other)) EXPECT_NE(f.kind, kFrameEvent);
  EXPECT_EQ(log_lines().back(), "viewer 1 (viewer) op replay");
}

// A new connection is owed the kept events; they go out as its socket takes them, after what it
// asked at once. A replay asked for meanwhile starts where it says, and its confirmation comes
// after the last event. Live events reach such a connection in order, from the ring.
TEST_F(LaneRequests, KeptEventsGoOutAfterAReplayAskedAtOnceAndLiveOnesFollowInOrder) {
  use_lane(Vendor::Sorl);
  const auto make = [&](const char* text) {
    return agent_event_to_json(lane(), lane_made_event(lane(), agent::AssistantText{text}, fixed_time));
  };
  for (const char* text : {"a", "b", "c", "d", "e"}) make(text);
  const auto seqs_and_replies = [&](std::uint32_t number) {
    std::vector<std::string> out;
    for (const Frame& f : frames(number)) {
      if (f.kind == kFrameEvent) out.push_back(std::to_string(Json::parse(f.payload)["seq"].get<int>()));
      if (f.kind == kFrameJson && Json::parse(f.payload).contains("op")) out.push_back(Json::parse(f.payload).dump());
    }
    return out;
  };
  const auto poller = add_viewer();
  const auto watcher = add_viewer();
  for (const std::uint32_t number : {poller, watcher}) ASSERT_TRUE(session_replay(state, number));
  // Nothing is sent before the connection's own requests were read.
  EXPECT_EQ(seqs_and_replies(poller), std::vector<std::string>{});
  handle_viewer_frame(state, poller, Frame{kFrameJson, json_frame({{"confirm", true}, {"op", "replay"}, {"since", 3}})
                                                           .substr(kFrameHeaderSize)});
  EXPECT_EQ(seqs_and_replies(poller),
            (std::vector<std::string>{"4", "5", R"({"of":"replay","op":"accepted"})"}));

  // A live event made while the watcher is owed the kept ones reaches it behind them, once.
  lane_send_lines(state, {make("f")}, false);
  EXPECT_EQ(seqs_and_replies(watcher), std::vector<std::string>{});
  EXPECT_EQ(seqs_and_replies(poller), std::vector<std::string>{"6"});
  session_feed_viewer(state, watcher);
  EXPECT_EQ(seqs_and_replies(watcher), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  lane_send_lines(state, {make("g")}, false);
  EXPECT_EQ(seqs_and_replies(watcher), std::vector<std::string>{"7"});
}

// With a tool whose input has closed: a claude control request is refused rather than reported
// as done, and an answer that cannot be delivered leaves its prompt pending. grok takes no
// answers at all.
TEST_F(LaneRequests, WhatCannotReachTheToolIsRefused) {
  use_lane(Vendor::Claude);
  StdinPipe in(lane());
  in.close_reader();
  lane().child = LaneProcess{::getpid(), std::nullopt};  // a process, as far as the lane can tell
  lane().pending_prompts.push_back({"req-1", PromptKind::Permission, nullptr});
  for (const Json& request : {Json{{"op", "set_mode"}, {"mode", "plan"}},
                              Json{{"op", "set_model"}, {"model", "opus"}},
                              Json{{"op", "set_effort"}, {"effort", "high"}},
                              Json{{"op", "interrupt"}}}) {
    EXPECT_EQ(refusal(request), "could not write the control request") << request;
  }
  EXPECT_EQ(refusal({{"op", "answer"}, {"id", "req-1"}, {"answer", "allow"}}),
            "the lane could not deliver the answer");
  EXPECT_EQ(lane().pending_prompts.size(), 1u);
  EXPECT_FALSE(state.mode);
  EXPECT_FALSE(state.options.model);
  lane().child.reset();

  use_lane(Vendor::Grok);
  lane().pending_prompts.push_back({"p", PromptKind::Permission, nullptr});
  tool.reset();
  EXPECT_EQ(refusal({{"op", "answer"}, {"id", "p"}, {"answer", "allow"}}),
            "the lane could not deliver the answer");
}

// A turn's process has ended and left a child running: the end check begins ending it, and the
// loop wakes for it. A `say` meanwhile waits (a second is refused as a turn still running); once
// the child is gone the waiting one is served and answered. One whose asker wanted to hear back
// and hung up meanwhile is dropped.
TEST_F(LaneRequests, ASayWaitsUntilWhatTheLastTurnLeftRunningIsGone) {
  use_adopting_lane();
  turn_ends_leaving({4242});
  EXPECT_EQ(log_lines().back(), "ending what the turn left running (1 process)");
  EXPECT_EQ(sent, (std::vector<ChildSignal>{{4242, SIGHUP}, {4242, SIGTERM}}));
  EXPECT_EQ(session_deadline(state), state.now.mono + kEndingLookWarning);
  const auto gone = add_viewer();
  say(gone);
  EXPECT_EQ(log_lines().back(), "viewer 1 op say waits for what the last turn left running");
  drop_viewer(state, gone, "closed");
  left.clear();
  session_after_cycle(state);
  EXPECT_EQ(log_lines().back(), "viewer 1 op say dropped: its asker hung up");
  EXPECT_FALSE(lane_has_process(lane()));
  EXPECT_FALSE(session_deadline(state));

  turn_ends_leaving({4343});
  const auto first = add_viewer();
  const auto second = add_viewer();
  say(first);
  EXPECT_EQ(replies(first), std::vector<Json>{});
  say(second);
  EXPECT_EQ(replies(second).front(), Json::parse(R"({"of":"say","op":"refused","reason":"a turn is still running"})"));
  EXPECT_FALSE(lane_has_process(lane()));
  left.clear();
  session_after_cycle(state);
  const std::vector<Json> answered = replies(first);
  ASSERT_FALSE(answered.empty());
  EXPECT_EQ(answered.front(), Json::parse(R"({"of":"say","op":"accepted"})"));
  EXPECT_EQ(log_lines().back(), "viewer 2 op say");
  EXPECT_TRUE(lane_has_process(lane()));
  lane().ends_adopted = false;  // this test's own children are not the lane's
  lane_stop(lane());
}

// A turn that started a session leaves its holder running: the ending counts, signals and waits
// for only the rest, and a holder alone is no reason to hold the next turn back.
TEST_F(LaneRequests, ATurnsSessionsAreSparedWhenItsLeftoversAreEnded) {
  use_adopting_lane();
  const pid_t holder = 4242;
  spared = {holder};

  turn_ends_leaving({holder, 4243});
  EXPECT_EQ(log_lines().back(), "ending what the turn left running (1 process)");
  EXPECT_EQ(sent, (std::vector<ChildSignal>{{4243, SIGHUP}, {4243, SIGTERM}}));
  left = {holder};
  session_after_cycle(state);
  EXPECT_FALSE(session_deadline(state)) << "the ending waits for a spared holder";

  const std::size_t logged = log_lines().size();
  turn_ends_leaving({holder});
  EXPECT_EQ(log_lines().size(), logged + 1) << log_lines().back();  // "agent exited" alone
  EXPECT_EQ(sent, std::vector<ChildSignal>{});
  EXPECT_FALSE(session_deadline(state));
  const auto asker = add_viewer();
  say(asker);
  EXPECT_EQ(replies(asker).front(), Json::parse(R"({"of":"say","op":"accepted"})"));
  EXPECT_TRUE(lane_has_process(lane()));
  lane().ends_adopted = false;  // this test's own children are not the lane's
  lane_stop(lane());
}

// An accepted turn is logged and refreshes the record, which shows the turn's process.
TEST_F(LaneRequests, AnAcceptedTurnGoesToTheLogAndTheRecord) {
  use_lane(Vendor::Sorl);
  state.options.agent = Vendor::Sorl;
  tool = add_viewer();
  // The login shell starts; the program it is asked to run does not exist (it ends with 127).
  env["OVIX_SORL_BIN"] = "/nonexistent/sorl";
  say(*tool);
  // Asked to confirm, the holder says it took the turn.
  const std::vector<Json> answers = replies(*tool);  // the acceptance, then the new status
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers.front(), Json::parse(R"({"of":"say","op":"accepted"})"));
  EXPECT_EQ(log_lines().back(), "viewer 1 op say");
  const Json record = Json::parse(*files::read_all(state.record_path));
  EXPECT_EQ(record["lane"], "agent");
  EXPECT_EQ(record["source"], "sorl");
  EXPECT_GT(record["agent_pid"].get<int>(), 0);
  lane_stop(lane());
}

}  // namespace
}  // namespace ovix::test
