/*
 * Checks how watch findings, a posture line and the answers of the fix command become the grouped
 * and ranked rows of a Board, and the short texts shown around them. One path reads the fixture
 * documents, builds the board, renders it as text and compares that with a golden file. The other
 * tests build small inputs in code to pin down one rule each: grouping, ranking, fallback wording,
 * or fields left out. The last one pushes volume and extreme times through the readers, the board
 * and the pill.
 */
#include "core/advisories/vesk_board.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "advisories_fixture.h"
#include "base/json_writer.h"
#include "core/advisories/vesk_pill.h"
#include "test_paths.h"

namespace mox {
namespace {

using Vesk::Row;
using Vesk::Step;

// A row as one block of text: its key, then each field that is present, then its steps as
// compact JSON, so a golden file shows every field of every row.
std::string render(const Row& row) {
  std::string out = row.key() + "\n";
  // An absent field prints no line, while an empty one prints its name with nothing after it, so
  // the golden file tells the two apart.
  auto field = [&](const char* name, const std::optional<std::string>& v) {
    if (v) out += std::string("  ") + name + ": " + *v + "\n";
  };
  field("severity", row.severity);
  field("detail", row.detail);
  field("basis", row.basis);
  field("check", row.check);
  field("id", row.id);
  field("note", row.note);
  out += std::string("  measured: ") + (row.measured ? "yes" : "no") +
         (row.isNew ? ", new\n" : "\n");
  for (const Step& s : row.steps) {
    // A step whose JSON cannot be written shows as "?", which then differs from the golden file
    // instead of stopping the test.
    out += "  step " + ovix::json::write(s.json(), ovix::json::kHolder).value_or("?") + "\n";
  }
  return out;
}

std::string render(const Vesk::Board& board) {
  std::string out;
  // The heading is printed for an empty group too, so a row that moves between groups shows up as
  // a clear change.
  auto group = [&](const char* name, const std::vector<Row>& rows) {
    out += std::string("== ") + name + "\n";
    for (const Row& r : rows) out += render(r);
  };
  group("to do", board.toDo);
  group("waiting", board.waiting);
  group("declined", board.declined);
  out += "== ok\n";
  for (const std::string& name : board.ok) out += name + "\n";
  group("not determined", board.notDetermined);
  return out;
}

// Compares with the golden file; OVIX_UPDATE_GOLDEN=1 rewrites it instead (review the diff).
void expect_golden(const std::string& got, const std::string& name) {
  const std::string path = ovix::test::source_dir() + "/tests/core/advisories/fixtures/" + name;
  if (std::getenv("OVIX_UPDATE_GOLDEN") != nullptr) {
    // The stream is a temporary and closes at the end of this statement, so the comparison below
    // reads the finished file back. In update mode it therefore checks that the write worked.
    std::ofstream(path, std::ios::binary) << got;
  }
  EXPECT_EQ(got, test::advisory_fixture(name));
}

// The documents are read afresh for each test. A document that fails to read leaves its optional
// empty, so tests assert on it before they dereference it.
struct FixtureBoard : ::testing::Test {
  std::optional<Vesk::Watch> watch = Vesk::watch(test::advisory_fixture("watch.json"));
  std::optional<Vesk::PostureLine> posture =
      Vesk::postureReport(test::advisory_fixture("posture.json"));
  Vesk::Fixes fixes = test::fixture_fixes();
};

TEST_F(FixtureBoard, GroupsRowsAndStepsMatchTheGoldenFile) {
  ASSERT_TRUE(watch && posture);
  expect_golden(render(Vesk::board(watch, posture, fixes)), "board.golden");
}

TEST_F(FixtureBoard, HeaderAndInferredLine) {
  ASSERT_TRUE(watch);
  EXPECT_EQ(Vesk::advisoryHeader(*watch),
            "10 surfaced \u00B7 7 measured \u00B7 3 inferred \u00B7 2 cleared \u00B7 PARTIAL: 3 "
            "deferred to the next refresh");
  EXPECT_EQ(Vesk::inferredLine(*watch),
            "3 inferred \u00B7 1 high \u00B7 1 moderate \u00B7 1 unscored \u00B7 same version "
            "range 2 \u00B7 name match 1 \u00B7 python 2, libxml2 1");
  // Only the status changes in this copy. The counts still hold the 3 deferred, yet the PARTIAL
  // part must go once the status is "complete".
  Vesk::Watch complete = *watch;
  complete.status = "complete";
  EXPECT_EQ(Vesk::advisoryHeader(complete),
            "10 surfaced \u00B7 7 measured \u00B7 3 inferred \u00B7 2 cleared");
}

TEST(VeskBoard, EmptyInputsGiveEmptyGroups) {
  EXPECT_EQ(Vesk::board(std::nullopt, std::nullopt, {}), Vesk::Board{});
  Vesk::Watch w;
  // Without counts the "cleared" part is dropped, not shown as 0, and with nothing inferred there
  // is no inferred line at all.
  EXPECT_EQ(Vesk::advisoryHeader(w), "0 surfaced \u00B7 0 measured \u00B7 0 inferred");
  EXPECT_EQ(Vesk::inferredLine(w), std::nullopt);
}

Vesk::Finding finding(std::string name, std::string applies,
                      std::optional<std::string> severity = {},
                      std::optional<std::string> because = {}) {
  Vesk::Finding f;
  // The key has to be built before name is moved away; after that the text is read from f.name.
  f.key = "watch.advisory.osv." + name;
  f.name = std::move(name);
  f.cve = "GHSA-" + f.name;
  f.applies = std::move(applies);
  f.severity = std::move(severity);
  f.inferred_because = std::move(because);
  return f;
}

TEST(VeskBoard, InferredLineOrdersByCountThenText) {
  Vesk::Watch w;
  // Five of the six are inferred. The severities shown add up to 4, as "critical" is missing from
  // them. Reasons go by count, so "z reason 2" comes before "a reason 1", and findings without a
  // reason add nothing. Among names a leads with 2; b, c and d tie at 1 and go by text, and d
  // falls off because only three names are shown.
  w.findings = {finding("b", "x", "critical", "z_reason"), finding("a", "x", {}, "a_reason"),
                finding("c", "x", "high", "z_reason"),     finding("a", "x", "high"),
                finding("d", "x"), finding("m", "measured", "high", "ignored")};
  // Only inferred findings count; "critical" is shown nowhere but in the total.
  EXPECT_EQ(Vesk::inferredLine(w), "5 inferred \u00B7 2 high \u00B7 2 unscored \u00B7 z reason 2 "
                                   "\u00B7 a reason 1 \u00B7 a 2, b 1, c 1");
  // A watch whose findings are all inferred has no advisory rows but a line.
  w.findings.pop_back();
  EXPECT_TRUE(Vesk::board(w, std::nullopt, {}).waiting.empty());
  EXPECT_EQ(Vesk::advisoryHeader(w), "5 surfaced \u00B7 0 measured \u00B7 5 inferred");
}

TEST(VeskBoard, PackageRowsGroupAndRank) {
  auto measured = [](std::string key, std::string name, std::optional<std::string> state,
                     std::optional<std::string> severity) {
    Vesk::Finding f;
    f.key = "watch.advisory.brew." + key;
    f.name = std::move(name);
    f.cve = key;
    f.applies = "measured";
    f.state = std::move(state);
    f.severity = std::move(severity);
    return f;
  };
  // Two findings each for git and curl become one row per package. The state outweighs the
  // severity in the order: zlib is high but has no state, so it lands last as UNKNOWN, behind a
  // moderate row that is waiting.
  std::vector<Vesk::Finding> findings = {
      measured("C1", "zlib", std::nullopt, "high"),
      measured("C2", "curl", "action", "Unknown"),
      measured("C3", "git", "action", "moderate"),
      measured("C4", "curl", "action", "HIGH"),
      measured("C5", "xz", "action", std::nullopt),
      measured("C6", "git", "action", "high"),
      measured("C7", "odd", "waiting_on_package", "moderate"),
  };
  // This is the waiting package "odd"; the version ends up in its row title as "(brew has 2.0)".
  findings[6].brew_stable = "2.0";
  const std::vector<Row> rows = Vesk::measuredRows(findings, {});
  std::vector<std::string> order;
  for (const Row& r : rows) order.push_back(r.key() + " " + r.severity.value_or("-"));
  // "HIGH" is not a rank the table knows, so curl's worst is its first; severities rank after
  // being lower-cased, so the row "HIGH" then ranks as high.
  EXPECT_EQ(order, (std::vector<std::string>{"TO DO|git HIGH", "TO DO|curl UNKNOWN",
                                             "TO DO|xz -", "WAITING|odd (brew has 2.0) MODERATE",
                                             "UNKNOWN|zlib HIGH"}));
  // The CVEs keep the order of the input, so C3 comes first although C6 is the more severe one.
  // One step covers both.
  EXPECT_EQ(rows[0].detail, "C3, C6");
  EXPECT_EQ(rows[0].steps.size(), 1u);
  EXPECT_EQ(rows[0].steps[0].cves, (std::vector<std::string>{"C3", "C6"}));
  EXPECT_EQ(rows[0].id, "brew:git");
  EXPECT_EQ(rows[1].detail, "C2, C4");
  // The fixes map is empty here, so each step explains itself with a stock sentence, and the
  // waiting row and the row without a state get different ones.
  EXPECT_EQ(rows[3].steps[0].why,
            "Nothing to run yet: no newer build is offered. This clears once one ships.");
  EXPECT_EQ(rows[4].steps[0].why, "vesk has no fix information for this yet.");
  EXPECT_EQ(rows[4].steps[0].kind, Vesk::HowKind::judgment);
}

// The key does not start with watch.advisory, so no fix id can be made from it. The step then
// takes the finding's key as its id, while the row's id stays absent.
TEST(VeskBoard, PackageStepWithoutAScope) {
  Vesk::Finding f;
  f.key = "inventory.zlib";
  f.name = "zlib";
  f.cve = "CVE-1";
  f.applies = "measured";
  f.state = "action";
  f.summary = "s";
  Vesk::Fixes fixes;
  // The id is present with an empty list, meaning that vesk was asked and resolved nothing. The
  // sentence differs from the one for the zlib row above, where the map had no entry.
  fixes["inventory.zlib"] = {};
  const Step step = Vesk::packageStep({f}, "action", fixes);
  EXPECT_EQ(step.id, "inventory.zlib");
  EXPECT_EQ(step.why, "vesk gave no fix for this.");
  EXPECT_FALSE(step.how.has_value());
  EXPECT_EQ(step.cves, std::vector<std::string>{"CVE-1 \u00B7 s"});
  EXPECT_EQ(Vesk::measuredRows({f}, fixes)[0].id, std::nullopt);
}

TEST(VeskBoard, HowHints) {
  auto step = [](std::optional<std::string> how, Vesk::HowKind kind,
                 std::optional<std::string> needs = {}) {
    Step s;
    s.id = "s";
    s.how = std::move(how);
    s.kind = kind;
    s.needs = std::move(needs);
    return s;
  };
  using K = Vesk::HowKind;
  struct Case {
    std::vector<Step> steps;
    std::optional<std::string> want;
  };
  // Only steps with a `how` are counted, by kind, and equal steps count again. "needs sudo"
  // depends on the exact lower-case word and appears even when nothing is counted. In the longest
  // case a and b make 2 commands, c makes 1 setting, and d makes 1 your call and adds the sudo
  // part. "your call" has no plural form.
  const Case cases[] = {
      {{}, std::nullopt},
      {{step(std::nullopt, K::command), step(std::nullopt, K::settings)}, std::nullopt},
      {{step(std::nullopt, K::command, "sudo")}, "needs sudo"},
      {{step(std::nullopt, K::command, "Sudo")}, std::nullopt},
      {{step("a", K::command)}, "1 command"},
      {{step("a", K::command), step("b", K::command), step("c", K::settings),
        step("d", K::judgment, "sudo")},
       "2 commands \u00B7 1 setting \u00B7 1 your call \u00B7 needs sudo"},
      {{step("c", K::settings), step("c", K::settings), step("j", K::judgment),
        step("j", K::judgment)},
       "2 settings \u00B7 2 your call"},
  };
  for (const Case& c : cases) EXPECT_EQ(Vesk::howHint(c.steps), c.want);
}

TEST(VeskBoard, StepJsonLeavesOutAbsentFields) {
  Step s;
  s.id = "brew:git";
  // "cves" and "kind" are written even for a step with only an id: the list is empty and the kind
  // starts as judgment. The other fields appear once they are set, with keys in sorted order.
  EXPECT_EQ(s.json().dump(), R"({"cves":[],"id":"brew:git","kind":"judgment"})");
  s.declined = Vesk::Declined{std::nullopt, "r", std::nullopt};
  s.undo = "u";
  s.kind = Vesk::HowKind::settings;
  EXPECT_EQ(s.json().dump(),
            R"({"cves":[],"declined":{"reason":"r"},"id":"brew:git","kind":"settings","undo":"u"})");
}

TEST(VeskBoard, FindingsRowIdsText) {
  auto row_of = [](std::vector<std::string> ids) {
    Vesk::PostureCheck c = test::check_of("c", "findings");
    c.ids = std::move(ids);
    // at() throws if no row comes back, so the test fails there instead of reading past the end.
    return Vesk::postureRows(Vesk::PostureLine{std::nullopt, {c}}, {}).rows.at(0);
  };
  // One id is shown whole. Several are cut to their last non-empty part between dots, so "e.."
  // gives e. At most four are listed: with five, the ellipsis stands for the last, which is still
  // in the count.
  EXPECT_EQ(row_of({"a.b.c"}).detail, "a.b.c");
  EXPECT_EQ(row_of({"a.b", "c.d", "e..", "f"}).detail, "4 findings: b, d, e, f");
  EXPECT_EQ(row_of({"1", "2", "3", "4", "5.x."}).detail, "5 findings: 1, 2, 3, 4\u2026");
  EXPECT_EQ(row_of({}).detail, "0 findings: ");
  // Without recommendations the row has no steps, takes the check's name as its id and counts as
  // measured.
  const Row bare = row_of({"x", "y"});
  EXPECT_TRUE(bare.measured);
  EXPECT_EQ(bare.id, "c");
  EXPECT_TRUE(bare.steps.empty());
  EXPECT_FALSE(bare.basis.has_value());
  EXPECT_FALSE(bare.note.has_value());
}

TEST(VeskBoard, ToDoRanking) {
  // A posture row that is not measured ranks after a measured advisory row with judgment only.
  Vesk::PostureCheck c = test::check_of("screen", "findings");
  Vesk::Recommendation r = test::rec("screen.lock");
  r.action = "lock sooner";
  r.confidence = "inferred";
  c.recommendations = {r};
  Vesk::PostureCheck m = test::check_of("disk", "findings");
  Vesk::Recommendation mr = test::rec("disk.encrypt");
  mr.confidence = "measured";
  m.recommendations = {mr};
  Vesk::Watch w;
  Vesk::Finding f;
  f.key = "watch.advisory.brew.C1";
  f.name = "git";
  f.cve = "C1";
  f.applies = "measured";
  f.state = "action";
  w.findings = {f};
  Vesk::Fixes fixes;
  Vesk::Resolved item;
  item.id = "disk.encrypt";
  // The fix is optional and has to exist before its fields can be set.
  item.fix.emplace();
  item.fix->kind = "command";
  item.fix->command = "fdesetup enable";
  fixes["disk.encrypt"] = {item};
  const Vesk::Board b = Vesk::board(w, Vesk::PostureLine{std::nullopt, {c, m}}, fixes);
  std::vector<std::string> keys;
  for (const Row& row : b.toDo) keys.push_back(row.key());
  // The screen check is passed in before disk but comes out last, so this order is not that of the
  // input. Disk leads because it is measured and has a command; git is measured, but the map holds
  // no fix for it, so its step is judgment.
  EXPECT_EQ(keys, (std::vector<std::string>{"FINDINGS|disk", "TO DO|git", "FINDINGS|screen"}));
}

// Ten thousand advisories with absurd times read and make a board without trouble.
TEST(VeskBoard, ManyFindingsAndAbsurdTimes) {
  std::string doc = R"({"schema":"vesk.watch/3","taken_at":-9223372036854775808,"findings":[)";
  // Every fifth finding is inferred, which gives 2000 against 8000 measured. The 97 names share no
  // factor with 5, so each name also gets measured findings and the board has 97 rows.
  for (int i = 0; i < 10000; ++i) {
    if (i > 0) doc += ",";
    doc += R"({"key":"watch.advisory.brew.CVE-)" + std::to_string(i) + R"(","name":"p)" +
           std::to_string(i % 97) + R"(","cve":"CVE-)" + std::to_string(i) +
           R"(","applies":")" + (i % 5 == 0 ? "name" : "measured") +
           R"(","state":"action","published":"0000-99-99"})";
  }
  doc += "]}";
  const auto w = Vesk::watch(doc);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->findings.size(), 10000u);
  const Vesk::Board b = Vesk::board(w, std::nullopt, {});
  EXPECT_EQ(b.toDo.size(), 97u);
  EXPECT_EQ(Vesk::fixIDs(w, std::nullopt).size(), 97u);
  EXPECT_EQ(Vesk::advisoryHeader(*w), "10000 surfaced \u00B7 8000 measured \u00B7 2000 inferred");
  const auto status = Vesk::status(
      R"({"schema":"vesk.status/1","posture":{"taken_at":9223372036854775807}})");
  // Now is the lowest 64-bit time and the posture was taken at the highest, so a plain subtraction
  // would overflow. The age has to come out as 0S.
  EXPECT_EQ(Vesk::pill(status, w, std::nullopt, std::numeric_limits<std::int64_t>::min()).text(),
            "VESK 97 TO DO \u00B7 0S");
}

}  // namespace
}  // namespace mox
