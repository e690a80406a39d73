/*
 * Checks how configuration text becomes either a MoxConfig record or a single ConfigError. The
 * text is parsed as TOML, profiles whose match fits the given ConfigEnv are merged over the root
 * in file order, and the merged table is then read setting by setting into typed fields. Tests of
 * accepted text go through read and tests of rejected text through failure; both call
 * MoxConfig::resolve with an environment chosen by the test, so host name, model and displays are
 * fixed. Action parsing, profile matching and table merging are also tested directly, one level
 * below resolve.
 */
#include "core/desk/mox_config.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace mox::mox_config_test {
namespace {

using Action = MoxConfig::RuleAction;
using Kind = MoxConfig::RuleAction::Kind;

// The matching and profile tests depend on these exact values: host name, model, display count and
// display names, in that order. Changing one changes which profiles apply in every test that uses
// the default environment.
const ConfigEnv kStudio{"studio", "Mac14,7", 2, {"Studio Display", "Built-in"}};

// Resolves text that is expected to be valid. An error is recorded as a non-fatal failure together
// with the text, and the defaults are returned, so the caller's checks still run and may fail as
// well.
MoxConfig read(std::string_view text, const ConfigEnv& env = kStudio) {
  MoxConfig::Result result = MoxConfig::resolve(text, env);
  if (const auto* error = std::get_if<ConfigError>(&result)) {
    ADD_FAILURE() << text << " -> " << error->description();
    return MoxConfig();
  }
  return std::get<MoxConfig>(result);
}

// Resolves text that is expected to be rejected. An empty result means the text was accepted, so a
// caller has to know there is an error before it dereferences the result.
std::optional<ConfigError> failure(std::string_view text, const ConfigEnv& env = kStudio) {
  MoxConfig::Result result = MoxConfig::resolve(text, env);
  if (const auto* error = std::get_if<ConfigError>(&result)) return *error;
  return std::nullopt;
}

// Parses without mapping to settings, for tests that need raw tables. EXPECT_TRUE does not stop
// the test, so a failed parse has to fall back to an empty table instead of reaching std::get,
// which would throw.
TOMLTable parsed(std::string_view text) {
  TOML::Result result = TOML::parse(text);
  EXPECT_TRUE(std::holds_alternative<TOMLTable>(result)) << text;
  return std::holds_alternative<TOMLTable>(result) ? std::get<TOMLTable>(result) : TOMLTable{};
}

TEST(MoxConfig, Defaults) {
  const MoxConfig c;
  EXPECT_EQ(c.themeName, "Coral");
  EXPECT_EQ(c.gapsInner, 9.0);
  EXPECT_EQ(c.gapsOuter, 18.0);
  EXPECT_EQ(c.sideRailWidth, 150.0);
  EXPECT_EQ(c.barHeight, 36.0);
  EXPECT_EQ(c.tvVolume, 6);
  EXPECT_EQ(c.wallpaperDir, "~/Pictures/Mox");
  EXPECT_EQ(c.wallpaperCycleSeconds, std::nullopt);
  EXPECT_EQ(c.minColumnWidth, 900.0);
  EXPECT_EQ(c.weatherUnits, "f");
  EXPECT_EQ(c.termFontSize, 12.0);
  EXPECT_EQ(c.motion, MotionLevel::medium);
  EXPECT_EQ(c.mailLanes,
            (std::vector<MailCards::Lane>{MailCards::Lane::people, MailCards::Lane::codes,
                                          MailCards::Lane::tracking, MailCards::Lane::statements,
                                          MailCards::Lane::trips}));
  ASSERT_EQ(c.panels.size(), 2u);
  EXPECT_EQ(c.panels[0].name, "CLAUDE");
  EXPECT_EQ(c.panels[1].name, "MESSAGES\u00B7G");
  EXPECT_EQ(c.ringHold,
            (std::vector<Ring::HoldKey>{Ring::HoldKey::rightOption, Ring::HoldKey::ctrlFn}));
  // An unset order differs from an empty one: writing an empty list for ring.order gives a list
  // with no names, not this missing value.
  EXPECT_FALSE(c.ringOrder.has_value());
  EXPECT_TRUE(c.rules.empty() && c.bindings.empty() && c.ringSlices.empty());
  // A configured min_column_width below this floor is raised to it, as the tests with 200 and 300
  // show.
  EXPECT_EQ(MoxConfig::columnFloor, 500.0);
  EXPECT_EQ(MoxConfig::tileHeightFloor, 250.0);
  // An empty file, or one of comments and unknown things only, is the defaults.
  EXPECT_EQ(read(""), MoxConfig());
  // Unknown keys and unknown tables are skipped without an error.
  EXPECT_EQ(read("# nothing\nfuture = 1\n[later]\nx = \"y\"\n"), MoxConfig());
}

TEST(MoxConfig, RuleActions) {
  // Spaces and tabs around the action are trimmed and case is ignored. The first-master action may
  // be written with a dash, an underscore or nothing between its words, but not with a space. A
  // workspace needs one whole number from 1 to 9, split off by one or more spaces; a tab does not
  // separate, and trailing words reject the action.
  const struct {
    const char* text;
    std::optional<Action> action;
  } cases[] = {
      {"exempt", Action::of(Kind::exempt)},
      {"Float", Action::of(Kind::float_)},
      {"Center", Action::of(Kind::centre)},
      {" centre\t", Action::of(Kind::centre)},
      {"TALL", Action::of(Kind::tall)},
      {"first-master", Action::of(Kind::firstMaster)},
      {"first_master", Action::of(Kind::firstMaster)},
      {"FirstMaster", Action::of(Kind::firstMaster)},
      {"focus", Action::of(Kind::focus)},
      {"ambient", Action::of(Kind::ambient)},
      {"workspace 9", Action::onWorkspace(9)},
      {"Workspace  3", Action::onWorkspace(3)},
      {"workspace +4", Action::onWorkspace(4)},
      {"workspace 0", std::nullopt},
      {"workspace 10", std::nullopt},
      {"workspace", std::nullopt},
      {"workspace 3 now", std::nullopt},
      {"workspace\t3", std::nullopt},
      {"workspace 3.0", std::nullopt},
      {"first master", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Action::parse(c.text), c.action) << c.text;
}

TEST(MoxConfig, ProfileMatching) {
  // Every known key in the match must hold, and unknown keys are ignored, so a table with only a
  // colour matches while an empty table does not. The host name ignores case but the model does
  // not, and a trailing star makes the model a prefix. The display count must be an integer, so
  // 2.0 fails. Each listed display must be present, in any order; naming one twice asks for no
  // second one, and an empty list holds.
  const struct {
    const char* match;  // the value of `m` in a one-line file, or "" for absent
    bool matches;
  } cases[] = {
      {"", false},
      {"{}", false},
      {"\"studio\"", false},
      {"{ colour = \"red\" }", true},
      {"{ local_host_name = \"STUDIO\" }", true},
      {"{ local_host_name = \"laptop\" }", false},
      {"{ local_host_name = 1 }", false},
      {"{ model = \"Mac14*\" }", true},
      {"{ model = \"Mac14,7\" }", true},
      {"{ model = \"mac14,7\" }", false},
      {"{ model = \"mac14*\" }", false},
      {"{ model = \"*\" }", true},
      {"{ model = \"Mac14,7*\" }", true},
      {"{ model = \"Mac15*\" }", false},
      {"{ display_count = 2 }", true},
      {"{ display_count = 2.0 }", false},
      {"{ display_count = 1 }", false},
      {"{ displays = [] }", true},
      {"{ displays = [\"Built-in\", \"Built-in\"] }", true},
      {"{ displays = [\"Built-in\", \"Studio Display\"] }", true},
      {"{ displays = [\"Projector\"] }", false},
      {"{ displays = \"Built-in\" }", false},
      {"{ display_count = 2, model = \"Mac13*\" }", false},
      {"{ display_count = 2, local_host_name = \"Studio\", other = 1 }", true},
  };
  for (const auto& c : cases) {
    // An empty case stands for a missing match key: the text still has to parse, so m gets a dummy
    // 0, and the next line passes a null pointer instead. The pointer refers into t, which
    // therefore has to live until the check is done.
    const TOMLTable t = parsed(std::string("m = ") + (*c.match ? c.match : "0"));
    const TOMLValue* match = *c.match ? &t.at("m") : nullptr;
    EXPECT_EQ(MoxConfig::matches(match, kStudio), c.matches) << c.match;
  }
  // The model "Mac14" itself begins with "Mac14".
  const TOMLTable t = parsed("m = { model = \"Mac14*\" }");
  EXPECT_TRUE(MoxConfig::matches(&t.at("m"), ConfigEnv{"x", "Mac14", 1, {}}));
}

TEST(MoxConfig, MergingIsDeepForTablesAndWholeForEverythingElse) {
  // The three tables show each way of combining. In gaps, outer becomes 30 while inner stays 4;
  // list becomes [3] and is not appended to; theme changes from a string to a table; and in deep.a
  // only c changes, which shows that the merge goes down more than one level.
  const TOMLTable base =
      parsed("gaps = { inner = 4, outer = 18 }\nlist = [1, 2]\ntheme = \"A\"\n"
             "deep = { a = { b = 1, c = 2 } }\n");
  const TOMLTable overlay =
      parsed("gaps = { outer = 30 }\nlist = [3]\ntheme = { name = \"B\" }\n"
             "deep = { a = { c = 3 } }\nnew = true\n");
  const TOMLTable expected =
      parsed("gaps = { inner = 4, outer = 30 }\nlist = [3]\ntheme = { name = \"B\" }\n"
             "deep = { a = { b = 1, c = 3 } }\nnew = true\n");
  EXPECT_EQ(MoxConfig::merged(base, overlay), expected);
  // An empty table on either side leaves the other side unchanged.
  EXPECT_EQ(MoxConfig::merged(base, {}), base);
  EXPECT_EQ(MoxConfig::merged({}, overlay), overlay);
}

TEST(MoxConfig, ReadsEverySetting) {
  // Sets the options to values that differ from their defaults, so a setting that is not read
  // shows up as a mismatch. Several values are also written in an unusual form, to show how they
  // are normalised on the way in.
  const MoxConfig c = read(R"(theme = { name = "Night" }
[gaps]
inner = 4
outer = 30.5
[chrome]
side_rail_width = 120
bar_height = 28.5
plain = true
cassette = true
[perf]
motion = "HI"
[messages]
provider = "  /opt/msg --json  "
[mail]
provider = "ssh box cards"
lanes = ["bills", "people", "bills"]
[term]
font = "Iosevka"
font_size = 8
[audio]
spectrum = true
[tv]
on = true
videos = ["a1", "b2"]
volume = 42.9
[wallpaper]
dir = "~/Walls"
cycle = "90"
[layout]
shape = "1 |  4r | 1"
min_column_width = 300
max_centre_columns = 4
[ai]
disabled = ["Codex", "claude", "codex"]
claude_live = true
cap_5h = 0
cap_week = 12.5
[weather]
zip = "94110"
units = "C"
[exempt]
apps = ["com.example.app"]
[widgets]
off = ["CPU", "time", "cpu"]
[[panel]]
name = "Docs"
url = "https://docs.example/"
extra = 1
[[rule]]
title = "Picture"
action = "  Workspace 4 "
[[rule]]
bundle = ""
action = "float"
[ring]
hold = ["Right_Option", "off", "fn", "fn"]
order = ["Window", "Mine"]
Mine = ["a", "", "c", "", "", "", "", "h"]
[bindings]
"cmd+k" = "focus left"
)");
  EXPECT_EQ(c.themeName, "Night");
  EXPECT_EQ(c.gapsInner, 4.0);
  EXPECT_EQ(c.gapsOuter, 30.5);
  EXPECT_EQ(c.sideRailWidth, 120.0);
  EXPECT_EQ(c.barHeight, 28.5);
  EXPECT_TRUE(c.plain && c.cassette && c.audioSpectrum && c.tvOn && c.aiClaudeLive);
  EXPECT_EQ(c.motion, MotionLevel::high);
  // The command keeps its outer spaces. Blank text is nevertheless rejected, as the message tests
  // show for a provider made of spaces.
  EXPECT_EQ(c.messagesProvider, "  /opt/msg --json  ");
  EXPECT_EQ(c.mailProvider, "ssh box cards");
  // The word bills is read as the statements lane. The repeated entry is dropped and the first
  // position is kept, so the order in the file decides the order of the lanes.
  EXPECT_EQ(c.mailLanes,
            (std::vector<MailCards::Lane>{MailCards::Lane::statements, MailCards::Lane::people}));
  EXPECT_EQ(c.termFont, "Iosevka");
  EXPECT_EQ(c.termFontSize, 8.0);
  EXPECT_EQ(c.videos, (std::vector<std::string>{"a1", "b2"}));
  // The fraction is cut off, not rounded: 42.9 gives 42.
  EXPECT_EQ(c.tvVolume, 42);
  EXPECT_EQ(c.wallpaperDir, "~/Walls");
  // A number written as a string is accepted for the cycle.
  EXPECT_EQ(c.wallpaperCycleSeconds, 90.0);
  // Runs of spaces in the shape are reduced to single ones.
  EXPECT_EQ(c.layoutShape, "1 | 4r | 1");
  // 300 lies inside the accepted range of 200 to 2000 but under the column floor of 500. It is
  // therefore raised instead of rejected, and the flag records that this happened.
  EXPECT_EQ(c.minColumnWidth, 500.0);
  EXPECT_TRUE(c.minColumnWidthClamped);
  EXPECT_EQ(c.maxCentreColumns, 4);
  // Names are put in lower case but repeats are kept, unlike the mail lanes above.
  EXPECT_EQ(c.aiDisabled, (std::vector<std::string>{"codex", "claude", "codex"}));
  EXPECT_EQ(c.aiCap5h, 0.0);
  EXPECT_EQ(c.aiCapWeek, 12.5);
  EXPECT_EQ(c.weatherZip, "94110");
  EXPECT_EQ(c.weatherUnits, "c");
  EXPECT_EQ(c.exempt, (std::vector<std::string>{"com.example.app"}));
  // The names are lowered before they go into the set, so "CPU" and "cpu" become one entry.
  EXPECT_EQ(c.widgetsOff, (std::set<std::string>{"cpu", "time"}));
  // Listing any panel replaces both default panels, and the unknown key extra is ignored.
  EXPECT_EQ(c.panels, (std::vector<MoxConfig::Panel>{{"Docs", "https://docs.example/"}}));
  // The fields are bundle, title and action. An empty bundle string still counts as given, which
  // is why the second rule is valid without a title and keeps "" instead of a missing value.
  EXPECT_EQ(c.rules, (std::vector<MoxConfig::Rule>{
                         {std::nullopt, "Picture", Action::onWorkspace(4)},
                         {"", std::nullopt, Action::of(Kind::float_)}}));
  // Inside a list, "off" adds no key and does not cancel the others. Repeats are kept, so fn
  // appears twice.
  EXPECT_EQ(c.ringHold, (std::vector<Ring::HoldKey>{Ring::HoldKey::rightOption,
                                                    Ring::HoldKey::fn, Ring::HoldKey::fn}));
  // Ring names are lowered both in the order and as slice keys, so "Mine" in the order and the key
  // Mine still refer to the same ring.
  EXPECT_EQ(c.ringOrder, (std::vector<std::string>{"window", "mine"}));
  // The empty strings have to survive, because an entry's position in the list decides its place
  // on the ring. Dropping them would move "c" and "h" to other points.
  EXPECT_EQ(c.ringSlices,
            (std::map<std::string, std::vector<std::string>>{
                {"mine", {"a", "", "c", "", "", "", "", "h"}}}));
  EXPECT_EQ(c.bindings, (std::map<std::string, std::string>{{"cmd+k", "focus left"}}));
}

TEST(MoxConfig, ValuesAtTheirEdges) {
  // Each row is valid text, so nothing here may give an error. A section of the wrong type, such
  // as gaps = 5 or ring = 3, is passed over and leaves the defaults. An empty panel list removes
  // the default panels, while a panel value that is not a list keeps both. The reserved key order
  // is matched with its case, so Order becomes an ordinary ring named "order".
  const struct {
    const char* text;
    std::function<bool(const MoxConfig&)> holds;
  } cases[] = {
      {"gaps = 5", [](const MoxConfig& c) { return c.gapsInner == 9 && c.gapsOuter == 18; }},
      {"gaps = { inner = 4 }",
       [](const MoxConfig& c) { return c.gapsInner == 4 && c.gapsOuter == 18; }},
      {"theme = \"Plain\"", [](const MoxConfig& c) { return c.themeName == "Plain"; }},
      {"tv = { volume = 100 }", [](const MoxConfig& c) { return c.tvVolume == 100; }},
      {"tv = { volume = 0.7 }", [](const MoxConfig& c) { return c.tvVolume == 0; }},
      {"layout = { min_column_width = 500 }",
       [](const MoxConfig& c) { return c.minColumnWidth == 500 && !c.minColumnWidthClamped; }},
      {"layout = { min_column_width = 2000 }",
       [](const MoxConfig& c) { return c.minColumnWidth == 2000 && !c.minColumnWidthClamped; }},
      {"layout = { min_column_width = 200 }",
       [](const MoxConfig& c) { return c.minColumnWidth == 500 && c.minColumnWidthClamped; }},
      {"layout = { max_centre_columns = 1 }",
       [](const MoxConfig& c) { return c.maxCentreColumns == 1; }},
      {"wallpaper = { cycle = 90 }",
       [](const MoxConfig& c) { return c.wallpaperCycleSeconds == 90.0; }},
      {"wallpaper = { cycle = 0.5 }",
       [](const MoxConfig& c) { return c.wallpaperCycleSeconds == 0.5; }},
      {"wallpaper = { cycle = \"1e2\" }",
       [](const MoxConfig& c) { return c.wallpaperCycleSeconds == 100.0; }},
      {"wallpaper = { cycle = \"manual\" }",
       [](const MoxConfig& c) { return !c.wallpaperCycleSeconds; }},
      {"wallpaper = { cycle = \"Manual\" }",
       [](const MoxConfig& c) { return !c.wallpaperCycleSeconds; }},
      {"wallpaper = { cycle = \"soon\" }",
       [](const MoxConfig& c) { return !c.wallpaperCycleSeconds; }},
      {"wallpaper = { cycle = \" 90\" }",
       [](const MoxConfig& c) { return !c.wallpaperCycleSeconds; }},
      {"wallpaper = { cycle = \"0x10\" }",
       [](const MoxConfig& c) { return !c.wallpaperCycleSeconds; }},
      {"term = { font_size = 32 }", [](const MoxConfig& c) { return c.termFontSize == 32; }},
      {"ai = { cap_5h = 3 }", [](const MoxConfig& c) { return c.aiCap5h == 3; }},
      {"ai = { disabled = [] }", [](const MoxConfig& c) { return c.aiDisabled.empty(); }},
      {"exempt = { apps = [] }", [](const MoxConfig& c) { return c.exempt.empty(); }},
      {"panel = []", [](const MoxConfig& c) { return c.panels.empty(); }},
      {"panel = \"none\"", [](const MoxConfig& c) { return c.panels.size() == 2; }},
      {"rule = 3", [](const MoxConfig& c) { return c.rules.empty(); }},
      {"ring = { hold = \"off\" }", [](const MoxConfig& c) { return c.ringHold.empty(); }},
      {"ring = { hold = \"ctrl_fn\" }",
       [](const MoxConfig& c) { return c.ringHold == std::vector{Ring::HoldKey::ctrlFn}; }},
      {"ring = { order = [] }",
       [](const MoxConfig& c) { return c.ringOrder == std::vector<std::string>{}; }},
      {"ring = { Order = [\"x\"] }",
       [](const MoxConfig& c) { return !c.ringOrder && c.ringSlices.at("order").size() == 1; }},
      {"ring = 3", [](const MoxConfig& c) { return c.ringSlices.empty(); }},
      {"profile = 3", [](const MoxConfig& c) { return c == MoxConfig(); }},
      {"messages = { provider = \" x \" }",
       [](const MoxConfig& c) { return c.messagesProvider == " x "; }},
  };
  // For the wallpaper cycle, text that is not a plain decimal number means no cycling and is not
  // an error: "soon", " 90" and "0x10" all leave the value unset, while "1e2" is read as 100
  // seconds.
  for (const auto& c : cases) EXPECT_TRUE(c.holds(read(c.text))) << c.text;
}

// Every message of the reader, each from the smallest file that gives it.
TEST(MoxConfig, EveryMessageExactly) {
  const std::string lanes = " (have people, codes, tracking, statements, trips)";
  // The text starts with the closing quote, so each row puts the rejected action in front of it. A
  // missing action or one that is not a string shows as an empty name between the quotes.
  const std::string actions =
      "' (exempt | float | workspace N | centre | tall | first-master | focus | ambient)";
  const std::string holds =
      "ring.hold: one or a list of right_option | right_command | right_control | fn | ctrl_fn "
      "| off";
  const std::string widgets =
      " (cpu | mem | wf | ssd | temp | ai | vesk | weather | date | time)";
  const struct {
    std::string text;
    std::string message;
    int64_t line = 0;
  } cases[] = {
      // The reader's syntax errors carry their line.
      {"theme = \"Coral\ngaps = 1\n", "unterminated string", 1},
      {"# fine\n\ntheme = \"Coral\"\nvideos = [\"a\", \"b\"\n", "unterminated array", 4},
      {"theme = \"Coral\"\nweather = { zip = \"\xff\" }\n", "not UTF-8 text", 2},
      {"a = 1\n[gaps.inner]\n", "unsupported table name 'gaps.inner'", 2},
      {"a = 1\nb = 2\njunk\n", "expected key = value", 3},
      // Settings.
      {"theme = 3", "theme: expected a name"},
      {"theme = { colour = \"red\" }", "theme: expected a name"},
      {"gaps = { inner = true }", "gaps.inner: expected a number"},
      {"gaps = { outer = \"18\" }", "gaps.outer: expected a number"},
      {"chrome = { side_rail_width = [] }", "chrome.side_rail_width: expected a number"},
      {"chrome = { bar_height = false }", "chrome.bar_height: expected a number"},
      {"chrome = { plain = 1 }", "chrome.plain: expected true/false"},
      {"chrome = { cassette = \"yes\" }", "chrome.cassette: expected true/false"},
      {"perf = { motion = \"fast\" }", "perf.motion: expected \"low\", \"medium\" or \"high\""},
      {"perf = { motion = 2 }", "perf.motion: expected \"low\", \"medium\" or \"high\""},
      {"messages = { provider = \"   \" }",
       "messages.provider: a command line, e.g. \"/usr/local/bin/my-provider\""},
      {"messages = { provider = 1 }",
       "messages.provider: a command line, e.g. \"/usr/local/bin/my-provider\""},
      {"mail = { provider = \"\" }",
       "mail.provider: a command line, e.g. \"ssh mail-host.local /usr/local/bin/mail-cards "
       "cards\""},
      {"mail = { lanes = [] }",
       "mail.lanes: a list of lanes, e.g. [\"people\", \"codes\", \"tracking\"]"},
      {"mail = { lanes = \"people\" }",
       "mail.lanes: a list of lanes, e.g. [\"people\", \"codes\", \"tracking\"]"},
      {"mail = { lanes = [\"people\", 2] }",
       "mail.lanes: a list of lanes, e.g. [\"people\", \"codes\", \"tracking\"]"},
      {"mail = { lanes = [\"news\", \"people\", \"junk\"] }",
       "mail.lanes: unknown lane news, junk" + lanes},
      {"term = { font = \" \" }", "term.font: expected a font name, e.g. \"MesloLGS NF\""},
      {"term = { font_size = 7.9 }", "term.font_size: a number from 8 to 32"},
      {"term = { font_size = 33 }", "term.font_size: a number from 8 to 32"},
      {"term = { font_size = \"12\" }", "term.font_size: a number from 8 to 32"},
      {"term = { font_size = nan }", "term.font_size: a number from 8 to 32"},
      {"audio = { spectrum = \"on\" }", "audio.spectrum: expected true/false"},
      {"tv = { on = 1 }", "tv.on: expected true/false"},
      {"tv = { videos = [\"a\", 1] }", "tv.videos: expected a list of video ids"},
      {"tv = { volume = 100.5 }", "tv.volume: expected a number 0\u2013100"},
      {"tv = { volume = -1 }", "tv.volume: expected a number 0\u2013100"},
      {"tv = { volume = nan }", "tv.volume: expected a number 0\u2013100"},
      {"tv = { volume = inf }", "tv.volume: expected a number 0\u2013100"},
      {"wallpaper = { dir = [] }", "wallpaper.dir: expected a path string"},
      {"wallpaper = { cycle = true }", "wallpaper.cycle: \"manual\" or seconds"},
      {"wallpaper = { cycle = 0 }", "wallpaper.cycle: \"manual\" or seconds"},
      {"wallpaper = { cycle = -5 }", "wallpaper.cycle: \"manual\" or seconds"},
      {"wallpaper = { cycle = nan }", "wallpaper.cycle: \"manual\" or seconds"},
      {"wallpaper = { cycle = inf }", "wallpaper.cycle: \"manual\" or seconds"},
      {"wallpaper = { cycle = -inf }", "wallpaper.cycle: \"manual\" or seconds"},
      {"wallpaper = { cycle = \"nan\" }", "wallpaper.cycle: \"manual\" or seconds"},
      {"wallpaper = { cycle = \"1e999\" }", "wallpaper.cycle: \"manual\" or seconds"},
      {"wallpaper = { cycle = \"0\" }", "wallpaper.cycle: \"manual\" or seconds"},
      {"layout = { shape = \"2 | | 2\" }",
       "layout.shape: expected e.g. \"2 | 1 1 | 2\" or \"1 | 4r | 1\""},
      {"layout = { shape = 3 }", "layout.shape: expected e.g. \"2 | 1 1 | 2\" or \"1 | 4r | 1\""},
      {"layout = { min_column_width = 199 }", "layout.min_column_width: expected 200\u20132000"},
      {"layout = { min_column_width = 2001 }", "layout.min_column_width: expected 200\u20132000"},
      {"layout = { min_column_width = nan }", "layout.min_column_width: expected 200\u20132000"},
      {"layout = { max_centre_columns = 2.0 }", "layout.max_centre_columns: expected 1-4"},
      {"layout = { max_centre_columns = 0 }", "layout.max_centre_columns: expected 1-4"},
      {"layout = { max_centre_columns = 5 }", "layout.max_centre_columns: expected 1-4"},
      {"ai = { disabled = \"claude\" }", "ai.disabled: expected an array of provider names"},
      {"ai = { disabled = [\"claude\", 3] }", "ai.disabled: expected strings"},
      {"ai = { disabled = [\"Claude\", \"Gemini\", 3] }",
       "ai.disabled: unknown provider \"Gemini\" \u2014 claude, agy, grok, codex"},
      {"ai = { claude_live = \"true\" }", "ai.claude_live: expected true or false"},
      {"ai = { cap_5h = -0.5 }", "ai.cap_5h: expected a number"},
      {"ai = { cap_5h = nan }", "ai.cap_5h: expected a number"},
      {"ai = { cap_week = \"10\" }", "ai.cap_week: expected a number"},
      {"weather = { zip = 94110 }", "weather.zip: expected a string"},
      {"weather = { units = \"k\" }", "weather.units: \"f\" or \"c\""},
      {"weather = { units = true }", "weather.units: \"f\" or \"c\""},
      {"exempt = { apps = \"x\" }", "exempt.apps: expected a list of bundle ids"},
      {"widgets = { off = [1] }", "widgets.off: expected a list of widget names"},
      {"widgets = { off = [\"CPU\", \"nope\", \"Other\"] }",
       "widgets.off: unknown widget 'nope'" + widgets},
      {"[[panel]]\nname = \"A\"\nurl = \"u\"\n[[panel]]\nname = \"B\"\n",
       "panel #2: needs name and url"},
      {"[[panel]]\n", "panel #1: needs name and url"},
      {"panel = [3]", "panel #1: needs name and url"},
      {"panel = [{ name = \"A\", url = 3 }]", "panel #1: needs name and url"},
      {"rule = [\"float\"]", "rule #1: expected a table"},
      {"[[rule]]\naction = \"float\"\n", "rule #1: needs bundle or title"},
      {"[[rule]]\nbundle = 3\ntitle = false\naction = \"float\"\n",
       "rule #1: needs bundle or title"},
      {"[[rule]]\ntitle = \"T\"\n", "rule #1: bad action '" + actions},
      {"[[rule]]\ntitle = \"T\"\naction = 4\n", "rule #1: bad action '" + actions},
      {"[[rule]]\ntitle = \"T\"\naction = \"tall\"\n[[rule]]\nbundle = \"b\"\n"
       "action = \"workspace 12\"\n",
       "rule #2: bad action 'workspace 12" + actions},
      {"ring = { hold = [] }", holds},
      {"ring = { hold = 3 }", holds},
      {"ring = { hold = \"left_option\" }", holds},
      {"ring = { hold = [\"fn\", \"left_option\"] }", holds},
      {"ring = { order = \"window\" }", "ring.order: expected a list of names"},
      {"ring = { agents = [] }",
       "ring.agents: the agents ring is live \u2014 it takes no list (drop it from ring.order to "
       "hide it)"},
      {"ring = { agents = 3 }", "ring.agents: expected a list of names"},
      {"ring = { Desk = [\"a\", 2] }", "ring.Desk: expected a list of names"},
      {"ring = { Desk = [\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\"] }",
       "ring.Desk: at most 8 slices, clockwise from 12 (\"\" leaves a point empty)"},
      {"bindings = { \"cmd+k\" = 1 }", "bindings.cmd+k: expected a string"},
  };
  for (const auto& c : cases) {
    const auto error = failure(c.text);
    // The assertion has to come before the two checks below, because they dereference the result.
    // It ends the whole test, so later rows do not run once a text is wrongly accepted.
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->line, c.line) << c.text;
    EXPECT_EQ(error->message, c.message) << c.text;
  }
  // The text of an error of a setting names no line.
  EXPECT_EQ(failure("tv = { volume = 100.5 }")->description(),
            "mox.toml: tv.volume: expected a number 0\u2013100");
  // An error that has a line puts it right after the file name.
  EXPECT_EQ(failure("x = \"open\n")->description(), "mox.toml:1: unterminated string");
}

TEST(MoxConfig, FirstFailureInReadingOrderWins) {
  // `gaps` is read before `tv`, and `ring` before `bindings`, wherever the file puts them.
  EXPECT_EQ(failure("tv = { on = 1 }\ngaps = { inner = \"x\" }\n")->message,
            "gaps.inner: expected a number");
  // The first 10 characters are exactly "ring.hold:", enough to tell which setting failed without
  // repeating the long list of keys.
  EXPECT_EQ(failure("bindings = { a = 1 }\nring = { hold = [] }\n")->message.substr(0, 10),
            "ring.hold:");
  // The mapping sees no partial state: a bad value after good ones gives no record.
  EXPECT_TRUE(std::holds_alternative<ConfigError>(
      MoxConfig::resolve("theme = \"A\"\nbindings = { a = 1 }\n", kStudio)));
}

TEST(MoxConfig, ProfilesMergeInFileOrder) {
  // In the default environment the first two profiles apply and the third does not. Both set the
  // theme, so the later one wins, while outer = 30 from the first survives because the second says
  // nothing about gaps. The panel list of the first profile replaces the root's list as a whole.
  // The last profile has no match key and applies nowhere.
  const std::string text = R"(theme = "Root"
gaps = { inner = 4, outer = 18 }
[[panel]]
name = "Root panel"
url = "r"
[[profile]]
match = { display_count = 2 }
theme = "Two screens"
gaps = { outer = 30 }
panel = [{ name = "P1", url = "u1" }, { name = "P2", url = "u2" }]
[[profile]]
match = { model = "Mac14*" }
theme = "Later"
[[profile]]
match = { local_host_name = "laptop" }
theme = "Never"
tv = { volume = 500 }
[[profile]]
theme = "No match key"
)";
  const MoxConfig c = read(text);
  EXPECT_EQ(c.themeName, "Later");
  // The inner gap still comes from the root, since the profile's gaps table names only outer.
  EXPECT_EQ(c.gapsInner, 4.0);
  EXPECT_EQ(c.gapsOuter, 30.0);
  EXPECT_EQ(c.panels, (std::vector<MoxConfig::Panel>{{"P1", "u1"}, {"P2", "u2"}}));

