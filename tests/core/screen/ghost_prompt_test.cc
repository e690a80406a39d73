/*
 * Checks how greyed-out suggested text is recovered from a prompt row. JSON describing the row
 * becomes a list of runs, each holding text and a dim flag, and the suggestion is then read from
 * those runs. The last assertion chains both steps.
 */
#include "core/screen/ghost_prompt.h"

#include <gtest/gtest.h>

namespace mox::GhostPrompt {
namespace {

using Runs = std::vector<Run>;

TEST(GhostPrompt, Suggestion) {
  struct Case {
    const char* name;
    Runs runs;
    std::optional<std::string> suggestion;
  };
  // The first run must hold the glyph with nothing visible after it, and visible text from there
  // on must be dim. Blank plain runs are allowed and keep their space, so dim "a", plain " " and
  // dim "b" give "a b".
  const std::vector<Case> cases = {
      {"one dim run", {{"❯ ", false}, {"  fix the tests ", true}}, "fix the tests"},
      {"dim runs joined, trimmed at the ends only",
       {{"❯", false}, {" ", false}, {"fix the ", true}, {"tests", true}}, "fix the tests"},
      {"blank plain runs between dim ones", {{"❯\t", false}, {"a", true}, {" ", false}, {"b", true}},
       "a b"},
      {"typed text after the glyph", {{"❯ fix", false}, {" it", true}}, std::nullopt},
      {"plain visible text after the first visible run",
       {{"❯ ", false}, {"fix", true}, {" it", false}}, std::nullopt},
      {"plain visible text is the first visible run", {{"❯ ", false}, {"fix", false}}, std::nullopt},
      {"only the prompt", {{"❯ ", false}}, std::nullopt},
      {"the prompt and blank runs", {{"❯ ", false}, {" ", true}, {"\t", false}}, std::nullopt},
      {"no glyph", {{"> ", false}, {"fix", true}}, std::nullopt},
      {"a glyph joined by a mark", {{"❯\u0301 ", false}, {"fix", true}}, std::nullopt},
      {"no runs", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(suggestion(c.runs), c.suggestion) << c.name;
}

TEST(GhostPrompt, Runs) {
  // A missing or non-string text reads as empty, and a non-string style as not dim; the run itself
  // stays.
  EXPECT_EQ(runs(R"([{"text": "❯ ", "style": "bold=true"}, {"text": "fix", "style": "fg=8 dim=true"},
                    {"style": "dim=true"}, {"text": 5, "style": true}, {"text": "x", "other": 1}])"),
            (Runs{{"❯ ", false}, {"fix", true}, {"", true}, {"", false}, {"x", false}}));
  EXPECT_EQ(runs("[]"), Runs{});
  EXPECT_EQ(runs(R"({"text": "❯"})"), Runs{});
  // One element that is not an object empties the whole result, including the good run before it.
  EXPECT_EQ(runs(R"([{"text": "❯"}, 1])"), Runs{});
  EXPECT_EQ(runs("not json"), Runs{});
  EXPECT_EQ(runs("[{\"text\": \"\xFF\"}]"), Runs{});
  EXPECT_EQ(suggestion(runs(R"([{"text":"❯ "},{"text":" lint it","style":"dim=true"}])")), "lint it");
}

}  // namespace
}  // namespace mox::GhostPrompt
