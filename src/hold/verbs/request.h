// The verbs that send one request to a holder: `say <id> <text>`, `set-mode <id> <mode>`,
// `set-model <id> <model> [--provider P]`, `set-effort <id> <effort>` and `interrupt <id>`.
// Building each verb's request is done here; sending it and answering (send_op) is not built yet,
// and the verbs say so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

inline constexpr std::string_view kUsageSay = "say <id> <text>";
inline constexpr std::string_view kUsageSetMode = "set-mode <id> <mode>";
inline constexpr std::string_view kUsageSetModel = "set-model <id> <model> [--provider P]";
inline constexpr std::string_view kUsageSetEffort = "set-effort <id> <effort>";
inline constexpr std::string_view kUsageInterrupt = "interrupt <id>";

Outcome cmd_say(ArgList& args);
Outcome cmd_set_mode(ArgList& args);
Outcome cmd_set_model(ArgList& args);
Outcome cmd_set_effort(ArgList& args);
Outcome cmd_interrupt(ArgList& args);

// The request that say, set-mode, set-model, set-effort or interrupt sends, and to which
// session; nothing when the arguments are incomplete (the verb answers with its usage line).
struct OpRequest {
  std::string id;
  nlohmann::json request;
};
std::optional<OpRequest> op_request(std::string_view verb, ArgList& args);

// Sends one request (a JSON object with an "op") to the holder of `id` and answers for the verb.
// Not built yet: the answer says the verb is not available.
Outcome send_op(const std::string& id, const nlohmann::json& request);

}  // namespace ovix
