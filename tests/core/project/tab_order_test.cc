/*
 * Covers the saved tab order from its text form to the order drawn on screen. parse() and render()
 * turn the settings file into a Config and back, sorted() orders tabs by it, and slots() adds
 * group headings and folding. drawnOrder() gives the tab indexes alone, moved() works out a new
 * saved order after a drag, and suggestion() proposes a group from related project names. Project
 * keys are lower case once parsed, and the later functions are tested with such keys.
 */
#include "core/project/tab_order.h"

#include <string>

#include <gtest/gtest.h>

#include "core/project/tab_ordering.h"

namespace mox::TabOrder {
namespace {

// The render tests compare whole files, so this must equal the header that render() writes, byte
// for byte.
constexpr std::string_view kHeader =
    "# WINDROVE's tab order on this Mac (Mox writes it; editing is fine). Keyed by project "
    "folder.\n";

// The raw word is what the file stores, so each sort must survive the trip to text and back. Words
// are matched with their case. A live sort is one whose order can change by itself as tabs work.
TEST(TabOrderSort, RawValuesTitlesAndLiveness) {
  ASSERT_EQ(allCases.size(), 4U);
  EXPECT_EQ(title(Sort::manual), "MANUAL \u00B7 your drag order");
  EXPECT_EQ(title(Sort::az), "A\u2013Z");
  EXPECT_EQ(title(Sort::needs), "NEEDS YOU FIRST");
  EXPECT_EQ(title(Sort::activity), "BY ACTIVITY \u00B7 last turn first");
  for (const Sort s : allCases) EXPECT_EQ(sortFromRaw(rawValue(s)), s);
  EXPECT_FALSE(sortFromRaw("Needs"));
  EXPECT_FALSE(sortFromRaw(""));
  EXPECT_TRUE(live(Sort::needs) && live(Sort::activity));
  EXPECT_FALSE(live(Sort::manual) || live(Sort::az));
}

// Broken text gives the complete default record instead of an error. An unknown sort word also
// falls back to the default.
TEST(TabOrderParse, BadOrEmptyTextGivesTheDefaultRecord) {
  for (const char* text : {"", "sort = \"needs\n", "order = [\"a\"", "just words", "[a.b]\n",
                           "sort = \"Needs\"\n"}) {
    EXPECT_EQ(parse(text), Config{}) << text;
  }
}

// " Api " and "api" become the same key, and the first one keeps its place; blank keys are
// dropped. One element that is not a string discards the whole list, as with ["a", 1].
TEST(TabOrderParse, OrderIsTrimmedLowerCasedAndUnique) {
  const Config c = parse("order = [\" Api \", \"api\", \"\", \"WEB\", \"\\t\"]\n");
  EXPECT_EQ(c.order, (std::vector<std::string>{"api", "web"}));
  EXPECT_TRUE(parse("order = [\"a\", 1]\n").order.empty());
  EXPECT_TRUE(parse("order = \"a\"\n").order.empty());
  EXPECT_EQ(parse("sort = 3\n").sort, Sort::manual);
  EXPECT_EQ(parse("sort = \"activity\"\n").sort, Sort::activity);
}

// Groups are read from top to bottom, and a project belongs to the first kept group that names it.
// "Other" loses "lib" to "Tools" in this way. A group left without projects is dropped, and folded
// = "true" counts as false because it is a string.
TEST(TabOrderParse, GroupsKeepTheFirstNameAndTheFirstClaim) {
  const Config c = parse(
      "[[groups]]\nname = \"Tools\"\nprojects = [\"CLI\", \"lib\"]\nfolded = true\n"
      "[[groups]]\nname = \"  Tools \"\nprojects = [\"x\"]\n"     // same name once trimmed
      "[[groups]]\nname = \"Other\"\nprojects = [\"lib\", \"x\", \"y\"]\nfolded = \"true\"\n"
      "[[groups]]\nname = \"Claimed\"\nprojects = [\"cli\"]\n"    // every key claimed earlier
      "[[groups]]\nname = \"Empty\"\nprojects = []\n"
      "[[groups]]\nprojects = [\"z\"]\n"                          // no name
      "[[groups]]\nname = 5\nprojects = [\"z\"]\n"
      "[[groups]]\nname = \"   \"\nprojects = [\"z\"]\n");
  ASSERT_EQ(c.groups.size(), 2U);
  EXPECT_EQ(c.groups[0], (Group{"Tools", {"cli", "lib"}, true}));
  // "x" was not claimed by the dropped second "Tools", so "Other" keeps it.
  EXPECT_EQ(c.groups[1], (Group{"Other", {"x", "y"}, false}));
  ASSERT_NE(c.group("cli"), nullptr);
  EXPECT_EQ(c.group("cli")->name, "Tools");
  // The lookup does not change case, so callers must pass a key that is already in lower case.
  EXPECT_EQ(c.group("CLI"), nullptr);
  EXPECT_EQ(parse("groups = 3\n").groups.size(), 0U);
  EXPECT_EQ(parse("groups = [1, \"a\"]\n").groups.size(), 0U);
}

TEST(TabOrderRender, DefaultRecordIsThreeLines) {
  EXPECT_EQ(render(Config{}),
            std::string(kHeader) +
                "sort = \"manual\"            # manual | az | needs | activity\norder = []\n");
}

TEST(TabOrderRender, WritesTheDocumentedForm) {
  const Config c{Sort::needs, {"api", "web"}, {Group{"Tools", {"cli"}, true}}};
  EXPECT_EQ(render(c), std::string(kHeader) +
                           "sort = \"needs\"            # manual | az | needs | activity\n"
                           "order = [\"api\", \"web\"]\n"
                           "\n[[groups]]\nname = \"Tools\"\nprojects = [\"cli\"]\nfolded = true\n");
}

TEST(TabOrderRender, EveryWritableNameReadsBack) {
  // These names are already trimmed, in lower case where they are keys, and without repeats.
  // Otherwise parse() would tidy them and the comparison with the original would fail.
  const Config c{Sort::az,
                 {"a\"b", "c\\d", "line\nfeed", "tab\there", "caf\u00e9 \u00b7 x", "#hash"},
                 {Group{"Quote \" and \\ slash", {"p1"}, false},
                  Group{"Two\nlines\tand tab", {"p2", "p\n3"}, true},
                  Group{"[[groups]]", {"p4"}, false}}};
  const std::string text = render(c);
  EXPECT_NE(text.find("name = \"Two\\nlines\\tand tab\""), std::string::npos);
  EXPECT_EQ(parse(text), c);
  // Rendering again must give identical text, so that reading and saving an unchanged record
  // leaves the file as it was.
  EXPECT_EQ(render(parse(text)), text);
}

TEST(TabOrderRender, OtherControlCharactersAreLeftOutSoTheFileStillReads) {
  const Config c{Sort::needs,
                 {"ok", "bell\x07", "cr\r", "del\x7f", "c1\u0085"},
                 {Group{"Bad\x01name", {"a"}, false}, Group{"Good", {"b", "esc\x1b", "\u0301x"}, true}}};
  const Config back = parse(render(c));
  EXPECT_EQ(back, (Config{Sort::needs, {"ok"}, {Group{"Good", {"b"}, true}}}));
  // A hand edit that slipped such a character in is refused the same way on reading.
  EXPECT_EQ(parse("order = [\"a\x01\", \"b\"]\n").order, std::vector<std::string>{"b"});
}

TEST(TabOrderPath, UnderTheHomeFolder) {
  EXPECT_EQ(defaultPath("/home/u"), "/home/u/.config/mox/windrove-tabs.toml");
}

// The index is the tab's identity in these tests; expected orders are written as lists of indexes.
// The defaults let a test name just the fields its sort looks at.
Tab tab(std::int64_t index, std::string project, std::string name = "", std::string state = "",
        double last = 0) {
  return Tab{index, std::move(project), std::move(name), std::move(state), last};
}

std::vector<std::int64_t> indexes(const std::vector<Tab>& tabs) {
  std::vector<std::int64_t> out;
  for (const Tab& t : tabs) out.push_back(t.index);
  return out;
}

using Ids = std::vector<std::int64_t>;

// The manual order is also the tie-breaker for the other sorts, so it is worked out first. A
// repeated project in the saved order, here "web", has no further effect. State words are matched
// with their case, so "Waiting" ranks as unknown, after idle and before exited.
TEST(TabOrderSorted, EachSortWithItsTies) {
  const std::vector<Tab> tabs = {tab(0, "zeta", "beta", "idle", 5),
                                 tab(1, "api", "Alpha", "exited", 9),
                                 tab(2, "web", "alpha", "working", 5),
                                 tab(3, "misc", "gamma", "Waiting", 1),
                                 tab(4, "api", "delta", "waiting", 7)};
  Config c;
  EXPECT_EQ(indexes(sorted(tabs, c)), (Ids{0, 1, 2, 3, 4}));
  c.order = {"web", "api", "web"};
  const Ids manual{2, 1, 4, 0, 3};  // listed first (web, api), unlisted in input order
  EXPECT_EQ(indexes(sorted(tabs, c)), manual);
  c.sort = Sort::az;  // Alpha and alpha compare equal: manual order (2 before 1)
  EXPECT_EQ(indexes(sorted(tabs, c)), (Ids{2, 1, 0, 4, 3}));
  c.sort = Sort::needs;  // waiting, working, idle, "Waiting" (unknown word), exited
  EXPECT_EQ(indexes(sorted(tabs, c)), (Ids{4, 2, 0, 3, 1}));
  c.sort = Sort::activity;  // 9, 7, then the two 5s in manual order (2 before 0), 1
  EXPECT_EQ(indexes(sorted(tabs, c)), (Ids{1, 4, 2, 0, 3}));
}

// A group heading stands where its first member would be, and the other members move up to it:
// tabs 1, 3 and 4 come together ahead of 2. The heading carries the member count and the most
// pressing state, here "working" over idle and exited.
TEST(TabOrderSlots, GroupsFoldingAndFrozenOrders) {
  const std::vector<Tab> tabs = {tab(0, "a", "", "idle"), tab(1, "g1", "", "idle"),
                                 tab(2, "b", "", "waiting"), tab(3, "g2", "", "working"),
                                 tab(4, "g1", "", "exited")};
  Config c;
  c.groups = {Group{"G", {"g1", "g2"}, false}};
  EXPECT_EQ(slots(tabs, c, 0, std::nullopt),
            (std::vector<Slot>{Slot::tab(0), Slot::group("G", 3, "working", false), Slot::tab(1),
                               Slot::tab(3), Slot::tab(4), Slot::tab(2)}));
  c.groups[0].folded = true;
  EXPECT_EQ(slots(tabs, c, 0, std::nullopt),
            (std::vector<Slot>{Slot::tab(0), Slot::group("G", 3, "working", true), Slot::tab(2)}));
  // The third argument is the index of a tab that must stay visible. Tab 3 is drawn under its
  // folded group, while tabs 1 and 4 stay hidden.
  EXPECT_EQ(slots(tabs, c, 3, std::nullopt),
            (std::vector<Slot>{Slot::tab(0), Slot::group("G", 3, "working", true), Slot::tab(3),
                               Slot::tab(2)}));
  // Folding does not shorten this list: the group is still folded here, yet its tabs 1, 3 and 4
  // are all returned.
  EXPECT_EQ(drawnOrder(tabs, c, 0, std::nullopt), (Ids{0, 1, 3, 4, 2}));

  // A frozen order holds a live sort still; tabs it lacks come last. Manual ignores it.
  c.groups.clear();
  const Ids frozen{4, 3, 0};
  EXPECT_EQ(drawnOrder(tabs, c, 0, frozen), (Ids{0, 1, 2, 3, 4}));
  c.sort = Sort::needs;
  EXPECT_EQ(drawnOrder(tabs, c, 0, std::nullopt), (Ids{2, 3, 0, 1, 4}));
  // Tabs 2 and 1 are not in the frozen order, so they follow it in the live order, waiting before
  // idle.
  EXPECT_EQ(drawnOrder(tabs, c, 0, frozen), (Ids{4, 3, 0, 2, 1}));
}

// parse() would drop the second "Same", so the Config is built by hand. A drawing step that told
// groups apart by name alone would lose tab 1.
TEST(TabOrderSlots, GroupsWithOneNameAreBothDrawn) {
  const std::vector<Tab> tabs = {tab(0, "a"), tab(1, "b")};
  Config c;
  c.groups = {Group{"Same", {"a"}, false}, Group{"Same", {"b"}, false}};
  EXPECT_EQ(drawnOrder(tabs, c, 0, std::nullopt), (Ids{0, 1}));
}

// The result begins with the drawn projects in their new order, then adds saved ones that are not
// drawn. In the first case "d" goes before "b", giving a, d, b, c, and then x and y from the saved
// list. Without that tail, a drag would forget the places of closed projects.
TEST(TabOrderMoved, DropsAndKeepsTheSavedRest) {
  using Keys = std::vector<std::string>;
  const Keys drawn{"a", "b", "c", "d"};
  const Keys saved{"x", "a", "y"};
  EXPECT_EQ(moved({"d"}, std::string("b"), drawn, saved), (Keys{"a", "d", "b", "c", "x", "y"}));
  EXPECT_EQ(moved({"a", "c"}, std::nullopt, drawn, saved), (Keys{"b", "d", "a", "c", "x", "y"}));
  // `before` that is itself moving, or unknown: the end.
  EXPECT_EQ(moved({"a"}, std::string("a"), drawn, {}), (Keys{"b", "c", "d", "a"}));
  EXPECT_EQ(moved({"a"}, std::string("q"), drawn, {}), (Keys{"b", "c", "d", "a"}));
  // A moving project that is not drawn is not inserted, but stays where it stands in `saved`.
  EXPECT_EQ(moved({"y", "b"}, std::string("a"), drawn, saved), (Keys{"b", "a", "c", "d", "x", "y"}));
  // Nothing is drawn, so "a" is not inserted, and the repeated "x" in the saved list is kept once.
  EXPECT_EQ(moved({"a"}, std::nullopt, {}, {"x", "y", "x"}), (Keys{"x", "y"}));
}

// The stem must be a project in its own right: "shop-web" alone suggests nothing for "shop-api".
// The three letters of "api" are too few. The group's name is the stem in capitals, and its
// members are sorted without repeats.
TEST(TabOrderSuggestion, ShortestStemAndGroupedMembers) {
  const auto s = suggestion("shop-api", {"shop", "shop-web", "notes", "shop"}, Config{});
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (Suggestion{"SHOP", {"shop", "shop-api", "shop-web"}}));
  EXPECT_FALSE(suggestion("shop-api", {"shop-web"}, Config{}));
  EXPECT_FALSE(suggestion("api", {"api-web", "api"}, Config{}));
  Config grouped;
  grouped.groups = {Group{"STORE", {"shop", "shop-api", "shop-web"}, false}};
  EXPECT_FALSE(suggestion("shop-api", {"shop", "shop-web"}, grouped));
  // This takes "shop-web" out of the group. The suggestion is held back only while one group
  // already has all the members, so it now returns.
  grouped.groups[0].projects.pop_back();
  EXPECT_TRUE(suggestion("shop-api", {"shop", "shop-web"}, grouped));
  // Characters, not bytes: four letters with accents are a stem; "cafe" is no prefix of "café".
  EXPECT_EQ(suggestion("\u00e9t\u00e9s-x", {"\u00e9t\u00e9s"}, Config{})->name,
            "\u00c9T\u00c9S");
  EXPECT_FALSE(suggestion("cafe\u0301-x", {"cafe"}, Config{}));
}

}  // namespace
}  // namespace mox::TabOrder
