/*
 * Cuts both texts at their points into lists of numbers, then walks the lists side by side until
 * one position differs.
 */
#include "core/vendors/version.h"

#include <cstdint>
#include <vector>

#include "base/numbers.h"

namespace mox::SemVer {
namespace {

std::vector<std::int64_t> pieces(std::string_view text) {
  std::vector<std::int64_t> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    std::string_view piece = text.substr(start, dot - start);
    if (!piece.empty()) out.push_back(ovix::text::parse_int(piece).value_or(0));
    // After the last piece `dot` equals the text's size, so `start` lands one past it and ends the
    // loop.
    start = dot + 1;
  }
  return out;
}

}  // namespace

bool newer(std::string_view candidate, std::string_view than) {
  const std::vector<std::int64_t> a = pieces(candidate);
  const std::vector<std::int64_t> b = pieces(than);
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // "2.0.1" against "2.0" ties twice, then compares 1 with the filled-in 0 and is newer.
    const std::int64_t x = i < a.size() ? a[i] : 0;
    const std::int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace mox::SemVer
