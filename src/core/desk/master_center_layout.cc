/*
 * Lays windows out as a centre of masters between two side columns of slaves, and turns rail drags
 * back into proportions. arrange deals the slaves to sides, folds columns together on narrow
 * tiles, settles the widths and has layoutColumn produce frames, rails and splits. It leaves
 * behind the sides, the drawn fractions, the tile width and the splits; resize works from the last
 * three, so a drag refers to the latest arrange. Queries such as nextSlaveIsRight share the
 * dealing rules, so a change to those rules must keep them in agreement.
 */
#include "core/desk/master_center_layout.h"

#include <algorithm>
#include <cmath>

#include "base/saturating.h"

namespace mox {

namespace {

// Limits for one side alone. Two sides at 0.65 add up to 1.3 of the tile, which is why sideWidths
// scales them down together.
double clampFrac(double v) { return clampedTo(v, 0.08, 0.65); }

// |v| without the one overflow of std::abs.
int64_t saturating_abs(int64_t v) { return v < 0 ? ovix::saturating_sub(0, v) : v; }

// The larger of v and lo, where a NaN v gives lo.
double atLeast(double v, double lo) { return v >= lo ? v : lo; }

}  // namespace

MasterCenterLayout::MasterCenterLayout(double mfact) { setMfact(mfact); }

void MasterCenterLayout::setMfact(double v) { mfact_ = clampedTo(v, 0.05, 0.95); }
void MasterCenterLayout::setLeftFrac(double v) { leftFrac_ = clampFrac(v); }
void MasterCenterLayout::setRightFrac(double v) { rightFrac_ = clampFrac(v); }

void MasterCenterLayout::clampWeights() {
  for (auto& [id, w] : weights_) {
    // The test is negated so that a NaN weight, which fails both comparisons, also goes through
    // clampedTo. Weights already in range stay exactly as they are.
    if (!(w >= 0.35 && w <= 3)) w = clampedTo(w, 0.35, 3);
  }
}

void MasterCenterLayout::setWeights(std::map<uint32_t, double> weights) {
  weights_ = std::move(weights);
  clampWeights();
}

void MasterCenterLayout::setWeight(uint32_t id, double weight) {
  weights_[id] = weight;
  clampWeights();
}

// Without an entry the window counts as 1.0 again, through weightOf.
void MasterCenterLayout::resetWeight(uint32_t id) {
  weights_.erase(id);
  clampWeights();
}

double MasterCenterLayout::weightOf(uint32_t id) const {
  const auto w = weights_.find(id);
  return w == weights_.end() ? 1.0 : w->second;
}

// Exchanges the remembered sides, including the lack of one: if just `a` has a side, `b` takes it
// and `a` becomes unremembered. Both old values are copied out before the first put, since put may
// erase the entry an iterator points to.
void MasterCenterLayout::swapSides(uint32_t a, uint32_t b) {
  const auto ea = sides.find(a);
  const auto eb = sides.find(b);
  const std::optional<bool> old_a = ea == sides.end() ? std::nullopt : std::optional(ea->second);
  const std::optional<bool> old_b = eb == sides.end() ? std::nullopt : std::optional(eb->second);
  auto put = [this](uint32_t id, std::optional<bool> v) {
    if (v) {
      sides[id] = *v;
    } else {
      sides.erase(id);
    }
  };
  put(a, old_b);
  put(b, old_a);
}

// Hands what is kept under `old` to `with`: centre membership, weight, side, minimum sizes and the
// stacking mark. An entry of `old` overwrites one that `with` already has; where `old` has none,
// the entry of `with` stays.
void MasterCenterLayout::replace(uint32_t old, uint32_t with) {
  if (old == with) return;
  if (centre.erase(old) > 0) centre.insert(with);
  if (const auto w = weights_.find(old); w != weights_.end()) {
    const double weight = w->second;
    weights_.erase(w);
    clampWeights();
    weights_[with] = weight;
    clampWeights();
  }
  auto move_entry = [old, with](auto& map) {
    if (const auto e = map.find(old); e != map.end()) {
      // Copied before the erase, which invalidates the iterator.
      auto v = e->second;
      map.erase(e);
      map[with] = v;
    }
  };
  move_entry(sides);
  move_entry(minWidths);
  move_entry(minHeights);
  if (centreStackedBy == old) centreStackedBy = with;
}

// ---- Masters, slaves and sides ----

std::vector<uint32_t> MasterCenterLayout::masters(const std::vector<uint32_t>& order) const {
  // Walks `order` rather than `centre`, so masters come out in window order and centre ids absent
  // from `order` are skipped. If none is left, the first window stands in, so a non-empty order
  // has at least one master.
  std::vector<uint32_t> out;
  for (uint32_t id : order) {
    if (centre.contains(id)) out.push_back(id);
  }
  if (out.empty() && !order.empty()) out.push_back(order.front());
  return out;
}

std::vector<uint32_t> MasterCenterLayout::slaves(const std::vector<uint32_t>& order) const {
  // Taken from masters() and not from `centre`, so that a first window standing in as master is
  // not listed as a slave as well.
  const std::vector<uint32_t> m = masters(order);
  std::vector<uint32_t> out;
  for (uint32_t id : order) {
    if (std::find(m.begin(), m.end(), id) == m.end()) out.push_back(id);
  }
  return out;
}

// True once the sides are full. With counts of 2 and 3 the fifth slave fills them and the next
// window goes to the centre; unless both counts are set, the limit is twice sideCapacity.
bool MasterCenterLayout::newWindowGoesToCentre(const std::vector<uint32_t>& order) const {
  if (order.empty()) return false;
  const auto s = static_cast<int64_t>(slaves(order).size());
  if (leftCount && rightCount) return s >= ovix::saturating_add(*leftCount, *rightCount);
  return s >= ovix::saturating_mul(2, sideCapacity);
}

bool MasterCenterLayout::joinsRight(int64_t r, int64_t l, std::optional<int64_t> rightCap,
                                    std::optional<int64_t> leftCap) {
  // Without both caps the shorter side gets the window, and a tie goes right.
  if (!rightCap || !leftCap) return l >= r;
  // While the right has room it takes the window if the left is full or no shorter. With the right
  // full, the left fills up next. Once both are full, the side with the smaller excess over its
  // cap wins, a tie going right.
  if (r < *rightCap) return l >= *leftCap || l >= r;
  if (l < *leftCap) return false;
  return ovix::saturating_sub(l, *leftCap) >= ovix::saturating_sub(r, *rightCap);
}

// Gives the side of slave `i`, from 0, when no side is remembered. Right and left alternate until
// the smaller count is used up, the larger side takes the difference, then alternation starts
// again from the right. With right 1 and left 3 the slaves go right, left, left, left, then right,
// left. joinsRight fills empty sides in the same sequence.
bool MasterCenterLayout::slaveGoesRight(int64_t i, int64_t right, int64_t left) {
  const int64_t paired = ovix::saturating_mul(2, std::min(left, right));
  if (i < paired) return i % 2 == 0;
  const int64_t e = ovix::saturating_sub(i, paired);
  if (left < right && e < ovix::saturating_sub(right, left)) return true;
  if (right < left && e < ovix::saturating_sub(left, right)) return false;
  return ovix::saturating_sub(e, saturating_abs(ovix::saturating_sub(right, left))) % 2 == 0;
}

// Deals without storing anything; arrange is what writes the result into `sides`. Each column
// keeps the order of `list`.
MasterCenterLayout::Dealt MasterCenterLayout::dealSides(const std::vector<uint32_t>& list) const {
  Dealt out;
  const bool remembered = std::any_of(list.begin(), list.end(),
                                      [this](uint32_t id) { return sides.contains(id); });
  if (remembered) {
    // Remembered slaves keep their side and are counted first; the others fill in around them.
    int64_t r = 0, l = 0;
    // Counting ahead lets an early newcomer see a remembered slave that stands later. For 10, 11,
    // 12 with 12 remembered right and no caps, the count starts at right 1, left 0, so 10 goes
    // left and 11 right.
    for (uint32_t id : list) {
      if (const auto s = sides.find(id); s != sides.end()) ++(s->second ? r : l);
    }
    for (uint32_t id : list) {
      bool right;
      if (const auto s = sides.find(id); s != sides.end()) {
        right = s->second;
      } else {
        right = joinsRight(r, l, rightCount, leftCount);
        ++(right ? r : l);
      }
      (right ? out.right : out.left).push_back(id);
    }
  } else {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const bool right = leftCount && rightCount
                             ? slaveGoesRight(static_cast<int64_t>(i), *rightCount, *leftCount)
                             : i % 2 == 0;
      (right ? out.right : out.left).push_back(list[i]);
    }
  }
  return out;
}

