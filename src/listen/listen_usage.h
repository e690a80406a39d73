// What mox-listen says about its own command line. It takes no arguments: `--help` (or `-h`)
// alone asks for the usage, which goes to standard output (status 0); anything else, help with
// further arguments included, is refused with the usage on standard error (status 1). Either way
// the daemon does not start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::ListenUsage {

extern const std::string_view kText;

struct Answer {
  int status = 0;
  std::string out;
  std::string err;
  bool operator==(const Answer&) const = default;
};

// The answer to the arguments after the program's name; nothing when there are none and the
// daemon is to start.
std::optional<Answer> answer(const std::vector<std::string>& arguments);

}  // namespace mox::ListenUsage
