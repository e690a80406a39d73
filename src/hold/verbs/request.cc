// say <id> <text> · answer <id> <request_id> <answer> [--pattern P] · set-mode <id> <mode> ·
// set-model <id> <model> [--provider P] · set-effort <id> <effort> · interrupt <id>
#include "hold/verbs/request.h"

#include <algorithm>

#include "base/json_fields.h"
#include "base/paths.h"
#include "rude/holder_exchange.h"
#include "rude/session_record.h"

namespace ovix {
namespace {

// The verbs of the form `<verb> <id> <value…>`: the request's op, and its value under `key`.
Outcome send_value(const ParsedArgs& args, std::string_view op, std::string_view key) {
  // `op` is the protocol's spelling, not the verb's: `set-mode s m` sends
  // {"mode":"m","op":"set_mode"} to session s.
  return send_op(args.positional(0), {{"op", op}, {key, args.text()}});
}

}  // namespace

Outcome cmd_say(const ParsedArgs& args) { return send_value(args, "say", "text"); }
Outcome cmd_set_mode(const ParsedArgs& args) { return send_value(args, "set_mode", "mode"); }
Outcome cmd_set_effort(const ParsedArgs& args) { return send_value(args, "set_effort", "effort"); }

Outcome cmd_set_model(const ParsedArgs& args) {
  nlohmann::json request = {{"op", "set_model"}, {"model", args.text()}};
  // The key is left out when no provider was given, rather than sent as null or empty.
  if (std::optional<std::string> provider = args.flag_value("--provider")) request["provider"] = *provider;
  return send_op(args.positional(0), request);
}

Outcome cmd_interrupt(const ParsedArgs& args) {
  return send_op(args.positional(0), {{"op", "interrupt"}});
}

Outcome no_such_session_answer(const std::string& id) {
  return print_json_exit({{"error", "no_such_session"}, {"id", id}, {"ok", false}},
                         HolderExitCode::kNoSuchSession);
}

// Empty when no record could be loaded, which callers here answer with no_such_session_answer.
std::optional<nlohmann::json> read_record(const std::string& id) {
  return load_record(paths::sessions_dir(), id);
}

// An empty result means go on; a value is the refusal to return. A record without a "lane" is
// refused too, and its lane is printed as null.
std::optional<Outcome> not_an_agent_session(const std::string& id, const nlohmann::json& record) {
  if (json::field_is(record, "lane", "agent")) return std::nullopt;
  const nlohmann::json* lane = json::field(record, "lane");
  return print_json_exit({{"error", "not_an_agent_session"},
                          {"id", id},
                          {"lane", lane ? *lane : nlohmann::json(nullptr)},
                          {"ok", false}},
                         HolderExitCode::kRefused);
}

// `word` is the error message of holder_request, printed unchanged as the "error" code, so those
// messages must remain short fixed words that a caller can match.
Outcome exchange_failed(const std::string& id, const std::string& word) {
  return print_json_exit({{"error", word}, {"id", id}, {"ok", false}}, HolderExitCode::kNoAnswer);
}

// The common path of the verbs that send a request: find the record, insist on an agent lane, ask
// the holder, then sort its replies into refused, accepted or unanswered. The first two checks
// need only the record, so a wrong id or lane is answered without contacting a holder.
Outcome send_op(const std::string& id, const nlohmann::json& request) {
  const std::optional<nlohmann::json> record = read_record(id);
  if (!record) return no_such_session_answer(id);
  if (std::optional<Outcome> refused = not_an_agent_session(id, *record)) return *refused;
  // Needed to recognise the acceptance among the replies and to name the operation in the answer,
  // so each request must carry its "op".
  const std::string op = json::text_or_empty(request, "op");
  // The holder is asked to say whether it took the request: silence is no success.
  Result<HolderReplies> got = holder_request(paths::sessions_dir(), id, confirmed(request), kConfirmWait);
  if (!got.ok()) return exchange_failed(id, got.error().message);
  // Tested before the acceptance, so a refusal wins if the replies hold both.
  if (const nlohmann::json* refusal = find_refusal(got->replies)) return refused_answer(id, op, *refusal);
  const nlohmann::json* accepted = find_acceptance(got->replies, op);
  if (!accepted) return holder_did_not_answer(id);
  nlohmann::json answer = {{"id", id}, {"ok", true}, {"op", op}};
  // Taken from the holder's acceptance, not from the request, so the answer shows what the holder
  // reported. Keys it did not send are left out: an accepted interrupt with none of them gives
  // just id, ok and op.
  for (const char* key : {"model", "provider", "effort", "applies"}) {
    if (const nlohmann::json* value = json::field(*accepted, key)) answer[key] = *value;
  }
  return print_json_exit(answer, HolderExitCode::kOk);
}

// The reason is the holder's own, or null when it gave none, so the key is present either way.
Outcome refused_answer(const std::string& id, const std::string& op, const nlohmann::json& refusal) {
  const nlohmann::json* reason = json::field(refusal, "reason");
  return print_json_exit({{"error", "refused"},
                          {"id", id},
                          {"ok", false},
                          {"op", op},
                          {"reason", reason ? *reason : nlohmann::json(nullptr)}},
                         HolderExitCode::kRefused);
}

// For an exchange that worked but held neither a refusal nor an acceptance of the op;
// exchange_failed covers the exchange that did not work. Both end with the same status.
Outcome holder_did_not_answer(const std::string& id) {
  return print_json_exit({{"error", kNoAnswer},
                          {"id", id},
                          {"ok", false},
                          {"reason", "holder for " + id + " did not answer"}},
                         HolderExitCode::kNoAnswer);
}

Outcome cmd_answer(const ParsedArgs& args) {
  const std::optional<std::string> pattern = args.flag_value("--pattern");
  const std::string& id = args.positional(0);
  const std::string& request_id = args.positional(1);
  const std::string answer = args.text();
  const std::optional<nlohmann::json> record = read_record(id);
  if (!record) return no_such_session_answer(id);
  const nlohmann::json* allowed = json::field(*record, "cli_answers");
  // Only a JSON true in the record lets the answer through; a missing key or another type counts
  // as not allowed. This comes before send_op's lane check, so a session of another lane without
  // the flag gets this refusal and not not_an_agent_session.
  if (!allowed || !allowed->is_boolean() || !allowed->get<bool>()) {
    return print_json_exit(
            {{"error", "refused"},
             {"id", id},
             {"ok", false},
             {"op", "answer"},
             {"reason",
              "this session was not created with --allow-cli-answers; its prompts are answered by its "
              "viewer (Mox) or the operator — an agent answering another session's prompts would "
              "approve that session's tool calls"}},
            HolderExitCode::kRefused);
  }
  // "id" here is that of the prompt being answered, not of the session, which is passed to send_op
  // separately.
  nlohmann::json request = {{"answer", answer}, {"id", request_id}, {"op", "answer"}, {"via", "cli"}};
  if (pattern) request["pattern"] = *pattern;
  // send_op loads the record again, so a session that vanished since the check above is still
  // answered as no such session.
  return send_op(id, request);
}

}  // namespace ovix
