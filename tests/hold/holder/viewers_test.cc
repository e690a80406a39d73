// Hellos, roles and their gate, resize ownership, labels, refusals, departures and drops.
#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "hold/holder/broadcast.h"
#include "hold/holder/holder_loop.h"
#include "hold/holder/session_status.h"
#include "hold/holder/viewers.h"
#include "hold/holder/state_fixture.h"

namespace ovix::test {
namespace {

using nlohmann::json;

// A hello is read leniently: any JSON value gives a Hello, and what it can't use falls back to the
// viewer role and no actor. Role and mode match exactly, so "Owner" and "read-only" count as
// unknown words. The read-only mode wins over any role beside it.
TEST(ParseHello, Table) {
  const std::string long_actor(200, 'x');
  const struct {
    json hello;
    // In order: read-only, role, actor, and whether an "agent:" actor lost a higher role. That
    // last flag is false when the role was viewer anyway or read-only had already lowered it. An
    // actor keeps 128 characters, not bytes: 127 letters and two "\xC3\xA9" pairs keep one whole
    // pair, 129 bytes, so no character is cut in half.
    Hello expect;
  } cases[] = {
      {json::object(), {false, Role::viewer, std::nullopt, false}},
      {json::array({1}), {false, Role::viewer, std::nullopt, false}},
      {"hello", {false, Role::viewer, std::nullopt, false}},
      {{{"role", "driver"}}, {false, Role::driver, std::nullopt, false}},
      {{{"role", "answerer"}, {"actor", "ann"}}, {false, Role::answerer, "ann", false}},
      {{{"role", "owner"}}, {false, Role::owner, std::nullopt, false}},
      {{{"role", "Owner"}}, {false, Role::viewer, std::nullopt, false}},
      {{{"role", "admin"}}, {false, Role::viewer, std::nullopt, false}},
      {{{"role", 3}}, {false, Role::viewer, std::nullopt, false}},
      {{{"mode", "read_only"}, {"role", "owner"}}, {true, Role::viewer, std::nullopt, false}},
      {{{"mode", "read-only"}, {"role", "owner"}}, {false, Role::owner, std::nullopt, false}},
      {{{"role", "driver"}, {"actor", "agent:bot"}}, {false, Role::viewer, "agent:bot", true}},
      {{{"role", "viewer"}, {"actor", "agent:bot"}}, {false, Role::viewer, "agent:bot", false}},
      {{{"mode", "read_only"}, {"role", "owner"}, {"actor", "agent:b"}},
       {true, Role::viewer, "agent:b", false}},
      {{{"role", "owner"}, {"actor", "Agent:bot"}}, {false, Role::owner, "Agent:bot", false}},
      {{{"actor", ""}}, {false, Role::viewer, std::nullopt, false}},
      {{{"actor", 5}}, {false, Role::viewer, std::nullopt, false}},
      {{{"actor", long_actor}}, {false, Role::viewer, std::string(128, 'x'), false}},
      {{{"actor", std::string(130, 'e') + "\xC3\xA9"}}, {false, Role::viewer, std::string(128, 'e'), false}},
      {{{"actor", std::string(127, 'e') + "\xC3\xA9\xC3\xA9"}},
       {false, Role::viewer, std::string(127, 'e') + "\xC3\xA9", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hello(c.hello), c.expect) << c.hello.dump();
}

// The roles rank viewer, driver, answerer, owner, and a role passes for its own rank and those
// below. Read-only changes only how a failure ends: ignore instead of refuse. It still passes
// where viewer is enough.
TEST(RoleGate, Outcomes) {
  const struct {
    // Empty until a hello sets it. A viewer without a role passes even the owner gate, which is
    // why tools that never say hello can send a kill.
    std::optional<Role> role;
    bool read_only;
    Role needed;
    GateOutcome outcome;
  } cases[] = {
      {std::nullopt, false, Role::owner, GateOutcome::pass},
      {Role::owner, false, Role::owner, GateOutcome::pass},
      {Role::answerer, false, Role::owner, GateOutcome::refuse},
      {Role::answerer, false, Role::answerer, GateOutcome::pass},
      {Role::driver, false, Role::answerer, GateOutcome::refuse},
      {Role::driver, false, Role::driver, GateOutcome::pass},
      {Role::viewer, false, Role::driver, GateOutcome::refuse},
      {Role::viewer, true, Role::driver, GateOutcome::ignore},
      {Role::viewer, true, Role::viewer, GateOutcome::pass},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(role_gate_outcome(c.role, c.read_only, c.needed), c.outcome);
  }
}

using Viewers = StateFixture;

TEST_F(Viewers, RefusalRepliesAndLogLines) {
  const auto watcher = add_viewer(Role::viewer);
  const auto reader = add_viewer(Role::viewer, true);
  const auto driver = add_viewer(Role::driver, false, "dee");
  const auto tool = add_viewer();

  // The gate itself sends the refusal and writes the log line, so a caller only has to stop on
  // false. The five calls cover a refusal, one with an empty op name, the silent read-only case, a
  // driver one rank short, and a viewer without a role.
  EXPECT_FALSE(role_gate(state, watcher, "input", Role::driver));
  EXPECT_FALSE(role_gate(state, watcher, "", Role::driver));
  EXPECT_FALSE(role_gate(state, reader, "input", Role::driver));
  EXPECT_FALSE(role_gate(state, driver, "answer", Role::answerer));
  EXPECT_TRUE(role_gate(state, tool, "kill", Role::owner));

  EXPECT_EQ(replies(watcher),
            (std::vector<json>{
                {{"needs", "driver"}, {"of", "input"}, {"op", "refused"}, {"reason", "role"}, {"role", "viewer"}},
                {{"needs", "driver"}, {"of", ""}, {"op", "refused"}, {"reason", "role"}, {"role", "viewer"}}}));
  // An ignored op leaves no trace: no frame here, and no line for viewer 2 in the log below.
  EXPECT_TRUE(frames(reader).empty());
  EXPECT_EQ(replies(driver), (std::vector<json>{{{"needs", "answerer"}, {"of", "answer"}, {"op", "refused"},
                                                {"reason", "role"}, {"role", "driver"}}}));
  // The empty op name leaves two spaces in the second line. Viewer 4 passed its gate and so has no
  // line.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "viewer 1 (viewer) op input refused: role viewer needs driver",
                             "viewer 1 (viewer) op  refused: role viewer needs driver",
                             "viewer 3 (dee, driver) op answer refused: role driver needs answerer",
                         }));

