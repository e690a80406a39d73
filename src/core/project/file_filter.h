// The quick filter over a project's files: typed words find paths, best first. The index folds
// every path once (case and diacritics dropped, so "Ä" finds "a") into one buffer, with the offset
// of each path's last component; each keystroke is then a byte search over that buffer, with no
// folding of paths.
//
// Points, per query word (every word must be found, or the path does not match):
//   3  the name (last component) begins with the word
//   2  the name holds the word elsewhere
//   1  only the folder part holds it
// Matches are sorted by points (most first), then the shorter path (in characters), then the
// paths compared ignoring case, then their order in the index.
//
// The index is immutable once built and may be shared between threads; `filter` is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mox::FileFilter {

class Index {
 public:
  explicit Index(std::vector<std::string> files);

  // The paths handed in, in that order.
  const std::vector<std::string>& files() const { return files_; }
  std::size_t size() const { return files_.size(); }
  // The folded bytes of path `i`, and the offset in them at which its last component begins.
  std::string_view folded(std::size_t i) const;
  std::size_t nameOffset(std::size_t i) const { return name_[i]; }
  // The whole buffer of folded paths, each followed by a NUL byte.
  std::string_view buffer() const { return buffer_; }

 private:
  friend std::vector<std::string> filter(const Index& index, std::string_view query,
                                         std::size_t limit);
  std::vector<std::string> files_;
  std::string buffer_;
  std::vector<std::size_t> start_;   // where each folded path begins in buffer_; one more at the end
  std::vector<std::size_t> name_;    // offset of the last component within the folded path
  std::vector<std::uint32_t> chars_;  // length of the unfolded path in characters
  std::vector<std::uint32_t> order_;  // rank of the unfolded path compared ignoring case
};

// The best `limit` paths for `query` (split into words at white space); nothing for a blank query.
std::vector<std::string> filter(const Index& index, std::string_view query, std::size_t limit);

// The same over a list of paths, indexing them on the spot.
std::vector<std::string> filter(const std::vector<std::string>& files, std::string_view query,
                                std::size_t limit);

}  // namespace mox::FileFilter
