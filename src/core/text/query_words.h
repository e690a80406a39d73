// The words of a typed query, as the window search and the file filter read it: the text folded
// (case and diacritics dropped, no locale) and split at white space and line ends, empty pieces
// dropped. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mox {

std::vector<std::string> queryWords(std::string_view query);

}  // namespace mox
