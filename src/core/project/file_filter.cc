#include "core/project/file_filter.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <tuple>

#include "base/text/collate.h"
#include "base/text/fold_search.h"
#include "base/text/graphemes.h"
#include "core/text/query_words.h"

namespace mox::FileFilter {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Folding ASCII drops nothing and only lower-cases letters; most paths take this road.
void append_folded(std::string& out, std::string_view path) {
  if (!is_ascii(path)) {
    out += ovix::text::fold(path, ovix::text::kIgnoreCaseAndDiacritics);
    return;
  }
  for (const char c : path) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

const char* find(const char* from, std::size_t length, std::string_view word) {
  return static_cast<const char*>(::memmem(from, length, word.data(), word.size()));
}

// The first occurrence of `word` in one short path. Paths are tens of bytes, where a search for
// the first byte and a compare beat the set-up of a general substring search.
const char* find_in_path(const char* from, std::size_t length, std::string_view word) {
  if (word.size() > length) return nullptr;
  const char* const last = from + (length - word.size());
  const char first = word.front();
  const char* p = from;
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return nullptr;
    if (std::memcmp(p + 1, word.data() + 1, word.size() - 1) == 0) return p;
    ++p;
  }
  return nullptr;
}

}  // namespace

Index::Index(std::vector<std::string> files) : files_(std::move(files)) {
  const std::size_t n = files_.size();
  start_.reserve(n + 1);
  name_.reserve(n);
  chars_.reserve(n);
  for (const std::string& path : files_) {
    const std::size_t start = buffer_.size();
    start_.push_back(start);
    append_folded(buffer_, path);
    const std::string_view folded(buffer_.data() + start, buffer_.size() - start);
    const auto slash = folded.rfind('/');
    name_.push_back(slash == std::string_view::npos ? 0 : slash + 1);
    const std::size_t count = is_ascii(path) ? path.size() : ovix::text::grapheme_count(path);
    chars_.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX)));
    // A separator no search word can hold (words come from folded text split at white space,
    // and a NUL is no letter), so no match runs from one path into the next.
    buffer_ += '\0';
  }
  start_.push_back(buffer_.size());

  // The order of the paths compared ignoring case, settled once here so that a keystroke
  // compares two numbers; paths that compare equal share a rank.
  std::vector<std::uint32_t> by_name(n);
  std::iota(by_name.begin(), by_name.end(), 0U);
  std::stable_sort(by_name.begin(), by_name.end(), [this](std::uint32_t a, std::uint32_t b) {
    return ovix::text::compare_ignoring_case(files_[a], files_[b]) < 0;
  });
  order_.assign(n, 0);
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && ovix::text::compare_ignoring_case(files_[by_name[i - 1]], files_[by_name[i]]) != 0) {
      rank = static_cast<std::uint32_t>(i);
    }
    order_[by_name[i]] = rank;
  }
}

std::string_view Index::folded(std::size_t i) const {
  return std::string_view(buffer_).substr(start_[i], start_[i + 1] - start_[i] - 1);
}

std::vector<std::string> filter(const Index& index, std::string_view query, std::size_t limit) {
  const std::vector<std::string> words = queryWords(query);
  if (words.empty() || limit == 0 || index.size() == 0) return {};

  // Every matching path holds the longest word, so one search for it through the whole buffer
  // proposes the paths worth scoring; all others are passed over at the speed of the search.
  const std::size_t lead = static_cast<std::size_t>(
      std::max_element(words.begin(), words.end(),
                       [](const std::string& a, const std::string& b) { return a.size() < b.size(); }) -
      words.begin());

  struct Match {
    std::uint32_t score;
    std::uint32_t chars;
    std::uint32_t order;
    std::uint32_t index;
    bool operator<(const Match& o) const {
      return std::make_tuple(o.score, chars, order, index) <
             std::make_tuple(score, o.chars, o.order, o.index);
    }
  };
  std::vector<Match> matches;
  const std::string& buffer = index.buffer_;
  const std::vector<std::size_t>& starts = index.start_;
  const char* base = buffer.data();
  std::size_t pos = 0;
  std::size_t k = 0;  // the path that holds `pos`; hits only move forward
  while (pos < buffer.size()) {
    const char* hit = find(base + pos, buffer.size() - pos, words[lead]);
    if (hit == nullptr) break;
    const auto at = static_cast<std::size_t>(hit - base);
    while (starts[k + 1] <= at) ++k;
    const char* path = base + starts[k];
    const std::size_t length = starts[k + 1] - starts[k] - 1;
    const std::size_t name = index.name_[k];
    std::uint32_t score = 0;
    for (std::size_t w = 0; w < words.size(); ++w) {
      const std::string_view word = words[w];
      // The search hit is the lead word's first occurrence in this path, unless it ran on past
      // the path's end into the next one.
      const char* first = w == lead && at + word.size() <= starts[k] + length
                              ? hit
                              : find_in_path(path, length, word);
      if (first == nullptr) {
        score = 0;
        break;
      }
      const auto offset = static_cast<std::size_t>(first - path);
      if (offset >= name) {
        score += offset == name ? 3 : 2;
      } else if (const char* in_name = find_in_path(path + name, length - name, word)) {
        score += in_name == path + name ? 3 : 2;
      } else {
        score += 1;
      }
    }
    if (score > 0) {
      matches.push_back(Match{score, index.chars_[k], index.order_[k], static_cast<std::uint32_t>(k)});
    }
    pos = starts[k + 1];
  }

  const std::size_t take = std::min(limit, matches.size());
  std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(take),
                    matches.end());
  std::vector<std::string> out;
  out.reserve(take);
  for (std::size_t i = 0; i < take; ++i) out.push_back(index.files_[matches[i].index]);
  return out;
}

std::vector<std::string> filter(const std::vector<std::string>& files, std::string_view query,
                                std::size_t limit) {
  return filter(Index(files), query, limit);
}

}  // namespace mox::FileFilter
