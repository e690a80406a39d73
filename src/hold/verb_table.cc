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

using enum FlagRule::Kind;
using enum ArgTail;

// What each verb takes besides its usage line's ids and values; everything else is refused.
constexpr FlagRule kListFlags[] = {{"--orphans"}, {"--recoverable"}, {"--json"}};
constexpr FlagRule kAttachFlags[] = {{"--read-only"}};
constexpr FlagRule kRecoverFlags[] = {{"--fresh"}};
constexpr FlagRule kNewFlags[] = {{"--agent", kValue},   {"--crew", kValue},
                                  {"--cwd", kValue},     {"--model", kValue},
                                  {"--effort", kValue},  {"--provider", kValue},
                                  {"--allow-cli-answers"}, {"--owner-only"}};
constexpr FlagRule kAnswerFlags[] = {{"--pattern", kValue}};
constexpr FlagRule kEventsFlags[] = {{"--since", kValue}, {"--wait", kValue}};
constexpr FlagRule kModelsFlags[] = {{"--agent", kValue}, {"--cwd", kValue}, {"--json"}};
constexpr FlagRule kSetModelFlags[] = {{"--provider", kValue}};

constexpr ArgRules kOneId{{}, 1};
constexpr ArgRules kIdAndWords{{}, 1, kWords};
constexpr ArgRules kIdAndText{{}, 1, kText};

constexpr Verb kVerbs[] = {
    {"end", kUsageEnd, kOneId, cmd_end},
    {"list", "list [--orphans | --recoverable] [--json]", {kListFlags, 0}, cmd_list},
    {"attach", kUsageAttach, {kAttachFlags, 1}, cmd_attach},
    {"recover", kUsageRecover, {kRecoverFlags, 1}, cmd_recover},
    {"dismiss", kUsageDismiss, kOneId, cmd_dismiss},
    {"new", kUsageNew, {kNewFlags, 0, kPassOn}, cmd_new},
    {"say", kUsageSay, kIdAndText, cmd_say},
    {"answer", kUsageAnswer, {kAnswerFlags, 2, kWords}, cmd_answer},
    {"events", kUsageEvents, {kEventsFlags, 1}, cmd_events},
    {"models", kUsageModels, {kModelsFlags, 1}, cmd_models},
    {"set-mode", kUsageSetMode, kIdAndWords, cmd_set_mode},
    {"set-model", kUsageSetModel, {kSetModelFlags, 1, kWords}, cmd_set_model},
    {"set-effort", kUsageSetEffort, kIdAndWords, cmd_set_effort},
    {"interrupt", kUsageInterrupt, kOneId, cmd_interrupt},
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
  // Refused before anything is looked up or started: `attach <id> --readonly` must not attach.
  if (Result<void> known = check_args(args, entry->args); !known.ok()) {
    Outcome refused = usage_line(entry->usage);
    refused.err = "ovix-hold: " + std::string(verb) + ": " + known.error().message + "\n" + refused.err;
    return refused;
  }
  // No verb reads or connects to anything in a sessions folder that another user could have
  // planted things in.
  const Result<void> mine = check_private_folder("sessions folder", paths::sessions_dir(), true);
  if (!mine.ok()) {
    return die_with(mine.error().message, HolderExitCode::kUsage);
  }
  return entry->run(args);
}

}  // namespace ovix
