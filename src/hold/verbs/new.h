// `new --agent <claude|codex|grok|sorl> [--crew NAME] [--cwd DIR] [--allow-cli-answers]
// [--owner-only] [-- <vendor args>]`: starts a held agent lane in its own holder and answers
// {"cli_answers","id","ok":true,"record","source"} with the new session's record (status 0), or
// {"cwd","error":"cwd_missing","ok":false} (status 1) for a folder that is not one, or a failure
// of start_holder.h.
#pragma once

#include <string_view>

#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

inline constexpr std::string_view kUsageNew =
    "new --agent <claude|codex|grok|sorl> [--crew NAME] [--cwd DIR] [--allow-cli-answers] "
    "[-- <vendor args>]";

Outcome cmd_new(ArgList& args);

// The holder-mode arguments of a new lane.
struct NewLane {
  std::string id;
  std::string crew;
  std::string cwd;
  std::string_view agent;
  bool cli_answers = false;
  bool owner_only = false;
  ArgList vendor_args;
};
ArgList new_lane_args(const NewLane& lane);

// Whether `path` names a folder (links followed).
bool is_folder(const std::string& path);

// The verb's current folder, or "/" when it cannot be read.
std::string current_folder_or_root();

}  // namespace ovix
