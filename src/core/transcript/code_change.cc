#include "core/transcript/code_change.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/json_fields.h"

namespace mox::CodeChange {
namespace {

using Json = nlohmann::json;
using Op = Line::Op;

// Calls fn(line) for each line of `text` as lines() splits it.
template <typename Fn>
void eachLine(std::string_view text, Fn&& fn) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    fn(text.substr(at, end - at));
    at = end + 1;
  }
}

// A change made of (old text, new text) pairs: the hunks of each pair in order, a gap between
// the hunks of two pairs, the counts summed over every pair's whole diff.
Change make(std::string_view path, const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  Change change;
  change.path = std::string(path);
  for (const auto& [before, after] : pairs) {
    const std::vector<Line> d = diff(lines(before), lines(after));
    for (const Line& l : d) {
      if (l.op == Op::add) ++change.plus;
      if (l.op == Op::del) ++change.minus;
    }
    std::vector<Line> shown = hunks(d, contextLines);
    // A gap separates two parts; a pair without changes adds no part, so no gap either (a gap
    // with nothing after it would separate nothing).
    if (shown.empty()) continue;
    if (!change.lines.empty()) change.lines.push_back(Line{Op::gap, ""});
    change.lines.insert(change.lines.end(), std::make_move_iterator(shown.begin()),
                        std::make_move_iterator(shown.end()));
  }
  return change;
}

}  // namespace

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  eachLine(text, [&](std::string_view line) { out.emplace_back(line); });
  return out;
}

std::vector<Line> diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  std::vector<Line> out;
  out.reserve(n + m);
  // Past the bound (n × m > maxCells, without overflow), or with one side empty, nothing can be
  // matched: every old line goes, every new line comes.
  if (n == 0 || m == 0 || m > maxCells / n) {
    for (const std::string& line : a) out.push_back(Line{Op::del, line});
    for (const std::string& line : b) out.push_back(Line{Op::add, line});
    return out;
  }

  // Lines become small numbers once, so the table compares integers, not texts.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(n + m);
  std::vector<std::uint32_t> x(n), y(m);
  for (std::size_t i = 0; i < n; ++i) x[i] = ids.try_emplace(a[i], static_cast<std::uint32_t>(ids.size())).first->second;
  for (std::size_t j = 0; j < m; ++j) y[j] = ids.try_emplace(b[j], static_cast<std::uint32_t>(ids.size())).first->second;

  // L[i][j]: the longest common subsequence of a from i and b from j. Within the bound the
  // shorter side has at most sqrt(maxCells) = 600 lines, so every count fits 16 bits.
  const std::size_t w = m + 1;
  std::vector<std::uint16_t> L((n + 1) * w, 0);
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      L[i * w + j] = x[i] == y[j] ? static_cast<std::uint16_t>(L[(i + 1) * w + j + 1] + 1)
                                  : std::max(L[(i + 1) * w + j], L[i * w + j + 1]);
    }
  }

  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (x[i] == y[j]) {
      out.push_back(Line{Op::ctx, a[i]});
      ++i, ++j;
    } else if (L[(i + 1) * w + j] < L[i * w + j + 1]) {
      out.push_back(Line{Op::add, b[j++]});
    } else {
      out.push_back(Line{Op::del, a[i++]});
    }
  }
  for (; i < n; ++i) out.push_back(Line{Op::del, a[i]});
  for (; j < m; ++j) out.push_back(Line{Op::add, b[j]});
  return out;
}

std::vector<Line> hunks(const std::vector<Line>& d, std::int64_t context) {
  context = std::max<std::int64_t>(context, 0);
  const std::size_t count = d.size();
  // Distance to the nearest changed position before and after each position, in two sweeps.
  std::vector<bool> keep(count, false);
  bool any = false;
  std::int64_t since = -1;  // distance from the last change seen, -1 before the first
  for (std::size_t p = 0; p < count; ++p) {
    if (d[p].op != Op::ctx) since = 0, any = true;
    else if (since >= 0) ++since;
    if (since >= 0 && since <= context) keep[p] = true;
  }
  if (!any) return {};
  since = -1;
  for (std::size_t p = count; p-- > 0;) {
    if (d[p].op != Op::ctx) since = 0;
    else if (since >= 0) ++since;
    if (since >= 0 && since <= context) keep[p] = true;
  }

  std::vector<Line> out;
  std::optional<std::size_t> previous;
  for (std::size_t p = 0; p < count; ++p) {
    if (!keep[p]) continue;
    if (previous && *previous + 1 != p) out.push_back(Line{Op::gap, ""});
    out.push_back(d[p]);
    previous = p;
  }
  return out;
}

std::optional<Change> from(std::string_view tool, const Json& input) {
  const std::string* path = ovix::json::text_field(input, "file_path");
  if (path == nullptr) return std::nullopt;
  if (tool == "Edit") {
    const std::string* before = ovix::json::text_field(input, "old_string");
    const std::string* after = ovix::json::text_field(input, "new_string");
    if (before == nullptr || after == nullptr) return std::nullopt;
    return make(*path, {{*before, *after}});
  }
  if (tool == "MultiEdit") {
    const Json* edits = ovix::json::array_field(input, "edits");
    if (edits == nullptr || !ovix::json::is_list_of_objects(*edits)) return std::nullopt;
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (const Json& edit : *edits) {
      const std::string* before = ovix::json::text_field(edit, "old_string");
      const std::string* after = ovix::json::text_field(edit, "new_string");
      if (before != nullptr && after != nullptr) pairs.emplace_back(*before, *after);
    }
    if (pairs.empty()) return std::nullopt;
    return make(*path, pairs);
  }
  if (tool == "Write") {
    const std::string* content = ovix::json::text_field(input, "content");
    if (content == nullptr) return std::nullopt;
    Change change;
    change.path = *path;
    change.wholeFile = true;
    // Only the first lines are shown, but every line is counted: count without keeping them.
    eachLine(*content, [&](std::string_view line) {
      if (change.lines.size() < wholeFileLines) change.lines.push_back(Line{Op::add, std::string(line)});
      ++change.plus;
    });
    return change;
  }
  return std::nullopt;
}

}  // namespace mox::CodeChange
