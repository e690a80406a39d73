// The program's version, shown by --version and stamped into what a holder leaves behind (the
// session record's `holder`, the session log's start line, TERM_PROGRAM_VERSION), so that every
// place that names this build names it the same way.
#pragma once

#include <string_view>

#include "rude/session_record.h"

namespace ovix {

inline constexpr std::string_view kProgramName = kHolderProgram;
inline constexpr std::string_view kVersion = "0.1.0+b7077b791";
// "<program> <version>", as --version prints it and records name their holder.
inline constexpr std::string_view kProgramAndVersion = "ovix-hold 0.1.0+b7077b791";

static_assert(kProgramAndVersion.starts_with(kProgramName));
static_assert(kProgramAndVersion.ends_with(kVersion));
static_assert(kProgramAndVersion.size() == kProgramName.size() + 1 + kVersion.size());

}  // namespace ovix
