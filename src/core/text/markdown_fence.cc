#include "core/text/markdown_fence.h"

#include <algorithm>
#include <cstddef>

#include "base/saturating.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"

namespace mox::MarkdownFence {

std::optional<Fence> fence(std::string_view line) {
  using ovix::text::Trim;
  const std::string_view t = ovix::text::trim(line, Trim::white_space);
  if (t.empty() || (t[0] != '`' && t[0] != '~')) return std::nullopt;
  const char c = t[0];
  std::size_t run = t.find_first_not_of(c);
  if (run == std::string_view::npos) run = t.size();
  // A mark joined to the last fence character makes that one another character.
  if (!ovix::text::is_grapheme_boundary(t, run)) --run;
  // Tested after the step back above: three grave accents with a combining mark on the third count
  // as 2, so the line is no fence.
  if (run < 3) return std::nullopt;
  const std::string_view info = ovix::text::trim(t.substr(run), Trim::white_space);
  // Keeps inline code that opens and closes on one line from starting a block.
  if (c == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  std::string_view rest = info;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // Only a space ends the label, so a tab within the info text stays part of it.
  const std::string_view label = rest.substr(0, rest.find(' '));
  return Fence{c, static_cast<int64_t>(run), std::string(label)};
}

std::vector<Block> blocks(const std::vector<std::string>& lines) {
  std::vector<Block> out;
  const std::size_t n = lines.size();
  std::size_t i = 0;
  while (i < n) {
    const std::optional<Fence> opener = fence(lines[i]);
    if (!opener) {
      ++i;
      continue;
    }
    Block b{static_cast<int64_t>(i), std::nullopt, opener->lang, opener->char_, opener->length};
    std::size_t j = i + 1;
    for (; j < n; ++j) {
      const std::optional<Fence> f = fence(lines[j]);
      // Inside a block a labelled or shorter fence line is content: an opener of four is not
      // closed by a run of three.
      if (f && f->char_ == opener->char_ && f->length >= opener->length && f->lang.empty()) break;
    }
    if (j < n) b.close = static_cast<int64_t>(j);
    out.push_back(std::move(b));
    // Starting past the closer keeps it from being read as the next opener.
    i = j + 1;  // an unclosed block takes every remaining line
  }
  return out;
}

namespace {

// The [first, end) line indexes inside a block, held within the list.
std::pair<std::size_t, std::size_t> inside(const Block& b, std::size_t count) {
  const auto clamp = [count](int64_t v) {
    return v < 0 ? std::size_t{0} : std::min(static_cast<std::size_t>(v), count);
  };
  const std::size_t first = b.open < 0 ? 0 : clamp(b.open + 1);
  const std::size_t end = b.close ? clamp(*b.close) : count;
  // A closer at or before the opener gives an empty range instead of a reversed one.
  return {first, std::max(first, end)};
}

}  // namespace

std::string Block::body(const std::vector<std::string>& lines) const {
  const auto [first, end] = inside(*this, lines.size());
  std::string out;
  for (std::size_t k = first; k < end; ++k) {
    if (k > first) out += '\n';
    out += lines[k];
  }
  return out;
}

int64_t Block::lineCount(const std::vector<std::string>& lines) const {
  const int64_t end = close ? *close : static_cast<int64_t>(lines.size());
  return std::max<int64_t>(0, ovix::saturating_sub(ovix::saturating_sub(end, open), 1));
}

}  // namespace mox::MarkdownFence
