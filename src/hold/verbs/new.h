// `new --agent <claude|codex|grok|sorl> [--crew NAME] [--cwd DIR] [--model M] [--effort E]
// [--provider P] [--allow-cli-answers] [--owner-only] [-- <vendor args>]`: starts a held agent
// lane in its own holder and answers {"cli_answers","id","ok":true,"record","source"} with the
// new session's record (status 0), or {"cwd","error":"cwd_missing","ok":false} (status 1) for a
// folder that is not one, {"error":"tool_not_found","ok":false,"reason":"<tool> not found",
// "source"} (status 1) when the tool cannot be found, or a failure of start_holder.h. The model,
// provider and effort reach the tool as its lane passes them (its command line for `grok` and
// `sorl`, its protocol for `claude` and `codex`); a provider is refused for every tool but
// `sorl`, an effort `claude` does not know for `claude`, and a value that begins with "-".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

inline constexpr std::string_view kUsageNew =
    "new --agent <claude|codex|grok|sorl> [--crew NAME] [--cwd DIR] [--model M] [--effort E] "
    "[--provider P] [--allow-cli-answers] [--owner-only] [-- <vendor args>]";

Outcome cmd_new(const ParsedArgs& args);

// The model, provider and effort a lane starts with; none when not given.
struct LaunchOptions {
  std::optional<std::string> model;
  std::optional<std::string> provider;
  std::optional<std::string> effort;
};

// The holder-mode arguments of a new lane.
struct NewLane {
  std::string id;
  std::string crew;
  std::string cwd;
  std::string_view agent;
  bool cli_answers = false;
  bool owner_only = false;
  LaunchOptions options;
  ArgList vendor_args;
};
ArgList new_lane_args(const NewLane& lane);

// Whether `path` names a folder (links followed).
bool is_folder(const std::string& path);

// The verb's current folder, or "/" when it cannot be read.
std::string current_folder_or_root();

}  // namespace ovix