// Foretells the side of a slave added after the present ones. It picks the same branch as
// dealSides: remembered sides go by column sizes, otherwise the new slave's index is the present
// count.
bool MasterCenterLayout::nextSlaveIsRight(const std::vector<uint32_t>& order) const {
  const std::vector<uint32_t> s = slaves(order);
  if (std::any_of(s.begin(), s.end(), [this](uint32_t id) { return sides.contains(id); })) {
    const Dealt d = dealSides(s);
    return joinsRight(static_cast<int64_t>(d.right.size()), static_cast<int64_t>(d.left.size()),
                      rightCount, leftCount);
  }
  if (leftCount && rightCount) {
    return slaveGoesRight(static_cast<int64_t>(s.size()), *rightCount, *leftCount);
  }
  return s.size() % 2 == 0;
}

// Gives the dealt side, or nothing for a master or an unknown id. On a tile under 1500 wide
// arrange may draw the window in another column than this says.
std::optional<bool> MasterCenterLayout::slaveIsRight(uint32_t id,
                                                     const std::vector<uint32_t>& order) const {
  const std::vector<uint32_t> s = slaves(order);
  if (std::find(s.begin(), s.end(), id) == s.end()) return std::nullopt;
  const Dealt d = dealSides(s);
  return std::find(d.right.begin(), d.right.end(), id) != d.right.end();
}

