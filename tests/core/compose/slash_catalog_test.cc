/*
 * Pins how slash commands are gathered and searched. builtins scans program text for object-like
 * records and returns them sorted by name, one for each name; fromMarkdown builds a single command
 * from a text, a fallback name and a source label; match ranks a given list against a query and
 * cuts it to a limit. The cases feed small literal inputs and compare whole records or, through
 * names, just the order of the result.
 */
#include "core/compose/slash_catalog.h"

#include <gtest/gtest.h>

namespace mox::SlashCatalog {
namespace {

using Strings = std::vector<std::string>;

Strings names(const std::vector<SlashCommand>& commands) {
  Strings out;
  for (const auto& c : commands) out.push_back(c.name);
  return out;
}

std::string chars(std::size_t n) { return std::string(n, 'd'); }

TEST(SlashCatalog, BuiltinRecords) {
  // Three names show the length rule: x is too short, 31 characters pass and 32 do not. Upper
  // fails on its capital, nodesc and emptydesc on their missing text, and open on a quote that
  // never closes, so six records come back.
  const std::string program =
      R"(x={type:"local",name:"help",description:"Show help",isEnabled:!0}; )"
      R"({name:"review",argumentHint:"[pr]",description:"Review a \"pull\" request\\n",aliases:[ "rv" , "", "pr"],type:"local-jsx"}; )"
      R"({name:"model",description:"Pick a model",ink:!0,argumentHint:""}; )"
      R"({name:"secret",isHidden:!0,description:"hidden"}; )"
      R"({name:"secret",description:"the visible one"}; )"
      R"({name:"nodesc",aliases:["x"]}; {name:"emptydesc",description:""}; )"
      R"({name:"open",description:"never closed}; )"
      R"({name:"x",description:"name too short"}; {name:"Upper",description:"not a name"}; )"
      R"({name:"abcdefghijklmnopqrstuvwxyz01234",description:"31 characters"}; )"
      R"({name:"abcdefghijklmnopqrstuvwxyz012345",description:"32 characters"}; )"
      R"({name:"plugin:run-it",description:"colons and hyphens"})";
  const std::vector<SlashCommand> found = builtins(program);
  EXPECT_EQ(names(found),
            (Strings{"abcdefghijklmnopqrstuvwxyz01234", "help", "model", "plugin:run-it", "review",
                     "secret"}));
  // The raw text holds two backslashes before the n, which come out as one backslash and an n. The
  // empty alias is dropped, and type local-jsx sets the flag that follows the aliases.
  const SlashCommand review{"review", "Review a \"pull\" request\\n", "[pr]", {"rv", "pr"}, true,
                            "claude"};
  EXPECT_EQ(found[4], review);
  // Here ink sets the same flag without any type, and the empty argument hint stays present as an
  // empty string, unlike the missing hint of help, which is nullopt.
  const SlashCommand model{"model", "Pick a model", "", {}, true, "claude"};
  EXPECT_EQ(found[2], model);
  const SlashCommand help{"help", "Show help", std::nullopt, {}, false, "claude"};
  EXPECT_EQ(found[1], help);
  EXPECT_EQ(found[5].description, "the visible one");
}

TEST(SlashCatalog, EscapesInValues) {
  // A backslash keeps the character after it: an escaped quote stays, backslash-n is the letter n.
  const auto found = builtins(R"({name:"esc",description:"a\"b\nc\\d"})");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].description, "a\"bnc\\d");
}

TEST(SlashCatalog, RicherRecordWins) {
  const std::string thirty = chars(30), eighty = chars(80);
  // The later record has an alias and the longer description, so it replaces the earlier one;
  // coming first counts only between equals, as the tie below shows.
  const auto second = builtins("{name:\"config\",description:\"" + thirty + "\"}\n" +
                               "{name:\"config\",aliases:[\"settings\"],description:\"" + eighty +
                               "\"}");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].aliases, Strings{"settings"});  // 3 against 0

  const auto tie = builtins("{name:\"config\",description:\"first\"}\n"
                            "{name:\"config\",description:\"second\"}");
  ASSERT_EQ(tie.size(), 1u);
  EXPECT_EQ(tie[0].description, "first");
}

