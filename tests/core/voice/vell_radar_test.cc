/*
 * Checks how the bytes of a radar document become either a snapshot or a refusal that names the
 * first thing wrong. Shape, time and channel list are strict, and a fault there refuses the
 * document. Deeper down the reader is lenient: a field of the wrong type takes its default, an
 * entry without its key is dropped, and a list with one wrong element may be given up whole. The
 * two helpers unwrap the variant so that each test can look at one side of it.
 */
#include "core/voice/vell_radar.h"

#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace mox {
namespace {

// One member without braces or a comma, to be spliced into larger documents. The fraction of a
// second is needed, since a time without it is refused.
const std::string kAsOf = R"("as_of":"2026-01-02T03:04:05.678Z")";

// After a failed expectation an empty refusal is returned, because std::get on the wrong
// alternative would throw and end the test before its other cases ran.
Vell::Refusal refusal(std::string_view bytes) {
  Vell::Radar r = Vell::radar(bytes);
  EXPECT_TRUE(std::holds_alternative<Vell::Refusal>(r)) << bytes;
  return std::holds_alternative<Vell::Refusal>(r) ? std::get<Vell::Refusal>(r) : Vell::Refusal{};
}

// Wraps the given members in a document that already has a valid shape and time, so callers write
// only what they test, without a leading comma. If the document is refused, the failure message
// carries the refusal's line.
Vell::Snapshot snapshot(const std::string& members) {
  const std::string doc = R"({"shape_version":3,)" + kAsOf + "," + members + "}";
  Vell::Radar r = Vell::radar(doc);
  EXPECT_TRUE(std::holds_alternative<Vell::Snapshot>(r))
      << doc << " -> " << (std::holds_alternative<Vell::Refusal>(r) ? std::get<Vell::Refusal>(r).line() : "");
  return std::holds_alternative<Vell::Snapshot>(r) ? std::get<Vell::Snapshot>(r) : Vell::Snapshot{};
}

// The checks run in a fixed order: a JSON object, then the shape, then as_of, then channels. So a
// document with nothing but shape 3 is told about as_of, not channels. The shape must be a number:
// "3" and true are both reported as "?".
TEST(VellRadar, RefusalsAndTheirLines) {
  struct Case {
    std::string bytes;
    Vell::Refusal want;
    std::string line;
  };
  // The object is left open here; each case that uses it adds its own closing brace.
  const std::string asof = "{\"shape_version\":3," + kAsOf;
  const Case cases[] = {
      {"not json", Vell::Refusal::notJSON(), "the poll did not print a radar document"},
      {"[1,2]", Vell::Refusal::notJSON(), "the poll did not print a radar document"},
      {"\"radar\"", Vell::Refusal::notJSON(), "the poll did not print a radar document"},
      {"{}", Vell::Refusal::shapeOf(std::nullopt),
       "radar shape ? \u2014 this Mox reads shape 3; update Mox"},
      {R"({"shape_version":2})", Vell::Refusal::shapeOf(2),
       "radar shape 2 \u2014 this Mox reads shape 3; update Mox"},
      {R"({"shape_version":"3"})", Vell::Refusal::shapeOf(std::nullopt),
       "radar shape ? \u2014 this Mox reads shape 3; update Mox"},
      {R"({"shape_version":true})", Vell::Refusal::shapeOf(std::nullopt),
       "radar shape ? \u2014 this Mox reads shape 3; update Mox"},
      {R"({"shape_version":3})", Vell::Refusal::malformed("as_of"),
       "radar document is missing as_of"},
      {R"({"shape_version":3,"as_of":"2026-01-02T03:04:05Z","channels":[]})",
       Vell::Refusal::malformed("as_of"), "radar document is missing as_of"},
      {asof + "}", Vell::Refusal::malformed("channels"), "radar document is missing channels"},
      {asof + R"(,"channels":[{"channel":"a"},1]})", Vell::Refusal::malformed("channels"),
       "radar document is missing channels"},
      {asof + R"(,"channels":{}})", Vell::Refusal::malformed("channels"),
       "radar document is missing channels"},
  };
  for (const Case& c : cases) {
    // The value and its text are compared apart, so a wrong wording is told from a wrong kind of
    // refusal.
    const Vell::Refusal got = refusal(c.bytes);
    EXPECT_EQ(got, c.want) << c.bytes;
    EXPECT_EQ(got.line(), c.line) << c.bytes;
  }
}

TEST(VellRadar, EmptyChannelsAndDefaults) {
  const Vell::Snapshot s = snapshot(R"("channels":[])");
  EXPECT_TRUE(s.channels.empty());
  EXPECT_EQ(s.attentionCount, 0);
  EXPECT_TRUE(s.unknownChannels.empty());
  EXPECT_EQ(s.identity, "unknown");
  EXPECT_TRUE(s.authorities.empty());
  // Absent and empty are kept apart: without the member there is no list, while "actors":[]
  // further down gives a list with nothing in it.
  EXPECT_FALSE(s.actors.has_value());
  EXPECT_FALSE(s.satellites.has_value());
  EXPECT_DOUBLE_EQ(s.asOf, 1767323045.678);

  const Vell::Snapshot t = snapshot(
      R"("channels":[],"actors":[],"satellites":[{"last_seen_at":"2026-01-02T03:04:05.6+01:00"}],)"
      R"("identity":{"id":"agent:me","authorities":["ops","release"]})");
  ASSERT_TRUE(t.actors.has_value());
  EXPECT_TRUE(t.actors->empty());
  ASSERT_TRUE(t.satellites.has_value());
  ASSERT_EQ(t.satellites->size(), 1u);
  EXPECT_EQ(t.satellites->front().id, "?");
  ASSERT_TRUE(t.satellites->front().lastSeen.has_value());
  // An offset of +01:00 means local time is an hour ahead of UTC, so 3600 seconds are taken off.
  EXPECT_DOUBLE_EQ(*t.satellites->front().lastSeen, 1767323045.6 - 3600);
  EXPECT_EQ(t.identity, "agent:me");
  EXPECT_EQ(t.authorities, (std::vector<std::string>{"ops", "release"}));

  // A list of texts with one number in it is unusable as a whole.
  EXPECT_TRUE(snapshot(R"("channels":[],"identity":{"authorities":["a",1]})").authorities.empty());
  // The number among the actors makes the list count as absent, not as a list of one.
  EXPECT_FALSE(snapshot(R"("channels":[],"actors":[{},2])").actors.has_value());
}

// An entry whose name is not text is dropped, so four entries give three channels. A channel is
// known only with the exact status "ok", which leaves out "OK" and a missing status. Listeners
// that are not a list read as none and do not refuse the document.
TEST(VellRadar, ChannelsDropKnownAndUnknown) {
  const Vell::Snapshot s = snapshot(R"("channels":[
      {"channel":"a","status":"ok","last_seq":4,"last_ts":"2026-01-02T03:04:05.000Z"},
      {"channel":7,"status":"ok"},
      {"channel":"b","status":"OK","error":"gone"},
      {"channel":"c","listeners":{"actor":"x"}}])");
  ASSERT_EQ(s.channels.size(), 3u);
  EXPECT_EQ(s.channels[0].name, "a");
  EXPECT_TRUE(s.channels[0].known);
  EXPECT_EQ(s.channels[0].lastSeq, 4);
  EXPECT_TRUE(s.channels[0].lastAt.has_value());
  EXPECT_EQ(s.channels[1].name, "b");
  EXPECT_FALSE(s.channels[1].known);
  EXPECT_EQ(s.channels[1].error, "gone");
  EXPECT_EQ(s.channels[2].name, "c");
  EXPECT_TRUE(s.channels[2].listeners.empty());
  // The document names no unknown channels itself, so the list is made from the channels that are
  // not known.
  EXPECT_EQ(s.unknownChannels, (std::vector<std::string>{"b", "c"}));
}

