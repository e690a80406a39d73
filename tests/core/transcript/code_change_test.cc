/*
 * Checks the path from an edit tool's JSON input to the lines shown for it. Text is split into
 * lines, two line lists are compared by diff, and hunks keeps the changes with some context around
 * them; from ties these together and adds the counts of added and removed lines. The helpers below
 * build large inputs and rebuild both sides from a diff, so that results can be checked without
 * writing them out. Past a fixed amount of work diff stops matching lines, which has its own test.
 */
#include "core/transcript/code_change.h"

#include <random>

#include <gtest/gtest.h>

namespace mox::CodeChange {
namespace {

using Json = nlohmann::json;
using Op = Line::Op;

std::vector<std::string> numbered(int count, const std::string& prefix = "line ") {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Ends the last line with a break too, so splitting the text gives back the same list.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The old and the new lines that a diff describes, rebuilt from it.
std::pair<std::vector<std::string>, std::vector<std::string>> sides(const std::vector<Line>& d) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const Line& l : d) {
    // A context line belongs to both sides, so each test excludes just the opposite change. A gap
    // would land on both sides as well, so this fits the output of diff but not that of hunks.
    if (l.op != Op::add) out.first.push_back(l.text);
    if (l.op != Op::del) out.second.push_back(l.text);
  }
  return out;
}

TEST(CodeChange, Lines) {
  EXPECT_EQ(lines(""), std::vector<std::string>{});
  EXPECT_EQ(lines("a\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(lines("a\n\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(lines("a\r\nb"), (std::vector<std::string>{"a\r", "b"}));
  EXPECT_EQ(lines("\n"), std::vector<std::string>{""});
}

TEST(CodeChange, Diff) {
  EXPECT_EQ(diff({"x"}, {"y"}), (std::vector<Line>{{Op::del, "x"}, {Op::add, "y"}}));
  EXPECT_EQ(diff({}, {"y"}), (std::vector<Line>{{Op::add, "y"}}));
  EXPECT_EQ(diff({"a", "b"}, {}), (std::vector<Line>{{Op::del, "a"}, {Op::del, "b"}}));
  EXPECT_EQ(diff({"a", "b", "c"}, {"a", "B", "c"}),
            (std::vector<Line>{{Op::ctx, "a"}, {Op::del, "b"}, {Op::add, "B"}, {Op::ctx, "c"}}));
  // A longest common subsequence, not a greedy match of the first equal line.
  EXPECT_EQ(diff({"a", "b", "c", "d"}, {"b", "c", "d", "a"}),
            (std::vector<Line>{{Op::del, "a"}, {Op::ctx, "b"}, {Op::ctx, "c"}, {Op::ctx, "d"}, {Op::add, "a"}}));

  // Random edits: the diff always rebuilds both sides, and its common lines are as many as the
  // longest common subsequence (checked by a plain recursive count on small inputs).
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> a, b;
    // Lengths run from 0 to 8, so empty sides occur too; with three letters to draw from, equal
    // lines are frequent and many alignments compete.
    const int n = static_cast<int>(rng() % 9), m = static_cast<int>(rng() % 9);
    for (int i = 0; i < n; ++i) a.push_back(std::string(1, static_cast<char>('a' + rng() % 3)));
    for (int j = 0; j < m; ++j) b.push_back(std::string(1, static_cast<char>('a' + rng() % 3)));
    const std::vector<Line> d = diff(a, b);
    EXPECT_EQ(sides(d), std::make_pair(a, b));
    // lcs[i][j] is the longest common length of a from i on and b from j on. The extra row and
    // column of zeros stand for an empty rest, and filling from the end has the needed cells
    // ready. For "ab" against "ba", lcs[1][0] and lcs[0][1] are both 1, so lcs[0][0] is 1.
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (int i = n - 1; i >= 0; --i)
      for (int j = m - 1; j >= 0; --j)
        lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    EXPECT_EQ(std::count_if(d.begin(), d.end(), [](const Line& l) { return l.op == Op::ctx; }), lcs[0][0]);
  }
}

TEST(CodeChange, DiffGivesUpPastItsBound) {
  // 700 × 600 cells: no matching, even though most lines are equal.
  std::vector<std::string> a = numbered(700), b = numbered(600);
  std::vector<Line> d = diff(a, b);
  // Fatal on a mismatch, because the iterators and indices below rely on 700 removed lines
  // followed by 600 added ones.
  ASSERT_EQ(d.size(), 1300u);
  EXPECT_TRUE(std::all_of(d.begin(), d.begin() + 700, [](const Line& l) { return l.op == Op::del; }));
  EXPECT_TRUE(std::all_of(d.begin() + 700, d.end(), [](const Line& l) { return l.op == Op::add; }));
  EXPECT_EQ(d[0].text, "line 0");
  EXPECT_EQ(d[700].text, "line 0");

  // 600 × 600 = 360000 cells is still matched line by line; 601 × 600 is not.
  a = numbered(600);
  b = a;
  b[300] = "changed";
  d = diff(a, b);
  // 599 common lines, plus one removed and one added for the changed line.
  EXPECT_EQ(d.size(), 601u);
  EXPECT_EQ(std::count_if(d.begin(), d.end(), [](const Line& l) { return l.op == Op::ctx; }), 599);
  a.push_back("extra");
  EXPECT_EQ(diff(a, b).size(), 1201u);
  // A long side against a short one: within the bound when the product is.
  EXPECT_EQ(diff(numbered(360000), {"line 5"}).size(), 360000u);
}

TEST(CodeChange, Hunks) {
  auto positions = [](int count, std::vector<int> changed) {
    std::vector<Line> d;
    for (int p = 0; p < count; ++p) {
      const bool c = std::find(changed.begin(), changed.end(), p) != changed.end();
      d.push_back({c ? Op::add : Op::ctx, std::to_string(p)});
    }
    return d;
  };
  // Prints a gap as a bar and puts a blank after every item, hence the trailing blank in the
  // expected strings.
  auto shown = [](const std::vector<Line>& h) {
    std::string out;
    for (const Line& l : h) out += (l.op == Op::gap ? std::string("|") : l.text) + " ";
    return out;
  };
  struct Case {
    std::vector<int> changed;
    std::int64_t context;
    std::string expected;
  } cases[] = {
      {{10}, 3, "7 8 9 10 11 12 13 "},
      {{2, 20}, 3, "0 1 2 3 4 5 | 17 18 19 20 21 22 23 "},
      {{5, 11}, 3, "2 3 4 5 6 7 8 9 10 11 12 13 14 "},  // 2-8 and 8-14 touch: no gap
      {{5, 12}, 3, "2 3 4 5 6 7 8 9 10 11 12 13 14 15 "},  // 2-8 and 9-15 are adjacent: no gap
      {{5, 13}, 3, "2 3 4 5 6 7 8 | 10 11 12 13 14 15 16 "},
      {{0, 29}, 3, "0 1 2 3 | 26 27 28 29 "},
      {{10}, 0, "10 "},
      {{10}, -4, "10 "},
      {{10}, 1000, shown(positions(30, {10}))},
      {{}, 3, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(hunks(positions(30, c.changed), c.context)), c.expected) << c.context;
  }
  EXPECT_EQ(hunks({}, 3), std::vector<Line>{});
}

TEST(CodeChange, FromEdit) {
  const auto edit = from("Edit", {{"file_path", "/src/a.c"}, {"old_string", "a\nb\nc\n"}, {"new_string", "a\nB\nc\n"}});
  ASSERT_TRUE(edit.has_value());
  EXPECT_EQ(*edit, (Change{"/src/a.c", 1, 1, {{Op::ctx, "a"}, {Op::del, "b"}, {Op::add, "B"}, {Op::ctx, "c"}}, false}));

  // Equal strings give a change with zero counts, not nullopt, which is kept for input that can't
  // be read.
  EXPECT_EQ(from("Edit", {{"file_path", "f"}, {"old_string", "same"}, {"new_string", "same"}}), (Change{"f", 0, 0, {}, false}));
  EXPECT_EQ(from("Edit", {{"file_path", "f"}, {"old_string", "x"}}), std::nullopt);
  EXPECT_EQ(from("Edit", {{"file_path", 7}, {"old_string", "x"}, {"new_string", "y"}}), std::nullopt);
  EXPECT_EQ(from("Edit", Json::array()), std::nullopt);
  for (const char* tool : {"NotebookEdit", "Read", "edit"}) {
    EXPECT_EQ(from(tool, {{"file_path", "f"}, {"old_string", "x"}, {"new_string", "y"}, {"content", "z"}}), std::nullopt) << tool;
  }

  // Counts cover the whole diff; the lines only what is shown.
  std::vector<std::string> big = numbered(40);
  std::vector<std::string> changed = big;
  changed[20] = "twenty";
  const auto far = from("Edit", {{"file_path", "f"}, {"old_string", joined(big)}, {"new_string", joined(changed)}});
  EXPECT_EQ(far->plus, 1);
  EXPECT_EQ(far->minus, 1);
  // Three context lines, the removed and the added line, and three more context lines.
  EXPECT_EQ(far->lines.size(), 8u);
}

TEST(CodeChange, FromMultiEdit) {
  const Json edits = Json::array({
      {{"old_string", "a\nb\n"}, {"new_string", "a\nc\nd\n"}},
      {{"old_string", "only old"}},
      {{"old_string", "x\n"}, {"new_string", ""}},
  });
  const auto change = from("MultiEdit", {{"file_path", "m.txt"}, {"edits", edits}});
  ASSERT_TRUE(change.has_value());
  // The edit without new_string is skipped. The others add "c" and "d" and remove "b" and "x".
  EXPECT_EQ(change->plus, 2);
  EXPECT_EQ(change->minus, 2);
  EXPECT_EQ(change->lines, (std::vector<Line>{{Op::ctx, "a"}, {Op::del, "b"}, {Op::add, "c"}, {Op::add, "d"},
                                              {Op::gap, ""}, {Op::del, "x"}}));

  // An edit that changes nothing adds no part, so no gap dangles after the last part.
  const auto unchanged = from("MultiEdit", {{"file_path", "m"},
                                            {"edits", Json::array({{{"old_string", "a"}, {"new_string", "b"}},
                                                                   {{"old_string", "s"}, {"new_string", "s"}}})}});
  EXPECT_EQ(unchanged->lines, (std::vector<Line>{{Op::del, "a"}, {Op::add, "b"}}));

  // An incomplete edit makes no change when it stands alone, while an element that is not an
  // object rejects the whole list, even beside a good edit.
  for (const Json& bad : {Json::array({{{"old_string", "a"}}}), Json::array({Json{{"old_string", "a"}, {"new_string", "b"}}, "x"}),
                          Json::array(), Json("text")}) {
    EXPECT_EQ(from("MultiEdit", {{"file_path", "m"}, {"edits", bad}}), std::nullopt) << bad.dump();
  }
  EXPECT_EQ(from("MultiEdit", {{"file_path", "m"}}), std::nullopt);
}

TEST(CodeChange, FromWrite) {
  const auto thousand = from("Write", {{"file_path", "w"}, {"content", joined(numbered(1000))}});
  ASSERT_TRUE(thousand.has_value());
  EXPECT_EQ(thousand->plus, 1000);
  EXPECT_EQ(thousand->minus, 0);
  EXPECT_TRUE(thousand->wholeFile);
  // The lines stop at 400, but plus above still counts all 1000.
  ASSERT_EQ(thousand->lines.size(), 400u);
  EXPECT_EQ(thousand->lines[399], (Line{Op::add, "line 399"}));
  EXPECT_EQ(from("Write", {{"file_path", "w"}, {"content", ""}}), (Change{"w", 0, 0, {}, true}));
  EXPECT_EQ(from("Write", {{"file_path", "w"}, {"content", "x"}}), (Change{"w", 1, 0, {{Op::add, "x"}}, true}));
  EXPECT_EQ(from("Write", {{"file_path", "w"}, {"content", "a\n\n"}})->plus, 2);
  EXPECT_EQ(from("Write", {{"file_path", "w"}}), std::nullopt);
}

}  // namespace
}  // namespace mox::CodeChange
