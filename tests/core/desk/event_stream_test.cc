/*
 * Follows desk events from the kind filter to the waiting queue and pins the exact text of the
 * lines. The filter parser and the line writer are checked as plain functions, then Coalescer as a
 * store that merges events by key until flush empties it, then Outbox as a bounded queue with its
 * own running number. The last two keep state between calls, so the steps inside their tests build
 * on each other and cannot be reordered.
 */
#include "core/desk/event_stream.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mox::EventStream {
namespace {

using nlohmann::json;

Event ev(std::string type, json data = json::object()) { return Event{std::move(type), std::move(data)}; }

// 2025-03-01T14:05:09.123Z
constexpr double kAt = 1740837909.123;

// Absent and empty text both accept the whole set, while commas and blanks alone accept nothing.
// Pieces lose spaces and tabs at the ends but not a newline, hence "focus\n" is refused. One
// unknown piece refuses the whole text, and the refusal lists just the bad pieces in order,
// repeats included.
TEST(EventStream, ParsesKinds) {
  const std::set<std::string> all{"focus", "workspace", "windows", "title", "display", "mode"};
  const struct {
    std::optional<std::string_view> text;
    Kinds kinds;
  } cases[] = {
      {std::nullopt, Kinds::accepted(all)},
      {"", Kinds::accepted(all)},
      {" focus ,, \ttitle\t", Kinds::accepted({"focus", "title"})},
      {"mode,mode", Kinds::accepted({"mode"})},
      {" , ", Kinds::accepted({})},
      {",,,", Kinds::accepted({})},
      {"Focus,blink,title,blink", Kinds::refused({"Focus", "blink", "blink"})},
      {"focus\n", Kinds::refused({"focus\n"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseKinds(c.text), c.kinds) << c.text.value_or("<nil>");
  }
}

TEST(EventStream, LinesAreSortedCompactAndStamped) {
  EXPECT_EQ(line("focus", 12, kAt, json{{"window_id", 42}}),
            R"({"at":"2025-03-01T14:05:09.123Z","data":{"window_id":42},"seq":12,"type":"focus","v":1})");
  // Nested keys are sorted too, and "/" is escaped.
  EXPECT_EQ(line("title", 1, 0, json{{"z", 1}, {"a", json{{"y", "a/b"}, {"b", true}}}}),
            R"({"at":"1970-01-01T00:00:00.000Z","data":{"a":{"b":true,"y":"a\/b"},"z":1},"seq":1,"type":"title","v":1})");
  // Data with no JSON text gives the fault line with the same number.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const json& bad : {json{{"t", "\xff"}}, json{{"n", nan}},
                          json{{"l", json::array({1, std::numeric_limits<double>::infinity()})}},
                          json("not an object")}) {
    // The fault line has v first, unlike the sorted order of ordinary lines, and carries nothing
    // of the data.
    EXPECT_EQ(line("focus", 7, kAt, bad), R"({"v":1,"type":"fault","seq":7})") << bad.dump();
  }
  EXPECT_EQ(line("\xfe", 3, kAt, json::object()), R"({"v":1,"type":"fault","seq":3})");
}

std::vector<std::string> types(const std::vector<Event>& events) {
  std::vector<std::string> out;
  // Joins type and n, such as "focus4", so one string shows which of several merged events
  // survived.
  for (const auto& e : events) out.push_back(e.type + (e.data.contains("n") ? e.data["n"].dump() : ""));
  return out;
}

TEST(EventStream, CoalescerKeepsTheLatestOfEachKeyWhereFirstSeen) {
  Coalescer c;
  EXPECT_TRUE(c.isEmpty());
  c.add(ev("focus", {{"n", 1}}));
  c.add(ev("focus", {{"n", 2}}));
  c.add(ev("mode", {{"n", 3}}));
  c.add(ev("focus", {{"n", 4}}));
  EXPECT_FALSE(c.isEmpty());
  // The focus slot was opened before mode and keeps that place, although its last data, n = 4,
  // came after mode.
  EXPECT_EQ(types(c.flush()), (std::vector<std::string>{"focus4", "mode3"}));
  EXPECT_TRUE(c.isEmpty());
  EXPECT_TRUE(c.flush().empty());

  // One title per window; a title without a window id has a key of its own; a string id keys
  // by its text, so "7" and 7 meet.
  c.add(ev("title", {{"window_id", 7}, {"n", 1}}));
  c.add(ev("title", {{"window_id", 9}, {"n", 2}}));
  c.add(ev("title", {{"window_id", 7}, {"n", 3}}));
  c.add(ev("title", {{"n", 4}}));
  c.add(ev("title", {{"window_id", "7"}, {"n", 5}}));
  c.add(ev("title", {{"n", 6}}));
  EXPECT_EQ(types(c.flush()), (std::vector<std::string>{"title5", "title2", "title6"}));

  // Unlisted kinds never merge; keys count what is held, so they stay apart.
  c.add(ev("ping", {{"n", 1}}));
  c.add(ev("ping", {{"n", 2}}));
  c.add(ev("display", {{"n", 3}}));
  c.add(ev("ping", {{"n", 4}}));
  c.add(ev("workspace", {{"n", 5}}));
  c.add(ev("workspace", {{"n", 6}}));
  EXPECT_EQ(types(c.flush()),
            (std::vector<std::string>{"ping1", "ping2", "display3", "ping4", "workspace6"}));
}

// The later event wins a merge. In the third case 2 is added and then removed, so it drops out of
// both lists, 1 and 9 end up added, 4 and 7 removed, and the key "why" is lost. Merged lists are
// sorted, and both keys are present even when empty.
TEST(EventStream, WindowsEventsMerge) {
  const struct {
    json first;
    json second;
    json merged;
  } cases[] = {
      {{{"added", {5}}}, {{"removed", {5}}}, {{"added", json::array()}, {"removed", json::array()}}},
      {{{"removed", {3}}}, {{"added", {3}}}, {{"added", {3}}, {"removed", json::array()}}},
      {{{"added", {9, 2}}, {"removed", {4}}, {"why", "x"}},
       {{"added", {1}}, {"removed", {7, 2}}},
       {{"added", {1, 9}}, {"removed", {4, 7}}}},
      // A list that is not all integers counts as empty.
      {{{"added", {1, "2"}}, {"removed", {3}}}, {{"added", {1.5}}},
       {{"added", json::array()}, {"removed", {3}}}},
      {{{"added", {-4}}}, {{"added", {-4, 6}}}, {{"added", {-4, 6}}, {"removed", json::array()}}},
  };
  for (const auto& c : cases) {
    Coalescer co;
    co.add(ev("windows", c.first));
    // An event between the two shows that the merged one keeps the slot of the first.
    co.add(ev("focus"));
    co.add(ev("windows", c.second));
    const std::vector<Event> out = co.flush();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], ev("windows", c.merged)) << c.first.dump() << " + " << c.second.dump();
  }
  // A lone windows event comes back as it was, data included.
  Coalescer co;
  // The unsorted list and the extra key survive, since no second event forced a merge.
  co.add(ev("windows", {{"added", {2, 1}}, {"why", "x"}}));
  EXPECT_EQ(co.flush(), (std::vector<Event>{ev("windows", {{"added", {2, 1}}, {"why", "x"}})}));
}

