// The ending of what a per-turn tool's turn left running: which lanes begin one, what each step
// sends, that no turn starts while it goes on, and that the lane forgets it once it is over.
#include "hold/lanes/lane_process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "hold/lanes/lane_operations.h"
#include "hold/lanes/lane_test_support.h"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

// The holder's children as the test tells them, and the signals they were sent.
struct FakeChildren {
  std::vector<pid_t> running;
  std::vector<ChildSignal> sent;
  ChildrenAccess access() {
    return {[this] { return running; }, [this](pid_t pid, int sig) { sent.push_back({pid, sig}); }, {}};
  }
};

TEST(LaneLeftovers, OnlyAPerTurnLaneBetweenTurnsThatAdoptsBeginsAnEnding) {
  const struct {
    Vendor vendor;
    bool adopts, has_process, begins;
  } cases[] = {
      {Vendor::Grok, true, false, true},    {Vendor::Sorl, true, false, true},
      {Vendor::Sorl, false, false, false},  {Vendor::Sorl, true, true, false},
      {Vendor::Codex, true, false, false},  {Vendor::Claude, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(word(c.vendor)) + (c.adopts ? " adopts" : "") + (c.has_process ? " running" : ""));
    AgentLane lane = fixed_lane(c.vendor);
    lane.ends_adopted = c.adopts;
    if (c.has_process) lane.child = LaneProcess{1, std::nullopt};  // never signalled here
    FakeChildren children{{77}, {}};
    const std::optional<EndingStep> step = lane_end_leftovers(lane, Monotonic::now(), children.access());
    EXPECT_EQ(step.has_value(), c.begins);
    EXPECT_EQ(lane.leftovers.has_value(), c.begins);
    EXPECT_EQ(children.sent.size(), c.begins ? 2u : 0u);
  }
}

TEST(LaneLeftovers, NoTurnStartsUntilWhatTheLastOneLeftIsGone) {
  AgentLane lane = fixed_lane(Vendor::Sorl);
  lane.ends_adopted = true;
  FakeChildren children{{77}, {}};
  const auto t0 = Monotonic::now();
  std::optional<EndingStep> step = lane_end_leftovers(lane, t0, children.access());
  ASSERT_TRUE(step);
  EXPECT_EQ(step->outcome, EndingOutcome::going);
  EXPECT_EQ(children.sent, (std::vector<ChildSignal>{{77, SIGHUP}, {77, SIGTERM}}));
  EXPECT_EQ(lane.leftovers->next_look, t0 + kEndingLookWarning);
  const Result<std::vector<std::string>> refused = lane_send_turn(lane, "next", LaneWorld{});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "the last turn's processes are still being ended");
  EXPECT_EQ(lane.turns_started, 0u);

  children.sent.clear();
  step = lane_step_leftovers(lane, t0 + kLaneStopGrace, children.access());
  EXPECT_EQ(children.sent, (std::vector<ChildSignal>{{77, SIGKILL}}));
  EXPECT_EQ(step->outcome, EndingOutcome::going);
  children.running.clear();
  step = lane_step_leftovers(lane, t0 + kLaneStopGrace + 10ms, children.access());
  EXPECT_EQ(step->outcome, EndingOutcome::done);
  EXPECT_FALSE(lane.leftovers);
  EXPECT_FALSE(lane_step_leftovers(lane, t0 + kLaneStopGrace + 20ms, children.access()));

  // One that does not end by the limit is given up on, and forgotten as well.
  children.running = {78};
  ASSERT_TRUE(lane_end_leftovers(lane, t0, children.access()));
  step = lane_step_leftovers(lane, t0 + kLaneStopGrace + kAdoptedEndLimit, children.access());
  EXPECT_EQ(step->outcome, EndingOutcome::gave_up);
  EXPECT_FALSE(lane.leftovers);

  // Stopping the lane ends everything at once: the ending has nothing left to do.
  ASSERT_TRUE(lane_end_leftovers(lane, t0, children.access()));
  lane.ends_adopted = false;  // this test's own children are not the lane's
  lane_stop(lane);
  EXPECT_FALSE(lane.leftovers);
}

}  // namespace
}  // namespace ovix::test