// Finds a slave to trade places with the centre window `id` when neither side has room for it; a
// free place on either side gives nothing.
std::optional<uint32_t> MasterCenterLayout::releasePartner(
    uint32_t id, const std::vector<uint32_t>& order) const {
  if (!leftCount || !rightCount || !centre.contains(id)) return std::nullopt;
  std::vector<uint32_t> others = slaves(order);
  std::erase(others, id);
  const Dealt d = dealSides(others);
  const auto right = static_cast<int64_t>(d.right.size());
  const auto left = static_cast<int64_t>(d.left.size());
  if (right < *rightCount || left < *leftCount) return std::nullopt;
  const int64_t overR = ovix::saturating_sub(right, *rightCount);
  const int64_t overL = ovix::saturating_sub(left, *leftCount);
  // The side with the smaller excess gives up its first window, the right on a tie. With counts 1
  // and 1, two slaves right and one left, the excesses are 1 and 0, so the left one is picked.
  const std::vector<uint32_t>& pick = overL < overR ? d.left : d.right;
  const std::vector<uint32_t>& other = overL < overR ? d.right : d.left;
  if (!pick.empty()) return pick.front();
  if (!other.empty()) return other.front();
  return std::nullopt;
}

// ---- Side widths ----

bool MasterCenterLayout::reserveCentre(int64_t n, double W, std::optional<double> minPerMaster) {
  if (n <= 0 || !(W > 0)) return false;
  const double per = minPerMaster ? *minPerMaster : sideBySideMinWidth;
  // The centre's share stops at 0.84, which leaves 0.16, just enough for two sides at their least
  // fraction of 0.08.
  const double c = std::min(per * static_cast<double>(n) / W, 0.84);
  const double f = 1 - c;
  const double sum = leftFrac_ + rightFrac_;
  // Written as "not below" so that a NaN minimum changes nothing.
  if (!(f < sum) || !(sum > 0)) return false;
  // `sum` was taken before either side changes, so both shrink by the same factor. If the centre
  // needs 0.5 and the sides are 0.3 each, the factor is 0.5 / 0.6 and each becomes 0.25.
  setLeftFrac(leftFrac_ * (f / sum));
  setRightFrac(rightFrac_ * (f / sum));
  return true;
}

bool MasterCenterLayout::accommodate(double mw, double W, bool right) {
  if (!(W > 0)) return false;
  const double frac = right ? rightFrac_ : leftFrac_;
  // One point of slack, so that rounding does not widen a side that already fits.
  if (mw <= W * frac + 1) return true;
  // The two sides together may take 0.9 of the tile, leaving a tenth to the centre. On a refusal
  // the fractions stay as they were.
  const double room = 0.9 - (right ? leftFrac_ : rightFrac_);
  const double need = mw / W;
  const double grant = room < sideCap ? room : sideCap;
  if (!(need <= grant)) return false;  // a NaN width never fits
  if (right) {
    setRightFrac(need);
  } else {
    setLeftFrac(need);
  }
  return true;
}

bool MasterCenterLayout::accommodate(double mw, double W, const std::vector<uint32_t>& order) {
  // Asks for the next slave's side, so `order` must not contain the new window yet.
  return accommodate(mw, W, nextSlaveIsRight(order));
}

