/*
 * Reads the installed version from a link's target and compares dotted versions. parts() is the
 * one test of what counts as a version: installed() uses it to reject other file names, and
 * isOlder() to get the numbers it compares.
 */
#include "core/sessions/claude_version.h"

#include <algorithm>

#include "base/files.h"
#include "base/numbers.h"
#include "base/paths.h"

namespace mox::ClaudeVersion {

std::optional<std::string> installed(const std::string& home) {
  const std::optional<std::string> target = ovix::files::link_target(home + "/.local/bin/claude");
  if (!target) return std::nullopt;
  const std::string_view component = ovix::paths::last_component(*target);
  if (!parts(component)) return std::nullopt;
  // `component` is a view into `target`, which ends with this function, so the text is copied.
  return std::string(component);
}

std::optional<std::vector<std::int64_t>> parts(std::string_view version) {
  std::vector<std::int64_t> numbers;
  std::size_t pos = 0;
  // For "2.1" pos goes 0, 2, 4: the last piece ends at size 3, and the step past it ends the loop.
  while (pos <= version.size()) {
    std::size_t dot = version.find('.', pos);
    if (dot == std::string_view::npos) dot = version.size();
    const std::string_view piece = version.substr(pos, dot - pos);
    pos = dot + 1;
    if (piece.empty()) continue;
    const std::optional<std::int64_t> n = ovix::text::parse_int(piece);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  if (numbers.size() < 2) return std::nullopt;
  return numbers;
}

bool isOlder(const std::optional<std::string>& version, const std::optional<std::string>& than) {
  if (!version || !than) return false;
  const auto a = parts(*version);
  const auto b = parts(*than);
  if (!a || !b) return false;
  const std::size_t n = std::max(a->size(), b->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t x = i < a->size() ? (*a)[i] : 0;
    const std::int64_t y = i < b->size() ? (*b)[i] : 0;
    // The first difference decides, as numbers and not as text: 2.0.9 is older than 2.0.10 because
    // 9 < 10.
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace mox::ClaudeVersion
