/*
 * Turns a verb's name and arguments into a call of the function that carries it out, or into usage
 * text or a refusal. kVerbs ties each name to its usage line and its forms, and a form pairs
 * argument rules with the function to run. cmd_dispatch finds the verb and lets read_verb_args
 * choose the form that fits the arguments best. The form runs only when the reading is free of
 * faults and complete and the sessions folder has passed its check.
 */
#include "hold/verb_table.h"

#include <algorithm>
#include <vector>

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
// The `true` makes --agent required: `new` without it is incomplete and only gets its usage line.
constexpr FlagRule kNewFlags[] = {{"--agent", kValue, true}, {"--crew", kValue},
                                  {"--cwd", kValue},         {"--model", kValue},
                                  {"--effort", kValue},      {"--provider", kValue},
                                  {"--allow-cli-answers"},   {"--owner-only"}};
constexpr FlagRule kAnswerFlags[] = {{"--pattern", kValue}};
constexpr FlagRule kEventsFlags[] = {{"--since", kValue}, {"--wait", kValue}};
// Any number of "--json" is taken by both forms of models: their answer is JSON anyway.
constexpr FlagRule kModelsOfLaneFlags[] = {{"--json", kIgnored}};
// The required --agent is what tells this form from the lane form when read_verb_args has to
// choose.
constexpr FlagRule kModelsOfToolFlags[] = {{"--agent", kValue, true}, {"--cwd", kValue}, {"--json", kIgnored}};
constexpr FlagRule kSetModelFlags[] = {{"--provider", kValue}};

// No flags and exactly one id.
constexpr ArgRules kOneId{{}, 1, 1};

constexpr VerbForm kEnd[] = {{kOneId, cmd_end}};
constexpr VerbForm kList[] = {{{kListFlags}, cmd_list}};
constexpr VerbForm kAttach[] = {{{kAttachFlags, 1, 1}, cmd_attach}};
constexpr VerbForm kRecover[] = {{{kRecoverFlags, 1, 1}, cmd_recover}};
constexpr VerbForm kDismiss[] = {{kOneId, cmd_dismiss}};
constexpr VerbForm kNew[] = {{{kNewFlags, 0, 0, kPassOn}, cmd_new}};
constexpr VerbForm kSay[] = {{{{}, 1, 1, kPrompt}, cmd_say}};
constexpr VerbForm kAnswer[] = {{{kAnswerFlags, 2, 2, kText}, cmd_answer}};
constexpr VerbForm kEvents[] = {{{kEventsFlags, 1, 1}, cmd_events}};
// The order counts: where several forms pass the same test in read_verb_args, the earlier one is
// taken.
constexpr VerbForm kModels[] = {{{kModelsOfLaneFlags, 1, 1}, cmd_models_of_lane},
                                {{kModelsOfToolFlags}, cmd_models_of_tool}};
constexpr VerbForm kSetMode[] = {{{{}, 1, 1, kText}, cmd_set_mode}};
constexpr VerbForm kSetModel[] = {{{kSetModelFlags, 1, 1, kText}, cmd_set_model}};
constexpr VerbForm kSetEffort[] = {{{{}, 1, 1, kText}, cmd_set_effort}};
constexpr VerbForm kInterrupt[] = {{kOneId, cmd_interrupt}};

constexpr Verb kVerbs[] = {
    {"end", kUsageEnd, kEnd},
    {"list", kUsageList, kList},
    {"attach", kUsageAttach, kAttach},
    {"recover", kUsageRecover, kRecover},
    {"dismiss", kUsageDismiss, kDismiss},
    {"new", kUsageNew, kNew},
    {"say", kUsageSay, kSay},
    {"answer", kUsageAnswer, kAnswer},
    {"events", kUsageEvents, kEvents},
    {"models", kUsageModels, kModels},
    {"set-mode", kUsageSetMode, kSetMode},
    {"set-model", kUsageSetModel, kSetModel},
    {"set-effort", kUsageSetEffort, kSetEffort},
    {"interrupt", kUsageInterrupt, kInterrupt},
};

bool requires_a_flag(const VerbForm& form) {
  return std::any_of(form.args.flags.begin(), form.args.flags.end(),
                     [](const FlagRule& flag) { return flag.required; });
}

}  // namespace

std::span<const Verb> verb_table() { return kVerbs; }

// The pointer leads into the static table and stays valid for the whole run; an unknown name gives
// nullptr.
const Verb* find_verb(std::string_view name) {
  for (const Verb& verb : kVerbs) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

// Checks the arguments against every form and picks the reading that gives the most fitting
// answer: a form that accepts them, then one asked for help, then one whose required flags were
// given, then one that requires none. So a wrong flag beside `models --agent x` is reported by the
// tool form, not as a complaint about --agent, and a bare `models` falls to the lane form.
VerbReading read_verb_args(const Verb& verb, const ArgList& args) {
  std::vector<VerbReading> readings;
  // All readings are collected before any is picked, because the picks are pointers into this
  // vector and adding to it could leave them dangling. The chosen reading is returned as a copy.
  for (const VerbForm& form : verb.forms) readings.push_back({&form, check_args(args, form.args)});
  const auto first = [&readings](auto&& pred) -> const VerbReading* {
    const auto it = std::find_if(readings.begin(), readings.end(), pred);
    return it == readings.end() ? nullptr : &*it;
  };
  for (const VerbReading* pick : {
           first([](const VerbReading& r) { return !r.args.help() && !r.args.fault() && !r.args.incomplete(); }),
           first([](const VerbReading& r) { return r.args.help(); }),
           first([](const VerbReading& r) { return requires_a_flag(*r.form) && r.args.required_flags_given(); }),
           first([](const VerbReading& r) { return !requires_a_flag(*r.form); }),
       }) {
    if (pick) return *pick;
  }
  // Reached when each form requires a flag that was not given, as with `new` without --agent. It
  // relies on every verb in the table having at least one form.
  return readings.front();
}

Outcome cmd_dispatch(std::string_view verb, const ArgList& args) {
  const Verb* entry = find_verb(verb);
  if (!entry) return die_with("unknown verb " + std::string(verb), HolderExitCode::kUsage);
  const VerbReading reading = read_verb_args(*entry, args);
  const ParsedArgs& parsed = reading.args;
  // Asked for, the usage is the answer: it goes to standard output, and nothing is looked up.
  if (parsed.help()) return ok_outcome("usage: ovix-hold " + std::string(entry->usage) + "\n");
  // Refused before anything is looked up or started: `attach <id> --readonly` must not attach.
  if (parsed.fault()) {
    // The line naming the fault is put before the usage line, so both reach the user under the
    // exit code that usage_line sets.
    Outcome refused = usage_line(entry->usage);
    refused.err = "ovix-hold: " + std::string(verb) + ": " + parsed.fault_text() + "\n" + refused.err;
    return refused;
  }
  // Tested after the fault, so that a mistyped flag is named even when an id is missing too.
  if (parsed.incomplete()) return usage_line(entry->usage);
  // No verb reads or connects to anything in a sessions folder that another user could have
  // planted things in.
  const Result<void> mine = check_private_folder("sessions folder", paths::sessions_dir(), true);
  if (!mine.ok()) {
    return die_with(mine.error().message, HolderExitCode::kUsage);
  }
  // Only a complete reading without faults gets this far, so the verb's function can count on its
  // required flags and ids being there.
  return reading.form->run(parsed);
}

}  // namespace ovix
