// The version of the `claude` agent tool: the one installed now, read from the user's link
// "~/.local/bin/claude" (whose target ends in a dotted version, such as ".../versions/2.0.10"),
// and the comparison of two dotted versions, which decides whether an agent holder runs an older
// tool than the one installed (holder_lifecycle.h).
//
// Pure but installed(), which reads one symbolic link; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::ClaudeVersion {

// The installed version: the last path component of the target of "<home>/.local/bin/claude",
// read one level (not resolved further), when parts() accepts it. Nothing when the path is no
// symbolic link, cannot be read, or its target does not end in a dotted version.
std::optional<std::string> installed(const std::string& home);

// The numbers of a dotted version: the text split at ".", empty pieces dropped; at least two
// pieces, each a decimal integer (an optional sign, then digits, within the signed 64-bit
// range). "2.0.10" gives 2, 0, 10; "2..3" gives 2, 3; "2", "2.x" and "" give nothing.
std::optional<std::vector<std::int64_t>> parts(std::string_view version);

// Whether `version` is older than `than`: compared number by number up to the longer length, a
// missing number counting as 0 ("2.1" and "2.1.0" are equal). False when either is absent or
// not a version.
bool isOlder(const std::optional<std::string>& version, const std::optional<std::string>& than);

}  // namespace mox::ClaudeVersion
