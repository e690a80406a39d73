// The request table: the role each request needs, and where it goes in each kind of session.
#include "hold/holder/requests.h"

#include <gtest/gtest.h>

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
