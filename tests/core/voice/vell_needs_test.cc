/*
 * Checks what is derived from a radar snapshot once it has been read: the ordered list of needs,
 * the seats gathered across channels, and the short labels. Each snapshot is built from JSON
 * channel text, so the reader's defaults are in play as well. Needs come from known channels only,
 * while seats and request counts take in channels without an "ok" status too.
 */
#include "core/voice/vell_needs.h"

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/voice/radar_snapshot.h"

namespace mox {
namespace {

using test::radarSnapshot;

// Needs are sorted by kind before channel, so the escalated decision of "b" comes ahead of
// everything in "a", and the stalled claim written first comes last. Seven candidates give five
// needs: the channel "dark" has no ok status, and "Conflict" is not the state "conflict".
TEST(VellNeeds, OrderKindsAndTexts) {
  const Vell::Snapshot s = radarSnapshot(R"([
      {"channel":"a","status":"ok",
       "claims":[{"claim_id":"c1","holder":"bob","state":"stalled"},
                 {"claim_id":"c2","holder":"bob","state":"conflict","note":"two writers"},
                 {"claim_id":"c3","state":"Conflict"}],
       "seat_status":[{"actor":"agent:claude","state":"blocked"}],
       "decisions_pending":[{"nonce":"n0","authority":"stra\u00dfe"}]},
      {"channel":"dark","decisions_pending":[{"nonce":"x","escalated_to_caller":true}]},
      {"channel":"b","status":"ok","decisions_pending":[{"nonce":"n1","escalated_to_caller":true}]}])");
  const std::vector<Vell::Need> n = Vell::needs(s);
  // The size is asserted, not just expected, because the lines below index up to n[4].
  ASSERT_EQ(n.size(), 5u);
  EXPECT_EQ(n[0].kind, Vell::Need::Kind::escalated);
  EXPECT_EQ(n[0].channel, "b");
  EXPECT_EQ(n[0].detail, "ANYONE MAY ANSWER");
  ASSERT_TRUE(n[0].decision.has_value());
  EXPECT_EQ(n[1].kind, Vell::Need::Kind::decision);
  EXPECT_EQ(n[1].detail, "NEEDS STRASSE");
  EXPECT_EQ(n[2], (Vell::Need{Vell::Need::Kind::conflict, "a", "c2",
                              "CONFLICT \u00B7 bob \u00B7 two writers", std::nullopt}));
  EXPECT_EQ(n[3], (Vell::Need{Vell::Need::Kind::blocked, "a", "agent:claude is blocked", "",
                              std::nullopt}));
  EXPECT_EQ(n[4], (Vell::Need{Vell::Need::Kind::stalled, "a", "c1", "STALLED \u00B7 bob",
                              std::nullopt}));
  EXPECT_EQ(Vell::Need::kindOf(4), Vell::Need::Kind::stalled);
  // A number beyond the last kind gives no value instead of an invalid enum.
  EXPECT_FALSE(Vell::Need::kindOf(5).has_value());
}

// One seat is built per actor over all channels. Expected first is the seat whose only post is
// lost, then the one with both held and lost posts, then the one with held posts only, then the
// seat without any post.
TEST(VellNeeds, SeatsRankedAndLastStatusWins) {
  const Vell::Snapshot s = radarSnapshot(R"([
      {"channel":"a","listeners":[{"actor":"mix","state":"held"},{"actor":"deaf","state":"gone"},
                                  {"actor":"full","state":"held","age_s":3}],
       "seat_status":[{"actor":"only","state":"idle"},{"actor":"mix","state":"one"}]},
      {"channel":"b","status":"ok","listeners":[{"actor":"mix","state":"held"},{"actor":"mix","state":"x"}],
       "seat_status":[{"actor":"mix","state":"two"}]}])");
  const std::vector<Vell::Seat> seats = Vell::seats(s);
  ASSERT_EQ(seats.size(), 4u);
  EXPECT_EQ(seats[0].actor, "deaf");
  EXPECT_EQ(seats[1].actor, "mix");
  // Held once in "a" and once in "b"; its second listener in "b" has the state "x", and anything
  // but "held" counts as deaf.
  EXPECT_EQ(seats[1].held(), 2);
  EXPECT_EQ(seats[1].deaf(), 1);
  ASSERT_TRUE(seats[1].status.has_value());
  // Channel "b" comes later in the document, so its status replaces "one".
  EXPECT_EQ(seats[1].status->state, "two");
  EXPECT_EQ(seats[2].actor, "full");
  EXPECT_EQ(seats[2].posts[0], (Vell::Seat::Post{"a", true, 3, std::nullopt}));
  EXPECT_EQ(seats[3].actor, "only");
  EXPECT_TRUE(seats[3].posts.empty());
  EXPECT_EQ(s.held(), 3);
  EXPECT_EQ(s.deaf(), 2);
}

// Blackout needs at least one channel and none of them known, so an empty snapshot is no blackout.
// In the dark case the label's question mark warns that the zero cannot be relied on.
TEST(VellNeeds, SnapshotViews) {
  const Vell::Snapshot none = radarSnapshot("[]");
  EXPECT_FALSE(none.blackout());
  EXPECT_EQ(none.attentionLabel(), "0");
  const Vell::Snapshot dark = radarSnapshot(R"([{"channel":"x"}])", R"(,"attention_count":0)");
  EXPECT_TRUE(dark.blackout());
  EXPECT_EQ(dark.attentionLabel(), "0?");
  const Vell::Snapshot s = radarSnapshot(R"([{"channel":"b"},{"channel":"a","status":"ok"},
      {"channel":"late","last_ts":"2026-01-02T03:04:06.000Z","requests_open":[{},{}]}])");
  EXPECT_FALSE(s.blackout());
  EXPECT_EQ(s.requests(), 2);
  // The channel with a last time leads, though it stands last in the document; "a" then precedes
  // "b" against document order.
  const std::vector<Vell::Channel> order = s.byActivity();
  EXPECT_EQ(order[0].name, "late");
  EXPECT_EQ(order[1].name, "a");
  EXPECT_EQ(order[2].name, "b");
  EXPECT_EQ(s.channel("a")->known, true);
  EXPECT_FALSE(s.channel("zz").has_value());
  // With 30 as the second argument the limit lies 90 after asOf and is itself still fresh. A clock
  // behind asOf never makes this snapshot stale.
  EXPECT_FALSE(s.stale(s.asOf + 90, 30));
  EXPECT_TRUE(s.stale(s.asOf + 90.001, 30));
  EXPECT_FALSE(s.stale(s.asOf - 1000, 30));
}

// The part up to the first colon is cut only if text stands on both sides, so "a:" and ":x" stay
// whole. Ages are rounded down, and hours run on to 47H: days begin at 172800 seconds, which is
// 2D. A negative age stays in seconds.
TEST(VellNeeds, WhoAndAge) {
  const std::pair<std::string, std::string> who[] = {
      {"agent:claude", "claude"}, {"a:b:c", "b:c"}, {"solo", "solo"}, {"a:", "a:"}, {":x", ":x"}};
  for (const auto& [in, want] : who) EXPECT_EQ(Vell::who(in), want) << in;
  const std::pair<std::optional<std::int64_t>, std::string> ages[] = {
      {std::nullopt, "\u2014"}, {-5, "-5S"}, {0, "0S"}, {59, "59S"}, {60, "1M"}, {3599, "59M"},
      {3600, "1H"}, {172799, "47H"}, {172800, "2D"}};
  for (const auto& [in, want] : ages) EXPECT_EQ(Vell::age(in), want);
}

}  // namespace
}  // namespace mox
