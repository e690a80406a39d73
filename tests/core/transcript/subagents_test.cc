#include "core/transcript/subagents.h"

#include <charconv>
#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/text/regex.h"

namespace mox::Subagents {
namespace {

using Json = nlohmann::json;

std::string toolRow(const char* stamp, const Json& blocks) {
  Json d = {{"type", "assistant"}, {"message", {{"content", blocks}}}};
  if (stamp != nullptr) d["timestamp"] = stamp;
  return d.dump() + "\n";
}

Json use(const char* name, const Json& input = Json::object()) {
  Json b = {{"type", "tool_use"}, {"input", input}};
  if (name != nullptr) b["name"] = name;
  return b;
}

const std::string kHandback =
    "<agent-message from=\"w2\">[Subagent hand-back] The report follows:\n"
    "  Fixed the parser.\n"
    "  counts: files 3, tests 12\n"
    "  See /tmp/notes/plan.md and /tmp/notes/plan.md\n"
    "</agent-message>";

TEST(Subagents, Meta) {
  EXPECT_EQ(meta("a1", R"({"agentType":"reviewer","requestShape":"background","spawnDepth":2})"),
            (Meta{"a1", "reviewer", "subagent", std::nullopt, true, std::nullopt, 2}));
  EXPECT_EQ(meta("a2", "{}"), (Meta{"a2", "agent", "subagent", std::nullopt, false, std::nullopt, 1}));
  EXPECT_EQ(meta("a3", R"({"description":"Fix it","model":"opus","toolUseId":"tu9","spawnDepth":3.0,"agentType":5})"),
            (Meta{"a3", "agent", "Fix it", "opus", false, "tu9", 3}));
  EXPECT_EQ(meta("a", R"({"requestShape":"Background","spawnDepth":1.5})"), (Meta{"a", "agent", "subagent", std::nullopt, false, std::nullopt, 1}));
  for (const char* none : {"[1, 2]", "not json", "", "\"text\""}) EXPECT_EQ(meta("a", none), std::nullopt) << none;
}

TEST(Subagents, Run) {
  const Meta m{"a"};
  const std::string jsonl = toolRow("2025-06-01T10:00:05.000Z", Json::array({use("Read", {{"file_path", "/a/b.c"}})})) +
                            "not json\n" + toolRow("2025-06-01T10:00:03Z", Json::array({use("Read"), use(nullptr)})) +
                            toolRow(nullptr, Json::array({use("SubagentHandback", {{"report", "x"}})})) +
                            toolRow("2025-06-01T10:00:01.000Z", Json::array({{{"type", "text"}, {"text", "hi"}}}));
  const Subagents::Run r = run(m, jsonl);
  EXPECT_EQ(r.tools, (std::map<std::string, std::int64_t>{{"Read", 2}, {"TOOL", 1}}));
  EXPECT_EQ(r.last, "TOOL");
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.toolCount(), 3);
  EXPECT_DOUBLE_EQ(*r.started, 1748772005.0);
  EXPECT_DOUBLE_EQ(*r.updated, 1748772001.0);
  EXPECT_DOUBLE_EQ(*r.elapsed(), -4.0);
  EXPECT_EQ(duration(*r.elapsed()), "-4s");

  const Subagents::Run empty = run(m, "");
  EXPECT_EQ(empty, (Subagents::Run{m}));
  EXPECT_EQ(empty.elapsed(), std::nullopt);
  EXPECT_EQ(empty.toolCount(), 0);
  // The hand-back call is neither counted nor summarised.
  const Subagents::Run handedBack = run(m, toolRow(nullptr, Json::array({use("Bash", {{"command", "make"}}), use("SubagentHandback")})));
  EXPECT_EQ(handedBack.last, "make");
  EXPECT_EQ(handedBack.toolCount(), 1);
}

TEST(Subagents, BranchLine) {
  Subagents::Run r{Meta{"a", "agent", "d", "opus"}};
  r.tools = {{"Read", 12}, {"Edit", 3}, {"Bash", 3}, {"Grep", 1}};
  r.started = 100;
  r.updated = 287;
  r.done = true;
  EXPECT_EQ(branchLine(r), "OPUS \u00B7 FOREGROUND \u00B7 3m07s \u00B7 READ 12 \u00B7 BASH 3 \u00B7 EDIT 3 \u00B7 DONE");

  Subagents::Run background{Meta{"b"}};
  background.meta.background = true;
  EXPECT_EQ(branchLine(background), "BACKGROUND");
  Subagents::Run ties{Meta{"c"}};
  ties.tools = {{"b", 5}, {"a", 5}, {"d", 5}, {"c", 5}};
  EXPECT_EQ(branchLine(ties), "FOREGROUND \u00B7 A 5 \u00B7 B 5 \u00B7 C 5");
  Subagents::Run once{Meta{"d"}};
  once.started = 5;  // without `updated` there is no duration
  EXPECT_EQ(branchLine(once), "FOREGROUND");
}

TEST(Subagents, Duration) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{59.9, "59s"},  {60, "1m00s"},   {187, "3m07s"},       {3599, "59m59s"}, {3600, "1h00m"},
               {7265, "2h01m"}, {-3.7, "-3s"},  {0, "0s"},            {-0.5, "0s"},     {1e300, "2562047788015215h30m"},
               {std::nan(""), "0s"}};
  for (const Case& c : cases) EXPECT_EQ(duration(c.seconds), c.text) << c.seconds;
}

