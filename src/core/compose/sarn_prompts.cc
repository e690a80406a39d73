/*
 * Walks `all` while passing over `after`, so that pick can draw an index without building a
 * filtered list; both functions have to skip by the same test.
 */
#include "core/compose/sarn_prompts.h"

namespace mox::SarnPrompts {

std::size_t candidateCount(std::optional<std::string_view> after) {
  std::size_t n = 0;
  for (std::string_view line : all) n += (after && line == *after) ? 0 : 1;
  return n;
}

std::string_view candidate(std::optional<std::string_view> after, std::size_t index) {
  for (std::string_view line : all) {
    if (after && line == *after) continue;
    if (index == 0) return line;
    --index;
  }
  return all.front();
}

}  // namespace mox::SarnPrompts
