/*
 * Checks how the provider's exit statuses, thread list, health report and error output are read,
 * together with the small value readers for single JSON fields. threads returns a value or a
 * DecodeError whose description is compared word for word, while health gives just an optional and
 * failureWords takes output of any version. The value readers take a pointer to a JSON value and
 * return nothing when its type or form is wrong, which is the behaviour the larger decoders show
 * for optional fields.
 */
#include "core/comms/messages_provider.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/comms/messages_fixture.h"

namespace mox::MessagesProvider {
namespace {

using mox::testing::messages_fixture;
using nlohmann::json;

TEST(MessagesProviderExit, RawStatuses) {
  EXPECT_EQ(exitFromRaw(0), Exit::ok);
  EXPECT_EQ(exitFromRaw(4), Exit::noThread);
  EXPECT_EQ(exitFromRaw(5), Exit::notReady);
  // The value 1 lies between known statuses and is still unknown, so a plain range check on the
  // raw number would not do.
  for (int32_t raw : {1, -1, 6, 127, std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(exitFromRaw(raw), std::nullopt) << raw;
  }
  EXPECT_EQ(meaning(Exit::refused), "refused by the provider's policy");
  EXPECT_EQ(meaning(Exit::notReady), "provider not ready");
}

TEST(MessagesProviderThreads, FixtureDecodesSortedNewestFirst) {
  // A fixture that cannot be opened is read as an empty string, so it shows up here as "provider
  // output is not a JSON object".
  const auto decoded = threads(messages_fixture("threads.json"));
  ASSERT_TRUE(decoded.ok()) << decoded.error().description();
  const std::vector<Thread>& got = decoded.value();
  ASSERT_EQ(got.size(), 4u);

  // Equal times keep the provider's order; entries without "id" or a numeric "last_ts" are gone.
  EXPECT_EQ(got[0].id, "t-group");
  EXPECT_EQ(got[1].id, "t-ann");
  EXPECT_EQ(got[2].id, "t-bare");
  EXPECT_EQ(got[3].id, "t-self");

  Thread ann;
  ann.id = "t-ann";
  ann.name = "Ann Lee";
  ann.handle = "+15550100";
  ann.lastTS = 1700000100;
  ann.lastPreview = "see you";
  ann.canReply = true;
  ann.lastStatus = "delivered";
  ann.hubSeenTS = 1700000000;
  // The two avatar fields want opposite forms: a path must be absolute, whereas an id must not
  // begin with a slash.
  ann.avatarPath = "/Users/me/Library/Caches/Mox/avatars/ann.png";
  ann.avatarColor = "#1aB2c3";
  ann.avatarID = "avatars/ann-1.png";
  ann.source = "sms-1";
  ann.capabilities = {"react", "reply"};
  ann.maxText = 160;
  EXPECT_EQ(got[1], ann);

  const Thread& group = got[0];
  EXPECT_EQ(group.name, "");  // an empty handle still stands in for an empty name
  EXPECT_TRUE(group.isGroup);
  EXPECT_TRUE(group.lastFromMe);
  EXPECT_EQ(group.members, (std::vector<std::string>{"Bo", "Cy", "Di"}));
  // An empty source is a kept value and not the same as an absent one, which is what a refused
  // source becomes.
  EXPECT_EQ(group.source, "");
  EXPECT_EQ(group.maxText, std::nullopt);     // 160.5
  EXPECT_EQ(group.avatarPath, std::nullopt);  // relative
  EXPECT_EQ(group.avatarColor, std::nullopt);  // no "#"

  const Thread& bare = got[2];
  // The name equals the id here, while the group's empty handle was accepted as its name before
  // the id came into play.
  EXPECT_EQ(bare.name, "t-bare");
  EXPECT_FALSE(bare.canReply);
  EXPECT_EQ(bare.avatarID, std::nullopt);  // begins with "/"
  EXPECT_EQ(bare.source, std::nullopt);    // 25 letters
  EXPECT_TRUE(bare.capabilities.empty());  // a number in the list
  EXPECT_EQ(bare.maxText, std::nullopt);   // 0

  const Thread& self = got[3];
  EXPECT_TRUE(self.isSelf);
  EXPECT_FALSE(self.lastFromMe);           // "OUT"
  EXPECT_EQ(self.avatarID, std::nullopt);  // ".."
  EXPECT_EQ(self.source, std::nullopt);    // a blank
}

TEST(MessagesProviderThreads, EnvelopeAndListErrors) {
  // Well-formed JSON, but nested 200 deep, which is refused with the same error as text that is no
  // JSON.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // A version that is no whole number is reported as "v?", be it missing, text or 1.5, while a
  // whole number is named in the message, with 1e300 clamped to the largest int64_t. A leading
  // byte order mark is refused too, although nlohmann's parser would skip it. One list element
  // that is no object fails the whole list.
  struct Case {
    std::string reply;
    std::string description;
  } cases[] = {
      {"", "provider output is not a JSON object"},
      {"not json", "provider output is not a JSON object"},
      {"[{\"v\":1}]", "provider output is not a JSON object"},
      {"{\"v\":1,\"threads\":" + deep + "}", "provider output is not a JSON object"},
      {"\xEF\xBB\xBF{\"v\":1,\"threads\":[]}", "provider output is not a JSON object"},
      {R"({"threads":[]})", "provider speaks v?, Mox needs v1"},
      {R"({"v":"1","threads":[]})", "provider speaks v?, Mox needs v1"},
      {R"({"v":1.5,"threads":[]})", "provider speaks v?, Mox needs v1"},
      {R"({"v":2,"threads":[]})", "provider speaks v2, Mox needs v1"},
      {R"({"v":-7,"threads":[]})", "provider speaks v-7, Mox needs v1"},
      {R"({"v":1e300,"threads":[]})", "provider speaks v9223372036854775807, Mox needs v1"},
      {R"({"v":1})", "provider output is missing threads"},
      {R"({"v":1,"threads":{}})", "provider output is missing threads"},
      {R"({"v":1,"threads":[{"id":"a","last_ts":1},3]})", "provider output is missing threads"},
  };
  for (const auto& c : cases) {
    const auto decoded = threads(c.reply);
    ASSERT_FALSE(decoded.ok()) << c.reply;
    EXPECT_EQ(decoded.error().description(), c.description) << c.reply;
  }
  // The version is judged before the list, so a missing "threads" is not what gets reported.
  EXPECT_EQ(threads(R"({"v":2})").error(), DecodeError::wrongVersion(2));

  // A "v" written as 1.0 is the integer 1.
  const auto decoded = threads(R"({"v":1.0,"threads":[
      {"id":"a","last_ts":5},{"id":"b","last_ts":9},{"id":"c","last_ts":5}]})");
  ASSERT_TRUE(decoded.ok());
  std::vector<std::string> order;
  for (const Thread& t : decoded.value()) order.push_back(t.id);
  // Time 9 comes first, and a stays before c because both have time 5 and keep the order they
  // arrived in.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(MessagesProviderValues, Readers) {
  // Exactly the longest id allowed; one more letter is refused below.
  const std::string id128(128, 'a');
  // Two dots in a row are refused anywhere, in "a..b" as well as in "a/../b", and so are blanks
  // and letters outside ASCII.
  struct Case {
    json value;
    std::optional<std::string> id;
  } ids[] = {
      {"avatars/a-1_b.png", "avatars/a-1_b.png"},
      {id128, id128},
      {id128 + "a", std::nullopt},
      {"/abs", std::nullopt},
      {"a/../b", std::nullopt},
      {"a..b", std::nullopt},
      {"caf\xC3\xA9", std::nullopt},
      {"a b", std::nullopt},
      {"", std::nullopt},
      {42, std::nullopt},
  };
  for (const auto& c : ids) EXPECT_EQ(bytesID(&c.value), c.id) << c.value.dump();
  // A null pointer stands for an absent field and must be accepted.
  EXPECT_EQ(bytesID(nullptr), std::nullopt);

