/*
 * Matches a requested verb against the caller's action names, after taking out the excluded ones,
 * and returns either the name to run or a refusal carrying the sorted alternatives.
 */
#include "core/desk/do_verb.h"

#include <algorithm>

#include "base/text/char_class.h"
#include "base/text/fold_search.h"

namespace mox::DoVerb {

const std::set<std::string, std::less<>>& excluded() {
  static const std::set<std::string, std::less<>> names{"quit"};
  return names;
}

Resolution resolve(std::string_view verb, const std::vector<std::string>& names) {
  std::vector<std::string> valid;
  for (const std::string& name : names) {
    if (!excluded().contains(name)) valid.push_back(name);
  }
  // Sorting also settles ties: of "Tile" and "tile", the capitalised one comes first and runs.
  std::sort(valid.begin(), valid.end());
  const std::string_view wanted = ovix::text::trim(verb, ovix::text::Trim::white_space);
  auto same = [wanted](std::string_view name) {
    return ovix::text::equal_folded(wanted, name, ovix::text::kIgnoreCase);
  };
  // Checked before the runnable names, so "QUIT" gets this reason rather than the unknown-action
  // one.
  for (const std::string& action : excluded()) {
    if (same(action)) return Refused{action + " is hotkey and menu only", valid};
  }
  for (const std::string& name : valid) {
    if (same(name)) return Run{name};
  }
  return Refused{"no action " + std::string(wanted), valid};
}

}  // namespace mox::DoVerb
