// The approve flow of `mox act approve`: find the allow-listed action, build a fresh single-use
// approval record for it, have the operator approve and sign it through the key-store tool, check
// the signed proof with the one authorization every verifier uses (which consumes it in the
// ledger), run the action once in its project's folder, write one audit line and report.
//
// In text the user sees, for any end after the project's folder was found, three lines (who
// proposes what, the summary, the folder and the digest's first 8 digits) and then one result
// line "mox act: <outcome> — <detail>"; earlier ends print the result line alone. With --json one
// "mox.act.result/1" document is printed in every case. The action's output is never printed in
// text.
//
// Outcomes: "ran" 0, "ran-failed" 10, "error" 1, "tarnel-refused" 11, "denied" 12, "refused" 13.
//
// Runs on its caller's thread; blocks while the operator answers and while the action runs.
#pragma once

#include <cstdint>
#include <string>

#include "core/approvals/act_command.h"

namespace mox::ActCommand {

inline constexpr std::string_view kResultSchema = "mox.act.result/1";
// How many lines of the action's output the result document keeps.
inline constexpr std::size_t kTailLines = 40;

std::int32_t approve(const std::string& request, const std::string& channel,
                     const std::string& project, const std::string& name,
                     const std::string& proposer, bool json, const World& world);

// The last `kTailLines` pieces of `output` split at line feeds (empty pieces kept), joined again.
std::string tail(std::string_view output);

// The number of non-empty pieces of `output` between line feeds.
std::int64_t nonEmptyLines(std::string_view output);

}  // namespace mox::ActCommand
