/*
 * Builds, reads, writes and ranks desk shapes, and holds the name tables for priorities, ambient
 * apps and dwindle presets. The text reader splits on bars, then has each piece checked by a
 * helper for sides or for the centre, and one bad piece refuses the whole text. Ranking runs in
 * three stages: list the candidates for each total, sort them by a key, then thin them out by
 * quota and limit. The thinning relies on the sort having put smaller totals first.
 */
#include "core/desk/desk_shape.h"

#include <cstdlib>

#include "base/numbers.h"
#include "base/text/char_class.h"

namespace mox {

int64_t DeskShape::count() const {
  return ovix::saturating_add(ovix::saturating_add(left, centre.count), right);
}

std::string DeskShape::spec() const {
  std::string out = std::to_string(left) + " | ";
  if (centre.kind == Centre::Kind::rows) {
    out += std::to_string(centre.count) + "r";
  } else {
    // A centre of 0 columns leaves only blanks between the bars, which `fromSpec` refuses.
    for (int64_t i = 0; i < centre.count; ++i) {
      if (i > 0) out += ' ';
      out += '1';
    }
  }
  return out + " | " + std::to_string(right);
}

namespace {

// A side count: a whole decimal number in 0...3.
std::optional<int64_t> side_count(std::string_view piece) {
  const std::optional<int64_t> n = ovix::text::parse_int(piece);
  if (!n || *n < 0 || *n > 3) return std::nullopt;
  return n;
}

// A trailing "r" selects rows, so "3r" is three rows; anything else must be one to three "1"
// tokens, so "1 1" is two columns. Only a blank separates tokens: a tab between them makes the
// piece invalid.
std::optional<DeskShape::Centre> centre_of(std::string_view piece) {
  if (piece.ends_with('r')) {
    const std::optional<int64_t> n = ovix::text::parse_int(piece.substr(0, piece.size() - 1));
    if (!n || *n < 1 || *n > DeskShape::kMaxRows) return std::nullopt;
    return DeskShape::Centre::rows(*n);
  }
  int64_t tokens = 0;
  std::size_t pos = 0;
  while (pos < piece.size()) {
    if (piece[pos] == ' ') {
      ++pos;
      continue;
    }
    std::size_t end = piece.find(' ', pos);
    if (end == std::string_view::npos) end = piece.size();
    // The count goes up only for a token that is exactly "1", and the fourth one refuses the
    // piece.
    if (piece.substr(pos, end - pos) != "1" || ++tokens > 3) return std::nullopt;
    pos = end;
  }
  if (tokens < 1) return std::nullopt;
  return DeskShape::Centre::columns(tokens);
}

}  // namespace

std::optional<DeskShape> DeskShape::fromSpec(std::string_view text) {
  // Bars split the text; empty pieces (a leading, trailing or doubled bar) are dropped.
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  // The bound is inclusive so that the pass at the very end is harmless: it finds no bar, adds no
  // piece, and moves `pos` past the end.
  while (pos <= text.size()) {
    std::size_t end = text.find('|', pos);
    if (end == std::string_view::npos) end = text.size();
    // Emptiness is judged before trimming. "|1|1|1|" is accepted, but a piece made only of blanks
    // still counts as one and then fails its number check.
    if (end > pos) {
      if (pieces.size() == 3) return std::nullopt;
      pieces.push_back(ovix::text::trim(text.substr(pos, end - pos), ovix::text::Trim::white_space));
    }
    pos = end + 1;
  }
  if (pieces.size() != 3) return std::nullopt;
  const std::optional<int64_t> left = side_count(pieces[0]);
  const std::optional<Centre> centre = centre_of(pieces[1]);
  const std::optional<int64_t> right = side_count(pieces[2]);
  if (!left || !centre || !right) return std::nullopt;
  return DeskShape{*left, *centre, *right};
}

std::vector<DeskShape> DeskShape::enumerate(int64_t count, double tileWidth,
                                            double minColumnWidth, double sideFraction,
                                            int64_t headroom, int64_t perStretch,
                                            int64_t limit) {
  if (count < 1) return {};
  headroom = headroom > 0 ? headroom : 0;
  perStretch = perStretch > 0 ? perStretch : 0;
  limit = limit > 0 ? limit : 0;

  const double side = tileWidth * sideFraction;
  // Sides are widened to 500 points only if their share is no larger and two such sides leave at
  // least 500 for the centre. At width 2000 and fraction 0.2 the share of 400 becomes 500; at
  // width 1200 the share of 240 stays.
  const bool fixed_sides = side <= 500 && tileWidth - 1000 >= 500;
  const double side_width = fixed_sides ? 500 : side;

  struct Candidate {
    DeskShape shape;
    int64_t total;
  };
  std::vector<Candidate> found;
  // Sides hold at most 3 each and a centre at most 6 rows, so no total above 12 has a
  // candidate: the walk stops there, whatever `headroom` says.
  const int64_t last_total = std::min<int64_t>(ovix::saturating_add(count, headroom), 12);
  for (int64_t total = count; total <= last_total; ++total) {
    for (int64_t l = 0; l <= 3; ++l) {
      for (int64_t r = 0; r <= 3; ++r) {
        // The centre takes whatever the sides leave, and must get at least one window.
        const int64_t n = total - l - r;
        if (n < 1) continue;
        double centre_width = tileWidth;
        if (l > 0) centre_width = centre_width - side_width;
        if (r > 0) centre_width = centre_width - side_width;
        // The same `n` can yield both columns and rows. With 500-point sides on a width of 2000
        // the centre has 1000, so a minimum of 400 admits two columns of 500 but not three of 333.
        // A single window is offered only as a column.
        if (n <= 3 && centre_width / static_cast<double>(n) >= minColumnWidth) {
          found.push_back({DeskShape{l, Centre::columns(n), r}, total});
        }
        if (n >= 2 && n <= 6) found.push_back({DeskShape{l, Centre::rows(n), r}, total});
      }
    }
  }

  // Compared from left to right, smaller first: fewest spare seats, evenest sides, columns before
  // rows, more columns, then more windows at the sides. For 3 windows, "0 | 1 1 1 | 0" gives {0,
  // 0, 0, -3, 0} and comes before "1 | 1 | 1" with {0, 0, 0, -1, -2}.
  auto key = [count](const Candidate& c) {
    const DeskShape& s = c.shape;
    const bool columns = s.centreColumns();
    return std::array<int64_t, 5>{c.total - count, std::abs(s.left - s.right), columns ? 0 : 1,
                                  columns ? -s.centre.count : 0, -(s.left + s.right)};
  };
  // Mirrored shapes have equal keys; stability keeps them in walk order, so "0 | 1 | 1" precedes
  // "1 | 1 | 0".
  std::stable_sort(found.begin(), found.end(),
                   [&](const Candidate& a, const Candidate& b) { return key(a) < key(b); });

  std::vector<DeskShape> out;
  // Indexed by total, so its size must stay one above the cap of 12 on `last_total`.
  std::vector<int64_t> kept_per_total(13, 0);
  std::unordered_set<DeskShape> seen;
  for (const Candidate& c : found) {
    if (!seen.insert(c.shape).second) continue;
    // Sorted by total first, so the exact shapes come first and each larger total follows in
    // turn; of a larger total only the first `perStretch` are kept.
    if (c.total != count && kept_per_total[c.total] >= perStretch) continue;
    ++kept_per_total[c.total];
    // Tested before the push, so a limit of 0 gives an empty list.
    if (static_cast<int64_t>(out.size()) >= limit) break;
    out.push_back(c.shape);
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const DeskShape& shape) { return out << shape.spec(); }

std::string_view rawValue(Priority p) {
  switch (p) {
    case Priority::focus: return "focus";
    case Priority::normal: return "normal";
    case Priority::ambient: return "ambient";
  }
  return "normal";
}

std::optional<Priority> priorityFromRaw(std::string_view raw) {
  // Reading compares against `rawValue`, so each spelling is written once; a new priority must be
  // added to this list to be readable.
  for (Priority p : {Priority::focus, Priority::normal, Priority::ambient}) {
    if (rawValue(p) == raw) return p;
  }
  return std::nullopt;
}

namespace AmbientApps {

// The set is built on the first call and lives until the program ends, so the reference may be
// kept. `std::less<>` allows lookup by string_view without making a string.
const std::set<std::string, std::less<>>& bundles() {
  static const std::set<std::string, std::less<>> kBundles{
      "com.apple.MobileSMS",
      "com.apple.iChat",
      "com.tinyspeck.slackmacgap",
      "com.hnc.Discord",
      "com.spotify.client",
      "com.apple.Music",
      "com.apple.Podcasts",
      "com.apple.TV",
      "com.google.Chrome.app.hpfldicfbfomlpcikngkocigghgafkph",
      "com.apple.mail",
      "com.microsoft.teams2",
      "us.zoom.xos",
      "com.apple.FaceTime",
      "com.apple.ActivityMonitor",
      "com.apple.Notes",
      "com.apple.reminders",
  };
  return kBundles;
}

const std::set<std::string, std::less<>>& names() {
  // The first two are the workspace's own TV window under its current and its former name.
  static const std::set<std::string, std::less<>> kNames{
      "MOX\u00B7TV", "QUESK\u00B7TV", "Messages", "Slack", "Spotify", "Music", "Discord", "Mail",
  };
  return kNames;
}

}  // namespace AmbientApps

std::string_view rawValue(DwindlePreset p) {
  switch (p) {
    case DwindlePreset::columns: return "columns";
    case DwindlePreset::rows: return "rows";
    case DwindlePreset::grid: return "grid";
    case DwindlePreset::mainStack: return "main-stack";
  }
  return "columns";
}

std::optional<DwindlePreset> dwindlePresetFromRaw(std::string_view raw) {
  // A preset absent from `kAllDwindlePresets` could be written by `rawValue` but not read back.
  for (DwindlePreset p : kAllDwindlePresets) {
    if (rawValue(p) == raw) return p;
  }
  return std::nullopt;
}

// Display text only: `dwindlePresetFromRaw` does not accept these forms, so "grid" can be read
// back and "2-COL GRID" cannot.
std::string_view label(DwindlePreset p) {
  switch (p) {
    case DwindlePreset::columns: return "COLUMNS";
    case DwindlePreset::rows: return "ROWS";
    case DwindlePreset::grid: return "2-COL GRID";
    case DwindlePreset::mainStack: return "MAIN + STACK";
  }
  return "COLUMNS";
}

}  // namespace mox

// Must draw only on fields that equality compares, or equal shapes could land in different buckets
// of a set.
std::size_t std::hash<mox::DeskShape>::operator()(const mox::DeskShape& s) const noexcept {
  std::size_t h = std::hash<int64_t>{}(s.left);
  // Each step also mixes in the running value, so the order of the fields matters and swapped side
  // counts are not bound to collide.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(static_cast<std::size_t>(s.centre.kind));
  mix(std::hash<int64_t>{}(s.centre.count));
  mix(std::hash<int64_t>{}(s.right));
  return h;
}
