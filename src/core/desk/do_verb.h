// Desk actions asked for by name (a verb, typed or sent by an agent): the verb resolves to one
// of the actions the caller says exist, ignoring letter case and surrounding white space, or is
// refused with a reason and the names that can be run. Some actions are reachable only through
// their hot key and the menu and are always refused here. Pure; any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mox::DoVerb {

// Actions that are hot key and menu only.
const std::set<std::string, std::less<>>& excluded();

// Run the action of that name, spelled as in the caller's list.
struct Run {
  std::string name;
  bool operator==(const Run&) const = default;
};

// Refused, with the message to show and the names that can be run, sorted.
struct Refused {
  std::string reason;
  std::vector<std::string> valid;
  bool operator==(const Refused&) const = default;
};

using Resolution = std::variant<Run, Refused>;

// A verb naming an excluded action is refused with "<action> is hotkey and menu only"; one that
// names an action of `names` runs the first such name in sorted order; any other is refused
// with "no action <verb>".
Resolution resolve(std::string_view verb, const std::vector<std::string>& names);

}  // namespace mox::DoVerb
