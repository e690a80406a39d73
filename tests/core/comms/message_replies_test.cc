/*
 * Runs the decoders for message pages, search hits, sends and events over one saved reply and many
 * small literal ones. page, searchHits, sendID and sendStatus return a value or a DecodeError,
 * whereas event, typing and notification return optionals, so a bad line simply yields nothing.
 * The cases draw one line throughout: a broken envelope or a list element that is no object fails
 * the reply, while a bad field inside an object is dropped, given a default or costs just that
 * object. Most tables build their input as a json value and dump it to text before decoding.
 */
#include "core/comms/message_replies.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/comms/messages_fixture.h"

namespace mox::MessagesProvider {
namespace {

using mox::testing::messages_fixture;
using nlohmann::json;

// One visible emoji made of two code points, a thumb and a skin tone, written as UTF-8 bytes.
const std::string kThumbsUpMedium = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // U+1F44D U+1F3FD
const std::string kReplyHeart = "\xE2\x9D\xA4\xEF\xB8\x8F";                   // U+2764 U+FE0F

TEST(MessagesProviderPage, FixtureDecodes) {
  // The expected values below mirror page.json, so the fixture and this test have to change
  // together.
  const auto decoded = page(messages_fixture("page.json"));
  ASSERT_TRUE(decoded.ok()) << decoded.error().description();
  const Page& p = decoded.value();
  EXPECT_EQ(p.cursor, "c-42");
  // "IN", a missing "dir" and a missing "ts" drop their messages; equal times keep their order.
  ASSERT_EQ(p.messages.size(), 3u);
  // A page runs from oldest to newest, the reverse of the thread list.
  EXPECT_EQ(p.messages[0].id, "m1");
  EXPECT_EQ(p.messages[1].id, "m3");
  EXPECT_EQ(p.messages[2].id, "m2");

  const Message& one = p.messages[0];
  EXPECT_EQ(one.dir, Message::Direction::outbound);
  EXPECT_EQ(one.sender, std::nullopt);  // an outbound message has none
  EXPECT_EQ(one.mediaCount, 4);         // 4.9
  EXPECT_EQ(one.status, "delivered");
  // Only five buttons are looked at: a blank label is left out, not replaced by the sixth; a
  // link of another scheme, or one that is no URI, leaves its button without a link.
  EXPECT_EQ(one.buttons, (std::vector<Button>{{"Open", "HTTPS://example.com/a?b=c"},
                                              {"Call", "tel:+15550100"},
                                              {"Run", std::nullopt},
                                              {"Spaced", std::nullopt}}));

  // Fields not set here are expected to decode to the defaults of Message.
  Message three;
  three.id = "m3";
  three.dir = Message::Direction::inbound;
  three.ts = 1700000300;
  three.text = "three";
  three.sender = Sender{"Ann Lee", "#ABCDEF", std::nullopt, "ok_id"};
  three.reactions = {{kThumbsUpMedium, 1, true, {"Ann"}}, {kReplyHeart, 3, false, {}}};
  three.replyTo = ReplyRef{"m1", "line one line two", true};
  three.replies = Replies{2, std::nullopt};
  EXPECT_EQ(p.messages[1], three);

  const Message& two = p.messages[2];
  EXPECT_EQ(two.text, "");
  EXPECT_EQ(two.sender, std::nullopt);   // empty name
  EXPECT_EQ(two.replies, std::nullopt);  // count 0
  Media image{Media::State::ready(), std::nullopt, "img1", Media::Kind::image, "image/jpeg",
              "/tmp/a.jpg", 640, 480, std::nullopt, std::numeric_limits<int64_t>::max()};
  // This entry is ready and still has an empty path, so a ready state does not promise a path.
  Media clip{Media::State::ready(), std::nullopt, "v/clip_1.mov", Media::Kind::video,
             std::nullopt, "", std::nullopt, std::nullopt, 2.5, std::nullopt};
  Media pdf{Media::State::ready(), "b.pdf", "/tmp/b.pdf", Media::Kind::file, std::nullopt,
            "/tmp/b.pdf", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  Media gone{Media::State::expired(), std::nullopt, "gone", Media::Kind::file, std::nullopt, "",
             std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  Media broken{Media::State::failed("download failed"), std::nullopt, "broken", Media::Kind::file,
               std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(two.media, (std::vector<Media>{image, clip, pdf, gone, broken}));
  EXPECT_EQ(two.mediaCount, 5);  // "media_count" 1, five entries kept
}

TEST(MessagesProviderPage, ErrorsAndDefaults) {
  // The first message is good, but the text "x" beside it is no object and fails the whole page.
  EXPECT_EQ(page(R"({"v":1,"messages":[{"id":"a","dir":"in","ts":1},"x"]})").error(),
            DecodeError::missing("messages"));
  EXPECT_EQ(page(R"({"v":1})").error().description(), "provider output is missing messages");
  EXPECT_EQ(page(R"({"v":3,"messages":[]})").error(), DecodeError::wrongVersion(3));

  // Message "c" carries a bad value in nearly every optional field and must survive: the huge
  // count is clamped, a reply count of -1 and a reply reference without an id vanish, and the
  // five-digit colour is dropped from a sender that otherwise stays. The times 3, 1, 3 sort to b,
  // a, c, with a before c because equal times keep their order. A numeric cursor counts as absent.
  const auto p = page(R"({"v":1,"cursor":7,"messages":[
      {"id":"a","dir":"in","ts":3},{"id":"b","dir":"out","ts":1},{"id":"c","dir":"in","ts":3,
       "media_count":1e300,"replies":{"count":-1},"reply_to":{"snippet":"x"},
       "sender":{"name":"Bo","avatar_color":"#12345"}}]})");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.value().cursor, std::nullopt);
  ASSERT_EQ(p.value().messages.size(), 3u);
  EXPECT_EQ(p.value().messages[0].id, "b");
  EXPECT_EQ(p.value().messages[1].id, "a");
  const Message& c = p.value().messages[2];
  EXPECT_EQ(c.mediaCount, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(c.replies, std::nullopt);
  EXPECT_EQ(c.replyTo, std::nullopt);
  EXPECT_EQ(c.sender, (Sender{"Bo", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(MessagesProviderPage, ButtonRule) {
  // Longer than the 40 characters a label may keep, so the cut shows.
  const std::string sixty(60, 'x');
  // In the rows below, nlohmann turns a braced list into an object when each element is a pair
  // starting with a string, and into an array otherwise. The doubled braces around a single pair
  // are therefore needed. A bad label loses the button, while a bad link loses just the link.
  struct Case {
    json object;
    std::optional<Button> button;
  } cases[] = {
      {{{"label", " \t\n "}}, std::nullopt},
      {{{"label", 5}}, std::nullopt},
      {{{"label", sixty}}, Button{std::string(40, 'x'), std::nullopt}},
      {{{"label", "Pay"}, {"url", "https://pay.example/x"}},
       Button{"Pay", "https://pay.example/x"}},
      {{{"label", "Mail"}, {"url", "MAILTO:a@b.example"}}, Button{"Mail", "MAILTO:a@b.example"}},
      {{{"label", "Text"}, {"url", "sms:+1555"}}, Button{"Text", "sms:+1555"}},
      {{{"label", "File"}, {"url", "file:///etc/passwd"}}, Button{"File", std::nullopt}},
      {{{"label", "Bad"}, {"url", "https://a.example/%zz"}}, Button{"Bad", std::nullopt}},
      {{{"label", "Line"}, {"url", "https://a.example/\nx"}}, Button{"Line", std::nullopt}},
      {{{"label", "None"}, {"url", "no scheme"}}, Button{"None", std::nullopt}},
      {{{"label", "Empty"}, {"url", ":x"}}, Button{"Empty", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(button(c.object), c.button) << c.object.dump();

  json seven = json::array();
  // The labels are b0, an empty one, then b2 to b6. The first five entries are taken before blanks
  // are left out, which gives b0, b2, b3 and b4. Dropping blanks first would give five buttons and
  // fail the check below.
  for (int i = 0; i < 7; ++i) seven.push_back({{"label", i == 1 ? "" : "b" + std::to_string(i)}});
  const json reply = {{"v", 1},
                      {"messages", {{{"id", "a"}, {"dir", "in"}, {"ts", 1}, {"buttons", seven}}}}};
  EXPECT_EQ(page(reply.dump()).value().messages.at(0).buttons.size(), 4u);
}

TEST(MessagesProviderPage, ReactionRule) {
  struct Case {
    // The digit "1", U+00A9 and the "#" checked at the end all have the Unicode Emoji property,
    // yet are refused, so the property alone does not decide. Two emoji pass and three do not. A
    // count is cut to a whole number and raised to at least 1 in these rows: 2.9 gives 2, while 0
    // and -1e300 give 1. "mine" needs a real boolean, and one number in "from" empties that list.
    json object;
    std::optional<Reaction> reaction;
  } cases[] = {
      {{{"emoji", kThumbsUpMedium}}, Reaction{kThumbsUpMedium, 1, false, {}}},
      {{{"emoji", "\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D"}, {"count", 2.9}},
       Reaction{"\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D", 2, false, {}}},
      {{{"emoji", "\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D"}}, std::nullopt},  // 3
      {{{"emoji", "1"}}, std::nullopt},
      {{{"emoji", "\xC2\xA9"}}, std::nullopt},  // U+00A9
      {{{"emoji", "ok"}}, std::nullopt},
      {{{"emoji", ""}}, std::nullopt},
      {{{"emoji", kReplyHeart}, {"count", 0}, {"mine", 1}, {"from", {"a", 2}}},
       Reaction{kReplyHeart, 1, false, {}}},
      {{{"emoji", kReplyHeart}, {"count", -1e300}, {"mine", true}, {"from", {"a"}}},
       Reaction{kReplyHeart, 1, true, {"a"}}},
  };
  for (const auto& c : cases) {
    // The braces around c.object make a list of one reaction.
    const json reply = {{"v", 1}, {"messages", {{{"id", "a"}, {"dir", "in"}, {"ts", 1},
                                                  {"reactions", {c.object}}}}}};
    // Copied out because the decoded page is a temporary that is gone after this statement. at(0)
    // also shows that a refused reaction does not take its message with it.
    const std::vector<Reaction> got = page(reply.dump()).value().messages.at(0).reactions;
    if (c.reaction) {
      EXPECT_EQ(got, std::vector<Reaction>{*c.reaction}) << c.object.dump();
    } else {
      EXPECT_TRUE(got.empty()) << c.object.dump();
    }
  }
  EXPECT_TRUE(isEmoji("\xE2\x9D\xA4"));  // U+2764 alone: Emoji, above U+00FF
  EXPECT_FALSE(isEmoji("#"));
}

TEST(MessagesProviderSearch, HitsKeepTheProviderOrder) {
  // The hit at time 9 stays ahead of the one at time 1, since hits are not sorted as pages are. A
  // missing "dir" reads as inbound, and the line break in the snippet becomes a blank. The last
  // three entries are dropped for lacking a thread, an id or a numeric time.
  const auto hits = searchHits(R"({"v":1,"results":[
      {"thread":"t1","id":"m9","ts":9,"dir":"out","snippet":"a\nb"},
      {"thread":"t1","id":"m1","ts":1},
      {"id":"m2","ts":2},{"thread":"t2","ts":2},{"thread":"t2","id":"m3","ts":"3"}]})");
  ASSERT_TRUE(hits.ok());
  EXPECT_EQ(hits.value(), (std::vector<SearchHit>{{"t1", "m9", 9, true, "a b"},
                                                  {"t1", "m1", 1, false, ""}}));
  EXPECT_EQ(searchHits(R"({"v":1,"results":[1]})").error(), DecodeError::missing("results"));
}

TEST(MessagesProviderSend, IdAndStatus) {
  // Numeric ids become text after cutting toward zero, so 42.9 gives 42 and -3.5 gives -3, and
  // 1e300 is clamped to the largest int64_t. 9007199254740993 is 2^53 + 1, which a double cannot
  // hold, so it must be read as an integer to keep its last digit.
  struct Case {
    std::string reply;
    std::optional<std::string> id;
  } ids[] = {
      {R"({"v":1,"send_id":"s-1"})", "s-1"},
      {R"({"v":1,"send_id":42})", "42"},
      {R"({"v":1,"send_id":42.9})", "42"},
      {R"({"v":1,"send_id":-3.5})", "-3"},
      {R"({"v":1,"send_id":1e300})", "9223372036854775807"},
      {R"({"v":1,"send_id":9007199254740993})", "9007199254740993"},
      {R"({"v":1,"send_id":true})", std::nullopt},
      {R"({"v":1})", std::nullopt},
  };
  for (const auto& c : ids) {
    const auto got = sendID(c.reply);
    if (c.id) {
      ASSERT_TRUE(got.ok()) << c.reply;
      EXPECT_EQ(got.value(), *c.id);
    } else {
      EXPECT_EQ(got.error(), DecodeError::missing("send_id")) << c.reply;
    }
  }

  // The status is handed over word for word, with the text after "failed:" still in it. A reason
  // is optional, but a reply without a status is an error.
  EXPECT_EQ(sendStatus(R"({"v":1,"status":"failed: no signal","reason":"airplane"})").value(),
            (SendStatus{"failed: no signal", "airplane"}));
  EXPECT_EQ(sendStatus(R"({"v":1,"status":"sent","reason":5})").value(),
            (SendStatus{"sent", std::nullopt}));
  EXPECT_EQ(sendStatus(R"({"v":1,"reason":"x"})").error(), DecodeError::missing("status"));
  EXPECT_EQ(sendStatus("").error(), DecodeError::notJSON());
}

TEST(MessagesProviderEvents, Lines) {
  // An event needs version 1 and a textual kind, and unknown kinds still come through. Typing also
  // needs a thread, and it is on unless "on" is the boolean false, so the number 0 leaves it on.
  struct Case {
    std::string line;
    std::optional<Event> event;
    std::optional<Typing> typing;
  } cases[] = {
      {R"({"v":1,"event":"typing","thread":"t1"})", Event{"typing", "t1"}, Typing{"t1", true}},
      {R"({"v":1,"event":"typing","thread":"t1","on":false})", Event{"typing", "t1"},
       Typing{"t1", false}},
      {R"({"v":1,"event":"typing","thread":"t1","on":0})", Event{"typing", "t1"},
       Typing{"t1", true}},
      {R"({"v":1,"event":"typing"})", Event{"typing", ""}, std::nullopt},
      {R"({"v":1,"event":"message","thread":"t2"})", Event{"message", "t2"}, std::nullopt},
      {R"({"v":1,"event":"future-kind"})", Event{"future-kind", ""}, std::nullopt},
      {R"({"v":1,"event":"message","thread":7})", Event{"message", ""}, std::nullopt},
      {R"({"v":2,"event":"typing","thread":"t1"})", std::nullopt, std::nullopt},
      {R"({"event":"typing","thread":"t1"})", std::nullopt, std::nullopt},
      {R"({"v":1,"event":3,"thread":"t1"})", std::nullopt, std::nullopt},
      {R"({"v":1,"event":"typing","thread":"t1"} trailing)", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(event(c.line), c.event) << c.line;
    EXPECT_EQ(typing(c.line), c.typing) << c.line;
    // An event without a usable thread gives an empty text, which is different from nothing: the
    // line was still a valid event.
    EXPECT_EQ(notification(c.line),
              c.event ? std::optional<std::string>(c.event->thread) : std::nullopt)
        << c.line;
  }
}

}  // namespace
}  // namespace mox::MessagesProvider
