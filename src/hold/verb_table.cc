#include "hold/verb_table.h"

#include "base/paths.h"
#include "base/private_folder.h"

#include "hold/verbs/attach.h"
#include "hold/verbs/dismiss.h"
#include "hold/verbs/end.h"
#include "hold/verbs/events.h"
#include "hold/verbs/list.h"
#include "hold/verbs/models.h"
#include "hold/verbs/new.h"
#include "hold/verbs/recover.h"
#include "hold/verbs/request.h"

namespace ovix {
namespace {

constexpr Verb kVerbs[] = {
    {"end", kUsageEnd, cmd_end},
    {"list", "list [--orphans | --recoverable] [--json]", cmd_list},
    {"attach", kUsageAttach, cmd_attach},
    {"recover", kUsageRecover, cmd_recover},
    {"dismiss", kUsageDismiss, cmd_dismiss},
    {"new", kUsageNew, cmd_new},
    {"say", kUsageSay, cmd_say},
    {"answer", kUsageAnswer, cmd_answer},
    {"events", kUsageEvents, cmd_events},
    {"models", kUsageModels, cmd_models},
    {"set-mode", kUsageSetMode, cmd_set_mode},
    {"set-model", kUsageSetModel, cmd_set_model},
    {"set-effort", kUsageSetEffort, cmd_set_effort},
    {"interrupt", kUsageInterrupt, cmd_interrupt},
};

}  // namespace

std::span<const Verb> verb_table() { return kVerbs; }

const Verb* find_verb(std::string_view name) {
  for (const Verb& verb : kVerbs) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

bool asks_for_help(const ArgList& args) {
  const std::size_t end = find_double_dash(args).value_or(args.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (args[i] == "--help" || args[i] == "-h") return true;
  }
  return false;
}

Outcome cmd_dispatch(std::string_view verb, ArgList& args) {
  const Verb* entry = find_verb(verb);
  if (!entry) return die_with("unknown verb " + std::string(verb), HolderExitCode::kUsage);
  // Asked for, the usage is the answer: it goes to standard output, and nothing is looked up.
  if (asks_for_help(args)) return ok_outcome("usage: ovix-hold " + std::string(entry->usage) + "\n");
  // No verb reads or connects to anything in a sessions folder that another user could have
  // planted things in.
  const Result<void> mine = check_private_folder("sessions folder", paths::sessions_dir(), true);
  if (!mine.ok()) {
    return die_with(mine.error().message, HolderExitCode::kUsage);
  }
  return entry->run(args);
}

}  // namespace ovix
