// The master-centre layout: the second of the desk's two tiling layouts. The windows of a tiled
// area come in an order the front end keeps; the masters fill a centre column (or up to three
// centre columns side by side), and the others, the slaves, are dealt to a left and a right
// column and stacked there. Below 1500 points of tile width the left column folds into the
// right one, below 1000 both fold into the centre.
//
// The object holds the layout's memory: which windows are masters, the side widths as shares of
// the tile width, per-window weights and minimums, and the side each slave was dealt to (so a
// slave stays on its side). `arrange` turns that and an order into frames and tagged rails, and
// `resize` turns a rail drag into new side widths or weights, shown by the next `arrange`.
//
// Rail tags: 1 left column | centre, 2 centre | right column; 101, 102, ... inside the left
// column, 151, ... inside the right, 201, ... between centre columns or stacked masters.
//
// Side widths never crush the centre: side fractions that would leave it less than
// min(500, tile width) points are scaled down together. Counts are 64-bit and every sum and
// difference of them saturates; NaN settings land on the lower bound of their range.
//
// The front end owns one object per tiled area and calls it from one thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/common/geometry.h"

namespace mox {

class MasterCenterLayout final : public ResizableLayout {
 public:
  // The largest share of the tile width that `accommodate` grants a side.
  static constexpr double sideCap = 0.35;

  explicit MasterCenterLayout(double mfact);

  // Kept for the front end, clamped to 0.05...0.95; nothing here reads it.
  double mfact() const { return mfact_; }
  void setMfact(double v);
  // Side widths as shares of the tile width, clamped to 0.08...0.65 on every assignment.
  double leftFrac() const { return leftFrac_; }
  void setLeftFrac(double v);
  double rightFrac() const { return rightFrac_; }
  void setRightFrac(double v);
  // Relative size of a window within its column or centre row; absent weighs 1. Every entry is
  // kept within 0.35...3 after each change.
  const std::map<uint32_t, double>& weights() const { return weights_; }
  void setWeights(std::map<uint32_t, double> weights);
  void setWeight(uint32_t id, double weight);
  void resetWeight(uint32_t id);

  std::set<uint32_t> centre;                 // the windows chosen as masters
  int64_t sideCapacity = 2;                  // slaves per side before the centre takes more
  std::optional<int64_t> leftCount;          // honoured only when rightCount is set too
  std::optional<int64_t> rightCount;
  std::optional<std::string> shape;          // desk-shape text kept for the front end
  double sideBySideMinWidth = 900;           // narrowest centre column of side-by-side masters
  bool centreStacked = false;                // masters always stacked
  std::map<uint32_t, double> minWidths;      // a window's narrowest width as a centre column
  std::map<uint32_t, double> minHeights;     // a window's lowest height in a stack
  std::optional<int64_t> maxCentreColumns;   // absent: from the tile width, 1...3
  std::optional<uint32_t> centreStackedBy;   // kept for the front end
  bool centreOrientationLocked = false;      // kept for the front end
  std::map<uint32_t, bool> sides;            // remembered side of a slave: true right

  // Exchanges the remembered sides of two windows (an absent entry removes the other's).
  void swapSides(uint32_t a, uint32_t b);
  // Hands everything kept for `old` (master, weight, side, minimums) to `with`.
  void replace(uint32_t old, uint32_t with);

  // The windows of `order` in `centre`, or else the order's first window alone.
  std::vector<uint32_t> masters(const std::vector<uint32_t>& order) const;
  std::vector<uint32_t> slaves(const std::vector<uint32_t>& order) const;
  // Whether a new window joins the centre: once both sides are full.
  bool newWindowGoesToCentre(const std::vector<uint32_t>& order) const;

  // Whether the next slave goes right when the right side holds `right` and the left `left`.
  static bool joinsRight(int64_t right, int64_t left, std::optional<int64_t> rightCap,
                         std::optional<int64_t> leftCap);
  // The fixed pattern of sides for side counts `right` and `left`: alternate while both have
  // room (right first), then fill the larger side, then alternate again.
  static bool slaveGoesRight(int64_t index, int64_t right, int64_t left);

