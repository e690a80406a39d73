// The window and Dock settings that the workspace changes so that windows and the Dock react
// without slow animations: each with the value the workspace sets and the system default, and
// the value a setting had before an earlier run changed it, read back from that run's JSON
// record so that it can be restored. Writing the settings is the caller's. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mox::SnapPlan {

struct Item {
  std::string id;          // the setting's identifier
  std::string snap;        // the value the workspace sets
  std::string macDefault;  // the system's default, used when nothing better is known

  bool operator==(const Item&) const = default;
};

// Window animations, window resize time and the Dock's minimise effect, in that order.
const std::vector<Item>& items();

// The value to restore from an earlier run's record: its "before" member when that is a
// non-empty string, a boolean ("true"/"false"), a number (its shortest decimal text) or an
// object whose "value" member is one of these; `fallback` for anything else, including bytes
// that are not a JSON object.
std::string restoreValue(std::string_view runJSON, std::string_view fallback);

}  // namespace mox::SnapPlan
