#include "hold/entry.h"

#include "base/utf8.h"
#include "hold/exit.h"
#include "hold/holder_flags.h"
#include "hold/verbs.h"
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
ArgList collect_args(int argc, char** argv) {
  ArgList args;
  for (int i = 1; i < argc; ++i) {
    std::string arg(argv[i]);
    if (!utf8::is_valid(arg)) {
      die_with("argument " + std::to_string(i) + " is not valid UTF-8", HolderExitCode::kUsage);
    }
    args.push_back(std::move(arg));
  }
  return args;
}

[[noreturn]] void send_request_verb(std::string_view verb, ArgList& args) {
  OpRequest op = op_request(verb, args);
  send_op(op.id, op.request);
}

struct TableVerb {
  std::string_view name;
  void (*run)(ArgList& args);
};

// The client verb table. The request verbs share one handler that builds their request.
constexpr TableVerb kTable[] = {
    {"recover", cmd_recover},
    {"dismiss", cmd_dismiss},
    {"new", cmd_new},
    {"say", [](ArgList& a) { send_request_verb("say", a); }},
    {"answer", cmd_answer},
    {"events", cmd_events},
    {"models", cmd_models},
    {"set-mode", [](ArgList& a) { send_request_verb("set-mode", a); }},
    {"set-model", [](ArgList& a) { send_request_verb("set-model", a); }},
    {"set-effort", [](ArgList& a) { send_request_verb("set-effort", a); }},
    {"interrupt", [](ArgList& a) { send_request_verb("interrupt", a); }},
};

const TableVerb* find_table_verb(std::string_view name) {
  for (const TableVerb& verb : kTable) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

[[noreturn]] void unknown_verb(std::string_view verb) {
  die_with("unknown verb " + std::string(verb), HolderExitCode::kUsage);
}

}  // namespace

void main_dispatch(int argc, char** argv) {
  ignore_sigpipe();
  dispatch_args(collect_args(argc, argv));
}

void dispatch_args(ArgList args) {
  if (args.empty()) {
    write_stderr(kUsageText);
    exit_with(HolderExitCode::kUsage);
  }
  const std::string first = args.front();
  if (first == "-h" || first == "--help") {
    write_stderr(kUsageText);
    exit_with(HolderExitCode::kOk);
  }
  if (first == "-V" || first == "--version") {
    write_stdout(std::string(kProgramAndVersion) + "\n");
    exit_with(HolderExitCode::kOk);
  }
  ArgList rest(args.begin() + 1, args.end());
  if (first == "end") cmd_end(rest);
  if (first == "list") cmd_list(rest);
  if (first == "attach") cmd_attach(rest);
  if (find_table_verb(first)) cmd_dispatch(first, rest);
  if (first.starts_with('-')) run_holder(std::move(args));
  unknown_verb(first);
}

void cmd_dispatch(std::string_view verb, ArgList& args) {
  const TableVerb* entry = find_table_verb(verb);
  if (!entry) unknown_verb(verb);
  entry->run(args);
  // Every verb ends the process itself.
  fatal_error("verb " + std::string(verb) + " returned");
}

OpRequest op_request(std::string_view verb, ArgList& args) {
  if (verb == "interrupt") {
    if (args.empty()) die_usage(kUsageInterrupt);
    return {args.front(), {{"op", "interrupt"}}};
  }
  if (verb == "set-model") {
    // Taken before the id and model, so that it may stand anywhere before a "--".
    std::optional<std::string> provider = flag_value(args, "--provider");
    IdAndValue iv = usage_error(args, kUsageSetModel);
    nlohmann::json request = {{"op", "set_model"}, {"model", iv.value}};
    if (provider) request["provider"] = *provider;
    return {iv.id, request};
  }
  if (verb == "say") {
    IdAndValue iv = usage_error(args, kUsageSay);
    return {iv.id, {{"op", "say"}, {"text", iv.value}}};
  }
  if (verb == "set-mode") {
    IdAndValue iv = usage_error(args, kUsageSetMode);
    return {iv.id, {{"op", "set_mode"}, {"mode", iv.value}}};
  }
  if (verb == "set-effort") {
    IdAndValue iv = usage_error(args, kUsageSetEffort);
    return {iv.id, {{"op", "set_effort"}, {"effort", iv.value}}};
  }
  fatal_error("no request verb " + std::string(verb));
}

}  // namespace ovix
