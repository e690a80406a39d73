#include "core/desk/arrange_plan.h"

#include <string>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Resolved = ArrangePlan::Resolved;

ArrangePlan parsed(std::string_view text) {
  PlanParse r = ArrangePlan::parse(text);
  if (auto* e = std::get_if<PlanError>(&r)) {
    ADD_FAILURE() << text << " -> " << e->description;
    return {};
  }
  return std::get<ArrangePlan>(r);
}

std::string refusal(std::string_view text) {
  PlanParse r = ArrangePlan::parse(text);
  if (auto* e = std::get_if<PlanError>(&r)) return e->description;
  return "(accepted)";
}

ArrangeWindow window(uint32_t id, std::string app, std::optional<std::string> title = {},
                     std::optional<std::string> bundle = {}) {
  return ArrangeWindow{id, std::move(app), std::move(bundle), std::move(title), false};
}

TEST(ArrangePlan, ReadsEveryKey) {
  const ArrangePlan p = parsed(R"({
      "workspace": 3.0, "layout": "Master-Center", "shape": " 1|1   1 |2 ",
      "centre": ["safari", 42], "left": ["bundle:com.x"], "right": ["title:/mail/"],
      "float": [7.0], "park": {"music": 9, "slack": 2}, "persist": true})");
  ArrangePlan want;
  want.workspace = 3;
  want.layout = "master-centre";
  want.shape = "1 | 1 1 | 2";
  want.centre = {"safari", "42"};
  want.left = {"bundle:com.x"};
  want.right = {"title:/mail/"};
  want.float_ = {"7"};
  want.park = {{"music", 9}, {"slack", 2}};
  want.persist = true;
  EXPECT_EQ(p, want);

  EXPECT_EQ(parsed("{}"), ArrangePlan{});
  EXPECT_EQ(parsed(R"({"layout":"Dwindle"})").layout, "dwindle");
  EXPECT_EQ(parsed(R"({"layout":"mastercenter"})").layout, "master-centre");
  // "center" is read after "centre" and wins when both hold selectors; an empty list leaves
  // the other in place.
  EXPECT_EQ(parsed(R"({"centre":["a"],"center":["b"]})").centre, std::vector<std::string>{"b"});
  EXPECT_EQ(parsed(R"({"centre":["a"],"center":[]})").centre, std::vector<std::string>{"a"});
  EXPECT_EQ(parsed(R"({"center":["b"],"centre":[]})").centre, std::vector<std::string>{"b"});
}

