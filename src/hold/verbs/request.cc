// say <id> <text> · set-mode <id> <mode> · set-model <id> <model> [--provider P] ·
// set-effort <id> <effort> · interrupt <id>
#include "hold/verbs/request.h"

#include <algorithm>

#include "base/json_fields.h"

namespace ovix {
namespace {

Outcome send_request_verb(std::string_view verb, std::string_view usage, ArgList& args) {
  std::optional<OpRequest> op = op_request(verb, args);
  if (!op) return usage_line(usage);
  return send_op(op->id, op->request);
}

}  // namespace

Outcome cmd_say(ArgList& args) { return send_request_verb("say", kUsageSay, args); }
Outcome cmd_set_mode(ArgList& args) { return send_request_verb("set-mode", kUsageSetMode, args); }
Outcome cmd_set_model(ArgList& args) { return send_request_verb("set-model", kUsageSetModel, args); }
Outcome cmd_set_effort(ArgList& args) {
  return send_request_verb("set-effort", kUsageSetEffort, args);
}
Outcome cmd_interrupt(ArgList& args) {
  return send_request_verb("interrupt", kUsageInterrupt, args);
}

std::optional<OpRequest> op_request(std::string_view verb, ArgList& args) {
  if (verb == "interrupt") {
    if (args.empty()) return std::nullopt;
    return OpRequest{args.front(), {{"op", "interrupt"}}};
  }
  if (verb == "set-model") {
    // Taken before the id and model, so that it may stand anywhere before a "--".
    std::optional<std::string> provider = flag_value(args, "--provider");
    std::optional<IdAndValue> iv = usage_error(args);
    if (!iv) return std::nullopt;
    nlohmann::json request = {{"op", "set_model"}, {"model", iv->value}};
    if (provider) request["provider"] = *provider;
    return OpRequest{iv->id, request};
  }
  // The verbs of the form `<verb> <id> <value…>`: the request's op and the key of its value.
  static constexpr struct {
    std::string_view verb, op, key;
  } kValueVerbs[] = {
      {"say", "say", "text"}, {"set-mode", "set_mode", "mode"}, {"set-effort", "set_effort", "effort"}};
  for (const auto& v : kValueVerbs) {
    if (v.verb != verb) continue;
    std::optional<IdAndValue> iv = usage_error(args);
    if (!iv) return std::nullopt;
    return OpRequest{iv->id, {{"op", v.op}, {v.key, iv->value}}};
  }
  return std::nullopt;
}

Outcome send_op(const std::string&, const nlohmann::json& request) {
  // The verb is named after its request: "set_model" comes from `set-model`.
  std::string verb = json::text_or_empty(request, "op");
  std::replace(verb.begin(), verb.end(), '_', '-');
  return error_line(verb + " is not available yet", HolderExitCode::kUsage);
}

}  // namespace ovix