  refuse_op(state, driver, "say", "this session has no agent lane");
  // No viewer 42 exists, so there is nobody to reply to, but the refusal is still logged under the
  // bare number.
  refuse_op(state, 42, "say", "gone");
  // The earlier read emptied the driver's socket, so only the new refusal is found. Unlike a role
  // refusal it has no "needs" or "role", and its reason is the text given.
  EXPECT_EQ(replies(driver), (std::vector<json>{{{"of", "say"}, {"op", "refused"},
                                                {"reason", "this session has no agent lane"}}}));
  EXPECT_EQ(log_lines().back(), "viewer 42 op say refused: gone");
}

TEST_F(Viewers, HelloSetsTheRoleOnce) {
  const auto a = add_viewer();
  const auto b = add_viewer();
  const auto c = add_viewer();
  const auto d = add_viewer();
  // Two rules meet here: an "agent:" actor asking for driver is held at viewer, and the line feed
  // in its name must not start a line of its own in the log.
  handle_hello(state, a, {{"op", "hello"}, {"role", "driver"}, {"actor", "agent:x\nforged"}});
  handle_hello(state, b, {{"op", "hello"}, {"role", "wizard"}});
  handle_hello(state, c, {{"op", "hello"}, {"mode", "read_only"}, {"role", "owner"}});
  handle_hello(state, d, {{"op", "hello"}, {"role", "answerer"}, {"actor", "ann"}});
  // The first hello settles the role. If a second one counted, viewer 4 could raise itself from
  // answerer to owner.
  handle_hello(state, d, {{"op", "hello"}, {"role", "owner"}});
  EXPECT_EQ(state.find_viewer(d)->role, Role::answerer);
  // The cap is logged before the declaration, and both lines already show the lowered role. A
  // read-only hello gets its own wording in place of "declared".
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "viewer 1 (agent:x\\nforged, viewer) agent actor capped at viewer",
                             "viewer 1 (agent:x\\nforged, viewer) declared",
                             "viewer 2 (viewer) declared",
                             "viewer 3 is read-only",
                             "viewer 4 (ann, answerer) declared",
                             "viewer 4 (ann, answerer) second hello ignored",
                         }));
  // An accepted hello gets no reply, but every viewer sees the refreshed status.
  for (const auto n : {a, b, c, d}) {
    // Replies carry an "op" and a status does not, so its absence tells the two kinds of JSON
    // frame apart.
    for (const json& status : replies(n)) EXPECT_FALSE(status.contains("op"));
  }
  // The list keeps the actor as sent, with a real line feed, since JSON escapes it by itself; only
  // the log label rewrites it. A viewer without an actor is listed with null.
  const json actors = viewer_actor_list(state.viewers);
  EXPECT_EQ(actors, json::parse(R"([{"actor":"agent:x\nforged","role":"viewer","viewer":1},
      {"actor":null,"role":"viewer","viewer":2},{"actor":null,"role":"viewer","viewer":3},
      {"actor":"ann","role":"answerer","viewer":4}])"));
}

