/*
 * Checks a verb's arguments just far enough to choose between its usage line and an error saying
 * the verb is not available yet. The handlers edit the caller's argument list in place and judge
 * what remains; no holder is contacted and no session is read.
 */
#include "hold/verbs/pending.h"

#include <algorithm>
#include <string>

#include "rude/agent_records.h"

namespace ovix {
namespace {

Outcome not_available_yet(std::string_view verb) {
  return error_line(std::string(verb) + " is not available yet", HolderExitCode::kUsage);
}

}  // namespace

Outcome cmd_recover(ArgList& args) {
  // Only the first --fresh is taken out; a second one would count as the id.
  if (auto fresh = std::find(args.begin(), args.end(), "--fresh"); fresh != args.end()) {
    args.erase(fresh);
  }
  if (args.empty()) return usage_line(kUsageRecover);
  return not_available_yet("recover");
}

Outcome cmd_new(ArgList& args) {
  std::optional<std::string> agent = flag_value(args, "--agent");
  if (!agent) return usage_line(kUsageNew);
  // A misspelt tool is reported as such before the verb is declared unavailable.
  if (!vendor_from_word(*agent)) {
    return error_line("--agent " + *agent + ": expected claude, codex, grok or sorl",
                      HolderExitCode::kUsage);
  }
  return not_available_yet("new");
}

Outcome cmd_answer(ArgList& args) {
  flag_value(args, "--pattern");
  if (args.size() < 3) return usage_line(kUsageAnswer);
  return not_available_yet("answer");
}

Outcome cmd_events(ArgList& args) {
  flag_value(args, "--since");
  flag_value(args, "--wait");
  if (args.empty()) return usage_line(kUsageEvents);
  return not_available_yet("events");
}

Outcome cmd_models(ArgList& args) {
  // Every copy goes, so `models --json` alone still gets the usage line.
  std::erase(args, "--json");
  if (args.empty()) return usage_line(kUsageModels);
  return not_available_yet("models");
}

}  // namespace ovix
