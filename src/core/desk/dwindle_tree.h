// The dwindle tree: the first of the desk's two tiling layouts. The windows of one tiled area
// are the leaves of a binary tree whose inner nodes split their box in two, side by side or
// stacked; a new window splits an existing tile, so tiles shrink ("dwindle") along the chain of
// splits.
//
// The front end owns one tree per tiled area and calls it from one thread: it feeds window ids
// in and out, asks for an `Arrangement` whenever the area or the gaps change, forwards rail
// drags to `resize` with the tags of the latest `arrange`, and keeps the tree's shape across
// restarts as a `Snapshot` (JSON). The tree does no input or output.
//
// Invariants every operation keeps: window ids are unique; only leaves carry ids; every split
// has two children. Operations that name a window the tree does not hold do nothing.
//
// Orientation of a split: a split remembers the aspect it was first laid out with (when
// `preserveSplit` is on) so that a change of the box's proportions alone does not flip it;
// an unforced split in a box narrower than 920 points always stacks, and one at least 920 wide
// stacks only when its aspect says so and the box is at least 420 high. A forced split (set by
// `setSplit` or a rebuild) follows its remembered aspect alone.
//
// Snapshot JSON, one object per node:
//   {"id":<window>, "ratio":<number>, "preserved":<bool>, "first":{...}, "second":{...}}
// Every key but "ratio" is left out when it has no value. Decoding needs "ratio", takes the
// other keys as absent when missing or null, and refuses a tree nested deeper than 1024 nodes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/geometry.h"
#include "core/desk/desk_shape.h"

namespace mox {

class DwindleTree final : public ResizableLayout {
 public:
  // The saved shape of a tree: a node's window id (leaves only), its ratio and its remembered
  // aspect, and its two children. Forced orientations are not kept.
  struct Snapshot {
    std::optional<uint32_t> id;
    double ratio = 1.0;
    std::optional<bool> preserved;
    std::unique_ptr<Snapshot> first;
    std::unique_ptr<Snapshot> second;

    Snapshot() = default;
    Snapshot(std::optional<uint32_t> id, double ratio, std::optional<bool> preserved = {},
             std::unique_ptr<Snapshot> first = nullptr, std::unique_ptr<Snapshot> second = nullptr);
    Snapshot(const Snapshot& other);
    Snapshot& operator=(const Snapshot& other);
    Snapshot(Snapshot&&) = default;
    Snapshot& operator=(Snapshot&&) = default;
    ~Snapshot() = default;

    // The snapshot's JSON text (sorted keys, "/" escaped, whole numbers without a fraction).
    std::string json() const;

    // Compares whole trees.
    bool operator==(const Snapshot& other) const;
  };

  // A decoded snapshot, or the English reason the text is not one.
  struct Decoded {
    std::optional<Snapshot> snapshot;
    std::string error;
  };
  // Reads snapshot JSON. Ids are read with the one saturating conversion of numbers from files
  // (so -1 reads as 0 and 1e12 as 4294967295); "preserved" must be a boolean, "ratio" a number.
  static Decoded decode(std::string_view text);

  // The minimum size of a window, used only when resizing.
  struct LeafMinimum {
    double w = 0;
    double h = 0;
  };

  DwindleTree();
  ~DwindleTree() override;
  DwindleTree(const DwindleTree&) = delete;
  DwindleTree& operator=(const DwindleTree&) = delete;

  // A box counts as tall enough to stack when its width is below its height times this.
  double splitWidthMultiplier = 1.0;
  // Whether a split keeps the orientation it was first laid out with.
  bool preserveSplit = true;
  std::map<uint32_t, LeafMinimum> leafMinimums;

  // Reading.
  std::vector<uint32_t> ids() const;  // leaves in order: first subtree before second
  int count() const;
  bool isEmpty() const { return root_ == nullptr; }
  bool contains(uint32_t id) const;
  std::optional<Snapshot> snapshot() const;  // nothing for an empty tree
  // A deep copy with the same settings; its tags and gap allowance start empty.
  std::unique_ptr<DwindleTree> copy() const;
  // Where `id` would land if inserted beside each window of the tree: window -> frame. The
  // tree itself is unchanged.
  std::map<uint32_t, Rect> slotsIfInserted(uint32_t id, const Rect& area, const Gaps& gaps) const;

  // Editing.
  // Splits the tile of `near` (or, when it is absent or not in the tree, the last leaf): the old
  // window keeps the first half, `id` takes the second.
  void insert(uint32_t id, std::optional<uint32_t> near = std::nullopt);
  // Makes `id` the first half of a new split at the root.
  void insertFirst(uint32_t id);
  // Removes the window; its sibling takes over the parent's place.
  void remove(uint32_t id);
  void swap(uint32_t a, uint32_t b);
  // `old`'s leaf takes the id `with`, unless the tree already holds `with`.
  void replace(uint32_t old, uint32_t with);
  // Grows the window (positive delta) within its parent split; the ratio stays in 0.1...1.9.
  void adjustRatio(uint32_t id, double delta);
  // Flips the remembered aspect of the window's parent split (undecided becomes stacked).
  void toggleSplit(uint32_t id);
  // Fixes the orientation of the window's parent split.
  void setSplit(uint32_t id, bool top);

  // Rebuilds from nothing: each window splits the last tile.
  void rebuild(const std::vector<uint32_t>& order);
  // Rebuilds as even columns side by side, each an even stack of its windows. Empty columns are
  // dropped; a window given twice keeps its first place.
  void rebuild(const std::vector<std::vector<uint32_t>>& columns);
  void rebuild(DwindlePreset preset, const std::vector<uint32_t>& ids);
  // Rebuilds from a saved shape and then removes every window not in `keeping`. Splits left
  // with one child collapse; a window given twice keeps its first leaf; a ratio outside 0...2
  // is brought within it (no child is laid out with a negative size).
  void restore(const std::optional<Snapshot>& snapshot, const std::set<uint32_t>& keeping);

  // Layout. Not a pure read: renumbers the rail tags from 1 (in pre-order, root split first) and
  // remembers orientations in the splits.
  Arrangement arrange(const Rect& area, const Gaps& gaps);
  // Moves the split of `tag` (from the latest `arrange`) by `byPixels` points, keeping each
  // side at least half of 420 (stacked) or 920 (side by side) points where the box allows, and
  // each side's windows at their minimums where they fit. A NaN distance does nothing.
  void resize(int tag, double byPixels) override;

 private:
  struct Node;
  using NodePtr = std::shared_ptr<Node>;
  struct Split {
    NodePtr node;
    double dim;  // the box's length along the split direction
  };

  NodePtr find(uint32_t id) const;
  void layout(const NodePtr& node, const Rect& box, const Rect& tile, const Gaps& gaps,
              std::map<uint32_t, Rect>& frames, std::vector<Rail>& rails);
  double demand(const NodePtr& node, bool top) const;
  NodePtr parentOf(uint32_t id) const;

  NodePtr root_;
  std::map<int, Split> splits_;
  int nextTag_ = 0;
  double gapAllowance_ = 0;
};

}  // namespace mox