TEST_F(Viewers, OwnerOnlyRefusesAHelloBelowOwner) {
  state.options.owner_only = true;
  const auto a = add_viewer();
  const auto b = add_viewer();
  handle_hello(state, a, {{"op", "hello"}, {"role", "answerer"}});
  handle_hello(state, b, {{"op", "hello"}, {"role", "owner"}});
  // The refusal goes out before the viewer is dropped, so the far end can still read why. It names
  // "attach" as the refused op, not "hello", and the log has only the departure line.
  EXPECT_EQ(replies(a), (std::vector<json>{{{"of", "attach"}, {"op", "refused"}, {"reason", "owner_only"}}}));
  EXPECT_EQ(state.find_viewer(a), nullptr);
  EXPECT_NE(state.find_viewer(b), nullptr);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"viewer 1 gone (owner_only: below owner); 1 left",
                                                   "viewer 2 (owner) declared"}));
}

// A viewer found gone while the holder writes to every viewer only departs: the others still get
// every frame, nothing more goes to it, and the loop wakes at once. Between passes, what it had
// sent is served (a resize), but for what asked to be confirmed (its asker hung up), and then it
// is dropped with the reason of the failed write.
TEST_F(Viewers, AViewerFoundGoneDepartsAndGoesBetweenPasses) {
  const auto before = add_viewer(Role::driver);
  const auto gone = add_viewer(Role::driver);
  const auto after = add_viewer(Role::viewer);
  // Both requests are sent before the far end closes, so they wait in the holder's socket and stay
  // readable after the hang-up. The second asks for another size, which shows whether it was
  // wrongly applied.
  ASSERT_TRUE(send_all(peers[gone], json_frame({{"cols", 99}, {"op", "resize"}, {"rows", 33}})));
  ASSERT_TRUE(send_all(peers[gone], json_frame({{"cols", 77}, {"confirm", true}, {"op", "resize"}, {"rows", 22}})));
  ::close(peers[gone]);
  // Without this, TearDown would close the same descriptor number a second time, and it may belong
  // to something else by then.
  peers.erase(gone);

  for (const char* output : {"one", "two"}) broadcast_frame(state, kFrameOutput, output);
  reply_to_viewer(state, gone, {{"op", "x"}});
  // Exactly two frames each: the failed write neither cut the round short nor put a status frame
  // between the outputs.
  for (const auto number : {before, after}) EXPECT_EQ(frames(number).size(), 2u) << number;
  // The entry must outlast the writes, because a broadcast walks the same list; removing it there
  // would upset the walk.
  ASSERT_NE(state.find_viewer(gone), nullptr);
  EXPECT_EQ(state.find_viewer(gone)->departing, "write failed");
  EXPECT_TRUE(state.refresh_due);
  EXPECT_EQ(next_wake(state, state.now.mono), state.now.mono);
  EXPECT_TRUE(log_lines().empty());

  std::vector<char> buffer(kReadBufferSize);
  let_departing_go(state, buffer);
  EXPECT_EQ(state.find_viewer(gone), nullptr);
  EXPECT_EQ(state.viewers.size(), 2u);
  // The size stays 99 by 33 from the request without "confirm"; 77 by 22 was never applied. Viewer
  // 1 then inherits the ownership but not a new size.
  EXPECT_EQ(state.cols, 99u);
  EXPECT_EQ(state.rows, 33u);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"viewer 2 owns resize",
                                                   "viewer 2 (driver) op resize dropped: its asker hung up",
                                                   "viewer 2 gone (write failed); 2 left",
                                                   "viewer 1 owns resize"}));
  EXPECT_GT(next_wake(state, state.now.mono), state.now.mono);
}

