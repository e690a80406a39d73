// Short labels for the desk's narrow side rail: a window or app title cut at its first
// separator ("Safari — Apple" and "Safari: start page" both read "Safari"). Pure; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace mox::RailName {

// Tried in this order, so a spaced em dash beats a spaced hyphen that comes earlier in the
// title.
inline constexpr std::array<std::string_view, 8> separators{
    " \u2014 ", " \u2013 ", " - ", " | ", " \u00B7 ", ": ", " \u2014", " \u2013"};

// The trimmed title's text before the first separator that has something (other than white
// space) before it; the trimmed title when none has; the title as given when it is only white
// space. Trimming is of spaces and tabs.
std::string shortName(std::string_view title);

}  // namespace mox::RailName
