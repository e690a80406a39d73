#include "core/desk/dwindle_tree.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_strict.h"
#include "base/json_writer.h"
#include "base/saturating.h"

namespace mox {

// A tree node. Splits hold their children; a child points back at its parent weakly, so a
// node dropped from the tree dies with its subtree even if the split table of the last
// `arrange` still names it (a resize of it then changes nothing that is laid out).
struct DwindleTree::Node {
  std::optional<uint32_t> id;  // leaves only
  NodePtr first;               // left of a side-by-side split, upper of a stacked one
  NodePtr second;
  double ratio = 1.0;               // twice the first child's share of the box
  std::optional<bool> preserved;    // remembered aspect: true stacks, false goes side by side
  bool forced = false;              // orientation fixed by setSplit or a rebuild
  bool splitTop = false;            // what the last layout used (true stacked)
  std::weak_ptr<Node> parent;

  static NodePtr leaf(uint32_t id) {
    auto n = std::make_shared<Node>();
    n->id = id;
    return n;
  }

  // Makes `split` the parent of `a` (first) and `b` (second).
  static void adopt(const NodePtr& split, NodePtr a, NodePtr b) {
    a->parent = split;
    b->parent = split;
    split->first = std::move(a);
    split->second = std::move(b);
  }

  // `to` takes over what `from` holds: its window or its children (which then name `to` as
  // their parent), its ratio and its remembered aspect.
  static void takeOver(const NodePtr& to, const Node& from) {
    to->id = from.id;
    to->first = from.first;
    to->second = from.second;
    to->ratio = from.ratio;
    to->preserved = from.preserved;
    if (to->first) to->first->parent = to;
    if (to->second) to->second->parent = to;
  }

