/*
 * Pins which parts of a text are kept from spelling correction, as ranges of start and length in
 * UTF-16 units. neverCorrectRanges finds tokens by their shape alone, while merged and intersects
 * do the range arithmetic. A SpellShield adds state: update sets the conversation and learns words
 * from its thread and messages, ignore adds one by hand, and protectedRanges covers those words as
 * well as the shapes. update has to come first, since without a conversation no word is kept.
 */
#include "core/compose/spell_shield.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using Range = SpellShield::Range;
using Ranges = std::vector<Range>;
using MessagesProvider::Message;
using MessagesProvider::Sender;
using MessagesProvider::Thread;

Message msg(std::string text, std::optional<std::string> sender = std::nullopt) {
  Message m;
  m.text = std::move(text);
  if (sender) m.sender = Sender{*sender, {}, {}, {}};
  return m;
}

TEST(SpellShield, NeverCorrectRanges) {
  struct Case {
    const char* name;
    std::string text;
    Ranges ranges;
  };
  // A run of two backticks is not closed by a single one, so that span runs to the end of the
  // text. A comma stays inside a link's range (19 characters and the comma make 20), while the
  // closing angle bracket ends it. The emoji takes two units, which puts a_b at 3.
  const std::vector<Case> cases = {
      {"identifier-like tokens",
       "build42 file.txt std::vector @someone snake_case a/b C:\\x plain",
       {{0, 7}, {8, 8}, {17, 11}, {29, 8}, {38, 10}, {49, 3}, {53, 4}}},
      {"trailing full stops and colons are cut", "Done. Note: v2. end...", {{12, 2}}},
      {"numeric beyond the ASCII digits", "chapter\u2163 is", {{0, 8}}},
      {"code span and an unclosed run", "say `a b` then ``x ` y", {{4, 5}, {15, 7}}},
      {"links", "see https://x.org/a?b=c, WWW.example.com or mailto:me@x.io>", {{4, 20}, {25, 15}, {44, 14}}},
      {"touching ranges are joined", "`a`b.c", {{0, 6}}},
      {"UTF-16 units", "\U0001F600 a_b", {{3, 3}}},
      {"nothing to protect", "just words here", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpellShield::neverCorrectRanges(c.text), c.ranges);
  }
}

TEST(SpellShield, MergedAndIntersects) {
  // 0 to 3 touches 3 to 4 and gives {0, 4}; 5 to 7 overlaps 6 to 10 and gives {5, 5}. Empty and
  // negative lengths add nothing, and the free unit at 4 keeps the two apart.
  EXPECT_EQ(SpellShield::merged({{5, 2}, {0, 3}, {3, 1}, {9, 0}, {8, -1}, {6, 4}, {20, 1}}),
            (Ranges{{0, 4}, {5, 5}, {20, 1}}));
  EXPECT_EQ(SpellShield::merged({}), Ranges{});
  const Ranges list = {{2, 3}, {10, 5}};
  EXPECT_TRUE(SpellShield::intersects({4, 10}, list));
  EXPECT_FALSE(SpellShield::intersects({5, 5}, list));  // touching is not overlapping
  EXPECT_FALSE(SpellShield::intersects({3, 0}, list));
  EXPECT_FALSE(SpellShield::intersects({SpellShield::kNotFound, 4}, list));
  EXPECT_TRUE(SpellShield::intersects({3, 1}, {{3, -2}, {0, 9}}));
  EXPECT_TRUE(SpellShield::intersects({SpellShield::kNotFound - 1, 4},
                                      {{SpellShield::kNotFound - 2, 10}}));
}

