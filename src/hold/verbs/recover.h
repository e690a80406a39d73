// `recover <id> [--fresh]`: restarts a lost session (a record left by a holder that died without
// shutting down) under a new id, in the same folder, with the same crew and options. An agent
// lane resumes the tool's conversation where the tool allows it (--resume with the session id
// its record names); --fresh starts a new conversation instead. A lane's model, provider and
// effort are passed on the command line; its permission mode is set by a request once the new
// holder runs. Once the successor runs, the lost session's record, socket and marks folder go.
//
// Answers: {"id","ok":true,"record","recovered_from","restored","resumed"} (status 0), where
// `restored` holds one {"ok","value","via":"launch"} per carried option and {"ok","value"} for
// the mode; {"cwd","error":"cwd_missing","id","ok":false} (1); no such session (2) or a live
// holder (3) as check_holder_alive answers; {"error":"vendor_no_resume","hint","id","ok":false,
// "reason","source"} (6) for a lane whose tool cannot resume; or a failure of start_holder.h.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

inline constexpr std::string_view kUsageRecover = "recover <id> [--fresh]";

Outcome cmd_recover(const ParsedArgs& args);

// The holder-mode arguments that restart the lost session `old_id` (its record and recovery
// row) under `new_id`.
ArgList recover_args(const std::string& new_id, const std::string& old_id,
                     const nlohmann::json& record, const nlohmann::json& row, bool resume);

}  // namespace ovix