TEST(EventStream, OutboxNumbersAndOverflows) {
  Outbox box;
  EXPECT_EQ(box.next(), 1);
  EXPECT_EQ(box.next(), 2);
  int hellos = 0;
  const auto hello = [&] {
    ++hellos;
    return std::string(R"({"type":"hello"})");
  };
  box.enqueue(std::vector<std::string>(200, "x"), kAt, hello);
  // 200 + 56 = 256 lines just fit, so hello is not called.
  box.enqueue(std::vector<std::string>(56, "y"), kAt, hello);
  EXPECT_EQ(box.pending().size(), 256u);
  EXPECT_EQ(hellos, 0);
  EXPECT_EQ(box.drain().size(), 256u);
  EXPECT_TRUE(box.pending().empty());
  EXPECT_EQ(box.seq(), 2);

  box.enqueue(std::vector<std::string>(200, "x"), kAt, hello);
  // 200 + 57 = 257 is one too many: the waiting lines and the new batch are dropped together, and
  // the overflow line and the greeting take their place. The number moves by two, from 2 to 4,
  // though the greeting here is a fixed text without one.
  box.enqueue(std::vector<std::string>(57, "y"), kAt, hello);
  EXPECT_EQ(hellos, 1);
  EXPECT_EQ(box.overflows(), 1);
  EXPECT_EQ(box.seq(), 4);
  EXPECT_EQ(box.pending(),
            (std::vector<std::string>{
                R"({"at":"2025-03-01T14:05:09.123Z","data":{"dropped":257},"seq":3,"type":"overflow","v":1})",
                R"({"type":"hello"})"}));
  // After an overflow the numbers go on past the greeting's.
  EXPECT_EQ(box.next(), 5);
  // Draining empties the queue but leaves the overflow count and the numbering alone.
  EXPECT_EQ(box.drain().size(), 2u);
  EXPECT_EQ(box.overflows(), 1);
  // One batch larger than the capacity overflows by itself.
  box.enqueue(std::vector<std::string>(300, "z"), kAt, hello);
  EXPECT_EQ(box.pending().size(), 2u);
  EXPECT_NE(box.pending()[0].find(R"("dropped":300},"seq":6)"), std::string::npos);
  EXPECT_EQ(box.overflows(), 2);
  EXPECT_EQ(box.seq(), 7);
}

}  // namespace
}  // namespace mox::EventStream