TEST_F(Viewers, ResizeOwnership) {
  const auto first = add_viewer(Role::driver);
  const auto second = add_viewer(Role::driver);
  const auto watcher = add_viewer(Role::viewer);
  // With no owner yet, the first to ask becomes it. The request for 10 by 2 is raised to the
  // smallest window, 20 by 5.
  resize_request(state, first, {{"op", "resize"}, {"cols", 10}, {"rows", 2}});
  EXPECT_EQ(state.resize_owner, first);
  EXPECT_EQ(state.cols, 20u);
  EXPECT_EQ(state.rows, 5u);
  // A request from anyone but the owner changes nothing, though this viewer is a driver too.
  resize_request(state, second, {{"op", "resize"}, {"cols", 200}, {"rows", 50}});
  EXPECT_EQ(state.cols, 20u);
  // Each side is read alone: 100.5 is no integer, so the columns stay at 20 while the rows still
  // go to 40.
  resize_request(state, first, {{"op", "resize"}, {"cols", 100.5}, {"rows", 40}});
  EXPECT_EQ(state.cols, 20u);
  EXPECT_EQ(state.rows, 40u);
  resize_request(state, first, {{"op", "resize"}, {"cols", 70000}, {"rows", -3}});
  EXPECT_EQ(state.cols, 10000u);
  EXPECT_EQ(state.rows, 5u);
  // The largest unsigned 64-bit value must not wrap to -1, which would shrink the columns to 20.
  // The rows are a string, not a number, and keep their 5.
  resize_request(state, first, {{"op", "resize"}, {"cols", 18446744073709551615u}, {"rows", "9"}});
  EXPECT_EQ(state.cols, 10000u);
  EXPECT_EQ(state.rows, 5u);
  // Focus moves the ownership without a resize. Taking it again as the owner is no change, so the
  // log has one line for the two calls.
  take_focus(state, second);
  take_focus(state, second);
  resize_request(state, second, {{"op", "resize"}, {"cols", 80}, {"rows", 24}});
  EXPECT_EQ(state.cols, 80u);
  // The owner leaves: the first remaining viewer whose role is not viewer takes over.
  drop_viewer(state, second, "closed");
  EXPECT_EQ(state.resize_owner, first);
  // Only the watcher is left, and a viewer role can't own the size, so there is no owner until
  // another viewer asks.
  drop_viewer(state, first, "closed");
  EXPECT_EQ(state.resize_owner, std::nullopt);
  drop_viewer(state, first, "closed");  // nothing, no line
  const auto late = add_viewer(Role::driver);
  resize_request(state, late, {{"op", "resize"}, {"cols", 90}, {"rows", 30}});
  EXPECT_EQ(state.resize_owner, late);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "viewer 1 owns resize",
                             "viewer 2 owns resize",
                             "viewer 2 gone (closed); 2 left",
                             "viewer 1 owns resize",
                             "viewer 1 gone (closed); 1 left",
                             "viewer 4 owns resize",
                         }));
  (void)watcher;
}

// A viewer without a role may own the size, but its hello can take that right away. The ownership
// must then move on at once, or a viewer that may not resize would keep the driver from doing so.
TEST_F(Viewers, AnOwnerWhoseHelloMakesItAViewerPassesTheSizeOn) {
  const auto tool = add_viewer();
  const auto driver = add_viewer(Role::driver);
  take_focus(state, tool);
  handle_hello(state, tool, {{"op", "hello"}, {"role", "viewer"}});
  EXPECT_EQ(state.resize_owner, driver);
}

TEST(ViewerLabel, Forms) {
  Viewer v;
  v.number = 7;
  EXPECT_EQ(viewer_label(v), "viewer 7");
  v.role = Role::owner;
  EXPECT_EQ(viewer_label(v), "viewer 7 (owner)");
  v.actor = "ann";
  EXPECT_EQ(viewer_label(v), "viewer 7 (ann, owner)");
  // The label is looked up by number 1, not by place in the list. With only viewer 7 present it
  // falls back to the bare "viewer 1".
  EXPECT_EQ(first_viewer_label({v}), "viewer 1");
  v.number = 1;
  EXPECT_EQ(first_viewer_label({v}), "viewer 1 (ann, owner)");
}

// The arguments are the side asked for, the present one, and the minimum. No request keeps the
// present 80; anything else is held between the minimum and 10000, so -1 gives 5 and 65535 gives
// 10000.
TEST(WindowSide, ClampsToTheTerminalsRange) {
  EXPECT_EQ(window_side(10, 80, 20), 20u);
  EXPECT_EQ(window_side(std::nullopt, 80, 20), 80u);
  EXPECT_EQ(window_side(-1, 80, 5), 5u);
  EXPECT_EQ(window_side(10000, 80, 5), 10000u);
  EXPECT_EQ(window_side(10001, 80, 5), 10000u);
  EXPECT_EQ(window_side(65535, 80, 5), 10000u);
}

}  // namespace
}  // namespace ovix::test
