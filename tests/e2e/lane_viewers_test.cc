// Viewers of a lane on its socket: live 'e' frames that are the lines `events` prints, the kept
// lines for a viewer that comes late, `replay`, the roles each lane request needs (a mode that
// loosens approvals needs an answerer), and an owner-only lane that shows its events to no one
// below owner.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/lane_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

const char kScript[] = R"(expect "subtype":"initialize"
print {"type":"system","subtype":"init","session_id":"c-v","cwd":"/w"}
expect "type":"user"
print {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"One"}},"session_id":"c-v"}
print {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":" two"}},"session_id":"c-v"}
print {"type":"result","subtype":"success","duration_api_ms":1,"stop_reason":"end_turn","usage":{}}
)";

// The event lines of the 'e' frames read on `conn` until one satisfies `last`.
std::vector<Json> event_frames(Conn& conn, const std::function<bool(const Json&)>& last) {
  std::vector<Json> out;
  conn.until([&](const Frame& frame) {
    if (frame.kind != kFrameEvent) return false;
    out.push_back(Json::parse(frame.payload));
    return last(out.back());
  });
  return out;
}

bool is_turn_end(const Json& e) { return e["type"] == "turn_complete"; }

class LaneViewers : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Lane lane{sandbox, "claude"};
};

TEST_F(LaneViewers, LiveAndLateViewersSeeTheLinesOfEvents) {
  lane.script(kScript);
  ASSERT_EQ(lane.start()["ok"], true);
  Conn live = lane.connect();
  ASSERT_TRUE(live.hello("viewer", "someone"));
  ASSERT_TRUE(lane.until_input("initialize"));
  lane.verb("say", {"count"});
  const std::vector<Json> seen = event_frames(live, is_turn_end);
  const std::vector<Json> printed = lane.events();
  EXPECT_EQ(seen, printed);
  ASSERT_EQ(printed.size(), 4u);

  Conn late = lane.connect();
  EXPECT_EQ(event_frames(late, is_turn_end), printed);

  // replay: what came after `since`, to the asker alone.
  late.send_json({{"op", "replay"}, {"since", 2}});
  const std::vector<Json> replayed = event_frames(late, is_turn_end);
  EXPECT_EQ(replayed, std::vector<Json>(printed.begin() + 2, printed.end()));
  late.send_json({{"op", "replay"}, {"since", "2"}});
  EXPECT_EQ(event_frames(late, is_turn_end), printed);
}

TEST_F(LaneViewers, EachRequestNeedsItsRole) {
  lane.script(kScript);
  ASSERT_EQ(lane.start({"--allow-cli-answers"})["ok"], true);
  const auto refusal = [](const std::string& op, const std::string& role, const std::string& needs) {
    return Json{{"needs", needs}, {"of", op}, {"op", "refused"}, {"reason", "role"}, {"role", role}};
  };
  const auto is_reply = [](const Json& j) { return j.contains("op"); };

  Conn watcher = lane.connect();
  watcher.hello("viewer");
  watcher.send_json({{"op", "say"}, {"text", "hi"}});
  EXPECT_EQ(watcher.until_json(is_reply), refusal("say", "viewer", "driver"));
  watcher.send_json({{"op", "models"}});
  EXPECT_EQ(watcher.until_json(is_reply),
            (Json{{"of", "models"}, {"op", "refused"},
                  {"reason", "claude takes its aliases and full ids as given; it publishes no list"}}));

  Conn driver = lane.connect();
  driver.hello("driver", "agent-less person");
  driver.send_json({{"op", "answer"}, {"id", "x"}, {"answer", "allow"}});
  EXPECT_EQ(driver.until_json(is_reply), refusal("answer", "driver", "answerer"));
  driver.send_json({{"op", "set_mode"}, {"mode", "bypassPermissions"}});
  EXPECT_EQ(driver.until_json(is_reply), refusal("set_mode", "driver", "answerer"));
  driver.send_json({{"op", "set_mode"}, {"mode", "plan"}});
  driver.send_json({{"op", "set_effort"}, {"effort", "max"}});
  // set_mode plan is accepted without a reply; set_effort answers.
  EXPECT_EQ(driver.until_json(is_reply),
            (Json{{"applies", "next_message"}, {"effort", "max"}, {"of", "set_effort"}, {"op", "accepted"}}));
  ASSERT_TRUE(lane.until_input("set_permission_mode"));
  for (const std::string& line : lane.input()) EXPECT_EQ(line.find("bypassPermissions"), std::string::npos);

  Conn answerer = lane.connect();
  answerer.hello("answerer");
  answerer.send_json({{"op", "set_mode"}, {"mode", "bypassPermissions"}});
  EXPECT_TRUE(lane.until_input("bypassPermissions"));
  answerer.send_json({{"op", "answer"}, {"id", "x"}, {"answer", "allow"}});
  EXPECT_EQ(answerer.until_json(is_reply),
            (Json{{"of", "answer"}, {"op", "refused"}, {"reason", "no pending prompt x"}}));
  EXPECT_TRUE(lane.until_log("viewer 2 (agent-less person, driver) op set_mode refused: role driver needs answerer"));
}

TEST_F(LaneViewers, AnOwnerOnlyLaneShowsItsEventsToOwnersAndLocalToolsOnly) {
  lane.script(kScript);
  ASSERT_EQ(lane.start({"--owner-only"})["ok"], true);
  ASSERT_TRUE(lane.until_input("initialize"));
  lane.verb("say", {"secret"});
  ASSERT_TRUE(lane.until_event(is_turn_end));

  Conn below = lane.connect();
  below.hello("answerer");
  EXPECT_TRUE(below.until_closed());
  for (const Frame& frame : below.seen()) EXPECT_NE(frame.kind, kFrameEvent);
  bool refused = false;
  for (const Frame& frame : below.seen()) {
    if (frame.kind == kFrameJson && Json::parse(frame.payload).value("reason", "") == "owner_only") refused = true;
  }
  EXPECT_TRUE(refused);

  Conn owner = lane.connect();
  owner.hello("owner");
  EXPECT_EQ(event_frames(owner, is_turn_end).size(), 4u);
  // A local tool that says nothing gets them after its grace.
  Conn silent = lane.connect();
  EXPECT_EQ(event_frames(silent, is_turn_end).size(), 4u);
}

}  // namespace
}  // namespace ovix::test

namespace ovix::test {
namespace {

// A verb sends its request and gives up listening after a moment; on a busy machine it can be
// gone before the holder has even greeted it. What it sent was reported to its user as taken, so
// the holder must still serve it. Each client here writes its request and closes at once.
TEST(LaneRequests, ARequestFromAClientThatLeftAtOnceIsStillServed) {
  Sandbox sandbox;
  Lane lane(sandbox, "claude");
  lane.script(R"(expect "subtype":"initialize"
print {"type":"system","subtype":"init","session_id":"c-q","cwd":"/w"}
)");
  ASSERT_EQ(lane.start()["ok"], true);
  ASSERT_TRUE(lane.until_input("initialize"));
  constexpr int kClients = 20;
  for (int i = 0; i < kClients; ++i) {
    Conn conn(lane.socket_path());
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send_json({{"mode", "plan"}, {"op", "set_mode"}}));
    conn.close();
  }
  const auto served = [&] {
    int n = 0;
    for (const std::string& line : lane.input()) n += line.find("set_permission_mode") != std::string::npos;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (served() < kClients && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(served(), kClients);
}

}  // namespace
}  // namespace ovix::test
