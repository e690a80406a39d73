// Verbs whose work is not built yet: `recover`, `new`, `answer`, `events` and `models`. Each
// reads its arguments as far as its usage line needs, then answers that the verb is not
// available. A verb moves to a file of its own when it is built, and this file goes once the last
// one has.
#pragma once

#include <string_view>

#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

inline constexpr std::string_view kUsageRecover = "recover <id> [--fresh]";
inline constexpr std::string_view kUsageNew =
    "new --agent <claude|codex|grok|sorl> [--crew NAME] [--cwd DIR] [--allow-cli-answers] "
    "[-- <vendor args>]";
inline constexpr std::string_view kUsageAnswer = "answer <id> <request_id> <answer> [--pattern P]";
inline constexpr std::string_view kUsageEvents = "events <id> [--since N] [--wait SECS]";
inline constexpr std::string_view kUsageModels =
    "models <id> | models --agent <codex|sorl|grok> [--cwd DIR]";

Outcome cmd_recover(ArgList& args);
Outcome cmd_new(ArgList& args);
Outcome cmd_answer(ArgList& args);
Outcome cmd_events(ArgList& args);
Outcome cmd_models(ArgList& args);

}  // namespace ovix
