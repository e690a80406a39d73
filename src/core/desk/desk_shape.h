// Desk shapes: how many windows the left side column, the centre and the right side column of a
// display's tiled area hold, and whether the centre stands as side-by-side columns or stacked
// rows. A shape has a one-line text form, used by `layout.shape` in mox.toml and by arrangement
// plans:
//
//   <left> | <centre> | <right>        e.g.  1 | 1 1 | 1   (two centre columns)
//                                             2 | 3r | 2    (three centre rows)
//
// where a centre of n columns is n copies of "1" and a centre of n rows is n followed by "r".
// Text is read leniently as to spacing and stray bars, strictly as to numbers: sides 0..3,
// columns 1..3, rows 1..64. No display stacks more than 64 rows, and the bound keeps every sum
// of a shape's counts far from overflowing.
//
// Also here: the candidate shapes for a number of windows, the dealing of windows into a shape
// by priority, the apps whose windows count as ambient, and the presets by which the dwindle
// tree is rebuilt. All pure; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/saturating.h"

namespace mox {

enum class Priority { focus, normal, ambient };

std::string_view rawValue(Priority p);
// Exactly "focus", "normal" or "ambient".
std::optional<Priority> priorityFromRaw(std::string_view raw);

// Windows of an ordered list split between the parts of a shape.
template <typename T>
struct DealtWindows {
  std::vector<T> centre;
  std::vector<T> right;
  std::vector<T> left;
  std::vector<T> sides;  // every window not in the centre, in the order dealt to the sides
};

struct DeskShape {
  // How the centre is divided: `columns` side by side, or `rows` stacked.
  struct Centre {
    enum class Kind { columns, rows };
    Kind kind = Kind::columns;
    int64_t count = 1;

    static constexpr Centre columns(int64_t n) { return Centre{Kind::columns, n}; }
    static constexpr Centre rows(int64_t n) { return Centre{Kind::rows, n}; }
    bool operator==(const Centre&) const = default;
  };

  // The largest rows count that a shape's text may give.
  static constexpr int64_t kMaxRows = 64;

  int64_t left = 0;   // windows stacked in the left side column
  Centre centre;
  int64_t right = 0;  // windows stacked in the right side column

  // Windows the shape seats; saturates rather than overflows for shapes made in code.
  int64_t count() const;
  bool centreColumns() const { return centre.kind == Centre::Kind::columns; }

  // The canonical text form; also what a shape prints as.
  std::string spec() const;
  // The shape a text names, or nothing when the text is not a valid shape.
  static std::optional<DeskShape> fromSpec(std::string_view text);

  // Candidate shapes for `count` windows on a tiled area `tileWidth` points wide, best first:
  // the shapes seating exactly `count`, then for each of up to `headroom` larger totals its
  // first `perStretch` shapes; at most `limit` in all. `minColumnWidth` is the narrowest
  // acceptable centre column, `sideFraction` one side column's share of `tileWidth`. Negative
  // `headroom`, `perStretch` or `limit` count as 0.
  static std::vector<DeskShape> enumerate(int64_t count, double tileWidth, double minColumnWidth,
                                          double sideFraction, int64_t headroom,
                                          int64_t perStretch, int64_t limit);

  // Deals `order` into the shape: focus windows take the centre first, then normal ones, then
  // ambient ones; the rest go to the sides, ambient first, right and left alternating (right
  // first), the side with the larger count taking the extra ones. Nothing is dropped: the side
  // lists may hold more than the shape seats. `priority` maps a window to its Priority.
  template <typename T, typename PriorityOf>
  DealtWindows<T> deal(const std::vector<T>& order, PriorityOf&& priority) const;

  bool operator==(const DeskShape&) const = default;
};

template <typename T, typename PriorityOf>
DealtWindows<T> DeskShape::deal(const std::vector<T>& order, PriorityOf&& priority) const {
  std::vector<T> focus, normal, ambient;
  for (const T& w : order) {
    switch (priority(w)) {
      case Priority::focus: focus.push_back(w); break;
      case Priority::normal: normal.push_back(w); break;
      case Priority::ambient: ambient.push_back(w); break;
    }
  }
  DealtWindows<T> out;
  std::unordered_set<T> placed;
  const int64_t seats = centre.count > 0 ? centre.count : 0;
  for (const auto* list : {&focus, &normal, &ambient}) {
    for (const T& w : *list) {
      if (static_cast<int64_t>(out.centre.size()) >= seats) break;
      out.centre.push_back(w);
      placed.insert(w);
    }
  }
  for (const auto* list : {&ambient, &normal, &focus}) {
    for (const T& w : *list) {
      if (!placed.contains(w)) out.sides.push_back(w);
    }
  }
  // Right and left take turns while both have room, the larger side then takes the next ones
  // until both are full, and past both counts they take turns again.
  const int64_t both = ovix::saturating_add(left, right);
  const int64_t paired = ovix::saturating_mul(2, std::min(left, right));
  for (std::size_t i = 0; i < out.sides.size(); ++i) {
    const int64_t k = static_cast<int64_t>(i);
    bool to_right;
    if (k < paired) {
      to_right = k % 2 == 0;
    } else if (k < both) {
      to_right = right > left;
    } else {
      to_right = ovix::saturating_sub(k, both) % 2 == 0;
    }
    (to_right ? out.right : out.left).push_back(out.sides[i]);
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const DeskShape& shape);

// The apps whose windows count as ambient (messaging, music and video, mail, meetings, the
// system monitor, notes): by bundle identifier, and by window-owner name matched exactly.
namespace AmbientApps {
const std::set<std::string, std::less<>>& bundles();
const std::set<std::string, std::less<>>& names();
}  // namespace AmbientApps

// Ways to rebuild the whole dwindle tree at once.
enum class DwindlePreset { columns, rows, grid, mainStack };

inline constexpr std::array<DwindlePreset, 4> kAllDwindlePresets{
    DwindlePreset::columns, DwindlePreset::rows, DwindlePreset::grid, DwindlePreset::mainStack};
// "columns", "rows", "grid" or "main-stack".
std::string_view rawValue(DwindlePreset p);
std::optional<DwindlePreset> dwindlePresetFromRaw(std::string_view raw);
// "COLUMNS", "ROWS", "2-COL GRID" or "MAIN + STACK".
std::string_view label(DwindlePreset p);

}  // namespace mox

template <>
struct std::hash<mox::DeskShape> {
  std::size_t operator()(const mox::DeskShape& s) const noexcept;
};