TEST(SlashCatalog, OnlyTheRecordsRestIsRead) {
  // A key before the name is not seen; a rest stops at "}", a line feed or 400 characters.
  const auto before = builtins(R"({argumentHint:"early",name:"a1",description:"d"})");
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].argumentHint, std::nullopt);

  EXPECT_TRUE(builtins("{name:\"a1\",x:1}, description:\"after the brace\"").empty());
  EXPECT_TRUE(builtins("{name:\"a1\",x:1\ndescription:\"next line\"").empty());
  EXPECT_TRUE(builtins("{name:\"a1\"," + chars(400) + "description:\"too far\"}").empty());
  // The 385 filler characters and the 15 of the description key with its value make exactly 400,
  // so the comma after the name is not counted. One more filler pushes the closing quote out of
  // reach and the record is lost.
  EXPECT_EQ(builtins("{name:\"a1\"," + chars(385) + "description:\"d\"}").size(), 1u);
  EXPECT_TRUE(builtins("{name:\"a1\"," + chars(386) + "description:\"d\"}").empty());
  // Characters, not bytes: 380 two-byte letters still leave room for the key.
  std::string wide;
  for (int i = 0; i < 380; ++i) wide += "\u00e9";
  // With the key and its value that is 395 characters, but 775 bytes.
  EXPECT_EQ(builtins("{name:\"a1\"," + wide + "description:\"d\"}").size(), 1u);

  // What a record's rest covers is not searched again for records.
  const auto swallowed = builtins(R"({name:"a1",description:"one",name:"b2",description:"two"})");
  EXPECT_EQ(names(swallowed), Strings{"a1"});
}

TEST(SlashCatalog, Lists) {
  const auto parse = [](const std::string& aliases) {
    const auto found = builtins("{name:\"ab\",description:\"d\",aliases:" + aliases + "}");
    // The marker tells a record that was not found from one whose alias list is empty.
    return found.empty() ? Strings{"<none>"} : found[0].aliases;
  };
  EXPECT_EQ(parse("[\"a\",\"b\""), Strings{});  // the bracket never closes
  EXPECT_EQ(parse("[]"), Strings{});
  EXPECT_EQ(parse("[ \"a\" ,, \" b \"]"), (Strings{"a", "b"}));
}

TEST(SlashCatalog, IllFormedBytesComeOutReplaced) {
  const auto found = builtins("{name:\"ab\",description:\"x\xff\xfey\"}");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].description, "x\uFFFD\uFFFDy");
}

TEST(SlashCatalog, FromMarkdown) {
  struct Case {
    const char* name;
    std::string text;
    SlashCommand expected;
  };
  const std::string long_line = chars(200);
  // The fallback description skips blank lines, headings and fences and keeps at most 160
  // characters, so two leading spaces leave room for 158 letters. It searches the front matter
  // too, which is how "name: deploy" becomes a description. A repeated key takes its last value,
  // and front matter that is never closed is still read.
  const std::vector<Case> cases = {
      {"front matter",
       "---\nname: \"deploy\"\ndescription: 'Ship it'\nargument-hint: [env]\n---\nBody",
       {"deploy", "Ship it", "[env]", {}, false, "project"}},
      {"no front matter: first line that is no heading, untrimmed, cut",
       "# Title\n\n---\n  " + long_line + "\nlater",
       {"fallback", "  " + chars(158), std::nullopt, {}, false, "project"}},
      {"front matter without a description takes its first line",
       "---\nname: deploy\n---\nBody",
       {"deploy", "name: deploy", std::nullopt, {}, false, "project"}},
      {"only quotes keep the fallback name, an empty hint is present",
       "---\nname: \"\"\ndescription: x\ndescription: y\nargument-hint:\n---",
       {"fallback", "y", "", {}, false, "project"}},
      {"indented keys are not keys", "---\n name: other\ndescription: d\n",
       {"fallback", "d", std::nullopt, {}, false, "project"}},
      {"empty text", "", {"fallback", "", std::nullopt, {}, false, "project"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fromMarkdown(c.text, "fallback", "project"), c.expected);
  }
}

TEST(SlashCatalog, Match) {
  const std::vector<SlashCommand> commands = {
      {"deco", "d", {}, {}, false, "x"},
      {"compact", "d", {}, {}, false, "x"},
      {"recap", "d", {}, {"co-review"}, false, "x"},
      {"config", "d", {}, {}, false, "x"},
      {"help", "d", {}, {}, false, "x"},
  };
  // Names that begin with the query come first in list order, then recap through its alias, then
  // deco, which only contains it. Ranking happens before the cut, so a limit of 3 drops deco
  // although it is listed first.
  EXPECT_EQ(names(match("co", commands, 10)), (Strings{"compact", "config", "recap", "deco"}));
  EXPECT_EQ(names(match("CO", commands, 10)), (Strings{"compact", "config", "recap", "deco"}));
  EXPECT_EQ(names(match("co", commands, 3)), (Strings{"compact", "config", "recap"}));
  EXPECT_EQ(names(match("", commands, 2)), (Strings{"deco", "compact"}));
  EXPECT_TRUE(match("co", commands, 0).empty());
  EXPECT_TRUE(match("", commands, -1).empty());
  EXPECT_TRUE(match("zzz", commands, 5).empty());
}

}  // namespace
}  // namespace mox::SlashCatalog
