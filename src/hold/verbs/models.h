// `models <id>` asks an agent lane's holder for its model list; `models --agent
// <codex|sorl|grok|claude> [--cwd DIR]` reads the tool's catalog without any holder: `grok` and
// `sorl` from the catalog file, `codex` from an app-server the verb starts itself (in DIR; it is
// asked for model/list only, and is ended after 30 seconds at the latest). Any number of "--json"
// arguments are accepted and ignored.
//
// The list is printed as the "ovix.models.v1" document (status 0). Failures:
// {"error":"list_unavailable","ok":false,"reason","source"} 3 for a tool's list;
// {"error":"refused","id","ok":false,"op":"models","reason"} 3, {"error":"no_answer",...} 4,
// {"error":"holder_did_not_answer"|"write_failed",...} 4, or no such session 2 for a lane's.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"
#include "hold/args.h"
#include "hold/exit.h"
#include "hold/lanes/model_catalog.h"

namespace ovix {

inline constexpr std::string_view kUsageModels =
    "models <id> | models --agent <codex|sorl|grok> [--cwd DIR]";

// How long `models --agent codex` lets its app-server run.
inline constexpr std::chrono::seconds kCodexListWatchdog{30};
// The last model-list page id the verb asks for (pages 3 to 20).
inline constexpr std::uint64_t kLastVerbPageId = 20;

// The two forms of the verb: `models <id>` asks the lane's holder, `models --agent <tool>
// [--cwd DIR]` the tool's own catalog, without any holder.
Outcome cmd_models_of_lane(const ParsedArgs& args);
Outcome cmd_models_of_tool(const ParsedArgs& args);

// Starts `codex app-server` (the program `tool`) through the login shell `shell` in `cwd`, asks
// it for its model list page by page and ends it; the list, or why there is none.
Result<ModelList> fetch_codex_models(const std::string& shell, const std::string& tool,
                                     const std::string& cwd,
                                     std::chrono::milliseconds watchdog = kCodexListWatchdog);

}  // namespace ovix
