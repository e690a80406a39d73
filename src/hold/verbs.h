// The client verbs and their usage lines. Each verb is one short-lived process: it reads its
// arguments (the list after the verb word), talks to at most one holder and ends the program
// with a HolderExitCode; none of them returns.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/args.h"

namespace ovix {

// Usage lines, printed after "ovix-hold: usage: ovix-hold " when a verb's arguments are
// incomplete (status 1).
inline constexpr std::string_view kUsageEnd = "end <id>";
inline constexpr std::string_view kUsageAttach = "attach <id> [--read-only]";
inline constexpr std::string_view kUsageRecover = "recover <id> [--fresh]";
inline constexpr std::string_view kUsageDismiss = "dismiss <id>";
inline constexpr std::string_view kUsageNew =
    "new --agent <claude|codex|grok|sorl> [--crew NAME] [--cwd DIR] [--allow-cli-answers] "
    "[-- <vendor args>]";
inline constexpr std::string_view kUsageAnswer = "answer <id> <request_id> <answer> [--pattern P]";
inline constexpr std::string_view kUsageEvents = "events <id> [--since N] [--wait SECS]";
inline constexpr std::string_view kUsageModels =
    "models <id> | models --agent <codex|sorl|grok> [--cwd DIR]";
inline constexpr std::string_view kUsageSay = "say <id> <text>";
inline constexpr std::string_view kUsageSetMode = "set-mode <id> <mode>";
inline constexpr std::string_view kUsageSetModel = "set-model <id> <model> [--provider P]";
inline constexpr std::string_view kUsageSetEffort = "set-effort <id> <effort>";
inline constexpr std::string_view kUsageInterrupt = "interrupt <id>";

// Verbs the entry runs itself.
[[noreturn]] void cmd_list(ArgList& args);
[[noreturn]] void cmd_end(ArgList& args);
[[noreturn]] void cmd_attach(ArgList& args);

// Verbs of the client verb table.
[[noreturn]] void cmd_recover(ArgList& args);
[[noreturn]] void cmd_dismiss(ArgList& args);
[[noreturn]] void cmd_new(ArgList& args);
[[noreturn]] void cmd_answer(ArgList& args);
[[noreturn]] void cmd_events(ArgList& args);
[[noreturn]] void cmd_models(ArgList& args);

// Sends one request (a JSON object with an "op") to the holder of `id`, prints the verb's JSON
// answer and exits with its status. say, set-mode, set-model, set-effort, interrupt and answer
// end here.
[[noreturn]] void send_op(const std::string& id, const nlohmann::json& request);

}  // namespace ovix
