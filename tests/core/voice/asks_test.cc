/*
 * Checks the texts and lists that Asks derives for decisions waiting on someone: the short pill
 * with its count, the line for a single ask, and the asks and unreadable channels taken from a
 * radar snapshot. The snapshots are built as JSON and pass through the real radar reader, so these
 * tests also depend on how it reads a document.
 */
#include "core/voice/asks.h"

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/voice/radar_snapshot.h"

namespace mox {
namespace {

using test::radarSnapshot;

TEST(Asks, PillText) {
  using S = Asks::VellState;
  struct Case {
    std::int64_t sessions, vell;
    S state;
    std::optional<std::string> expected;
  };
  // The count is sessions plus vell, 2 + 1 giving 3, and it stops at the 64-bit maximum instead of
  // wrapping. A failed read, or one that names unknown channels, adds "?", because the count may
  // then be too low. That is why a zero count still shows a pill in those states and none in the
  // others.
  const Case cases[] = {
      {0, 0, S::pending(), std::nullopt},
      {0, 0, S::off(), std::nullopt},
      {0, 0, S::read({}), std::nullopt},
      {0, 0, S::failed("boom"), "ASKS \u00B7 VELL ?"},
      {0, 0, S::read({"ops"}), "ASKS \u00B7 VELL ?"},
      {2, 1, S::read({}), "ASKS \u00B7 3"},
      {2, 1, S::failed("boom"), "ASKS \u00B7 3 ?"},
      {0, 4, S::off(), "ASKS \u00B7 4"},
      {INT64_MAX, 5, S::pending(), "ASKS \u00B7 9223372036854775807"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Asks::pillText(c.sessions, c.vell, c.state), c.expected) << c.sessions << "+" << c.vell;
  }
}

TEST(Asks, LineNamesTheAddressee) {
  Asks::VellAsk ask{"ops", "Ship it?", std::string("release"), false, "n1"};
  EXPECT_EQ(Asks::line(ask), "VELL \u00B7 #OPS \u00B7 Ship it? \u00B7 NEEDS RELEASE");
  // The authority is still "release" here, so this shows that escalation to the user takes
  // precedence over it.
  ask.escalated = true;
  EXPECT_EQ(Asks::line(ask), "VELL \u00B7 #OPS \u00B7 Ship it? \u00B7 YOURS");
  ask.escalated = false;
  ask.authority.reset();
  EXPECT_EQ(Asks::line(ask), "VELL \u00B7 #OPS \u00B7 Ship it? \u00B7 ANYONE");
}

TEST(Asks, DecisionsOnlyInNeedsOrder) {
  const Vell::Snapshot s = radarSnapshot(R"([
      {"channel":"a","status":"ok",
       "claims":[{"claim_id":"c1","holder":"bob","state":"stalled"}],
       "seat_status":[{"actor":"agent:claude","state":"blocked"}],
       "decisions_pending":[{"nonce":"n0","title":"Deploy?","authority":"ops"}]},
      {"channel":"b","status":"ok",
       "decisions_pending":[{"nonce":"n1","title":"Merge?","escalated_to_caller":true}]}])");
  // The stalled claim and the blocked seat yield no ask. Channel b comes second in the document
  // but first in the result, because its decision is escalated to the caller.
  const std::vector<Asks::VellAsk> asks = Asks::vell(s);
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0], (Asks::VellAsk{"b", "Merge?", std::nullopt, true, "n1"}));
  EXPECT_EQ(asks[1], (Asks::VellAsk{"a", "Deploy?", std::string("ops"), false, "n0"}));

  // The same claim and seat without a decision, so an empty list can't be put down to a quiet
  // channel.
  const Vell::Snapshot quiet = radarSnapshot(R"([{"channel":"a","status":"ok",
       "claims":[{"claim_id":"c1","holder":"bob","state":"stalled"}],
       "seat_status":[{"actor":"agent:claude","state":"blocked"}]}])");
  EXPECT_TRUE(Asks::vell(quiet).empty());
  EXPECT_TRUE(Asks::vell(Vell::Snapshot{}).empty());
}

TEST(Asks, UnknownChannelsFromTheChannels) {
  const Vell::Snapshot s = radarSnapshot(
      R"([{"channel":"x","status":"unknown"},{"channel":"ok1","status":"ok"},{"channel":"y"}])",
      R"(,"unknown_channels":["z"])");
  // Channel y has no status at all and counts as unknown like x. The top-level list naming z is
  // not consulted.
  EXPECT_EQ(Asks::unknownChannels(s), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(Asks::unknownChannels(Vell::Snapshot{}).empty());
}

}  // namespace
}  // namespace mox