  const json colours[] = {"#aBcDeF", "#abcdeg", "abcdef", "#abcdef0", "#abc"};
  EXPECT_EQ(hexColour(&colours[0]), "#aBcDeF");
  // Starts at 1 because the first colour is the good one; the others have a wrong digit, no "#",
  // or too many or too few digits.
  for (std::size_t i = 1; i < std::size(colours); ++i) {
    EXPECT_EQ(hexColour(&colours[i]), std::nullopt) << colours[i].dump();
  }

  // Booleans are not numbers, and numbers become integers by clamping.
  const json t = true, big = 1e300, neg = -2.5;
  // The first is the largest uint64_t, which a plain cast to int64_t would turn into -1 where
  // clamping is wanted. The second is 2^53 + 1 and would end in 2 after a detour through double.
  const json huge = 18446744073709551615u, exact = 9007199254740993;
  EXPECT_EQ(num(&t), std::nullopt);
  EXPECT_EQ(truncated(&t), std::nullopt);
  EXPECT_EQ(truncated(&big), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(truncated(&neg), -2);
  EXPECT_EQ(truncated(&huge), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(truncated(&exact), 9007199254740993);
  // integral refuses a fraction that truncated merely cuts off, so the same -2.5 gives nothing
  // here and -2 above.
  EXPECT_EQ(integral(&neg), std::nullopt);

  const json mixed = json::array({"a", 1});
  // One element of the wrong type voids the list as a whole; the good "a" is not salvaged.
  EXPECT_EQ(textList(&mixed), std::nullopt);
  EXPECT_EQ(objectList(&mixed), nullptr);
}

TEST(MessagesProviderThreads, SourceRule) {
  struct Case {
    std::string source;
    bool kept;
  } cases[] = {
      {"sms-1", true},
      {"", true},
      {"chat_2", true},
      {"\xC3\xA9t\xC3\xA9", true},  // letters of any script
      {std::string(24, 'a'), true},
      {std::string(25, 'a'), false},
      {"has blank", false},
      {"a.b", false},
  };
  for (const auto& c : cases) {
    const json reply = {{"v", 1},
                        {"threads", {{{"id", "t"}, {"last_ts", 1}, {"source", c.source}}}}};
    const auto decoded = threads(reply.dump());
    ASSERT_TRUE(decoded.ok());
    // at(0) relies on the thread surviving a refused source, as that costs just the field.
    EXPECT_EQ(decoded.value().at(0).source.has_value(), c.kept) << c.source;
  }
}

TEST(MessagesProviderHealth, Decodes) {
  const auto h = health(messages_fixture("health.json"));
  ASSERT_TRUE(h.has_value());
  // A new Health is healthy, so the unhealthy report has to be set explicitly. A source entry
  // works the other way round and is unhealthy until it says otherwise.
  Health want;
  want.healthy = false;
  want.reason = "phone offline";
  want.policy = "read-only on weekends";
  want.capabilities = {"react", "send"};
  want.maxText = 1600;
  want.sources = {{"sms-1", true, std::nullopt},
                  {"rcs", false, "pairing"},  // no "healthy": unhealthy
                  {"chat-2", false, "signed out"}};
  EXPECT_EQ(*h, want);

  const auto empty = health(R"({"v":1,"status":{}})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, Health{});
  EXPECT_TRUE(empty->healthy);

  // Nothing comes back for a wrong version, a bad or missing status and plain garbage alike, so a
  // caller cannot tell these apart.
  EXPECT_EQ(health(R"({"v":2,"status":{}})"), std::nullopt);
  EXPECT_EQ(health(R"({"v":1,"status":[]})"), std::nullopt);
  EXPECT_EQ(health(R"({"v":1})"), std::nullopt);
  EXPECT_EQ(health("garbage"), std::nullopt);
  // Each bad field falls back by itself: 1 is no boolean, so healthy stays true, a limit of 0 is
  // dropped, and the number 2 empties the source list.
  EXPECT_EQ(health(R"({"v":1,"status":{"healthy":1,"max_text":0,"sources":[{"id":"a"},2]}})"),
            Health{});
}

TEST(MessagesProviderFailureWords, CollectsDistinctWords) {
  // The words are taken from "error", "reason" and the reason inside "status", in that order, and
  // joined with ": ". Empty and repeated ones are left out, so e, r and s give "e: r: s", but e
  // with a status reason of e gives just "e". The version is not looked at, which lets the words
  // of an incompatible provider through.
  struct Case {
    std::string output;
    std::optional<std::string> words;
  } cases[] = {
      {R"({"error":"offline","reason":"offline"})", "offline"},
      {R"({"error":"","reason":"r","status":{"reason":"s"}})", "r: s"},
      {R"({"error":"e","status":{"reason":"e"}})", "e"},
      {R"({"error":"e","reason":"r","status":{"reason":"s"}})", "e: r: s"},
      {R"({"v":9,"error":"old provider"})", "old provider"},
      {R"({"error":3,"status":"x"})", std::nullopt},
      {R"({})", std::nullopt},
      {"[\"error\"]", std::nullopt},
      {"Traceback (most recent call last):", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(failureWords(c.output), c.words) << c.output;
}

}  // namespace
}  // namespace mox::MessagesProvider
