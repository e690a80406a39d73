/*
 * Turns the command line into a single Outcome and prints nothing itself. main_dispatch copies the
 * arguments into an ArgList, stopping at the first that is not valid UTF-8, and dispatch_args
 * picks the mode from the first argument. The tests run in a fixed order: no arguments, help,
 * version, verb, holder form; what passes them all is an unknown verb. Refusals travel back as
 * Outcomes too, so a step that fails just returns its own.
 */
#include "hold/entry.h"

#include <optional>
#include <string>

#include "base/paths.h"
#include "base/utf8.h"
#include "hold/holder/holder_flags.h"
#include "hold/holder/holder_start.h"
#include "hold/verb_table.h"
#include "hold/version.h"

namespace ovix {

const std::string_view kUsageText =
    "usage: ovix-hold --id <hex,≤16> [--crew NAME] [--cwd DIR] [--owner-only] -- <cmd…>\n"
    "       ovix-hold --id <hex,≤16> [--crew NAME] [--cwd DIR] [--owner-only] "
    "[--allow-cli-answers] --agent <claude|codex|grok|sorl> [--model M] [--provider P] "
    "[--effort E] [-- <extra vendor args…>]\n"
    "       ovix-hold list [--orphans | --recoverable] [--json]\n"
    "       ovix-hold end <id>\n"
    "       ovix-hold recover <id> [--fresh] · dismiss <id>\n"
    "       ovix-hold attach <id> [--read-only]   (raw lane, in this terminal; Ctrl-\\ detaches)\n"
    "       ovix-hold new --agent <src> [--crew NAME] [--cwd DIR] [--owner-only] "
    "[--allow-cli-answers] [-- <vendor args>]\n"
    "       ovix-hold say <id> <text> · answer <id> <request_id> <answer> [--pattern P] · "
    "set-model <id> <m> [--provider P] · set-mode <id> <m> · set-effort <id> <e> · "
    "interrupt <id>\n"
    "       ovix-hold models <id> · models --agent <codex|sorl|grok> [--cwd DIR]\n"
    "       ovix-hold events <id> [--since N] [--wait SECS]\n"
    "     --owner-only: no viewer below owner may attach (a sign-in tab's screen is a secret).\n"
    "     exit: 0 ok · 1 usage · 2 no such session · 3 refused · 4 holder did not answer · "
    "5 nothing new before --wait · 6 the vendor cannot resume\n";

namespace {

// Arguments are texts everywhere (records, frames, JSON answers): one that is not valid UTF-8
// is refused before any mode sees it.
std::optional<Outcome> collect_args(int argc, char** argv, ArgList& args) {
  // Skips argv[0], so the number in the refusal counts as the user does: in `ovix-hold say ab12
  // <bad>` the bad text is argument 3.
  for (int i = 1; i < argc; ++i) {
    std::string arg(argv[i]);
    if (!utf8::is_valid(arg)) {
      return die_with("argument " + std::to_string(i) + " is not valid UTF-8",
                      HolderExitCode::kUsage);
    }
    args.push_back(std::move(arg));
  }
  return std::nullopt;
}

// Holder mode. Its flags are read here, so that their refusals and a question for help are
// answered like the verbs' before the holder makes anything.
Outcome hold_session(const ArgList& args) {
  Result<HolderFlags> flags = read_holder_flags(args, FlagEnv{paths::env("HOME"), paths::env("SHELL")});
  // The refusal brings its own code, so the status here is not bound to be kUsage: a bad --id ends
  // with 2, for instance.
  if (!flags.ok()) return die_with(flags.error().message, flags.error().code);
  if (flags->help) return ok_outcome(std::string(kUsageText));
  return run_holder(std::move(*flags));
}

}  // namespace

Outcome main_dispatch(int argc, char** argv) {
  ignore_sigpipe();
  ArgList args;
  if (std::optional<Outcome> refused = collect_args(argc, argv, args)) return *refused;
  return dispatch_args(std::move(args));
}

Outcome dispatch_args(ArgList args) {
  // Built by hand because die_with would put "ovix-hold: " before the usage text.
  if (args.empty()) return {status_number(HolderExitCode::kUsage), {}, std::string(kUsageText)};
  const std::string first = args.front();
  // Asked for, the usage is the answer, on standard output (`ovix-hold --help | less`).
  if (first == "-h" || first == "--help" || first == "help") {
    return ok_outcome(std::string(kUsageText));
  }
  if (first == "-V" || first == "--version") {
    return ok_outcome(std::string(kProgramAndVersion) + "\n");
  }
  // `end ab12` gives the verb "end" and a rest of one argument, "ab12": the verb itself is not
  // passed on among its arguments.
  if (find_verb(first)) {
    ArgList rest(args.begin() + 1, args.end());
    return cmd_dispatch(first, rest);
  }
  // Takes the whole list, since here the first argument is already a flag. This test must stay
  // below help and version, which begin with "-" as well and would otherwise start a holder.
  if (is_holder_form(args)) return hold_session(args);
  return die_with("unknown verb " + first, HolderExitCode::kUsage);
}

}  // namespace ovix
