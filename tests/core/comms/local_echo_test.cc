#include "core/comms/local_echo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mox::MessagesProvider {
namespace {

const std::string kThumbsUp = "\xF0\x9F\x91\x8D";
const std::string kHeart = "\xE2\x9D\xA4\xEF\xB8\x8F";

Message message(std::string id, double ts, std::string text = "") {
  Message m;
  m.id = std::move(id);
  m.ts = ts;
  m.text = std::move(text);
  return m;
}

std::vector<std::string> texts(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const Message& m : messages) out.push_back(m.id + "=" + m.text);
  return out;
}

TEST(MessagesLocalEcho, MergeByIdThenTime) {
  using V = std::vector<std::string>;
  // The received copy of b wins and c is added; the result is in time order.
  EXPECT_EQ(texts(merge({message("b", 2, "old"), message("a", 1, "a")},
                        {message("c", 3, "c"), message("b", 2, "new")})),
            (V{"a=a", "b=new", "c=c"}));
  // Equal times go by id.
  EXPECT_EQ(texts(merge({message("y", 5), message("x", 5)}, {message("w", 5)})),
            (V{"w=", "x=", "y="}));
  // Twice in the held list: the first copy; twice in the received list: the last.
  EXPECT_EQ(texts(merge({message("a", 1, "first"), message("a", 1, "second")}, {})),
            (V{"a=first"}));
  EXPECT_EQ(texts(merge({}, {message("a", 1, "first"), message("a", 1, "second")})),
            (V{"a=second"}));
  // A received copy can move a message in time.
  EXPECT_EQ(texts(merge({message("a", 1), message("b", 2)}, {message("a", 3)})), (V{"b=", "a="}));
  // Ids that share their first bytes are told apart by the rest.
  EXPECT_EQ(texts(merge({message("message-2", 1), message("message-10", 1), message("message", 1)},
                        {})),
            (V{"message=", "message-10=", "message-2="}));
  // Ids compare by their composed forms: "é" decomposed sorts as the one scalar U+00E9, after
  // "z", though its first byte is "e".
  EXPECT_EQ(texts(merge({message("e\xCC\x81", 1), message("z", 1), message("f", 1)}, {})),
            (V{"f=", "z=", "e\xCC\x81="}));
  // A time that is not a number sorts first instead of breaking the order.
  const auto mixed = merge({message("a", 2), message("n", std::nan("")), message("b", 1)}, {});
  EXPECT_EQ(mixed.front().id, "n");
  EXPECT_EQ(mixed[1].id, "b");
}

TEST(MessagesLocalEcho, ApplyingMine) {
  using R = std::vector<Reaction>;
  const R mineTwo = {{kThumbsUp, 2, true, {"Ann"}}};
  EXPECT_EQ(applyingMine(std::nullopt, mineTwo), (R{{kThumbsUp, 1, false, {"Ann"}}}));
  EXPECT_EQ(applyingMine(std::nullopt, R{{kThumbsUp, 1, true, {}}}), R{});
  // Choosing the same again leaves the counts as they were.
  EXPECT_EQ(applyingMine(kThumbsUp, mineTwo), mineTwo);
  EXPECT_EQ(applyingMine(kHeart, mineTwo),
            (R{{kThumbsUp, 1, false, {"Ann"}}, {kHeart, 1, true, {}}}));
  // The first reaction with the chosen emoji takes the count.
  EXPECT_EQ(applyingMine(kHeart, R{{kHeart, 1, false, {}}, {kHeart, 4, false, {}}}),
            (R{{kHeart, 2, true, {}}, {kHeart, 4, false, {}}}));
  // Reactions of others are kept in order.
  EXPECT_EQ(applyingMine(kHeart, R{{kThumbsUp, 3, false, {}}}),
            (R{{kThumbsUp, 3, false, {}}, {kHeart, 1, true, {}}}));
  // A count at the top stays there.
  const int64_t top = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(applyingMine(kHeart, R{{kHeart, top, false, {}}}), (R{{kHeart, top, true, {}}}));
}

TEST(MessagesLocalEcho, Reflects) {
  EXPECT_TRUE(reflects(std::nullopt, {}));
  EXPECT_TRUE(reflects(kThumbsUp, {{kThumbsUp, 1, true, {}}}));
  EXPECT_FALSE(reflects(kThumbsUp, {{kThumbsUp, 1, false, {}}}));
  EXPECT_FALSE(reflects(std::nullopt, {{kHeart, 1, true, {}}}));
  EXPECT_FALSE(reflects(kThumbsUp, {{kHeart, 1, true, {}}, {kThumbsUp, 1, true, {}}}));
  // A choice applied locally is reflected.
  EXPECT_TRUE(reflects(kHeart, applyingMine(kHeart, {{kThumbsUp, 2, true, {}}})));
}

TEST(MessagesLocalEcho, QuickReactionsAreEmoji) {
  ASSERT_EQ(quickReactions.size(), 6u);
  EXPECT_EQ(quickReactions[0], kThumbsUp);
  EXPECT_EQ(quickReactions[1], kHeart);
  EXPECT_EQ(quickReactions[5], "\xF0\x9F\x99\x8F");
  for (std::string_view r : quickReactions) EXPECT_TRUE(isEmoji(r)) << r;
}

}  // namespace
}  // namespace mox::MessagesProvider
