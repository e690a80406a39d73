// `dismiss <id>`: marks a lost session as dismissed in its record, which stays for `recover`.
// Answers in JSON: {"dismissed":true,...}, {"already":"gone"|"dismissed",...}, or a failure.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

inline constexpr std::string_view kUsageDismiss = "dismiss <id>";

Outcome cmd_dismiss(const ParsedArgs& args);

// The record of session `id` in `dir` whose holder is not alive on boot `boot`: a JSON object
// with a `holder_pid` key. Otherwise an Error whose message is the answer's error word and whose
// code its status: "no_such_session" (2) for an id that breaks the id rule, a missing or
// unreadable record, or one that is not an object with `holder_pid`; "holder_alive" (3) for a
// live holder. Used by dismiss and recover.
Result<nlohmann::json> check_holder_alive(const std::string& dir, const std::string& id,
                                          std::string_view boot);

// The JSON answer of a verb for a failed check_holder_alive: {"error":"no_such_session",...} or
// {"error":"refused",...,"reason":"holder_alive"}.
Outcome check_refusal(const std::string& id, const Error& error);

}  // namespace ovix
