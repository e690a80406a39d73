// What the tab strip draws from the live tabs and the tab-order record (tab_order.h): the tabs in
// the order of the sort in force, the sequence of group headers and tabs, the order of every tab
// with all groups open, the new drag order after the user drops projects somewhere, and an offer to
// group projects whose folder names share a stem. The caller owns the tabs and writes the record
// back with TabOrder::render.
//
// Every sort is stable and every tie falls back to the manual position, so a result is fully
// determined by its input. Groups are told apart by their place in the record, not by their name,
// so two groups that a hand-built record names alike are both drawn.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/project/tab_order.h"

namespace mox::TabOrder {

// One live tab.
struct Tab {
  std::int64_t index = 0;  // its number in the caller's tab list; names it in slots and orders
  std::string project;     // its project-folder key, in the record's (lower-cased) form
  std::string name;        // its shown name, for the `az` sort
  std::string state;       // "waiting", "working", "shell", "idle", "exited" or any other word
  double lastActive = 0;   // larger is more recent; only the order matters

  bool operator==(const Tab&) const = default;
};

// One entry of what the strip draws: a group header, or a tab by its index.
struct Slot {
  enum class Kind { group, tab };
  Kind kind = Kind::tab;
  // A header: the group's name, the number of its live tabs, its most urgent state, and whether
  // it is folded.
  std::string name;
  std::int64_t count = 0;
  std::string state;
  bool folded = false;
  // A tab: its index.
  std::int64_t index = 0;

  static Slot group(std::string name, std::int64_t count, std::string state, bool folded) {
    return Slot{Kind::group, std::move(name), count, std::move(state), folded, 0};
  }
  static Slot tab(std::int64_t index) { return Slot{Kind::tab, {}, 0, {}, false, index}; }

  bool operator==(const Slot&) const = default;
};

// The urgency of a state word, most urgent first: "waiting" 0, "working" 1, "shell" 2, "idle" 3,
// any other word 4, "exited" 5. Exact comparison.
int stateRank(std::string_view state);

// The tabs in the order of the record's sort. The manual order sorts by the position of the
// project in `order` (first position; unlisted projects after all listed ones); `az` by name
// compared ignoring case; `needs` by state rank; `activity` most recent first (a time that is not
// a number counts as the oldest). Ties keep the manual order.
std::vector<Tab> sorted(const std::vector<Tab>& tabs, const Config& config);

// The strip's headers and tabs in drawing order. `current` is the index of the current tab.
// `frozen`, an earlier drawn order of indexes, holds a live sort still (tabs not in it come
// last); the `manual` and `az` sorts ignore it. A group is drawn where its first member stands,
// with all its members after its header; a folded group shows only the current tab, if it is a
// member.
std::vector<Slot> slots(const std::vector<Tab>& tabs, const Config& config, std::int64_t current,
                        const std::optional<std::vector<std::int64_t>>& frozen);

// The indexes of all tabs in drawing order as if every group were open.
std::vector<std::int64_t> drawnOrder(const std::vector<Tab>& tabs, const Config& config,
                                     std::int64_t current,
                                     const std::optional<std::vector<std::int64_t>>& frozen);

// The new drag order after the projects `moving` are dropped in front of `before` (at the end
// when absent, or when it is not a drawn project that stays). `drawn` is the project order the
// strip shows now, `saved` the record's order: the drawn projects in their new order, then the
// saved ones not drawn now, each once. Projects of `moving` that are not drawn are not inserted.
std::vector<std::string> moved(const std::vector<std::string>& moving,
                               const std::optional<std::string>& before,
                               const std::vector<std::string>& drawn,
                               const std::vector<std::string>& saved);

struct Suggestion {
  std::string name;                   // the stem in upper case
  std::vector<std::string> projects;  // every name that begins with the stem, sorted

  bool operator==(const Suggestion&) const = default;
};

// An offer to group `project` with the live projects that share its shortest stem: a name of at
// least 4 characters that `project` begins with and at least one other name begins with too.
// Nothing when there is no such stem, or every member is already in a group.
std::optional<Suggestion> suggestion(std::string_view project, const std::vector<std::string>& live,
                                     const Config& config);

}  // namespace mox::TabOrder