void MasterCenterLayout::resize(int tag, double px) {
  if (std::isnan(px)) return;
  const double W = lastTileW;
  // The drag is divided by at least 1 point of width, so a zero-wide area moves nothing by an
  // infinite or undefined amount.
  const double per_point = atLeast(W, 1);
  const double lo = 500 / per_point;
  // With three columns a side may grow to 0.35; on a narrower tile it stops where 500 points
  // remain. At a width of 2000 `lo` is 0.25, at 1200 it is about 0.417 and `cap` about 0.583.
  const double cap = W - 1000 >= 500 ? 0.35 : 1 - lo;
  if (tag == 1) {
    const double v = std::max(leftFrac_ + px / per_point, lo);
    // The upper limits are applied last and so outrank the 500-point floor. At a width of 2000
    // with both sides at 0.3, a drag of 300 asks for 0.45 and gets 0.35.
    setLeftFrac(std::min(v, std::min(0.9 - rightFrac_, cap)));
    return;
  }
  if (tag == 2) {
    // Subtracted, because moving this rail to the right narrows the right column.
    const double v = std::max(rightFrac_ - px / per_point, lo);
    setRightFrac(std::min(v, std::min(0.9 - leftFrac_, cap)));
    return;
  }
  const auto found = splits_.find(tag);
  if (found == splits_.end()) return;
  const Split s = found->second;
  const double total = s.la + s.lb;
  if (!(total > 0)) return;  // nothing laid out to share
  const double wa = weightOf(s.a);
  const double wb = weightOf(s.b);
  // `px` is added to the length from the last arrange, which resize does not update. Each window
  // keeps 80 points; if the pair has less than 160, the outer limit wins.
  const double x = std::min(std::max(px + s.la, 80.0), total - 80);
  const double t = x / total;
  const double avg = (wa + wb) * 0.5;
  // The two new weights add up to the old pair's sum, so the rest of the column keeps its shares
  // unless a weight is clamped. Lengths of 300 and 300 with weights of 1 and a drag of 60 give t =
  // 0.6, hence 1.2 and 0.8.
  setWeight(s.a, 2 * t * avg);
  setWeight(s.b, (2 - 2 * t) * avg);
}

// Settles the drawn side widths for a tile of width T. The limits of 1500 and 1000 are also those
// by which arrange folds columns, and 1500 picks the cap in resize, so they must change together.
std::pair<double, double> MasterCenterLayout::sideWidths(double L, double R, double T) const {
  double left = 0;
  double right = 0;
  if (T - 1000 >= 500) {
    // A narrow side is raised to 500 if the centre and the other side still fit. The right is
    // tested against the left as already raised: 400 and 400 on 1600 become 500 and 500, leaving
    // 600.
    left = 0 < L && L < 500 && (T - 500) - R >= 500 ? 500 : L;
    right = 0 < R && R < 500 && (T - 500) - left >= 500 ? 500 : R;
  } else if (T >= 1000) {
    // The right column is served first and the left gets what remains beyond the centre's 500.
    right = R <= 0 ? 0 : std::min(std::max(R, 500.0), T - 500);
    left = L <= 0 ? 0 : std::min(std::max(L, 500.0), (T - 500) - right);
  } else {
    return {0, 0};
  }
  // Fractions can be set so the sides add up to more than the tile; they give way together
  // until the centre keeps min(500, T) points.
  const double keep = std::min(500.0, T);
  const double sum = left + right;
  // Two sides of 1300 on a tile of 2000 are scaled by 1500 / 2600 to 750 each, leaving the centre
  // 500.
  if ((T - left) - right < keep && sum > 0) {
    const double scale = (T - keep) / sum;
    left = left * scale;
    right = right * scale;
  }
  return {left, right};
}

// Uses the same least width per window as centreWidths. arrange compares this sum with the
// centre's width first, so the columns laid side by side fit.
double MasterCenterLayout::centreDemand(const std::vector<uint32_t>& ids) const {
  double sum = 0;
  for (uint32_t id : ids) {
    const auto m = minWidths.find(id);
    sum += std::max(m == minWidths.end() ? 0.0 : m->second, sideBySideMinWidth);
  }
  return sum;
}

