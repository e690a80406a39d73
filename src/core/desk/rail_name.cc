/*
 * Cuts a title at a separator, trying them in their listed order and trimming both the whole title
 * and the part kept.
 */
#include "core/desk/rail_name.h"

#include "base/text/char_class.h"

namespace mox::RailName {

std::string shortName(std::string_view title) {
  using ovix::text::Trim;
  const std::string_view trimmed = ovix::text::trim(title, Trim::white_space);
  if (trimmed.empty()) return std::string(title);
  for (std::string_view separator : separators) {
    const std::size_t at = trimmed.find(separator);
    if (at == std::string_view::npos) continue;
    const std::string_view head = ovix::text::trim(trimmed.substr(0, at), Trim::white_space);
    // Only a separator's first occurrence is tried; with nothing before it, as in ": notes", the
    // next separator gets its turn.
    if (!head.empty()) return std::string(head);
  }
  return std::string(trimmed);
}

}  // namespace mox::RailName