  struct Dealt {
    std::vector<uint32_t> right;
    std::vector<uint32_t> left;
    bool operator==(const Dealt&) const = default;
  };
  // Which side each slave takes; both lists keep the slaves' order. Remembered sides hold.
  Dealt dealSides(const std::vector<uint32_t>& slaves) const;
  bool nextSlaveIsRight(const std::vector<uint32_t>& order) const;
  // Nothing when `id` is not a slave of the order.
  std::optional<bool> slaveIsRight(uint32_t id, const std::vector<uint32_t>& order) const;
  // A slave to release from the sides on behalf of centre window `id`, when both side counts
  // are set and both sides are full.
  std::optional<uint32_t> releasePartner(uint32_t id, const std::vector<uint32_t>& order) const;

  // Narrows both sides so `masters` windows keep their minimum width (`minPerMaster`, or
  // sideBySideMinWidth); the sides keep at least 16 % together. True when it changed them.
  bool reserveCentre(int64_t masters, double tileWidth, std::optional<double> minPerMaster);
  // Widens one side so a window `minWidth` wide fits; true when it fits (now or already).
  bool accommodate(double minWidth, double tileWidth, bool right);
  // The same for the side the next slave of `order` would take.
  bool accommodate(double minWidth, double tileWidth, const std::vector<uint32_t>& order);

  // Tags 1 and 2 move the side rails (a side keeps 500 points where it can, the two sides
  // together at most 90 %, one side at most 35 % from 1500 points of tile width up); other tags
  // move the line between two windows by changing their weights, each keeping 80 points. Works
  // on the latest `arrange`; a NaN distance does nothing.
  void resize(int tag, double byPixels) override;

  // Frames (one per window of `order`) and rails for `order` in `area`. Records the side of
  // every dealt slave, may rewrite the side fractions, and refreshes what `resize` works on.
  Arrangement arrange(const std::vector<uint32_t>& order, const Rect& area, const Gaps& gaps);

  // The left and right column widths used for wanted widths `left` and `right` on a tile
  // `tile` wide: a side below 500 is widened to 500 while the centre keeps 500; under 1500 the
  // one side is 500 to tile - 500; under 1000 there are no sides.
  std::pair<double, double> sideWidths(double left, double right, double tile) const;
  // The width the given masters need side by side.
  double centreDemand(const std::vector<uint32_t>& ids) const;
  // Widths of side-by-side masters filling `width`: each its minimum plus a weighted share of
  // what is left.
  std::vector<double> centreWidths(const std::vector<uint32_t>& ids, double width) const;
  // Lengths of stacked windows filling `length` by weight, holding windows at their minimums
  // when all minimums fit. A weight that is not a positive finite number counts as 1, a minimum
  // that is not positive as none.
  static std::vector<double> shares(const std::vector<uint32_t>& ids, double length,
                                    const std::map<uint32_t, double>& weights,
                                    const std::map<uint32_t, double>& minimums);

 private:
  struct Split {
    uint32_t a;  // the window before the rail
    uint32_t b;  // the window after it
    double la;   // their lengths along the column or row, before gaps
    double lb;
  };

  void clampWeights();
  double weightOf(uint32_t id) const;
  // Lays out one stack or row of windows and records its rails and split entries.
  void layoutColumn(const std::vector<uint32_t>& ids, const std::vector<double>& lengths,
                    bool vertical, const Rect& column, int firstTag, const Rect& tile, double inner,
                    std::map<uint32_t, Rect>& frames, std::vector<Rail>& rails);

  double mfact_ = 0.5;
  double leftFrac_ = 0.225;
  double rightFrac_ = 0.225;
  std::map<uint32_t, double> weights_;
  double lastTileW = 1.0;
  std::map<int, Split> splits_;
};

}  // namespace mox
