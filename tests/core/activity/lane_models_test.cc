/*
 * Checks how a lane's model list is read and searched. Parsing has three outcomes: nothing for a
 * document that is not understood, Unavailable with a reason, or a List of models. Grouping and
 * finding then work on the List, where a model without a provider counts under the list's source.
 * Handwritten documents cover the edge cases first, then fixture files run through the same calls.
 */
#include "core/activity/lane_models.h"
#include "test_paths.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace mox::LaneModels {
namespace {

TEST(LaneModels, ParseOutcomes) {
  struct Case {
    const char* doc;
    std::optional<Read> want;
  };
  // A false ok is judged before the schema, so a valid list beside it is still Unavailable. The
  // number 0 counts as false, but the text "false" does not. The reason is preferred to the error,
  // an empty one is passed over, and a fixed text is the last resort.
  const Case cases[] = {
      {R"({"ok":false})", Unavailable{"model list unavailable"}},
      {R"({"ok":0,"reason":"","error":"no tool"})", Unavailable{"no tool"}},
      {R"({"ok":false,"reason":"busy","error":"no tool"})", Unavailable{"busy"}},
      {R"({"ok":false,"schema":"ovix.models.v1","models":[{"id":"a"}]})", Unavailable{"model list unavailable"}},
      {R"({"ok":true,"schema":"ovix.models.v2","models":[]})", std::nullopt},
      {R"({"models":[]})", std::nullopt},
      {R"({"schema":"ovix.models.v1","models":{}})", std::nullopt},
      {"[]", std::nullopt},
      {"nope", std::nullopt},
      {R"({"ok":"false","schema":"ovix.models.v1","models":[],"applies":""})", List{"", "next_turn", "", {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.doc), c.want) << c.doc;
}

TEST(LaneModels, EntriesGroupsAndFind) {
  // Three of the seven entries are dropped for having no usable id, and unlike a wrong models
  // value they do not spoil the rest.
  const std::optional<Read> read = parse(R"({"schema":"ovix.models.v1","source":"codex","applies":"next_message",
      "from":"app-server","models":[
        {"id":"gpt-5","default":true,"default_effort":"medium","efforts":["low","medium","high"]},
        {"id":"","provider":"x"}, {"id":7}, "text",
        {"id":"sonnet","provider":"anthropic","default":"yes","default_effort":"","efforts":["a",1]},
        {"id":"gpt-5","provider":"azure","default":1},
        {"id":"mini","provider":""}]})");
  ASSERT_TRUE(read && std::holds_alternative<List>(*read));
  const List& list = std::get<List>(*read);
  EXPECT_EQ(list.source, "codex");
  EXPECT_EQ(list.applies, "next_message");
  EXPECT_EQ(list.from, "app-server");
  ASSERT_EQ(list.models.size(), 4u);
  EXPECT_EQ(list.models[0], (Model{"gpt-5", std::nullopt, true, "medium", std::vector<std::string>{"low", "medium", "high"}}));
  // The text "yes" does not make a default, though the number 1 does for the next model. One
  // effort that is not a text discards the whole list of efforts.
  EXPECT_EQ(list.models[1], (Model{"sonnet", "anthropic", false, std::nullopt, std::nullopt}));
  EXPECT_TRUE(list.models[2].isDefault);
  EXPECT_EQ(list.models[3].provider, std::nullopt);

  // Groups stand in the order their provider first appears, so mini, listed last, still joins
  // codex in front.
  const auto g = groups(list);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].first, "codex");
  EXPECT_EQ(g[0].second.size(), 2u);  // gpt-5 and mini, in list order
  EXPECT_EQ(g[0].second[1].id, "mini");
  EXPECT_EQ(g[1].first, "anthropic");
  EXPECT_EQ(g[2].first, "azure");
  EXPECT_TRUE(groups(List{"", "next_turn", "", {}}).empty());

  EXPECT_EQ(find(list, std::string("gpt-5"))->provider, std::nullopt);  // the id wins
  EXPECT_EQ(find(list, std::string("azure/gpt-5"))->provider, "azure");
  // The source stands in for the missing provider, so the name shown for a group also works as a
  // prefix.
  EXPECT_EQ(find(list, std::string("codex/mini"))->id, "mini");
  EXPECT_FALSE(find(list, std::string("anthropic/mini")));
  EXPECT_FALSE(find(list, std::string("")));
  EXPECT_FALSE(find(list, std::nullopt));
  List sourceless = list;
  // With an empty source, "/mini" would match a model without a provider if the two parts were
  // simply compared; it must find nothing.
  sourceless.source.clear();
  EXPECT_FALSE(find(sourceless, std::string("/mini")));
}

}  // namespace
}  // namespace mox::LaneModels

namespace mox::LaneModels {
namespace {

// Binary mode keeps the bytes as they are on disk. The check is EXPECT because ASSERT returns
// without a value and cannot be used in a function that returns one, so a missing file fails the
// test but does not stop it here.
std::string fixture(const std::string& name) {
  std::ifstream in(ovix::test::source_dir() + "/tests/core/activity/fixtures/lane/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Documents printed by the real `ovix-hold models` (a sorl catalog, a codex lane's paged list,
// and a claude lane's refusal).
TEST(LaneModels, DocumentsFromTheHolder) {
  const std::optional<Read> sorl = parse(fixture("sorl_models.json"));
  // The check has to stop the test, as std::get throws when the variant holds the refusal instead.
  ASSERT_TRUE(sorl && std::holds_alternative<List>(*sorl));
  const List& list = std::get<List>(*sorl);
  EXPECT_EQ(list.source, "sorl");
  EXPECT_EQ(list.applies, "next_turn");
  EXPECT_EQ(list.from, "sorl model-catalog.json");
  ASSERT_EQ(list.models.size(), 4u);
  const auto g = groups(list);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].first, "anthropic");
  EXPECT_EQ(g[1].first, "openai");
  EXPECT_EQ(g[1].second.size(), 2u);
  EXPECT_EQ(g[2].first, "xai");
  // grok-4 is served by two providers: the bare id finds the first, the provider picks.
  EXPECT_EQ(find(list, std::string("grok-4"))->provider, "openai");
  EXPECT_EQ(find(list, std::string("xai/grok-4"))->efforts, (std::vector<std::string>{"low", "high"}));
  EXPECT_EQ(find(list, std::string("claude-opus-4-1"))->defaultEffort, "medium");

  const std::optional<Read> codex = parse(fixture("codex_models.json"));
  ASSERT_TRUE(codex && std::holds_alternative<List>(*codex));
  const List& c = std::get<List>(*codex);
  EXPECT_EQ(c.from, "codex app-server model/list");
  ASSERT_EQ(c.models.size(), 2u);
  EXPECT_EQ(c.models[0], (Model{"gpt-5-codex", std::nullopt, true, "medium",
                                std::vector<std::string>{"low", "medium", "high"}}));
  EXPECT_EQ(c.models[1], (Model{"o4-mini", std::nullopt, false, std::nullopt, std::nullopt}));
  EXPECT_EQ(find(c, std::string("codex/o4-mini"))->id, "o4-mini");
  // Neither model names a provider, so both fall into the group of the source.
  EXPECT_EQ(groups(c).size(), 1u);

  // The refusal is wrapped in Read because comparing variants does not convert a bare alternative.
  EXPECT_EQ(parse(fixture("claude_models.json")),
            Read(Unavailable{"claude takes its aliases and full ids as given; it publishes no list"}));
}

}  // namespace
}  // namespace mox::LaneModels
