/*
 * Replying to a mail card is covered from start to end: whether a card can be talked to, whether a
 * typed text may be sent, and how the conversation comes back. The reply holds finished turns and
 * pending messages, linked by their say ids. Broken entries are dropped one by one, while a wrong
 * version or turn list fails the whole reply. Pending entries then answer time questions against a
 * clock value passed in by the caller, which keeps the tests independent of real time.
 */
#include "core/comms/mail_conversation.h"

#include <limits>

#include <gtest/gtest.h>

namespace mox::MailCards {
namespace {

// Only kind, lane and delivery channel vary; the other fields keep their defaults.
Card card_in(const char* kind, const char* lane, std::optional<std::string> delivered) {
  Card c;
  c.kind = kind;
  c.lane = lane;
  c.delivered = std::move(delivered);
  return c;
}

TEST(MailTalk, CanTalk) {
  const Status both{true, 0, {"v3:say", "v3:thread"}, {}, std::nullopt};
  const Status threadOnly{true, 0, {"v3:thread"}, {}, std::nullopt};
  struct Case {
    Card card;
    std::optional<Status> status;
    bool want;
  } cases[] = {
      {card_in("human", "people", "slack"), both, true},
      {card_in("human", "people", "email"), both, false},
      {card_in("human", "people", "Slack"), both, false},
      {card_in("human", "people", std::nullopt), threadOnly, false},
      {card_in("human", "people", std::nullopt), std::nullopt, false},
      {card_in("code", "codes", std::nullopt), both, false},
      {card_in("billing", "bills", std::nullopt), both, true},
      {card_in("trip", "trips", std::nullopt), both, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canTalk(c.card, c.status), c.want) << c.card.kind << " " << c.card.delivered.value_or("-");
  }
}

TEST(MailTalk, Sayable) {
  std::string longest;
  // Each round adds an emoji with its skin tone, two code points in eight bytes, so 32,000 bytes
  // still count as 4000 characters. Trimming comes before counting, or the padded text would be
  // too long.
  for (int i = 0; i < 4000; ++i) longest += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // one character each
  EXPECT_EQ(sayable(" \n" + longest + "\t "), longest);
  EXPECT_EQ(sayable(longest + "a"), std::nullopt);
  EXPECT_EQ(sayable("\n\r\n"), std::nullopt);
  EXPECT_EQ(sayable("  see you  at 5\n"), "see you  at 5");
}

TEST(MailConversation, TurnsPendingAndCursor) {
  // Turn 11 is dropped because its text is not a string, but turn 12 stays with an empty one. Only
  // the exact lower-case "dreb" sets the flag. A pending entry needs a say id that is not blank,
  // and its state defaults to "queued".
  const auto c = conversation(R"({"v":3,"cursor":15,
    "turns":[{"id":"9","at":10,"who":"dreb","text":"  hi  ","source":"slack","say_id":"s-1"},
             {"id":10,"who":"Dreb","text":"yo"},
             {"id":11,"text":5},{"text":"no id"},{"id":12,"who":7,"text":""}],
    "pending":[{"say_id":"s-2","queued_at":100},{"say_id":"s-3","state":"sending","started_at":95},
               {"state":"queued"},{"say_id":" "}]})");
  ASSERT_TRUE(c.ok()) << c.error().description();
  EXPECT_EQ(c.value().cursor, "15");
  EXPECT_EQ(c.value().turns,
            (std::vector<Turn>{{9, 10, true, "  hi  ", "slack", "s-1"},
                               {10, 0, false, "yo", "", std::nullopt},
                               {12, 0, false, "", "", std::nullopt}}));
  EXPECT_EQ(c.value().pending,
            (std::vector<Pending>{{"s-2", "queued", 100, std::nullopt},
                                  {"s-3", "sending", std::nullopt, 95}}));

  const auto bare = conversation(R"({"v":2,"turns":[]})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare.value(), Conversation{});
  // A bad pending list costs only the pending part, whereas turns of the wrong type are an error.
  EXPECT_TRUE(conversation(R"({"v":3,"turns":[],"pending":[1]})").value().pending.empty());
  EXPECT_EQ(conversation(R"({"v":3,"turns":{}})").error(), ParseError::missing("turns"));
  EXPECT_EQ(conversation(R"({"turns":[]})").error(), ParseError::wrongVersion(std::nullopt));
}

TEST(MailConversation, StalledAndElapsed) {
  const Pending queued{"s", "queued", 100, std::nullopt};
  // The limit is strict: exactly 10 seconds after queueing is not yet stalled, 10.5 is. The state
  // must be "queued" and the queue time known.
  EXPECT_FALSE(queued.stalled(110));
  EXPECT_TRUE(queued.stalled(110.5));
  EXPECT_FALSE((Pending{"s", "sending", 100, std::nullopt}.stalled(1000)));
  EXPECT_FALSE((Pending{"s", "queued", std::nullopt, std::nullopt}.stalled(1000)));

  // Once a start time is set it replaces the queue time: 150 - 200 is negative and gives 0, not
  // the 50 seconds since queueing.
  EXPECT_EQ((Pending{"s", "queued", 100, 200}.elapsed(150)), 0);    // started in the future
  EXPECT_EQ((Pending{"s", "queued", 100, 200}.elapsed(261.9)), 61);
  EXPECT_EQ(queued.elapsed(130.7), 30);
  EXPECT_EQ((Pending{"s", "queued", std::nullopt, std::nullopt}.elapsed(5)), 0);
  EXPECT_EQ((Pending{"s", "queued", -1e300, std::nullopt}.elapsed(1e300)),
            std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace mox::MailCards
