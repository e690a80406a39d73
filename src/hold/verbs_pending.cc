// Verbs whose work is not built yet. Each function reads its verb's arguments as far as the
// usage line needs, then says the verb is not available. A verb's own source file replaces its
// function here, and this file goes once the last one has.
#include <algorithm>

#include "hold/exit.h"
#include "hold/holder_flags.h"
#include "hold/verbs.h"

namespace ovix {
namespace {

[[noreturn]] void not_available_yet(std::string_view verb) {
  die_with(std::string(verb) + " is not available yet", HolderExitCode::kUsage);
}

}  // namespace

void cmd_recover(ArgList& args) {
  if (args.empty()) die_usage(kUsageRecover);
  if (auto fresh = std::find(args.begin(), args.end(), "--fresh"); fresh != args.end()) {
    args.erase(fresh);
  }
  if (args.empty()) die_usage(kUsageRecover);
  not_available_yet("recover");
}

void cmd_new(ArgList& args) {
  std::optional<std::string> agent = flag_value(args, "--agent");
  if (!agent) die_usage(kUsageNew);
  if (!parse_vendor(*agent)) {
    die_with("--agent " + *agent + ": expected claude, codex, grok or sorl",
             HolderExitCode::kUsage);
  }
  not_available_yet("new");
}

void cmd_answer(ArgList& args) {
  flag_value(args, "--pattern");
  if (args.size() < 3) die_usage(kUsageAnswer);
  not_available_yet("answer");
}

void cmd_events(ArgList& args) {
  flag_value(args, "--since");
  flag_value(args, "--wait");
  if (args.empty()) die_usage(kUsageEvents);
  not_available_yet("events");
}

void cmd_models(ArgList& args) {
  std::erase(args, "--json");
  if (args.empty()) die_usage(kUsageModels);
  not_available_yet("models");
}

void send_op(const std::string&, const nlohmann::json& request) {
  // The verb is named after its request: "set_model" comes from `set-model`.
  std::string verb = request.value("op", "");
  std::replace(verb.begin(), verb.end(), '_', '-');
  not_available_yet(verb);
}

}  // namespace ovix
