/*
 * Tests the rules behind the session list: which pill a state word gets, which state a remote
 * session reports, how a host name becomes a label, and how machines are sorted and filtered into
 * sections. Most tests walk a table and print the input of a failing row. The section tests share
 * one fixture, which googletest builds afresh for each test, so a test may overwrite its rows
 * without disturbing the next.
 */
#include "core/sessions/session_list.h"

#include <gtest/gtest.h>

namespace mox::session_list_test {
namespace {

using namespace SessionList;
using SessionList::Entry;
using Json = nlohmann::json;

TEST(SessionList, PillTable) {
  // The state is trimmed and compared without regard to letter case. A word outside the table is
  // shown in upper case with the idle tone, so "compiling" gives "COMPILING"; the mapping may
  // lengthen it, as "straße" gives "STRASSE". "bg task" is matched as a prefix: "bg task 2" keeps
  // its tail and still gets the working tone.
  const std::pair<const char*, Pill> cases[] = {
      {" busy ", {"WORKING", Tone::working}},
      {"working", {"WORKING", Tone::working}},
      {"Waiting", {"BLOCKED", Tone::blocked}},
      {"blocked", {"BLOCKED", Tone::blocked}},
      {"shell", {"BG TASK", Tone::working}},
      {"exited", {"EXITED", Tone::gone}},
      {"ended", {"EXITED", Tone::gone}},
      {"gone", {"EXITED", Tone::gone}},
      {"dead", {"EXITED", Tone::gone}},
      {"", {"IDLE", Tone::idle}},
      {" \t\u3000", {"IDLE", Tone::idle}},
      {"idle", {"IDLE", Tone::idle}},
      {"undeclared", {"IDLE", Tone::idle}},
      {"bg task 2", {"BG TASK 2", Tone::working}},
      {"\tBG TASKS ", {"BG TASKS", Tone::working}},
      {"compiling", {"COMPILING", Tone::idle}},
      {"straße", {"STRASSE", Tone::idle}},
      // Line breaks are not trimmed, so this is no table word.
      {"busy\n", {"BUSY\n", Tone::idle}},
      // A Kelvin sign is canonically a "K": the same word.
      {"wor\u212Aing", {"WORKING", Tone::working}},
      // An accent on the last letter makes another character: not the prefix.
      {"bg task\u0301", {"BG TASK\u0301", Tone::idle}},
  };
  // The quotes make blank and whitespace-only states visible in a failure message.
  for (const auto& [state, want] : cases) EXPECT_EQ(pill(state), want) << '"' << state << '"';
}

TEST(SessionList, EntryTakesItsPillOnceAndShowsItsSubtitle) {
  // The arguments are key, name, kind, project, state and linked. The subtitle joins kind and
  // project; with an empty project the separator goes too, as the second entry shows.
  const Entry row("k1", "build", "agent", "web", "busy", true);
  EXPECT_EQ(row.word, "WORKING");
  EXPECT_EQ(row.tone, Tone::working);
  EXPECT_TRUE(row.linked);
  EXPECT_EQ(row.subtitle(), "agent \u00B7 web");
  EXPECT_EQ(Entry("k2", "x", "shell", "", "", false).subtitle(), "shell");
}

TEST(SessionList, RemoteState) {
  struct Case {
    Json holder;
    // No value and an empty string differ: without a value the holder decides, while an empty
    // string is itself an answer and means idle.
    std::optional<std::string> claude;
    const char* want;
  };
  // The rows fix the order of precedence. A given claude state beats the holder: "busy" becomes
  // "working" although the holder says "exited". Next comes agent_state if it is a string, so the
  // number 3 is passed over and "EXITED" from state is used, in lower case. A "waiting" found in
  // state counts only when lane is "agent"; otherwise the answer is idle. Holders that are no
  // object, or hold null, also end at idle.
  const Case cases[] = {
      {{{"state", "exited"}}, "busy", "working"},
      {{{"state", "exited"}}, "", "idle"},
      {{}, "Waiting", "Waiting"},
      {{{"agent_state", "Working"}, {"state", "exited"}}, std::nullopt, "working"},
      {{{"agent_state", 3}, {"state", "EXITED"}}, std::nullopt, "exited"},
      {{{"state", "WAITING"}}, std::nullopt, "idle"},
      {{{"state", "WAITING"}, {"lane", "agent"}}, std::nullopt, "waiting"},
      {{{"state", "waiting"}, {"lane", "raw"}}, std::nullopt, "idle"},
      {{{"state", "waiting"}, {"lane", 7}}, std::nullopt, "idle"},
      {Json::object(), std::nullopt, "idle"},
      {Json::array({1, 2}), std::nullopt, "idle"},
      {{{"state", nullptr}}, std::nullopt, "idle"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remoteState(c.holder, c.claude), c.want) << c.holder.dump();
  }
}

TEST(SessionList, RemoteListWord) {
  // Only the whole word is replaced, in any letter case; other words come back with their case
  // unchanged.
  EXPECT_EQ(remoteListWord("Shell"), "idle");
  EXPECT_EQ(remoteListWord("SHELL"), "idle");
  EXPECT_EQ(remoteListWord("working"), "working");
  EXPECT_EQ(remoteListWord("Shells"), "Shells");
}

TEST(SessionList, MachineLabel) {
  // "teams-macbook-pro.local" shows the steps: the part before the dot is split at "-", the first
  // piece "teams" is dropped because it has at least three characters, ends in "s" and is followed
  // by others, and the rest is joined with spaces in upper case. "js" is too short to be dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"teams-macbook-pro.local", "MACBOOK PRO"},
      {"mac-mini.local", "MAC MINI"},
      {"studio", "STUDIO"},
      {"js-air", "JS AIR"},
      {"jess", "JESS"},            // no "-": never shortened
      {"jess-", "JESS"},           // one piece once empty ones are dropped
      {"Chris--Air.lan", "AIR"},   // case folded before the test for "s"
      {"ab-cs-x", "AB CS X"},      // the first piece is too short
      {".local", "LOCAL"},         // no piece before the dot: the first piece after it
      {"...", "..."},              // no piece at all: the whole name
      {"", ""},
      {"zoë-mini", "ZOË MINI"},
      {"anaïs-mini", "MINI"},      // three characters or more, ends in "s"
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(machineLabel(host), want) << host;
}

TEST(SessionList, RemoteKeyAndTotal) {
  EXPECT_EQ(remoteKey("mini", "ab12"), "remote:mini:ab12");
  EXPECT_EQ(total({}), 0u);
  // The total counts rows whatever the status of their machine: 2 + 0 + 1 = 3, including the row
  // of a machine that is still being asked.
  const std::vector<Machine> machines = {
      {"a", "A", Ok{}, {Entry("1", "n", "k", "", "", false), Entry("2", "m", "k", "", "", false)}},
      {"b", "B", Unreachable{"timed out"}, {}},
      {"c", "C", Asking{}, {Entry("3", "o", "k", "", "", false)}},
  };
  EXPECT_EQ(total(machines), 3u);
}

// Keeps the order of the entries, so comparing the result checks sorting as well as filtering.
std::vector<std::string> keys(const Machine& m) {
  std::vector<std::string> out;
  for (const Entry& e : m.entries) out.push_back(e.key);
  return out;
}

std::vector<std::string> ids(const std::vector<Machine>& ms) {
  std::vector<std::string> out;
  for (const Machine& m : ms) out.push_back(m.id);
  return out;
}

class Sections : public ::testing::Test {
 protected:
  // The rows are out of order on purpose, and the two "alpha" rows share a project, so that only
  // the key can order them. "mini" has no rows, which separates the rule for empty machines from
  // the others.
  std::vector<Machine> machines = {
      {"here", "THIS MAC", Ok{},
       {
           Entry("k3", "beta", "agent", "web", "busy", false),
           Entry("k1", "alpha", "shell", "api", "shell", false),
           Entry("k2", "alpha", "shell", "api", "", false),
           Entry("k0", "Zeta", "agent", "", "waiting", false),
       }},
      {"mini", "MAC MINI", Unreachable{"no route"}, {}},
      {"studio", "STUDIO", Asking{}, {Entry("remote:studio:9", "café", "agent", "docs", "exited", true)}},
  };
};

TEST_F(Sections, NoQueryKeepsEveryMachineSorted) {
  // A query of blanks counts as no query, and only then does the empty machine "mini" stay in the
  // list.
  const auto shown = sections(machines, "  \t ");
  ASSERT_EQ(ids(shown), (std::vector<std::string>{"here", "mini", "studio"}));
  // Name, then project, then key; byte order, so "Zeta" sorts before "alpha".
  EXPECT_EQ(keys(shown[0]), (std::vector<std::string>{"k0", "k1", "k2", "k3"}));
  EXPECT_EQ(shown[1].status, Status(Unreachable{"no route"}));
  EXPECT_EQ(shown[2].status, Status(Asking{}));
}

TEST_F(Sections, StableForRowsEqualInAllKeys) {
  // Name, project and key are equal, so only the kind tells which row came first. A sort that is
  // not stable could swap them.
  machines[0].entries = {Entry("k", "n", "a", "p", "busy", false),
                         Entry("k", "n", "b", "p", "busy", false)};
  const auto shown = sections(machines, "");
  EXPECT_EQ(shown[0].entries[0].kind, "a");
  EXPECT_EQ(shown[0].entries[1].kind, "b");
}

TEST_F(Sections, LabelMatchKeepsAllEntriesButNotAnEmptyMachine) {
  // The trimmed query matches both "THIS MAC" and "MAC MINI", but a machine without rows is
  // dropped once there is a query.
  EXPECT_EQ(ids(sections(machines, " MAC ")), (std::vector<std::string>{"here"}));
  const auto shown = sections(machines, "this mac");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].entries.size(), 4u);
}

TEST_F(Sections, EntriesFilteredByNameProjectKindOrWord) {
  struct Case {
    const char* find;
    std::vector<std::string> ids;
    // Keys of the first section shown, not of all of them.
    std::vector<std::string> firstKeys;
  };
  const Case cases[] = {
      {"ALPHA", {"here"}, {"k1", "k2"}},          // name, any letter case
      {"web", {"here"}, {"k3"}},                  // project
      {"agent", {"here", "studio"}, {"k0", "k3"}},  // kind
      {"bg task", {"here"}, {"k1"}},              // pill word
      {"blocked", {"here"}, {"k0"}},
      {"k1", {}, {}},                             // the key is not looked at
      {"remote", {}, {}},
      {"cafe\u0301", {"studio"}, {"remote:studio:9"}},  // canonically equivalent
      {"caf", {"studio"}, {"remote:studio:9"}},
  };
  for (const Case& c : cases) {
    const auto shown = sections(machines, c.find);
    EXPECT_EQ(ids(shown), c.ids) << c.find;
    // Guards shown[0] for the rows that expect no section.
    if (!shown.empty()) {
      EXPECT_EQ(keys(shown[0]), c.firstKeys) << c.find;
    }
  }
}

}  // namespace
}  // namespace mox::session_list_test