std::vector<double> MasterCenterLayout::centreWidths(const std::vector<uint32_t>& ids,
                                                     double width) const {
  std::vector<double> minimum;
  minimum.reserve(ids.size());
  double sum_min = 0;
  double total = 0;
  for (uint32_t id : ids) {
    const auto m = minWidths.find(id);
    minimum.push_back(std::max(m == minWidths.end() ? 0.0 : m->second, sideBySideMinWidth));
    sum_min += minimum.back();
    total += weightOf(id);
  }
  // What the minimums leave is shared by weight. Least widths of 600 and 600 in 1500 leave 300;
  // weights of 1 and 2 make that 700 and 800.
  const double spare = flooredAt0(width - sum_min);
  if (total < 0.0001) total = 0.0001;
  std::vector<double> out;
  out.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    out.push_back(minimum[i] + spare * (weightOf(ids[i]) / total));
  }
  return out;
}

std::vector<double> MasterCenterLayout::shares(const std::vector<uint32_t>& ids, double L,
                                               const std::map<uint32_t, double>& weights,
                                               const std::map<uint32_t, double>& minimums) {
  const std::size_t n = ids.size();
  std::vector<double> w(n), m(n);
  double sum_w = 0;
  double sum_m = 0;
  bool any_minimum = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto wi = weights.find(ids[i]);
    // A zero, negative, NaN or infinite weight counts as 1, which keeps `sum_w` above zero for the
    // division below.
    w[i] = wi == weights.end() || !(wi->second > 0) || std::isinf(wi->second) ? 1.0 : wi->second;
    const auto mi = minimums.find(ids[i]);
    m[i] = mi == minimums.end() ? 0.0 : flooredAt0(mi->second);
    sum_w += w[i];
    sum_m += m[i];
    any_minimum = any_minimum || m[i] > 0;
  }
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = L * w[i] / sum_w;
  // If the minimums do not fit in L together, they are set aside and the plain weighted shares
  // stand.
  if (!any_minimum || !(L >= sum_m)) return out;

  // Pin every window whose weighted share falls below its minimum, then share out again what
  // the pinned leave, until no more fall below.
  std::vector<bool> pinned(n, false);
  // Declared outside the loop because the final shares need the sums of the last pass, which
  // pinned nothing more.
  double p = 0;
  double total = 0;
  for (;;) {
    p = 0;
    total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (pinned[i]) {
        p += m[i];
      } else {
        total += w[i];
      }
    }
    // Collected first and pinned afterwards, so one pass compares every window with the same `p`
    // and `total`. For L = 900, equal weights and minimums 500, 250 and 0, the first pass pins
    // 500, the second finds 200 each and pins 250, and the last window gets 150. Each repeat pins
    // at least one window, so the loop ends.
    std::vector<std::size_t> newly;
    for (std::size_t i = 0; i < n; ++i) {
      if (!pinned[i] && total > 0 && m[i] > (L - p) * w[i] / total) newly.push_back(i);
    }
    if (newly.empty()) break;
    for (std::size_t i : newly) pinned[i] = true;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = pinned[i] ? m[i] : (L - p) * w[i] / total;
  return out;
}

// ---- Arrangement ----

void MasterCenterLayout::layoutColumn(const std::vector<uint32_t>& ids,
                                      const std::vector<double>& lengths, bool vertical,
                                      const Rect& column, int firstTag, const Rect& tile,
                                      double inner, std::map<uint32_t, Rect>& frames,
                                      std::vector<Rail>& rails) {
  double at = vertical ? column.y : column.x;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) at = at + lengths[i - 1];
    const Rect box = vertical ? Rect{column.x, at, column.w, lengths[i]}
                              : Rect{at, column.y, lengths[i], column.h};
    // The gap alters just the window's frame; rails and splits keep the edges of the undivided
    // column, so their lengths add up to it.
    frames[ids[i]] = applyInnerGap(box, tile, inner);
    if (i == 0) continue;
    // Tags begin one past `firstTag`: 101 for the left column, 151 for the right, 201 for the
    // centre. Tags 1 and 2 are the side rails, which resize handles before it looks in `splits_`.
    const int tag = firstTag + static_cast<int>(i);
    splits_[tag] = Split{ids[i - 1], ids[i], lengths[i - 1], lengths[i]};
    const Rail rail = vertical ? Rail{Point{column.x, at}, Point{column.x + column.w, at},
                                      Rail::Kind::split, tag}
                               : Rail{Point{at, column.y}, Point{at, column.y + column.h},
                                      Rail::Kind::split, tag};
    rails.push_back(rail);
  }
}