TEST(ArrangePlan, RefusesWithOneMessage) {
  const std::string workspace = "workspace must be 1\u20139";
  const std::string layout = "layout must be \"master-centre\" or \"dwindle\"";
  const std::string shape = "shape: expected e.g. \"2 | 1 1 | 2\"";
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"[]", "plan must be a JSON object"},
      {"\"plan\"", "plan must be a JSON object"},
      {"{\"workspace\":", "plan must be a JSON object"},
      {"", "plan must be a JSON object"},
      {"{} {}", "plan must be a JSON object"},
      {"{\"centre\":[\"a\xFF\"]}", "plan must be a JSON object"},
      {R"({"Centre":["a"]})", "unknown plan key 'Centre'"},
      {R"({"workspace":"x","zzz":1})", "unknown plan key 'zzz'"},
      {R"({"workspace":0})", workspace},
      {R"({"workspace":10})", workspace},
      {R"({"workspace":2.5})", workspace},
      {R"({"workspace":"3"})", workspace},
      {R"({"workspace":true})", workspace},
      {R"({"workspace":1e300})", workspace},
      {R"({"workspace":-1e300})", workspace},
      {R"({"workspace":18446744073709551615})", workspace},
      {R"({"workspace":null})", workspace},
      {R"({"workspace":0,"persist":"yes"})", workspace},
      {R"({"layout":"grid"})", layout},
      {R"({"layout":3})", layout},
      {R"({"shape":"1 | 1 1 1 1 | 1"})", shape},
      {R"({"shape":"3 | 65r | 3"})", shape},
      {R"({"shape":["1 | 1 | 1"]})", shape},
      {R"({"centre":"safari"})", "centre must be a list of selectors"},
      {R"({"center":{"a":1}})", "center must be a list of selectors"},
      {R"({"left":[null]})", "left: selectors are strings or window ids"},
      {R"({"center":[{}]})", "center: selectors are strings or window ids"},
      {R"({"right":[1.5]})", "right: selectors are strings or window ids"},
      {R"({"float":[true]})", "float: selectors are strings or window ids"},
      {R"({"float":[1e30]})", "float: selectors are strings or window ids"},
      {R"({"centre":["ok"],"center":[false]})", "center: selectors are strings or window ids"},
      {R"({"park":["a"]})", "park must map selector \u2192 workspace"},
      {R"({"park":{"music":0}})", "park.music: workspace must be 1\u20139"},
      {R"({"park":{"music":"2"}})", "park.music: workspace must be 1\u20139"},
      {R"({"persist":1})", "persist must be true/false"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(ArrangePlan, SelectorsPickTheirWindow) {
  const std::vector<ArrangeWindow> windows{
      window(1, "Terminal", "zsh — 80x24"),
      window(2, "term", "build log"),
      window(3, "Safari", "Apple — Start Page", "com.apple.Safari"),
      window(42, "Notes", "Shopping list"),
      window(5, "Mox\u00B7TV", "Channel 4"),
      window(6, "Caf\u00E9", std::nullopt),
      window(7, "\U0001F44D\U0001F3FD Thumbs"),
  };
  const struct {
    const char* selector;
    std::optional<uint32_t> id;
  } cases[] = {
      {"42", 42},
      {"+42", 42},
      {"0042", 42},
      {"9", std::nullopt},             // an id no window has: no other form is tried
      {"-1", std::nullopt},            // not an id, and no app begins with "-1"
      {"4294967296", std::nullopt},    // past 32 bits: an app name, and none matches
      {"bundle:com.apple.Safari", 3},
      {"bundle:com.apple.safari", std::nullopt},  // bundles compare exactly
      {"title:/start PAGE/", 3},                  // patterns ignore case
      {"title:/^build/", 2},
      {"title:/[/", std::nullopt},     // does not compile: unmatched, app names not tried
      {"title:/", std::nullopt},       // no closing slash: an app name
      {"title://", std::nullopt},      // an empty pattern: an app name too
      {"term", 2},                     // the exact name beats the earlier prefix match
      {"TERMI", 1},
      {"saf", 3},
      {"quesk\u00B7tv", 5},            // the TV window's former name
      {"QUESK\u00B7TV", 5},
      {"cafe\u0301", 6},               // a decomposed accent names the same app
      {"caf", 6},
      {"\U0001F44D", std::nullopt},   // a prefix must end between characters
      {"\U0001F44D\U0001F3FD", 7},
  };
  for (const auto& c : cases) {
    const std::optional<ArrangeWindow> w = ArrangePlan::match(c.selector, windows, {});
    EXPECT_EQ(w ? std::optional(w->id) : std::nullopt, c.id) << c.selector;
  }
  // Taken windows are not offered.
  EXPECT_EQ(ArrangePlan::match("term", windows, {2})->id, 1u);
  EXPECT_EQ(ArrangePlan::match("42", windows, {42}), std::nullopt);
}

TEST(ArrangePlan, ResolvesEachWindowOnce) {
  const std::vector<ArrangeWindow> windows{
      window(10, "Terminal"), window(11, "Terminal"), window(12, "Safari"),
      window(13, "Music"),    window(14, "Slack")};
  ArrangePlan plan;
  plan.centre = {"terminal", "nothing"};
  plan.left = {"terminal", "terminal"};  // served after the right side
  plan.right = {"terminal"};
  plan.float_ = {"12"};
  plan.park = {{"slack", 3}, {"music", 2}, {"safari", 4}};

  Resolved want;
  want.centre = {10};
  want.right = {11};
  want.float_ = {12};
  want.park = {{13, 2}, {14, 3}};
  want.unmatched = {"nothing", "terminal", "terminal", "safari"};
  const Resolved got = plan.resolve(windows);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.named(), (std::set<uint32_t>{10, 11, 12, 13, 14}));

  EXPECT_EQ(ArrangePlan{}.resolve(windows), Resolved{});
  EXPECT_EQ(plan.resolve({}).unmatched.size(), 9u);
}

// A pattern with catastrophic backtracking against a long title must end within its limit,
// leave the selector unmatched and not keep the plan busy on later titles.
TEST(ArrangePlan, CatastrophicPatternEndsUnmatched) {
  const std::string title = std::string(64, 'a') + "!";
  std::vector<ArrangeWindow> windows;
  for (uint32_t id = 1; id <= 6; ++id) windows.push_back(window(id, "App", title));
  windows.push_back(window(9, "Editor", "aaaa"));

  bool timed_out = false;
  EXPECT_EQ(ArrangePlan::match("title:/(a+)+$/", windows, {}, &timed_out), std::nullopt);
  EXPECT_TRUE(timed_out);

  ArrangePlan plan;
  plan.centre = {"title:/(a+)+$/", "title:/(a|a)+$/", "title:/(a*)*$/", "title:/(aa|a)+$/",
                 "title:/((a+)+)+$/", "title:/^aaaa$/", "editor"};
  const Resolved got = plan.resolve(windows);
  // The first four run out of time; after them the plan's other patterns are not run, so even
  // the harmless one goes unmatched; app names still resolve.
  EXPECT_EQ(got.centre, std::vector<uint32_t>{9});
  EXPECT_EQ(got.unmatched, std::vector<std::string>(plan.centre.begin(), plan.centre.end() - 1));

  // A pattern longer than the outside limit is refused without running.
  EXPECT_EQ(ArrangePlan::match("title:/" + std::string(257, 'a') + "/", windows, {}),
            std::nullopt);
  EXPECT_EQ(ArrangePlan::match("title:/" + std::string(256, 'a') + "?/", windows, {}),
            std::nullopt);
  EXPECT_EQ(ArrangePlan::match("title:/" + std::string(250, 'x') + "|aaaa/", windows, {})->id,
            1u);
}

}  // namespace
}  // namespace mox
