// The request table: the role each request needs, and where it goes in each kind of session;
// requests whose askers gave up on them.
#include "hold/holder/requests.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include "hold/holder/confirmation.h"
#include "hold/holder/state_fixture.h"

namespace ovix::test {
namespace {

using nlohmann::json;

TEST(RequestTable, NeededRoles) {
  EXPECT_EQ(needed_role("hello"), std::nullopt);
  EXPECT_EQ(needed_role("replay"), Role::viewer);
  EXPECT_EQ(needed_role("models"), Role::viewer);
  EXPECT_EQ(needed_role("answer"), Role::answerer);
  EXPECT_EQ(needed_role("kill"), Role::owner);
  for (const char* op : {"resize", "focus", "say", "interrupt", "set_mode", "set_model",
                         "set_effort", "events", "", "KILL"}) {
    EXPECT_EQ(needed_role(op), Role::driver) << op;
  }
  EXPECT_EQ(kInputRole, Role::driver);
}

class Requests : public StateFixture {
 protected:
  void request(std::uint32_t viewer, const json& value) {
    handle_viewer_frame(state, viewer, Frame{kFrameJson, json_frame(value).substr(kFrameHeaderSize)});
  }
};

// A lane's requests in a terminal session are refused, each under its own name; unknown names
// and frames that are not JSON get nothing at all.
TEST_F(Requests, TerminalSessionRefusesLaneRequestsAndIgnoresUnknownOnes) {
  const auto tool = add_viewer();
  for (const char* op : {"say", "interrupt", "set_mode", "set_model", "set_effort", "replay", "models"}) {
    request(tool, {{"op", op}});
    EXPECT_EQ(replies(tool), (std::vector<json>{
                                 {{"of", op}, {"op", "refused"}, {"reason", "this session has no agent lane"}}}))
        << op;
  }
  request(tool, {{"op", "events"}});
  request(tool, json::object());
  handle_viewer_frame(state, tool, Frame{kFrameJson, "not json"});
  EXPECT_TRUE(frames(tool).empty());
}

// The same table serves a lane: its requests go to the lane's handlers, and input is discarded.
TEST_F(Requests, LaneSessionGoesToTheLanesHandlers) {
  LaneSession lane;
  lane.lane = lane_new(Vendor::Codex, "/w", {}, dir + "/ab12.agent.log");
  state.session = std::move(lane);
  const auto tool = add_viewer();
  request(tool, {{"op", "say"}});
  request(tool, {{"op", "answer"}, {"id", "m-12345678"}, {"answer", "approve"}});
  EXPECT_EQ(replies(tool), (std::vector<json>{
                               {{"of", "say"}, {"op", "refused"}, {"reason", "say needs text"}},
                               {{"of", "answer"}, {"op", "refused"},
                                {"reason", "no pending prompt m-12345678"}}}));
  handle_viewer_frame(state, tool, Frame{kFrameInput, "typed"});
  EXPECT_TRUE(frames(tool).empty());
}

// Only a request that asked to hear it was taken falls when its asker has hung up: the asker
// told its user that the request failed. "confirm" counts only as the JSON true.
TEST(RequestStands, OnlyAConfirmedRequestWhoseAskerHungUpFalls) {
  const struct {
    json request;
    bool hung_up;
    bool stands;
  } cases[] = {
      {{{"confirm", true}, {"op", "say"}}, true, false},
      {{{"confirm", true}, {"op", "say"}}, false, true},
      {{{"op", "say"}}, true, true},
      {{{"confirm", false}, {"op", "say"}}, true, true},
      {{{"confirm", "true"}, {"op", "say"}}, true, true},
      {{{"confirm", 1}, {"op", "say"}}, true, true},
      {json::array({"confirm", true}), true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_stands(c.request, c.hung_up), c.stands) << c.request.dump() << c.hung_up;
  }
}

// The hang-up is judged as the request is about to be carried out, also when the request was
// read before it: a confirmed focus from an asker that has shut down its writing is dropped and
// logged, and neither carried out nor refused; the same request unconfirmed, or from an asker
// still there, is carried out.
TEST_F(Requests, AConfirmedRequestWhoseAskerHungUpIsDropped) {
  const auto asker = add_viewer();
  const auto other = add_viewer();
  ::shutdown(peers[asker], SHUT_WR);
  request(asker, {{"confirm", true}, {"op", "focus"}});
  EXPECT_EQ(state.resize_owner, std::nullopt);
  request(other, {{"confirm", true}, {"op", "focus"}});
  EXPECT_EQ(state.resize_owner, other);
  request(asker, {{"op", "focus"}});
  EXPECT_EQ(state.resize_owner, asker);
  // In a lane too, and before any refusal.
  state.session = LaneSession{lane_new(Vendor::Codex, "/w", {}, dir + "/ab12.agent.log"), {}, {}};
  request(asker, {{"confirm", true}, {"op", "interrupt"}});
  EXPECT_TRUE(frames(asker).empty());
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"viewer 1 op focus dropped: its asker hung up",
                                                   "viewer 2 owns resize", "viewer 1 owns resize",
                                                   "viewer 1 op interrupt dropped: its asker hung up"}));
}

// Input needs a driver; a terminal session takes it (and its attention is cleared).
TEST_F(Requests, InputGoesToTheTerminal) {
  const auto watcher = add_viewer(Role::viewer);
  const auto driver = add_viewer(Role::driver);
  term().attention = true;
  handle_viewer_frame(state, watcher, Frame{kFrameInput, "x"});
  EXPECT_TRUE(term().attention);
  EXPECT_EQ(replies(watcher).size(), 1u);
  handle_viewer_frame(state, driver, Frame{kFrameInput, ""});
  EXPECT_FALSE(term().attention);
}

}  // namespace
}  // namespace ovix::test