Arrangement MasterCenterLayout::arrange(const std::vector<uint32_t>& order, const Rect& A,
                                        const Gaps& gaps) {
  const double g = gaps.inner;
  const double o = gaps.outer;
  const double tx = A.x + o;
  const double ty = A.y + o;
  const double W = flooredAt0((A.w - o) - o);
  const double H = flooredAt0((A.h - o) - o);
  const Rect tile{tx, ty, W, H};
  // Set before the early return, so that after an empty order no old split is left for resize to
  // act on.
  lastTileW = W;
  splits_.clear();
  std::map<uint32_t, Rect> frames;
  std::vector<Rail> rails;
  if (order.empty()) return Arrangement::make(A, gaps, {}, {});

  const std::vector<uint32_t> masterList = masters(order);
  Dealt dealt = dealSides(slaves(order));
  // Storing the dealt sides makes the next dealSides treat these slaves as remembered, so they
  // stay put when others come and go. Masters are forgotten and get dealt afresh on leaving the
  // centre.
  for (uint32_t id : dealt.right) sides[id] = true;
  for (uint32_t id : dealt.left) sides[id] = false;
  for (uint32_t id : masterList) sides.erase(id);
  // Windows missing from `order` keep their side for a return until more than 64 entries have
  // gathered.
  if (sides.size() > 64) {
    std::erase_if(sides, [&order](const auto& entry) {
      return std::find(order.begin(), order.end(), entry.first) == order.end();
    });
  }

  std::vector<uint32_t> centreList = masterList;
  std::vector<uint32_t>& left = dealt.left;
  std::vector<uint32_t>& right = dealt.right;
  // From 1500 up there are three columns; from 1000 the left windows go below the right ones;
  // under that all join the centre. `sides` is already written and not changed here, so a wider
  // tile brings the columns back.
  if (W - 1000 >= 500) {
    // both side columns as dealt
  } else if (W >= 1000) {
    right.insert(right.end(), left.begin(), left.end());
    left.clear();
  } else {
    centreList.insert(centreList.end(), left.begin(), left.end());
    centreList.insert(centreList.end(), right.begin(), right.end());
    left.clear();
    right.clear();
  }

  const double wantL = left.empty() ? 0 : W * leftFrac_;
  const double wantR = right.empty() ? 0 : W * rightFrac_;
  const auto [lw, rw] = sideWidths(wantL, wantR, W);
  // The drawn width is stored back, so the next drag starts from what is on screen. A column that
  // is not drawn keeps its fraction.
  if (lw > 0) setLeftFrac(lw / W);
  if (rw > 0) setRightFrac(rw / W);

  const int64_t columnLimit =
      maxCentreColumns ? std::max<int64_t>(*maxCentreColumns, 1)
                       : ovix::saturating_int(W / atLeast(sideBySideMinWidth, 1), 1, 3);

  const double centreW = (W - lw) - rw;
  const double cx = tx + lw;
  const double cxr = cx + centreW;

  std::map<uint32_t, double> minimums;
  // Adds the inner gap to the wanted height, since layoutColumn applies that gap inside the box.
  for (const auto& [id, h] : minHeights) minimums[id] = h + g;

  const auto n = static_cast<int64_t>(centreList.size());
  if (n > 0) {
    // `centreList` may include slaves folded in from the sides, and they count here too. If one
    // condition fails, the same windows are stacked by weight instead.
    const bool sideBySide = n >= 2 && !centreStacked && columnLimit >= n &&
                            centreDemand(centreList) <= centreW;
    const Rect column{cx, ty, centreW, H};
    if (sideBySide) {
      layoutColumn(centreList, centreWidths(centreList, centreW), false, column, 200, tile, g,
                   frames, rails);
    } else {
      layoutColumn(centreList, shares(centreList, H, weights_, minimums), true, column, 200, tile,
                   g, frames, rails);
    }
  }
  if (!left.empty()) {
    layoutColumn(left, shares(left, H, weights_, minimums), true, Rect{tx, ty, lw, H}, 100, tile,
                 g, frames, rails);
  }
  if (!right.empty()) {
    layoutColumn(right, shares(right, H, weights_, minimums), true, Rect{cxr, ty, rw, H}, 150,
                 tile, g, frames, rails);
  }
  // A side rail stands on the border between its column and the centre, and exists just while that
  // column holds a window.
  if (!left.empty()) rails.push_back(Rail{Point{cx, ty}, Point{cx, ty + H}, Rail::Kind::split, 1});
  if (!right.empty()) {
    rails.push_back(Rail{Point{cxr, ty}, Point{cxr, ty + H}, Rail::Kind::split, 2});
  }
  return Arrangement::make(A, gaps, std::move(frames), rails);
}

}  // namespace mox