TEST(VellRadar, AttentionFromChannelsUnlessGiven) {
  const std::string channels = R"("channels":[
      {"channel":"ops","status":"ok",
       "decisions_pending":[{"nonce":"n1"},{"nonce":"n2","title":"Ship?","authority":"release",
                            "choices":["yes",1],"escalated_to_caller":true},{"title":"no nonce"}],
       "claims":[{"claim_id":"c1","state":"conflict"},{"state":"done"},{"state":"stalled"},
                 {"state":"Conflict"}],
       "seat_status":[{"actor":"bob","state":"blocked","on":"review","age_s":5.0}],
       "requests_open":[{"req_id":"r","seconders":"2"}],
       "recent":[{"seq":1,"kind":"post"},{"seq":"2"},{"seq":1.5}],
       "listeners":[{"actor":"bob","state":"held","ttl_s":30}]},
      {"channel":"dark","decisions_pending":[{"nonce":"x"}]}])";
  const Vell::Snapshot s = snapshot(channels);
  // Two decisions with a nonce, the conflict and stalled claims and one blocked seat make 5. The
  // decision without a nonce, the states "done" and "Conflict", and the whole of the channel
  // "dark" add nothing.
  EXPECT_EQ(s.attentionCount, 5);
  const Vell::Channel& ops = s.channels[0];
  EXPECT_EQ(ops.attention(), 5);
  EXPECT_EQ(s.channels[1].attention(), 0);
  ASSERT_EQ(ops.decisions.size(), 2u);
  // Without a title the nonce stands in for it.
  EXPECT_EQ(ops.decisions[0], (Vell::Decision{"n1", "n1", std::nullopt, {}, false}));
  // The number in choices empties the whole list, so "yes" is lost with it.
  EXPECT_EQ(ops.decisions[1], (Vell::Decision{"n2", "Ship?", "release", {}, true}));
  EXPECT_EQ(ops.claims[1], (Vell::Claim{"?", "?", "done", std::nullopt}));
  // An age written as 5.0 is a whole number and is read as 5.
  EXPECT_EQ(ops.seats[0], (Vell::SeatStatus{"bob", "blocked", "review", 5, std::nullopt, false}));
  EXPECT_EQ(ops.requests[0], (Vell::Request{"r", "", 0}));
  // A sequence number that is text or has a fraction drops its entry, so one of three remains.
  ASSERT_EQ(ops.recent.size(), 1u);
  EXPECT_EQ(ops.recent[0], (Vell::Envelope{1, "post", "?", ""}));
  EXPECT_TRUE(ops.listeners[0].held());
  EXPECT_EQ(ops.listeners[0].ttlS, 30);

  // Values the document states win over those worked out from its channels: 7 is taken although
  // the channels add up to 5.
  const Vell::Snapshot given =
      snapshot(channels + R"(,"attention_count":7,"unknown_channels":["zzz"])");
  EXPECT_EQ(given.attentionCount, 7);
  EXPECT_EQ(given.unknownChannels, (std::vector<std::string>{"zzz"}));
}

// The argument is a pointer so that a missing member can be passed as null, which gives no date.
// The pattern is matched from the first character, so a leading space fails, and either Z or an
// offset may end the time.
TEST(VellRadar, DatesNeedAFraction) {
  using nlohmann::json;
  const json good = "2026-01-02T03:04:05.678Z", offset = "2026-01-02T03:04:05.1-02:30";
  const json whole = "2026-01-02T03:04:05Z", number = 12, spaced = " 2026-01-02T03:04:05.678Z";
  EXPECT_TRUE(Vell::date(&good).has_value());
  EXPECT_TRUE(Vell::date(&offset).has_value());
  EXPECT_FALSE(Vell::date(&whole).has_value());
  EXPECT_FALSE(Vell::date(&number).has_value());
  EXPECT_FALSE(Vell::date(&spaced).has_value());
  EXPECT_FALSE(Vell::date(nullptr).has_value());
}

}  // namespace
}  // namespace mox