TEST(SpellShield, ConversationAndIgnoredWords) {
  SpellShield s;
  s.ignore("Zorblax");  // no conversation yet
  EXPECT_TRUE(s.ignoredWords().empty());

  s.update("c1", nullptr, {});
  EXPECT_EQ(s.ignoredWords(), SpellShield::glossary());
  EXPECT_EQ(SpellShield::glossary().size(), 13u);
  // Of these six only Zorblax, well-known and it's are taken; a space, a digit or a full stop gets
  // a word refused, hence the 3 on top of the glossary.
  s.ignore("Zorblax");
  s.ignore("two words");
  s.ignore("well-known");
  s.ignore("it's");
  s.ignore("v2");
  s.ignore("word.");
  EXPECT_TRUE(s.ignoredWords().count("Zorblax"));
  EXPECT_TRUE(s.ignoredWords().count("well-known"));
  EXPECT_TRUE(s.ignoredWords().count("it's"));
  EXPECT_EQ(s.ignoredWords().size(), SpellShield::glossary().size() + 3);

  EXPECT_EQ(s.protectedRanges("a Zorblax b"), (Ranges{{2, 7}}));
  EXPECT_EQ(s.protectedRanges("zorblax"), Ranges{});  // case-sensitive

  s.update("c1", nullptr, {});  // the same conversation keeps them
  EXPECT_TRUE(s.ignoredWords().count("Zorblax"));
  s.update("c2", nullptr, {});  // another forgets them
  EXPECT_FALSE(s.ignoredWords().count("Zorblax"));
  EXPECT_EQ(s.conversationID(), "c2");

  s.ignore("Zorblax");
  s.update(std::nullopt, nullptr, {});
  EXPECT_TRUE(s.ignoredWords().empty());
  EXPECT_EQ(s.conversationID(), std::nullopt);
  // With no conversation the glossary is off too, so only a_b is protected, by its shape.
  EXPECT_EQ(s.protectedRanges("Mox and a_b"), (Ranges{{8, 3}}));
}

TEST(SpellShield, LearnsNamesAndRepeatedWords) {
  Thread thread;
  thread.name = "Trip with Ana-Luz";
  thread.members = {"O'Brien", "deLuca 2"};
  // A word from a name is learned at one mention, a word from the messages only when it recurs.
  // Hidden recurs, but in code, a path, a dotted token and a link, which do not count, and a
  // single letter such as X is too short.
  std::vector<Message> messages = {
      msg("Kestrel is here"),                             // once only
      msg("Meet Quillon at `Hidden` and Quillon again"),  // twice in one message
      msg("Quillon said hi, see /path/Hidden and Hidden.x and https://Hidden.org"),
      msg("X marks. X again, deLuca and Ok"),
      msg("ok deLuca, Ok", "Sender Name"),
  };
  SpellShield s;
  s.update("c", &thread, messages);
  const std::set<std::string> words = s.ignoredWords();
  for (const char* w : {"Trip", "with", "Ana-Luz", "O'Brien", "deLuca", "Quillon", "Sender", "Name",
                        "Ok"}) {
    EXPECT_TRUE(words.count(w)) << w;
  }
  for (const char* w : {"Kestrel", "Hidden", "X", "ok", "Meet"}) EXPECT_FALSE(words.count(w)) << w;

  // A precomposed and a decomposed accent are one word.
  s.update("c", nullptr, {msg("Jos\u00e9 came"), msg("Jose\u0301 left")});
  EXPECT_TRUE(s.ignoredWords().count("Jos\u00e9"));
  // The range is measured in the text as written: 5 units for the decomposed form, though it
  // matches the precomposed word of 4.
  EXPECT_EQ(s.protectedRanges("hi Jose\u0301"), (Ranges{{3, 5}}));
}

TEST(SpellShield, OnlyTheRecentWindowCounts) {
  std::vector<Message> messages;
  messages.push_back(msg("Early", "Oldsender"));
  messages.push_back(msg("Early"));
  // Early fills the first two messages and Late the last two, so either would recur if its pair
  // were read; the senders show that names obey the same window.
  for (int i = 0; i < 248; ++i) messages.push_back(msg("filler"));
  messages.back() = msg("Late", "Newsender");
  messages[messages.size() - 2] = msg("Late");
  ASSERT_EQ(messages.size(), 250u);
  SpellShield s;
  s.update("c", nullptr, messages);
  const std::set<std::string> words = s.ignoredWords();
  EXPECT_TRUE(words.count("Late"));
  EXPECT_TRUE(words.count("Newsender"));
  EXPECT_FALSE(words.count("Early"));
  EXPECT_FALSE(words.count("Oldsender"));
}

}  // namespace
}  // namespace mox
