// The verbs that send one request to an agent lane's holder: `say <id> <text>`,
// `answer <id> <request_id> <answer> [--pattern P]`, `set-mode <id> <mode>`,
// `set-model <id> <model> [--provider P]`, `set-effort <id> <effort>` and `interrupt <id>`.
// Each reads the session record, connects without a hello, sends one request that asks the
// holder to confirm it ("confirm": true) and listens up to 5 seconds for the holder to say that
// it took the request or refused it. Half a second before the end it hangs up its side while
// the request is undecided: a holder that comes to the request after that drops it, so a verb
// that answers "holder_did_not_answer" leaves nothing done, and a retry does it once. The answer
// is one JSON line:
//   {"id","ok":true,"op"} (plus "model", "provider", "effort" and "applies" that the acceptance
//     carries): status 0, only for a request the holder took;
//   {"error":"no_such_session",...} 2; {"error":"not_an_agent_session","lane",...} 3;
//   {"error":"refused","op","reason",...} 3; {"error":"holder_did_not_answer"|"write_failed"} 4,
//   with "reason":"holder for <id> did not answer" when the holder was reached but said neither.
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
inline constexpr std::string_view kUsageAnswer = "answer <id> <request_id> <answer> [--pattern P]";

// The value each sends is the verb's free text as it was typed, word for word ("--", "-h" and
// "--help" included), joined with single blanks.
Outcome cmd_say(const ParsedArgs& args);
Outcome cmd_set_mode(const ParsedArgs& args);
Outcome cmd_set_model(const ParsedArgs& args);
Outcome cmd_set_effort(const ParsedArgs& args);
Outcome cmd_interrupt(const ParsedArgs& args);
// Answers only sessions created with --allow-cli-answers; others are refused without a request.
Outcome cmd_answer(const ParsedArgs& args);

// Sends one request (a JSON object with an "op") to the holder of `id` and answers for the verb.
Outcome send_op(const std::string& id, const nlohmann::json& request);

// The answer of a client verb for a session whose record cannot be read:
// {"error":"no_such_session","id":<id>,"ok":false}, status 2.
Outcome no_such_session_answer(const std::string& id);

// The record of session `id` for a client verb (the sessions folder of this process's
// environment): nothing when it cannot be read (or the id breaks the id rule); the JSON null when
// it is not JSON.
std::optional<nlohmann::json> read_record(const std::string& id);

// Whether a record is an agent lane's: an object whose `lane` is "agent"; else the answer
// {"error":"not_an_agent_session","id","lane":<its lane or null>,"ok":false}, status 3.
std::optional<Outcome> not_an_agent_session(const std::string& id, const nlohmann::json& record);

// The answer of a failed exchange: {"error":<word>,"id":<id>,"ok":false}, status 4.
Outcome exchange_failed(const std::string& id, const std::string& word);

// The answer to request `op` that the holder refused with `refusal`:
// {"error":"refused","id","ok":false,"op","reason":<its reason, or null>}, status 3.
Outcome refused_answer(const std::string& id, const std::string& op, const nlohmann::json& refusal);

// The answer when a holder was reached but neither took nor refused the request in time (or
// did not finish its answer): {"error":"holder_did_not_answer","id","ok":false,"reason":"holder
// for <id> did not answer"}, status 4.
Outcome holder_did_not_answer(const std::string& id);

}  // namespace ovix
