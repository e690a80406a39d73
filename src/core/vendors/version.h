// Whether one dotted version text is newer than another, compared number by number. Tolerant of
// any text: a piece that is not a whole signed 64-bit decimal number (a pre-release tag, a
// leading "v", a value out of range) counts as 0, empty pieces are dropped, and a missing
// position counts as 0, so "2.0" and "2.0.0" are equal and "1.2.3-beta" is "1.2.0".
//
// Pure; any thread.
#pragma once

#include <string_view>

namespace mox::SemVer {

// True when `candidate` is strictly newer than `than`.
bool newer(std::string_view candidate, std::string_view than);

}  // namespace mox::SemVer
