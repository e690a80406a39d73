// Arrangement plans: a small JSON document, written by people and agents, that says how the
// windows of one workspace are to be placed. `parse` reads the text strictly, refusing it with
// one English line; `resolve` turns the plan's selectors into the ids of open windows, each
// window used at most once. Moving real windows is the front end's.
//
// Plan JSON, every key optional:
//   {"workspace": 1..9, "layout": "master-centre" | "dwindle", "shape": "<desk shape>",
//    "centre" (or "center"), "left", "right", "float": [selector or window id, ...],
//    "park": {"<selector>": 1..9, ...}, "persist": true | false}
// Layout names are read without regard to case ("master-center" and "mastercenter" are the
// same layout); shapes are stored in their canonical text. Numbers count as integers when their
// value is whole (3 and 3.0), and JSON booleans are never numbers.
//
// Selectors, tried in this order:
//   "42"             a window id (an unsigned 32-bit decimal, an optional "+")
//   "bundle:<id>"    the window's bundle identifier, exactly
//   "title:/<re>/"   a regular expression found anywhere in the title, ignoring case
//   anything else    an app name, ignoring case; an exact name beats a name it begins
// Title patterns come from outside, so they are held to the text layer's outside limits: at
// most 256 UTF-16 units, and a match that runs out of time counts as no match. A selector whose
// pattern runs out of time on one title is unmatched (it is not tried on the next titles), and
// once a plan's patterns have run out of time a few times, its remaining title selectors are
// not run at all, so no plan can hold the desk for long.
//
// Pure values and functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mox {

// An open window as a plan sees it.
struct ArrangeWindow {
  uint32_t id = 0;
  std::string app;                    // the owning app's name
  std::optional<std::string> bundle;  // its bundle identifier, when known
  std::optional<std::string> title;
  bool floating = false;              // carried; matching does not look at it

  bool operator==(const ArrangeWindow&) const = default;
};

// Why a plan's text was refused: one English line.
struct PlanError {
  std::string description;

  bool operator==(const PlanError&) const = default;
};

struct ArrangePlan;
using PlanParse = std::variant<ArrangePlan, PlanError>;

struct ArrangePlan {
  // A plan's selectors turned into window ids. No id appears twice across the lists and the
  // park keys.
  struct Resolved {
    std::vector<uint32_t> centre;
    std::vector<uint32_t> left;
    std::vector<uint32_t> right;
    std::vector<uint32_t> float_;      // "float" is a C++ keyword
    std::map<uint32_t, int> park;      // window id -> workspace
    std::vector<std::string> unmatched;  // in the order they were tried

    // Every id in the lists and the park keys.
    std::set<uint32_t> named() const;

    bool operator==(const Resolved&) const = default;
  };

  // How many title patterns of one plan may run out of time before its other title selectors
  // are left unmatched without being run.
  static constexpr int kPatternTimeouts = 4;

  std::optional<int> workspace;     // 1..9
  std::optional<std::string> layout;  // "master-centre" or "dwindle"
  std::optional<std::string> shape;   // canonical desk-shape text
  std::vector<std::string> centre;
  std::vector<std::string> left;
  std::vector<std::string> right;
  std::vector<std::string> float_;
  std::map<std::string, int> park;  // selector -> workspace 1..9
  bool persist = false;

  // The plan a text holds, or the first reason it is refused. Never throws.
  static PlanParse parse(std::string_view text);

  // The plan's selectors against the open windows: centre, then right, then left, then float,
  // each list in its order, then the park entries by selector text.
  Resolved resolve(const std::vector<ArrangeWindow>& windows) const;

  // The window that one selector picks among the windows whose id is not in `taken`. When
  // `timedOut` is given, it is set when a title pattern ran out of time (the result is then
  // nothing).
  static std::optional<ArrangeWindow> match(std::string_view selector,
                                            const std::vector<ArrangeWindow>& windows,
                                            const std::set<uint32_t>& taken,
                                            bool* timedOut = nullptr);

  bool operator==(const ArrangePlan&) const = default;
};

}  // namespace mox
