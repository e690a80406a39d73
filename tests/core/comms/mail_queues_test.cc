/*
 * Checks the functions that turn a list of cards into what a lane shows: queue, unseenCounts,
 * timeline, statements and newCodes. Cards are built in memory and the results are compared by id,
 * so one comparison covers both which cards were kept and their order. Times are mostly set
 * relative to kQueueNow, which is also passed in as the current time, so that limits can be tested
 * to the second.
 */
#include "core/comms/mail_queues.h"

#include <gtest/gtest.h>

namespace mox::MailCards {
namespace {

constexpr double kQueueNow = 1'700'000'000;

Card make(int64_t id, double at, const char* kind = "human", const char* lane = "people") {
  Card c;
  c.id = id;
  c.at = at;
  c.kind = kind;
  c.lane = lane;
  return c;
}

// Tracking data is always attached, even when the number is absent. A tracking card with no such
// data at all comes from make, and the tests below need both forms.
Card parcel(int64_t id, double at, std::optional<std::string> number,
            std::optional<std::string> status = std::nullopt,
            std::optional<std::string> eta = std::nullopt) {
  Card c = make(id, at, "tracking", "shipping");
  c.tracking = Tracking{};
  c.tracking->number = std::move(number);
  c.tracking->status = std::move(status);
  c.tracking->eta = std::move(eta);
  return c;
}

std::vector<int64_t> ids(const std::vector<Card>& cards) {
  std::vector<int64_t> out;
  for (const Card& c : cards) out.push_back(c.id);
  return out;
}

TEST(MailQueue, LaneHiddenAndNewestFirst) {
  Card snoozedNow = make(1, kQueueNow - 10);
  snoozedNow.state.snoozedUntil = kQueueNow;  // its time has come
  Card snoozedLater = make(2, kQueueNow - 5);
  snoozedLater.state.snoozedUntil = kQueueNow + 1;
  Card deleted = make(3, kQueueNow);
  deleted.state.deletedAt = kQueueNow - 100;
  const std::vector<Card> cards = {snoozedNow, snoozedLater, deleted, make(4, kQueueNow - 10),
                                   make(5, kQueueNow - 1, "code", "codes"), make(6, kQueueNow - 20),
                                   make(7, kQueueNow, "news", "lifestyle")};
  // Cards 4 and 1 have the same time, so the larger id comes first. Card 2 stays hidden for one
  // more second, card 3 is deleted, and card 7 belongs to no lane.
  EXPECT_EQ(ids(queue(cards, Lane::people, kQueueNow)), (std::vector<int64_t>{4, 1, 6}));
  EXPECT_EQ(ids(queue(cards, Lane::codes, kQueueNow)), (std::vector<int64_t>{5}));
  EXPECT_TRUE(queue(cards, Lane::trips, kQueueNow).empty());
}

TEST(MailQueue, TrackingKeepsTheNewestCardOfEachPackage) {
  const std::vector<Card> cards = {
      parcel(1, kQueueNow - 50, "1z9"), parcel(2, kQueueNow - 10, "1Z9"),  // one package, any case
      parcel(3, kQueueNow - 10, "AB"),  parcel(4, kQueueNow - 10, "ab"),   // equal times: larger id wins
      parcel(5, kQueueNow - 5, std::nullopt), parcel(6, kQueueNow - 5, std::nullopt),  // each its own
      make(7, kQueueNow - 5, "tracking", "x"),  // no tracking data: its own package too
  };
  // Card 2 replaces 1 because it is newer, and card 4 replaces 3 by its id. Cards without a number
  // are never merged, or unrelated parcels would hide one another. Card 7 is here by its kind
  // alone, as its lane word is unknown.
  const std::vector<Card> q = queue(cards, Lane::tracking, kQueueNow);
  EXPECT_EQ(ids(q), (std::vector<int64_t>{7, 6, 5, 4, 2}));
}

TEST(MailQueue, DeliveredPackagesRollOffAfterADay) {
  Card recent = parcel(1, kQueueNow - 200000, "A", "Delivered");
  // One second short of a day, so it stays. The card's own time is 200000 seconds back, which
  // shows that the delivery time is used when there is one.
  recent.tracking->deliveredAt = kQueueNow - 86399;
  Card old = parcel(2, kQueueNow - 10, "B", "Delivered");
  // Exactly a day is already too long, although the card itself is only 10 seconds old.
  old.tracking->deliveredAt = kQueueNow - 86400;
  Card noTime = parcel(3, kQueueNow - 86400, "C", "delivered to porch");  // its `at` counts
  Card hub = parcel(4, kQueueNow - 90000, "D", "In transit");
  // The phase counts as delivered whatever the status text says, so this card goes too.
  hub.tracking->vossaPhase = "delivered";
  // Contains the word "delivered" but does not mean it, so it must not roll off.
  Card failed = parcel(5, kQueueNow - 90000, "E", "Not delivered");
  Card bare = make(6, kQueueNow - 90000, "tracking", "shipping");
  const std::vector<Card> q =
      queue({recent, old, noTime, hub, failed, bare}, Lane::tracking, kQueueNow);
  EXPECT_EQ(ids(q), (std::vector<int64_t>{5, 6, 1}));
}

TEST(MailQueue, TrackingDisplayOrder) {
  const std::vector<Card> cards = {
      parcel(1, kQueueNow - 1, "L", "Label created", "2023-11-16T00:00:00Z"),
      parcel(2, kQueueNow - 9, "T1", "In transit"),
      parcel(3, kQueueNow - 8, "T2", "In transit", "2023-11-18T00:00:00Z"),
      parcel(4, kQueueNow - 7, "T3", "In transit", "2023-11-17T00:00:00.5Z"),
      parcel(5, kQueueNow - 6, "T4", "In transit", "soon"),  // unreadable: as no eta
      parcel(6, kQueueNow - 50, "X", "Problem at depot"),
      parcel(7, kQueueNow - 2, "U"),
      parcel(8, kQueueNow - 3, "T5", "In transit"),
      parcel(9, kQueueNow - 4, "O", "Out for delivery"),
  };
  // The stage of the delivery sorts first: problem, out for delivery, in transit, label created,
  // no status. Card 1 has the earliest eta and the newest time, yet its stage keeps it near the
  // end. Among those in transit the earliest eta leads, giving 4 then 3, and those without a
  // readable one follow newest first: 8, 5, 2.
  EXPECT_EQ(ids(queue(cards, Lane::tracking, kQueueNow)),
            (std::vector<int64_t>{6, 9, 4, 3, 8, 5, 2, 1, 7}));
}

TEST(MailQueue, UnseenCountsOfTheAlertingLanes) {
  // The three alerting lanes are present even at 0, so a caller can look them up without a check.
  // Statements and trips get no entry, even when they have unseen cards as below.
  EXPECT_EQ(unseenCounts({}, kQueueNow),
            (std::map<Lane, int64_t>{{Lane::people, 0}, {Lane::codes, 0}, {Lane::tracking, 0}}));
  Card seen = make(1, kQueueNow);
  seen.state.seenAt = kQueueNow;
  Card snoozed = make(2, kQueueNow);
  snoozed.state.snoozedUntil = kQueueNow + 60;
  const std::vector<Card> cards = {seen, snoozed, make(3, kQueueNow), make(4, kQueueNow, "code", "codes"),
                                   parcel(5, kQueueNow - 9, "P"), parcel(6, kQueueNow, "p"),
                                   make(7, kQueueNow, "billing", "bills"), make(8, kQueueNow, "trip", "trips")};
  // People is 1 because the seen and the snoozed card drop out. Tracking is 1 because "P" and "p"
  // are one package.
  EXPECT_EQ(unseenCounts(cards, kQueueNow),
            (std::map<Lane, int64_t>{{Lane::people, 1}, {Lane::codes, 1}, {Lane::tracking, 1}}));
}

TEST(MailTimeline, PackageAndReplacementChain) {
  Card first = parcel(1, 100, std::nullopt);
  Card second = parcel(2, 200, "N2");
  second.tracking->supersedes = 1;
  Card third = parcel(3, 300, "N3");
  third.tracking->supersedes = 2;
  Card sameKey = parcel(4, 150, "n3");
  const std::vector<Card> cards = {third, sameKey, second, first, make(9, 50)};
  // Card 4 joins through the shared number, cards 2 and 1 through the chain of supersedes. Card 1
  // has no number, so the chain is the only way to it. The result runs oldest first: 100, 150,
  // 200, 300.
  EXPECT_EQ(ids(timeline(third, cards)), (std::vector<int64_t>{1, 4, 2, 3}));

  // A loop ends once every card has been visited; a missing id ends the chain.
  Card loopA = parcel(10, 10, "A");
  loopA.tracking->supersedes = 11;
  Card loopB = parcel(11, 10, "B");
  loopB.tracking->supersedes = 10;
  // At equal times the smaller id comes first, the reverse of queue.
  EXPECT_EQ(ids(timeline(loopA, {loopB, loopA})), (std::vector<int64_t>{10, 11}));
  Card dangling = parcel(12, 5, "C");
  dangling.tracking->supersedes = 99;
  EXPECT_EQ(ids(timeline(dangling, {parcel(13, 1, "c"), dangling})),
            (std::vector<int64_t>{13, 12}));

  // A card that is not a tracking card: every card that is not one either.
  EXPECT_EQ(ids(timeline(make(9, 50), cards)), (std::vector<int64_t>{9}));
}

TEST(MailStatements, VendorFilterAndOrder) {
  // A separator counts only with spaces around it, which keeps "Invoice-May" whole. The title is
  // cut once: after the em dash is used, the colon in "Acme: Invoice" is left alone.
  const std::pair<const char*, const char*> titles[] = {
      {"  Acme: Invoice \u2014 May ", "Acme: Invoice"},  // the em dash is preferred
      {"Invoice-May", "Invoice-May"},
      {"Power Co | Bill", "Power Co"},
      {"Gas \u00B7 Statement - March", "Gas \u00B7 Statement"},
      {" Plain ", "Plain"},
  };
  for (const auto& [title, want] : titles) {
    Card c = make(1, 0, "billing", "bills");
    c.title = title;
    EXPECT_EQ(vendor(c), want) << title;
  }
  Card named = make(1, 0, "billing", "bills");
  named.title = "Acme: Invoice";
  named.vendor = "Zed Ltd";
  EXPECT_EQ(vendor(named), "Zed Ltd");
  // An empty vendor is treated as none, so the name comes from the title, here cut at the colon.
  named.vendor = "";
  EXPECT_EQ(vendor(named), "Acme");

  auto bill = [](int64_t id, double at, const char* title, const char* body = "") {
    Card c = make(id, at, "billing", "bills");
    c.title = title;
    c.body = body;
    return c;
  };
  const std::vector<Card> cards = {bill(1, 10, "acme: Invoice May"), bill(2, 30, "Beta: Receipt"),
                                   bill(3, 20, "ACME: Statement", "for May"),
                                   bill(4, 40, "\u00C9lan: Bill"), bill(5, 50, "E\u0301lan: Bill")};
  // Each word must occur somewhere in the title or body, in any case, so card 3 matches through
  // its body. The newest order keeps the order given: card 3 is later than card 1, 20 against 10,
  // but still follows it. Callers pass the cards already sorted.
  EXPECT_EQ(ids(statements(cards, StatementSort::newest, "  Acme   MAY ")),
            (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(ids(statements(cards, StatementSort::newest, "   ")), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  // By vendor, case and canonical equivalence ignored (É and E + accent are one vendor).
  EXPECT_EQ(ids(statements(cards, StatementSort::vendor, "")),
            (std::vector<int64_t>{3, 1, 2, 5, 4}));
  EXPECT_EQ(statementSortFromRaw("vendor"), StatementSort::vendor);
  EXPECT_EQ(statementSortFromRaw("Vendor"), std::nullopt);
  EXPECT_EQ(rawValue(StatementSort::newest), "newest");
}

TEST(MailCodes, NewCodesNeedAFreshAlert) {
  auto code = [](int64_t id, double at, std::optional<double> heldUntil) {
    Card c = make(id, at, "code", "codes");
    c.code = Code{"123", std::nullopt, heldUntil};
    return c;
  };
  Card expired = code(5, kQueueNow, kQueueNow + 60);
  expired.codeExpired = true;
  const std::vector<Card> cards = {
      code(1, kQueueNow - 5, kQueueNow + 60), code(2, kQueueNow - 1, kQueueNow + 0.5), code(3, kQueueNow - 2, kQueueNow + 1),
      code(4, kQueueNow - 3, kQueueNow + 60), expired, code(6, kQueueNow - 5, std::nullopt),
      code(7, kQueueNow - 5, kQueueNow + 30)};
  // Card 2 is held for only half a second more, while 3 has a full second and is kept. Card 4 is
  // in the set of ids to leave out, 5 is marked expired despite its 60 seconds, and 6 has no time
  // limit to alert within.
  EXPECT_EQ(ids(newCodes(cards, {4}, kQueueNow)), (std::vector<int64_t>{3, 1, 7}));
}

}  // namespace
}  // namespace mox::MailCards
