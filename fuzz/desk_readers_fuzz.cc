// The desk's readers of outside text and its layouts under outside numbers. The last byte picks
// what the rest is:
//   0  a desk-shape text (mox.toml, arrangement plans): a shape read must print as text that
//      reads back to the same shape, within the bounds a text may give;
//   1  a dwindle-tree snapshot: a snapshot read must write JSON that reads back the same, and
//      restore into a sound tree (each window once, every one laid out, no negative frame);
//   2  numbers for both layouts (areas, gaps, fractions, weights, minimums, counts, drags):
//      every window gets a frame and none has a negative size.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/desk/desk_shape.h"
#include "core/desk/dwindle_tree.h"
#include "core/desk/master_center_layout.h"
#include "fuzz_check.h"

namespace {

void check_frames(const mox::Arrangement& a, std::size_t windows) {
  check(a.frames.size() == windows);
  for (const auto& [id, f] : a.frames) check(f.w >= 0 && f.h >= 0);
}

void shape_text(const std::string& text) {
  const std::optional<mox::DeskShape> s = mox::DeskShape::fromSpec(text);
  if (!s) return;
  check(s->left >= 0 && s->left <= 3 && s->right >= 0 && s->right <= 3);
  check(s->centre.count >= 1 && s->centre.count <= mox::DeskShape::kMaxRows);
  check(!s->centreColumns() || s->centre.count <= 3);
  check(mox::DeskShape::fromSpec(s->spec()) == s);
  const auto dealt = s->deal(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8},
                             [](int w) { return static_cast<mox::Priority>(w % 3); });
  check(dealt.centre.size() + dealt.sides.size() == 8);
  check(dealt.right.size() + dealt.left.size() == dealt.sides.size());
}

void snapshot_text(const std::string& text) {
  const mox::DwindleTree::Decoded d = mox::DwindleTree::decode(text);
  check(d.snapshot.has_value() != !d.error.empty());
  if (!d.snapshot) return;
  const std::string json = d.snapshot->json();
  const mox::DwindleTree::Decoded again = mox::DwindleTree::decode(json);
  check(again.snapshot.has_value() && *again.snapshot == *d.snapshot);

  // Keep every other window the snapshot names, plus some it does not.
  std::set<uint32_t> keeping{0, 1, 2, 3};
  for (std::size_t i = 0; i < text.size(); i += 2) keeping.insert(static_cast<uint8_t>(text[i]));
  mox::DwindleTree tree;
  tree.restore(d.snapshot, keeping);
  const std::vector<uint32_t> ids = tree.ids();
  check(std::set<uint32_t>(ids.begin(), ids.end()).size() == ids.size());
  for (uint32_t id : ids) check(keeping.contains(id));
  check_frames(tree.arrange({0, 0, 1600, 900}, {4, 8}), ids.size());
  for (int tag = 1; tag <= 4; ++tag) tree.resize(tag, 250);
  check_frames(tree.arrange({0, 0, 1600, 900}, {4, 8}), ids.size());
}

void layouts(FuzzedDataProvider& in) {
  auto number = [&in] { return in.ConsumeFloatingPoint<double>(); };
  const mox::Rect area{number(), number(), number(), number()};
  const mox::Gaps gaps{number(), number()};
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 80);
  std::vector<uint32_t> order;
  for (std::size_t i = 0; i < count; ++i) order.push_back(in.ConsumeIntegralInRange<uint32_t>(0, 200));
  std::set<uint32_t> distinct(order.begin(), order.end());

  mox::MasterCenterLayout m(number());
  m.setLeftFrac(number());
  m.setRightFrac(number());
  m.sideBySideMinWidth = number();
  m.centreStacked = in.ConsumeBool();
  if (in.ConsumeBool()) m.leftCount = in.ConsumeIntegral<int64_t>();
  if (in.ConsumeBool()) m.rightCount = in.ConsumeIntegral<int64_t>();
  if (in.ConsumeBool()) m.maxCentreColumns = in.ConsumeIntegral<int64_t>();
  m.sideCapacity = in.ConsumeIntegral<int64_t>();
  for (int i = 0; i < 6 && in.remaining_bytes() > 0; ++i) {
    const uint32_t id = in.ConsumeIntegralInRange<uint32_t>(0, 200);
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: m.centre.insert(id); break;
      case 1: m.setWeight(id, number()); break;
      case 2: m.minWidths[id] = number(); break;
      case 3: m.minHeights[id] = number(); break;
      case 4: m.sides[id] = in.ConsumeBool(); break;
    }
  }
  const mox::Arrangement a = m.arrange(order, area, gaps);
  check_frames(a, distinct.size());
  for (const mox::Rail& r : a.rails) m.resize(r.tag, number());
  m.reserveCentre(in.ConsumeIntegral<int64_t>(), number(), number());
  m.accommodate(number(), number(), order);
  m.releasePartner(in.ConsumeIntegralInRange<uint32_t>(0, 200), order);
  check_frames(m.arrange(order, area, gaps), distinct.size());

  mox::DwindleTree t;
  t.splitWidthMultiplier = number();
  for (uint32_t id : order) t.insert(id, in.ConsumeBool() ? std::optional(id / 2) : std::nullopt);
  const mox::Arrangement b = t.arrange(area, gaps);
  check_frames(b, distinct.size());
  for (const mox::Rail& r : b.rails) t.resize(r.tag, number());
  if (!order.empty()) t.adjustRatio(order.front(), number());
  check_frames(t.arrange(area, gaps), distinct.size());
  mox::DeskShape::enumerate(in.ConsumeIntegral<int64_t>(), number(), number(), number(),
                            in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>(),
                            in.ConsumeIntegralInRange<int64_t>(-5, 50));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: shape_text(in.ConsumeRemainingBytesAsString()); break;
    case 1: snapshot_text(in.ConsumeRemainingBytesAsString()); break;
    case 2: layouts(in); break;
  }
  return 0;
}