  // On another machine only the root applies.
  const MoxConfig other = read(text, ConfigEnv{"desk", "Mac13,1", 1, {}});
  EXPECT_EQ(other.themeName, "Root");
  EXPECT_EQ(other.gapsOuter, 18.0);
  EXPECT_EQ(other.panels, (std::vector<MoxConfig::Panel>{{"Root panel", "r"}}));

  // A bad value in a profile fails only where the profile applies.
  const auto laptop = failure(text, ConfigEnv{"Laptop", "Mac13,1", 1, {}});
  ASSERT_TRUE(laptop.has_value());
  EXPECT_EQ(*laptop, (ConfigError{0, "tv.volume: expected a number 0\u2013100"}));

  // Elements that are not tables are skipped; a profile is never read as a setting, even
  // one that brings a `profile` key of its own; an empty match applies nowhere.
  const MoxConfig odd = read(R"(profile = [3, "x", { match = { other = 1 }, theme = "Any", profile = 5 }, { match = {}, theme = "None" }])");
  EXPECT_EQ(odd.themeName, "Any");
  // Comparing against a default record with only the theme changed shows that the profile's other
  // keys, including its own profile = 5, left no trace in any compared field.
  EXPECT_EQ(odd, [] {
    MoxConfig expected;
    expected.themeName = "Any";
    return expected;
  }());
}

}  // namespace
}  // namespace mox::mox_config_test