TEST(Subagents, Handback) {
  const auto h = handback(kHandback);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(*h, (Handback{"w2", "Fixed the parser.\ncounts: files 3, tests 12\nSee /tmp/notes/plan.md and /tmp/notes/plan.md",
                          {{"FILES", 3}, {"TESTS", 12}},
                          {"/tmp/notes/plan.md", "/tmp/notes/plan.md"}}));

  auto without = [](std::string text, const std::string& part) { return text.erase(text.find(part), part.size()); };
  EXPECT_EQ(handback(without(kHandback, "[Subagent hand-back]")), std::nullopt);
  EXPECT_EQ(handback(without(kHandback, "The report follows:")), std::nullopt);
  EXPECT_EQ(handback(without(kHandback, "</agent-message>")), std::nullopt);
  // The heading must follow the tag, and the closing tag the heading.
  EXPECT_EQ(handback("The report follows: [Subagent hand-back] <agent-message from=\"a\"> x </agent-message>"), std::nullopt);
  EXPECT_EQ(handback("<agent-message from=\"a\"></agent-message> [Subagent hand-back] The report follows: x"), std::nullopt);
  // The sign may stand anywhere; the first well-formed tag names the sender.
  const auto later = handback("<agent-message from=\"\">-<agent-message from=\"x\"y\">-<agent-message from=\"ok\">"
                              "The report follows:\n  a\n    b\n</agent-message>\n[Subagent hand-back]");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->id, "ok");
  EXPECT_EQ(later->report, "a\n  b");
  // The indent is two characters: a combining mark on the second space goes with it.
  EXPECT_EQ(handback("<agent-message from=\"a\">[Subagent hand-back]The report follows:\n  \u0301b\n</agent-message>")->report,
            "b");
  EXPECT_EQ(handback(""), std::nullopt);
}

TEST(Subagents, HandbackCountsAndPaths) {
  auto report = [](const std::string& body) {
    return handback("<agent-message from=\"w\">[Subagent hand-back]The report follows:\n" + body + "\n</agent-message>");
  };
  EXPECT_EQ(report("counts: files x")->counts, std::vector<Handback::Count>{});
  EXPECT_EQ(report("COUNTS: Files\t7 and more 99999999999999999999 ok 1")->counts,
            (std::vector<Handback::Count>{{"FILES", 7}, {"OK", 1}}));
  EXPECT_EQ(report("intro\ncounts: a 1\ncounts: b 2")->counts, (std::vector<Handback::Count>{{"A", 1}}));
  EXPECT_EQ(report("no counts: here 5")->counts, std::vector<Handback::Count>{});
  // Digits of another script are digits but no number.
  EXPECT_EQ(report("counts: a \xD9\xA3 b 2")->counts, (std::vector<Handback::Count>{{"B", 2}}));
  EXPECT_EQ(report("counts:x1 y 2")->counts, (std::vector<Handback::Count>{{"Y", 2}}));

  EXPECT_EQ(report("/a/b.JSON and /a/b.json5")->paths, std::vector<std::string>{"/a/b.json"});
  EXPECT_EQ(report("see `/x/y.md` '/q.rs' \"/r.toml\" /.md /a.b/c.yaml.bak /z.md/w.txt")->paths,
            (std::vector<std::string>{"/x/y.md", "/q.rs", "/r.toml", "/a.b/c.yaml", "/z.md/w.txt"}));
}

// The hand-back's patterns are read without a regular-expression engine (a run of thousands
// of letters would make one backtrack for seconds); on random texts they find exactly what the
// patterns find.
TEST(Subagents, HandbackPatternsMatchTheirExpressions) {
  const auto counts = ovix::text::Regex::fixed(R"(([A-Za-z]+)\s+(\d+))");
  const auto paths = ovix::text::Regex::fixed(R"((/[^\s`'"]+\.(?:md|txt|json|log|swift|rs|patch|diff|toml|yaml|yml)))");
  const std::vector<std::string> pieces = {"a", "Z", "b", " ", "\t", "\u3000", "\u0085", "1", "9", "\xD9\xA3", "/", ".",
                                           "md", "txt", "yml", "json", "`", "'", "\"", "-", ",", "\u00E9"};
  std::mt19937 rng(11);
  for (int round = 0; round < 4000; ++round) {
    std::string body;
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) body += pieces[rng() % pieces.size()];
    const auto h = handback("<agent-message from=\"w\">[Subagent hand-back]The report follows:counts:" + body + "</agent-message>");
    ASSERT_TRUE(h.has_value());
    std::vector<Handback::Count> expected;
    const std::string& line = h->report;  // one line: the body has no line feed
    const std::string rest = line.substr(7);
    for (const auto& m : counts.all(rest)) {
      const std::string_view digits = m.group(rest, 2);
      std::int64_t value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc() || end != digits.data() + digits.size()) continue;
      std::string name(m.group(rest, 1));
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      expected.push_back({name, value});
    }
    EXPECT_EQ(h->counts, expected) << body;
    std::vector<std::string> found;
    for (const auto& m : paths.all(h->report)) found.emplace_back(m.group(h->report, 0));
    EXPECT_EQ(h->paths, found) << body;
  }
}

}  // namespace
}  // namespace mox::Subagents
