#include "core/comms/folded_matches.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/normalize.h"
#include "base/utf8.h"

namespace mox {
namespace {

using ovix::text::FoldOptions;
using ovix::text::TextRange;

// Folds one scalar of a text the way the text layer's search does: canonically decomposed, then
// each part folded. ASCII is folded inline; other scalars go through the text layer once each
// and are remembered, since a conversation repeats the same few hundred scalars.
class ScalarFolder {
 public:
  explicit ScalarFolder(FoldOptions options) : options_(options) {}

  void append(char32_t c, std::string& out) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(options_.cases && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      return;
    }
    auto it = cache_.find(c);
    if (it == cache_.end()) it = cache_.emplace(c, fold_of(c)).first;
    out += it->second;
  }

  std::string fold_all(std::string_view text) {
    std::string out;
    ovix::text::for_each_scalar(text,
                                [&](char32_t c, std::size_t, std::size_t) { append(c, out); });
    return out;
  }

 private:
  std::string fold_of(char32_t c) const {
    std::string one;
    ovix::utf8::append(one, c);
    const std::string parts = ovix::text::nfd(one);
    std::string out;
    // Each part of the decomposition is a single scalar that decomposes no further, so folding
    // it alone gives exactly its folded form.
    ovix::text::for_each_scalar(parts, [&](char32_t, std::size_t at, std::size_t len) {
      out += ovix::text::fold(std::string_view(parts).substr(at, len), options_);
    });
    return out;
  }

  FoldOptions options_;
  std::unordered_map<char32_t, std::string> cache_;
};

// Whether a character (grapheme cluster) begins at a byte offset of the text. Where the bytes on
// both sides are ASCII, or one of them is an ASCII control, the rules of grapheme clusters settle
// it at once (only CR LF stays together), and no rule looks back across such a place. Elsewhere
// the boundaries of the stretch between two such places are found once and kept, so a check
// costs a look at two bytes, and the text is walked at most once in all.
class Boundaries {
 public:
  explicit Boundaries(std::string_view text) : text_(text) {}

  bool at(std::size_t pos) {
    if (settled(pos)) return true;
    if (pos < window_begin_ || pos >= window_end_) {
      window_begin_ = pos;
      while (window_begin_ > 0 && !settled(window_begin_)) --window_begin_;
      window_end_ = pos + 1;
      while (window_end_ < text_.size() && !settled(window_end_)) ++window_end_;
      window_ = ovix::text::grapheme_boundaries(
          text_.substr(window_begin_, window_end_ - window_begin_));
    }
    return std::binary_search(window_.begin(), window_.end(), pos - window_begin_);
  }

 private:
  // Whether `pos` is a boundary whatever the text around it (false: it takes the full rules).
  bool settled(std::size_t pos) const {
    if (pos == 0 || pos >= text_.size()) return true;
    const auto a = static_cast<unsigned char>(text_[pos - 1]);
    const auto b = static_cast<unsigned char>(text_[pos]);
    if (a == '\r' && b == '\n') return false;
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    return (a < 0x80 && b < 0x80) || control(a) || control(b);
  }

  std::string_view text_;
  std::size_t window_begin_ = 0;
  std::size_t window_end_ = 0;  // [begin, end) of the stretch whose boundaries are kept
  std::vector<std::size_t> window_;  // offsets from window_begin_
};

// `Index` holds byte offsets of the text: 32 bits for every text of less than 4 GiB.
template <typename Index>
std::vector<TextRange> matches(std::string_view text, const std::string& needle,
                               ScalarFolder& folder) {
  // The folded text, and for each of its bytes the offset of the scalar it came from.
  std::string folded;
  std::vector<Index> from;
  folded.reserve(text.size());
  from.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      folder.append(byte, folded);
      from.push_back(static_cast<Index>(at));
      ++at;
      continue;
    }
    char32_t c;
    const std::size_t len = ovix::text::scalar_at(text, at, c);
    folder.append(c, folded);
    from.resize(folded.size(), static_cast<Index>(at));
    at += len;
  }

  Boundaries bounds(text);
  auto accept = [&](std::size_t pos) -> std::optional<TextRange> {
    const std::size_t end = pos + needle.size();
    if (pos > 0 && from[pos] == from[pos - 1]) return std::nullopt;
    if (end < folded.size() && from[end] == from[end - 1]) return std::nullopt;
    // Scalars that folded to nothing right after the match (dropped accents) belong to it.
    const TextRange r{from[pos], end < folded.size() ? std::size_t{from[end]} : text.size()};
    if (!bounds.at(r.begin) || !bounds.at(r.end)) return std::nullopt;
    return r;
  };

  std::vector<TextRange> out;
  std::size_t pos = folded.find(needle);
  while (pos != std::string::npos) {
    if (auto r = accept(pos)) {
      out.push_back(*r);
      pos = folded.find(needle, pos + needle.size());
    } else {
      pos = folded.find(needle, pos + 1);
    }
  }
  return out;
}

}  // namespace

std::vector<TextRange> folded_matches(std::string_view text, std::string_view needle,
                                      FoldOptions options) {
  ScalarFolder folder(options);
  const std::string folded_needle = folder.fold_all(needle);
  if (folded_needle.empty() || text.empty()) return {};
  if (text.size() < std::numeric_limits<uint32_t>::max()) {
    return matches<uint32_t>(text, folded_needle, folder);
  }
  return matches<std::size_t>(text, folded_needle, folder);
}

}  // namespace mox
