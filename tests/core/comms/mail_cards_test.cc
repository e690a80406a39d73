/*
 * JSON text goes in and decoded mail cards come out, with most expectations about how forgiving
 * that step is. A card is refused when its id, kind or lane is unusable, whereas a bad optional
 * field falls back to its default. The page tests put an envelope with version, cursor and card
 * list around the same decoding. The remaining tests check what is derived from decoded values:
 * the lane, the delivery phase, the seconds left on a code and whether a card is hidden.
 */
#include "core/comms/mail_cards.h"

#include <limits>

#include <gtest/gtest.h>

namespace mox::MailCards {
namespace {

using nlohmann::json;

// A malformed literal makes json::parse throw, so a typo in a test cannot pass for a refused card.
std::optional<Card> card_of(const char* text) { return card(json::parse(text)); }

TEST(MailCard, DecodesEveryField) {
  // One full card mixes good and odd values: emoji and code value are trimmed, "soon" and null
  // leave their times unset, and the unknown key "extra" is ignored.
  const auto c = card_of(R"({
    "id": 17, "at": 1700000000.5, "kind": "code", "lane": "codes", "emoji": " 🔑 ",
    "title": " Your code ", "body": "Use it", "email_id": "m-17",
    "link_labels": ["Sign in"], "withheld_hosts": ["evil.example"],
    "state": {"seen_at": 1700000100, "snoozed_until": "soon", "deleted_at": null},
    "code": {"value": " 123456 ", "service": "Bank", "held_until": 1700000600},
    "delivered": "slack", "extra": [1, 2]
  })");
  ASSERT_TRUE(c);
  Card want;
  want.id = 17;
  want.at = 1700000000.5;
  want.kind = "code";
  want.lane = "codes";
  want.emoji = "🔑";
  want.title = " Your code ";  // as text: untrimmed
  want.body = "Use it";
  want.emailID = "m-17";
  want.linkLabels = {"Sign in"};
  want.withheldHosts = {"evil.example"};
  want.state.seenAt = 1700000100;
  want.code = Code{"123456", "Bank", 1700000600};
  want.service = "Bank";  // no meta: the code's service
  want.delivered = "slack";
  EXPECT_EQ(*c, want);
  EXPECT_EQ(c->mailLane(), Lane::codes);
  EXPECT_TRUE(c->isSeen());
}

TEST(MailCard, RequiredKeysAndTolerantDefaults) {
  // An id may come as a numeric string or as a fraction, which is cut to 17, and a number beyond
  // int64_t is held at the maximum instead of overflowing.
  EXPECT_EQ(card_of(R"({"id":"17","kind":"human","lane":"people"})")->id, 17);
  EXPECT_EQ(card_of(R"({"id":17.9,"kind":"human","lane":"people"})")->id, 17);
  EXPECT_EQ(card_of(R"({"id":1e300,"kind":"human","lane":"people"})")->id,
            std::numeric_limits<int64_t>::max());
  // Each text breaks one required key, by leaving it out or by giving it an unusable type; true
  // does not count as the number 1.
  for (const char* bad : {R"({"kind":"human","lane":"people"})",
                          R"({"id":1,"lane":"people"})",
                          R"({"id":1,"kind":"human"})",
                          R"({"id":"x","kind":"human","lane":"people"})",
                          R"({"id":true,"kind":"human","lane":"people"})",
                          R"({"id":1,"kind":7,"lane":"people"})"}) {
    EXPECT_EQ(card_of(bad), std::nullopt) << bad;
  }
  const auto bare = card_of(
      R"({"id":1,"kind":"human","lane":"people","title":5,"link_labels":["a",1],"state":[],"meta":"x"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->title, "");
  EXPECT_EQ(bare->at, 0);
  // One entry that is not a string empties the whole list; "a" is not kept alone.
  EXPECT_TRUE(bare->linkLabels.empty());
  EXPECT_EQ(bare->state, State{});
  EXPECT_FALSE(bare->codeExpired);
  EXPECT_EQ(bare->tracking, std::nullopt);
}

TEST(MailCard, CodeEntries) {
  // The presence of the key decides: a "code" entry without a usable string value marks the code
  // as expired, while a card with no such entry never had one. A number is not accepted as a
  // value, nor is a bare string in place of the object.
  const std::pair<const char*, bool> cases[] = {
      {R"("code": null)", true},
      {R"("code": {"value": "  "})", true},
      {R"("code": "123456")", true},
      {R"("code": {"value": 123456})", true},
      {R"("other": 1)", false},
  };
  for (const auto& [entry, expired] : cases) {
    const auto c = card(json::parse(std::string(R"({"id":1,"kind":"code","lane":"codes",)") +
                                    entry + "}"));
    ASSERT_TRUE(c) << entry;
    EXPECT_EQ(c->code, std::nullopt) << entry;
    EXPECT_EQ(c->codeExpired, expired) << entry;
  }
}

TEST(MailCard, TrackingOnlyForKindTracking) {
  // The capital T is enough to lose the tracking data, since that test is exact, yet the card
  // still lands in the tracking lane.
  const auto upper = card_of(R"({"id":1,"kind":"Tracking","lane":"x","meta":{"number":"1Z"}})");
  EXPECT_EQ(upper->tracking, std::nullopt);
  EXPECT_EQ(upper->mailLane(), Lane::tracking);

  const auto empty = card_of(R"({"id":1,"kind":"tracking","lane":"shipping","meta":{}})");
  // An empty meta object gives a Tracking with defaults, not nullopt, so a card of this kind can
  // be asked for its phase.
  EXPECT_EQ(empty->tracking, Tracking{});
  EXPECT_EQ(empty->tracking->phase(), Phase::unknown);

  const auto full = card_of(R"({"id":2,"kind":"tracking","lane":"shipping",
    "code": {"value":"9","service":"Code service"},
    "meta":{"carrier":"UPS","number":" 1z9 ","status":"In transit","eta":"2025-03-04T05:06:07Z",
            "supersedes":"1","phase":"IN_TRANSIT","delivered_at":1700000000,
            "service":"Shop","vendor":" Acme "}})");
  // The number is trimmed, "supersedes" turns from the string "1" into an integer, and the eta
  // stays text. The hub's phase word is stored as received and is interpreted only when phase() is
  // called.
  EXPECT_EQ(full->tracking, (Tracking{"UPS", "1z9", "In transit", "2025-03-04T05:06:07Z", 1,
                                      "IN_TRANSIT", 1700000000}));
  EXPECT_EQ(full->service, "Shop");  // meta's service over the code's
  EXPECT_EQ(full->vendor, "Acme");
}

TEST(MailPhase, HubWordThenStatusText) {
  EXPECT_EQ(phaseFromVossa("OUT_FOR_DELIVERY"), Phase::outForDelivery);
  EXPECT_EQ(phaseFromVossa("unknown"), std::nullopt);
  EXPECT_EQ(phaseFromVossa("in transit"), std::nullopt);

  // Several texts match more than one phase, so the order of the checks matters. "Not delivered"
  // has to be caught before "delivered", and "arriving today" outranks "created". "ARRIVING
  // Thursday" lacks "today" and is merely in transit.
  const std::pair<std::optional<std::string>, Phase> texts[] = {
      {"Delivery attempted, will retry", Phase::exception},
      {"Shipment created, arriving today", Phase::outForDelivery},
      {"Your package was delivered", Phase::delivered},
      {"Not delivered: address unknown", Phase::exception},
      {"Departed facility", Phase::inTransit},
      {"ARRIVING Thursday", Phase::inTransit},
      {"Label printed", Phase::unknown},
      {"Order confirmed", Phase::label},
      {"", Phase::unknown},
      {std::nullopt, Phase::unknown},
  };
  for (const auto& [text, phase] : texts) EXPECT_EQ(readPhase(text), phase) << text.value_or("-");

  Tracking t;
  t.status = "Delivered";
  t.vossaPhase = "unknown";  // no hub phase: the status text decides
  EXPECT_EQ(t.phase(), Phase::delivered);
  // A hub word that can be read wins over the status text, which still says "Delivered".
  t.vossaPhase = "Exception";
  EXPECT_EQ(t.phase(), Phase::exception);

  EXPECT_LT(Phase::exception, Phase::outForDelivery);
  EXPECT_LT(Phase::unknown, Phase::delivered);
  // A phase's raw number is also its index in allPhases, so the enum and the array can only be
  // reordered together.
  for (std::size_t i = 0; i < allPhases.size(); ++i) {
    EXPECT_EQ(phaseFromRaw(static_cast<int64_t>(i)), allPhases[i]);
  }
  EXPECT_EQ(phaseFromRaw(6), std::nullopt);
  EXPECT_EQ(title(Phase::exception), "NEEDS ATTENTION");
  EXPECT_EQ(title(Phase::unknown), "TRACKING");
}

TEST(MailCard, TimesLeftAndHidden) {
  const Code code{"1", std::nullopt, 1000.9};
  // 1000.9 - 910 leaves 90.9, and the fraction is dropped. Past the deadline the result stays at
  // 0, and without a deadline there is no count at all.
  EXPECT_EQ(code.secondsLeft(910), 90);
  EXPECT_EQ(code.secondsLeft(1005.9), 0);
  EXPECT_EQ((Code{"1", std::nullopt, std::nullopt}.secondsLeft(0)), std::nullopt);
  EXPECT_EQ((Code{"1", std::nullopt, 1e300}.secondsLeft(-1e300)),
            std::numeric_limits<int64_t>::max());

  Card c;
  c.state.snoozedUntil = 500;
  // The snooze is over at the very second it names: 500 is visible at 500 but hidden at 499.5.
  // Deletion hides the card even after its snooze has run out.
  EXPECT_FALSE(c.isHidden(500));
  EXPECT_TRUE(c.isHidden(499.5));
  c.state.snoozedUntil = 100;
  c.state.deletedAt = 50;
  EXPECT_TRUE(c.isHidden(500));
}

TEST(MailPage, CursorAndDroppedCards) {
  // Cards 1 and 5 survive. Card 3 has no lane, which is a required key; card 5 has an empty one
  // and is kept, so empty and missing differ. The numeric cursor becomes the string "40".
  const auto page40 = page(R"({"v":3,"cursor":40,"cards":[
      {"id":1,"kind":"human","lane":"people"},
      {"id":2,"kind":"news","lane":"lifestyle"},
      {"id":3,"kind":"human"},
      {"id":4,"kind":"other","lane":"elsewhere"},
      {"id":5,"kind":"trip","lane":""}]})");
  ASSERT_TRUE(page40.ok());
  EXPECT_EQ(page40.value().cursor, "40");
  ASSERT_EQ(page40.value().cards.size(), 2u);
  EXPECT_EQ(page40.value().cards[0].id, 1);
  EXPECT_EQ(page40.value().cards[1].id, 5);

  EXPECT_EQ(page(R"({"v":3,"cursor":"","cards":[]})").value().cursor, "");
  EXPECT_EQ(page(R"({"v":3,"cards":[]})").value().cursor, std::nullopt);
  // An object that makes no card is skipped quietly, but an element that is not an object fails
  // the whole page, card 1 included.
  EXPECT_EQ(page(R"({"v":3,"cards":[{"id":1,"kind":"human","lane":"people"},7]})").error(),
            ParseError::missing("cards"));
  EXPECT_EQ(page(R"({"v":3})").error(), ParseError::missing("cards"));
  EXPECT_EQ(page(R"({"v":1,"cards":[]})").error(), ParseError::wrongVersion(1));
  EXPECT_EQ(page("{\"v\":3,\"cards\":[").error(), ParseError::notJSON());
}

}  // namespace
}  // namespace mox::MailCards