  // Turns `node` into a fresh, even split of `a` and `b`. Whether it was forced, and which way
  // it last stood, stay with the place.
  static void splitInto(const NodePtr& node, NodePtr a, NodePtr b) {
    node->id.reset();
    node->ratio = 1.0;
    node->preserved.reset();
    adopt(node, std::move(a), std::move(b));
  }
};

namespace {

// Snapshot trees from outside are bounded in depth: every walk of them is recursive.
constexpr std::size_t kMaxSnapshotDepth = 1024;

}  // namespace

// ---- Snapshot ----

DwindleTree::Snapshot::Snapshot(std::optional<uint32_t> id_, double ratio_,
                                std::optional<bool> preserved_, std::unique_ptr<Snapshot> first_,
                                std::unique_ptr<Snapshot> second_)
    : id(id_),
      ratio(ratio_),
      preserved(preserved_),
      first(std::move(first_)),
      second(std::move(second_)) {}

DwindleTree::Snapshot::Snapshot(const Snapshot& other)
    : id(other.id),
      ratio(other.ratio),
      preserved(other.preserved),
      first(other.first ? std::make_unique<Snapshot>(*other.first) : nullptr),
      second(other.second ? std::make_unique<Snapshot>(*other.second) : nullptr) {}

DwindleTree::Snapshot& DwindleTree::Snapshot::operator=(const Snapshot& other) {
  if (this != &other) *this = Snapshot(other);
  return *this;
}

bool DwindleTree::Snapshot::operator==(const Snapshot& other) const {
  auto same = [](const std::unique_ptr<Snapshot>& a, const std::unique_ptr<Snapshot>& b) {
    return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
  };
  return id == other.id && ratio == other.ratio && preserved == other.preserved &&
         same(first, other.first) && same(second, other.second);
}

namespace {

nlohmann::json to_json(const DwindleTree::Snapshot& s) {
  nlohmann::json out = nlohmann::json::object();
  if (s.id) out["id"] = *s.id;
  out["ratio"] = s.ratio;
  if (s.preserved) out["preserved"] = *s.preserved;
  if (s.first) out["first"] = to_json(*s.first);
  if (s.second) out["second"] = to_json(*s.second);
  return out;
}

// Reads one node; `error` is set on the first fault.
std::unique_ptr<DwindleTree::Snapshot> from_json(const nlohmann::json& v, std::string& error) {
  if (!v.is_object()) {
    error = "a snapshot node is not a JSON object";
    return nullptr;
  }
  auto out = std::make_unique<DwindleTree::Snapshot>();
  const auto ratio = v.find("ratio");
  if (ratio == v.end() || ratio->is_null()) {
    error = "a snapshot node has no \"ratio\"";
    return nullptr;
  }
  if (!ratio->is_number()) {
    error = "a snapshot node's \"ratio\" is not a number";
    return nullptr;
  }
  out->ratio = ratio->get<double>();
  if (const auto id = v.find("id"); id != v.end() && !id->is_null()) {
    if (!id->is_number()) {
      error = "a snapshot node's \"id\" is not a number";
      return nullptr;
    }
    out->id = static_cast<uint32_t>(
        ovix::saturating_int(id->get<double>(), 0, std::numeric_limits<uint32_t>::max()));
  }
  if (const auto p = v.find("preserved"); p != v.end() && !p->is_null()) {
    if (!p->is_boolean()) {
      error = "a snapshot node's \"preserved\" is not a boolean";
      return nullptr;
    }
    out->preserved = p->get<bool>();
  }
  for (const char* key : {"first", "second"}) {
    const auto child = v.find(key);
    if (child == v.end() || child->is_null()) continue;
    auto node = from_json(*child, error);
    if (!node) return nullptr;
    (std::string_view(key) == "first" ? out->first : out->second) = std::move(node);
  }
  return out;
}

}  // namespace

std::string DwindleTree::Snapshot::json() const {
  return ovix::json::write(to_json(*this), ovix::json::kLibrary).value_or("{}");
}

DwindleTree::Decoded DwindleTree::decode(std::string_view text) {
  Decoded out;
  const std::optional<nlohmann::json> value = ovix::json::parse_strict(text, kMaxSnapshotDepth);
  if (!value) {
    out.error = "the snapshot is not JSON, repeats a key or nests deeper than 1024 nodes";
    return out;
  }
  std::unique_ptr<Snapshot> root = from_json(*value, out.error);
  if (root) out.snapshot = std::move(*root);
  return out;
}

// ---- Reading ----

DwindleTree::DwindleTree() = default;
DwindleTree::~DwindleTree() = default;

namespace {

// Visits a node, then its first subtree, then its second.
template <typename NodePtrT, typename Fn>
void pre_order(const NodePtrT& node, Fn&& fn) {
  if (!node) return;
  fn(node);
  pre_order(node->first, fn);
  pre_order(node->second, fn);
}

}  // namespace

std::vector<uint32_t> DwindleTree::ids() const {
  std::vector<uint32_t> out;
  pre_order(root_, [&](const NodePtr& n) {
    if (n->id) out.push_back(*n->id);
  });
  return out;
}

int DwindleTree::count() const { return static_cast<int>(ids().size()); }

bool DwindleTree::contains(uint32_t id) const { return find(id) != nullptr; }

DwindleTree::NodePtr DwindleTree::find(uint32_t id) const {
  NodePtr found;
  std::function<bool(const NodePtr&)> walk = [&](const NodePtr& n) {
    if (!n) return false;
    if (n->id == id) {
      found = n;
      return true;
    }
    return walk(n->first) || walk(n->second);
  };
  walk(root_);
  return found;
}

DwindleTree::NodePtr DwindleTree::parentOf(uint32_t id) const {
  const NodePtr leaf = find(id);
  return leaf ? leaf->parent.lock() : nullptr;
}

std::optional<DwindleTree::Snapshot> DwindleTree::snapshot() const {
  if (!root_) return std::nullopt;
  std::function<Snapshot(const NodePtr&)> build = [&](const NodePtr& n) {
    Snapshot s(n->id, n->ratio, n->preserved);
    if (n->first) s.first = std::make_unique<Snapshot>(build(n->first));
    if (n->second) s.second = std::make_unique<Snapshot>(build(n->second));
    return s;
  };
  return build(root_);
}

namespace {

// A deep copy of a subtree, every field kept, parents pointing into the copy.
template <typename NodeT>
std::shared_ptr<NodeT> clone(const std::shared_ptr<NodeT>& n, const std::shared_ptr<NodeT>& parent) {
  if (!n) return nullptr;
  auto c = std::make_shared<NodeT>(*n);
  c->parent = parent;
  c->first = clone(n->first, c);
  c->second = clone(n->second, c);
  return c;
}

}  // namespace

std::unique_ptr<DwindleTree> DwindleTree::copy() const {
  auto out = std::make_unique<DwindleTree>();
  out->root_ = clone(root_, NodePtr());
  out->splitWidthMultiplier = splitWidthMultiplier;
  out->preserveSplit = preserveSplit;
  out->leafMinimums = leafMinimums;
  return out;
}

std::map<uint32_t, Rect> DwindleTree::slotsIfInserted(uint32_t id, const Rect& area,
                                                      const Gaps& gaps) const {
  std::map<uint32_t, Rect> out;
  for (uint32_t o : ids()) {
    const std::unique_ptr<DwindleTree> trial = copy();
    trial->insert(id, o);
    const Arrangement a = trial->arrange(area, gaps);
    if (const auto f = a.frames.find(id); f != a.frames.end()) out[o] = f->second;
  }
  return out;
}

// ---- Editing ----

void DwindleTree::insert(uint32_t id, std::optional<uint32_t> near) {
  if (contains(id)) return;
  if (!root_) {
    root_ = Node::leaf(id);
    return;
  }
  NodePtr target = near ? find(*near) : nullptr;
  if (!target) {
    target = root_;
    while (target->second) target = target->second;
  }
  // The target leaf becomes a split of its old window (first) and the new one (second).
  NodePtr old_leaf = std::make_shared<Node>();
  old_leaf->id = target->id;
  Node::splitInto(target, std::move(old_leaf), Node::leaf(id));
}

void DwindleTree::insertFirst(uint32_t id) {
  if (contains(id)) return;
  if (!root_) {
    root_ = Node::leaf(id);
    return;
  }
  // The old root's content moves one level down, under a node whose orientation is still free.
  NodePtr moved = std::make_shared<Node>();
  Node::takeOver(moved, *root_);
  Node::splitInto(root_, Node::leaf(id), std::move(moved));
}

void DwindleTree::remove(uint32_t id) {
  const NodePtr leaf = find(id);
  if (!leaf) return;
  const NodePtr parent = leaf->parent.lock();
  if (!parent) {
    root_.reset();
    return;
  }
  const NodePtr sibling = parent->first == leaf ? parent->second : parent->first;
  if (!sibling) {
    // Not reachable while the invariants hold; keep the tree whole rather than guess.
    return;
  }
  // The parent keeps its place (and its last orientation) but holds what the sibling held.
  Node::takeOver(parent, *sibling);
  parent->forced = sibling->forced;
}

void DwindleTree::swap(uint32_t a, uint32_t b) {
  if (a == b) return;
  const NodePtr na = find(a);
  const NodePtr nb = find(b);
  if (!na || !nb) return;
  na->id = b;
  nb->id = a;
}

void DwindleTree::replace(uint32_t old, uint32_t with) {
  if (old == with || contains(with)) return;
  if (const NodePtr n = find(old)) n->id = with;
}

void DwindleTree::adjustRatio(uint32_t id, double delta) {
  if (std::isnan(delta)) return;
  const NodePtr leaf = find(id);
  const NodePtr parent = leaf ? leaf->parent.lock() : nullptr;
  if (!parent) return;
  const double r = parent->first == leaf ? parent->ratio + delta : parent->ratio - delta;
  parent->ratio = clampedTo(r, 0.1, 1.9);
}

void DwindleTree::toggleSplit(uint32_t id) {
  if (const NodePtr p = parentOf(id)) p->preserved = !(p->preserved == true);
}

void DwindleTree::setSplit(uint32_t id, bool top) {
  if (const NodePtr p = parentOf(id)) {
    p->preserved = top;
    p->forced = true;
  }
}

// ---- Rebuilds ----

void DwindleTree::rebuild(const std::vector<uint32_t>& order) {
  root_.reset();
  for (uint32_t id : order) insert(id);
}

void DwindleTree::rebuild(const std::vector<std::vector<uint32_t>>& columns) {
  root_.reset();
  // An even chain: the first node takes 1/n of the length, the rest share the remainder evenly
  // in the same way, so every member gets 1/n.
  auto chain = [](std::vector<NodePtr> nodes, bool stacked) -> NodePtr {
    NodePtr tail = nodes.back();
    for (std::size_t i = nodes.size() - 1; i-- > 0;) {
      auto split = std::make_shared<Node>();
      split->forced = true;
      split->preserved = stacked;
      split->ratio = 2.0 / static_cast<double>(nodes.size() - i);
      Node::adopt(split, nodes[i], std::move(tail));
      tail = split;
    }
    return tail;
  };
  std::set<uint32_t> seen;
  std::vector<NodePtr> stacks;
  for (const auto& column : columns) {
    std::vector<NodePtr> leaves;
    for (uint32_t id : column) {
      if (seen.insert(id).second) leaves.push_back(Node::leaf(id));
    }
    if (!leaves.empty()) stacks.push_back(chain(std::move(leaves), true));
  }
  if (stacks.empty()) return;
  root_ = chain(std::move(stacks), false);
  root_->parent.reset();
}

void DwindleTree::rebuild(DwindlePreset preset, const std::vector<uint32_t>& ids) {
  root_.reset();
  if (ids.empty()) return;
  auto force = [this](uint32_t id, bool stacked) {
    if (const NodePtr p = parentOf(id)) {
      p->preserved = stacked;
      p->forced = true;
    }
  };
  switch (preset) {
    case DwindlePreset::columns:
    case DwindlePreset::rows:
      for (uint32_t id : ids) insert(id);
      for (uint32_t id : ids) force(id, preset == DwindlePreset::rows);
      break;
    case DwindlePreset::grid: {
      insert(ids[0]);
      if (ids.size() < 2) break;
      insert(ids[1], ids[0]);
      force(ids[1], false);
      uint32_t latest[2] = {ids[0], ids[1]};  // the left and the right column's newest window
      for (std::size_t i = 2; i < ids.size(); ++i) {
        uint32_t& column = latest[i % 2];
        insert(ids[i], column);
        force(ids[i], true);
        column = ids[i];
      }
      break;
    }
    case DwindlePreset::mainStack:
      insert(ids[0]);
      for (std::size_t i = 1; i < ids.size(); ++i) {
        insert(ids[i], ids[i - 1]);
        force(ids[i], i > 1);
      }
      if (const NodePtr p = parentOf(ids[0])) p->ratio = 1.3;  // the main window takes 65 %
      break;
  }
}

void DwindleTree::restore(const std::optional<Snapshot>& snapshot,
                          const std::set<uint32_t>& keeping) {
  root_.reset();
  if (!snapshot) return;
  // Builds and normalises in one pass: a leaf stays (unless its window already has a leaf), a
  // split keeps itself with both children, gives way to its one remaining child, or vanishes.
  std::set<uint32_t> seen;
  auto ratio_of = [](const Snapshot& s) {
    return std::isfinite(s.ratio) ? std::clamp(s.ratio, 0.0, 2.0) : 1.0;
  };
  std::function<NodePtr(const Snapshot&)> build = [&](const Snapshot& s) -> NodePtr {
    if (s.id) {
      if (!seen.insert(*s.id).second) return nullptr;
      auto leaf = Node::leaf(*s.id);
      leaf->ratio = ratio_of(s);
      leaf->preserved = s.preserved;
      return leaf;
    }
    NodePtr a = s.first ? build(*s.first) : nullptr;
    NodePtr b = s.second ? build(*s.second) : nullptr;
    if (!a || !b) return a ? a : b;
    auto split = std::make_shared<Node>();
    split->ratio = ratio_of(s);
    split->preserved = s.preserved;
    Node::adopt(split, std::move(a), std::move(b));
    return split;
  };
  root_ = build(*snapshot);
  if (root_) root_->parent.reset();
  for (uint32_t id : ids()) {
    if (!keeping.contains(id)) remove(id);
  }
}

// ---- Layout ----

Arrangement DwindleTree::arrange(const Rect& area, const Gaps& gaps) {
  gapAllowance_ = gaps.inner + gaps.inner;
  splits_.clear();
  nextTag_ = 0;
  const Rect tile = area.inset(gaps.outer);
  std::map<uint32_t, Rect> frames;
  std::vector<Rail> rails;
  if (root_) layout(root_, tile, tile, gaps, frames, rails);
  return Arrangement::make(area, gaps, std::move(frames), rails);
}

void DwindleTree::layout(const NodePtr& node, const Rect& box, const Rect& tile, const Gaps& gaps,
                         std::map<uint32_t, Rect>& frames, std::vector<Rail>& rails) {
  if (node->id) {
    frames[*node->id] = applyInnerGap(box, tile, gaps.inner);
    return;
  }
  if (!node->first || !node->second) return;
  const double x = box.x, y = box.y, w = box.w, h = box.h;
  bool aspect;
  if (preserveSplit && node->preserved) {
    aspect = *node->preserved;
  } else {
    aspect = w < h * splitWidthMultiplier;
    if (preserveSplit) node->preserved = aspect;
  }
  bool stacked;
  if (node->forced) {
    stacked = aspect;
  } else if (w < 920) {
    stacked = true;
  } else {
    stacked = aspect && h >= 420;
  }
  node->splitTop = stacked;

  const int tag = ++nextTag_;
  splits_[tag] = Split{node, stacked ? h : w};
  if (stacked) {
    const double a = (h * 0.5) * node->ratio;
    rails.push_back(Rail{Point{x, y + a}, Point{x + w, y + a}, Rail::Kind::split, tag});
    layout(node->first, Rect{x, y, w, a}, tile, gaps, frames, rails);
    layout(node->second, Rect{x, y + a, w, h - a}, tile, gaps, frames, rails);
  } else {
    const double a = (w * 0.5) * node->ratio;
    rails.push_back(Rail{Point{x + a, y}, Point{x + a, y + h}, Rail::Kind::split, tag});
    layout(node->first, Rect{x, y, a, h}, tile, gaps, frames, rails);
    layout(node->second, Rect{x + a, y, w - a, h}, tile, gaps, frames, rails);
  }
}

double DwindleTree::demand(const NodePtr& node, bool top) const {
  if (node->id) {
    const auto m = leafMinimums.find(*node->id);
    if (m == leafMinimums.end()) return 0;
    const double v = top ? m->second.h : m->second.w;
    return v > 0 ? v + gapAllowance_ : 0;
  }
  if (!node->first || !node->second) return 0;
  const double da = demand(node->first, top);
  const double db = demand(node->second, top);
  return node->splitTop == top ? da + db : std::max(da, db);
}

void DwindleTree::resize(int tag, double px) {
  const auto found = splits_.find(tag);
  if (found == splits_.end() || std::isnan(px)) return;
  const NodePtr& node = found->second.node;
  const double dim = found->second.dim;
  if (!(dim > 0)) return;

  const double m = node->splitTop ? 420 : 920;
  double lo = 0.1;
  double hi = 1.9;
  if (m <= dim) {
    lo = std::max(m / dim, 0.1);
    hi = std::min(2 - m / dim, 1.9);
  }
  if (node->first && node->second) {
    const double da = demand(node->first, node->splitTop);
    const double db = demand(node->second, node->splitTop);
    if (std::max(da, db) > 0) {
      const double lo2 = 2 * da / dim;
      const double hi2 = 2 - 2 * db / dim;
      // When both sides' minimums cannot be met at once the plain limits stay.
      if (lo2 <= hi2) {
        lo = std::max(lo, std::min(hi, lo2));
        hi = std::min(hi, std::max(hi2, lo));
      }
    }
  }
  double ratio = node->ratio + 2 * px / dim;
  if (ratio < lo) ratio = lo;
  if (ratio > hi) ratio = hi;
  node->ratio = ratio;
}

}  // namespace mox
