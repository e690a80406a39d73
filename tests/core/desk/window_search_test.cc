/*
 * Exercises a search over open windows and tabs, together with the parsers for the text that names
 * them. Small builders make candidates, score() is checked word by word, and rank() is then
 * checked on whole lists by comparing titles in order. The later tests cover how tab elements are
 * recognised and labelled, how status suffixes leave a tab title, and how a sidebar line splits
 * into a name and a number.
 */
#include "core/desk/window_search.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using WindowSearch::Candidate;

// A window is a candidate whose last field, the place, is empty. That alone sets it apart from
// what tab() builds.
Candidate window(std::uint32_t id, std::string app, std::string title, std::int64_t recency) {
  return Candidate{id, std::move(app), std::move(title), 1, recency, std::nullopt};
}
Candidate tab(std::uint32_t id, std::string app, std::string title, std::int64_t recency,
              std::int64_t place) {
  return Candidate{id, std::move(app), std::move(title), 1, recency, place};
}

// Titles stand in for whole candidates in the ranking tests, so the titles within one list must
// differ for a wrong order to show.
std::vector<std::string> titles(const std::vector<Candidate>& cs) {
  std::vector<std::string> out;
  for (const Candidate& c : cs) out.push_back(c.title);
  return out;
}

using Titles = std::vector<std::string>;

// Points add up over the words. For the Safari window, "saf" begins the app name (3) and "pull" is
// in the title (2), giving 5. For the tab, the same app match is worth 1, so "saf" and "req" give
// 1 + 2 = 3. A word later in a window's app name, such as "chrome" in "Google Chrome", earns 1.
TEST(WindowSearchScore, WindowsWeighTheAppAndTabsTheTitle) {
  struct Case {
    Candidate c;
    std::vector<std::string> words;
    std::int64_t score;
  };
  const Case cases[] = {
      {window(1, "Safari", "Pull requests", 0), {"saf", "pull"}, 5},
      {tab(1, "Safari", "Pull requests", 0, 0), {"pull"}, 2},
      {tab(1, "Safari", "Pull requests", 0, 0), {"sa"}, 0},       // too short to name the app
      {tab(1, "Safari", "Pull requests", 0, 0), {"saf", "req"}, 3},
      {window(2, "Mail", "Inbox", 0), {"mail"}, 3},
      {window(3, "Notes", "Mailbox", 0), {"mail"}, 2},
      {window(4, "Google Chrome", "Docs", 0), {"chrome"}, 1},
      {window(4, "Google Chrome", "chrome://settings", 0), {"chrome"}, 2},
      {window(5, "Editor", "shop-api \u00b7 Pull #12", 0), {"12", "api"}, 4},
      {window(5, "Editor", "notes", 0), {"ed", "zzz"}, 0},        // every word must match
      {window(5, "Editor", "notes", 0), {}, 0},
      {window(6, "Text", "Caf\u00c9 menu", 0), {"cafe"}, 2},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(WindowSearch::score(k.c, k.words), k.score) << k.c.app << " / " << k.c.title;
  }
}

// A blank query lists windows and leaves tabs out; the word "tab" or "tabs" does the reverse, and
// words after it narrow the list. Lower recency comes first, then lower id, then place: "t3a" and
// "t3b" share recency 1 and id 3, so places 0 and 1 decide.
TEST(WindowSearchRank, BlankQueryAndTabQueries) {
  const std::vector<Candidate> all = {
      window(9, "B", "w9", 2), tab(3, "C", "t3b", 1, 1), window(4, "A", "w4", 1),
      tab(3, "C", "inbox t3a", 1, 0), window(2, "A", "w2", 1), tab(1, "Mail", "inbox t1", 5, 0)};
  EXPECT_EQ(titles(WindowSearch::rank("  ", all)), (Titles{"w2", "w4", "w9"}));
  EXPECT_EQ(titles(WindowSearch::rank("", all)), (Titles{"w2", "w4", "w9"}));
  EXPECT_EQ(titles(WindowSearch::rank("tab", all)), (Titles{"inbox t3a", "t3b", "inbox t1"}));
  EXPECT_EQ(titles(WindowSearch::rank("TABS", all)), (Titles{"inbox t3a", "t3b", "inbox t1"}));
  EXPECT_EQ(titles(WindowSearch::rank("tabs inbox", all)), (Titles{"inbox t3a", "inbox t1"}));
}

TEST(WindowSearchRank, ScoreThenRecencyIdAndPlace) {
  const std::vector<Candidate> all = {
      window(7, "Notes", "Mailbox", 0), window(8, "Mail", "Inbox", 3),
      tab(5, "Editor", "mail draft", 1, 2), window(5, "Editor", "mail list", 1),
      tab(5, "Editor", "mail old", 1, 0), window(6, "Other", "nothing", 0)};
  // Mail's window (3) first, then the 2-point ones: recency 0 (id 7), then id 5's window
  // before its tabs, tabs by place.
  EXPECT_EQ(titles(WindowSearch::rank("MAIL", all)),
            (Titles{"Inbox", "Mailbox", "mail list", "mail old", "mail draft"}));
}

// The role must match exactly, case included. A missing subrole is accepted, but a present one
// other than "AXTab" is not. A label falls back to its second argument when the first is empty or
// missing.
TEST(TabStrip, RolesAndLabels) {
  EXPECT_TRUE(TabStrip::isTab("AXRadioButton", std::nullopt));
  EXPECT_TRUE(TabStrip::isTab("AXRadioButton", "AXTab"));
  EXPECT_FALSE(TabStrip::isTab("AXRadioButton", "AXSegment"));
  EXPECT_FALSE(TabStrip::isTab(std::nullopt, std::nullopt));
  EXPECT_FALSE(TabStrip::isTab("axradiobutton", std::nullopt));
  EXPECT_EQ(TabStrip::label("T", "D"), "T");
  EXPECT_EQ(TabStrip::label("", "D"), "D");
  EXPECT_EQ(TabStrip::label("", std::nullopt), "");
  EXPECT_EQ(TabStrip::label(std::nullopt, ""), "");
}

TEST(TabTitle, StatusSuffixesGo) {
  for (const char* t : {"Docs - Memory usage - 120 MB - Pinned", "Docs - Pinned",
                        "Docs - Pinned - Memory usage", " Docs\t", "Docs - Memory usage"}) {
    EXPECT_EQ(TabTitle::clean(t), "Docs") << t;
  }
  // One memory suffix is removed, the last one, so an earlier " - Memory usage - 1" stays as part
  // of the title.
  EXPECT_EQ(TabTitle::clean("A - Memory usage - 1 - Memory usage - 2"), "A - Memory usage - 1");
}

// The split is at the last ", workspace ", which lets a name contain that text itself. Blanks in
// the name are kept, while the number may have blanks or a plus sign before it and must be at
// least 1. An empty name is refused.
TEST(CmuxSidebar, Lines) {
  using W = CmuxSidebar::Workspace;
  EXPECT_EQ(CmuxSidebar::parse("api server, workspace 3 (active)"), (W{"api server", 3}));
  EXPECT_EQ(CmuxSidebar::parse("a, workspace b, workspace 2"), (W{"a, workspace b", 2}));
  EXPECT_EQ(CmuxSidebar::parse(" x , workspace   +4"), (W{" x ", 4}));
  for (const char* line : {"a, workspace 0", ", workspace 2", "a, workspace -1", "a, workspace ",
                           "a, workspace x", "a, Workspace 2", "no separator", ""}) {
    EXPECT_FALSE(CmuxSidebar::parse(line)) << line;
  }
}

}  // namespace
}  // namespace mox
