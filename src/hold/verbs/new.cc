// new --agent <claude|codex|grok|sorl> [--crew NAME] [--cwd DIR] [--model M] [--effort E]
// [--provider P] [--allow-cli-answers] [--owner-only] [-- <vendor args>]
#include "hold/verbs/new.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/paths.h"
#include "base/utf8.h"
#include "hold/holder/holder_flags.h"
#include "hold/lanes/env_lookup.h"
#include "hold/lanes/lane_operations.h"
#include "hold/lanes/vendor_argv.h"
#include "hold/lanes/vendor_bin.h"
#include "hold/verbs/request.h"
#include "hold/verbs/start_holder.h"
#include "rude/agent_records.h"

namespace ovix {
namespace {

// Whether the lane's launch options can be taken. Refused, with the usage status, for a value
// that would read as a flag, a provider for a tool that takes none (only `sorl` does), an effort
// `claude` does not know. Other tools' models and efforts are checked against their catalogs
// when they are changed later; at launch the tool itself is the judge.
Result<void> check_launch_options(Vendor vendor, const LaunchOptions& options) {
  for (auto [flag, value] : {std::pair{"--model", &options.model},
                             std::pair{"--provider", &options.provider},
                             std::pair{"--effort", &options.effort}}) {
    if (Result<void> taken = check_flag_value(flag, *value); !taken.ok()) return taken;
  }
  const int usage = status_number(HolderExitCode::kUsage);
  if (options.provider && vendor != Vendor::Sorl) {
    return Error{"--provider: " + std::string(word(vendor)) + " takes no provider (only sorl does)",
                 usage};
  }
  if (options.effort && vendor == Vendor::Claude) {
    if (Result<void> taken = check_claude_effort(*options.effort); !taken.ok()) {
      return Error{taken.error().message, usage};
    }
  }
  return {};
}

// Whether the tool the lane would start can be found, looked for as the holder will look for it
// (the holder runs with this environment).
bool tool_found(Vendor vendor, const std::string& cwd) {
  const EnvLookup env = process_env();
  return tool_can_be_found(login_shell(), std::string(word(vendor)),
                           env_text(env, vendor_bin_variable(vendor)), cwd);
}

}  // namespace

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string current_folder_or_root() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return "/";
  return utf8::lossy(here.string());
}

ArgList new_lane_args(const NewLane& lane) {
  ArgList args = {"--id", lane.id, "--crew", lane.crew, "--cwd", lane.cwd,
                  "--agent", std::string(lane.agent)};
  if (lane.cli_answers) args.push_back("--allow-cli-answers");
  if (lane.owner_only) args.push_back("--owner-only");
  for (auto [flag, value] : {std::pair{"--model", &lane.options.model},
                             std::pair{"--provider", &lane.options.provider},
                             std::pair{"--effort", &lane.options.effort}}) {
    if (*value) args.insert(args.end(), {flag, **value});
  }
  if (!lane.vendor_args.empty()) {
    args.push_back("--");
    args.insert(args.end(), lane.vendor_args.begin(), lane.vendor_args.end());
  }
  return args;
}

Outcome cmd_new(const ParsedArgs& args) {
  Result<std::string> program = own_executable();
  if (!program.ok()) return die_with(program.error().message, HolderExitCode::kUsage);
  const std::string agent = *args.flag_value("--agent");
  const std::optional<Vendor> vendor = parse_vendor(agent);
  if (!vendor) {
    return die_with("--agent " + agent + ": expected claude, codex, grok or sorl",
                    HolderExitCode::kUsage);
  }
  NewLane lane;
  lane.agent = word(*vendor);
  lane.crew = args.flag_value("--crew").value_or("AGENT");
  lane.cwd = args.flag_value("--cwd").value_or(current_folder_or_root());
  lane.options.model = args.flag_value("--model");
  lane.options.effort = args.flag_value("--effort");
  lane.options.provider = args.flag_value("--provider");
  if (Result<void> taken = check_launch_options(*vendor, lane.options); !taken.ok()) {
    return die_with(taken.error().message, taken.error().code);
  }
  if (!is_folder(lane.cwd)) {
    return print_json_exit({{"cwd", lane.cwd}, {"error", "cwd_missing"}, {"ok", false}},
                           HolderExitCode::kUsage);
  }
  // Refused here, before anything is made: a lane without its tool would answer ok and show an
  // idle session that fails only at its first turn.
  if (!tool_found(*vendor, lane.cwd)) {
    return print_json_exit({{"error", "tool_not_found"},
                            {"ok", false},
                            {"reason", std::string(lane.agent) + " not found"},
                            {"source", lane.agent}},
                           HolderExitCode::kUsage);
  }
  lane.cli_answers = args.has("--allow-cli-answers");
  lane.owner_only = args.has("--owner-only");
  lane.vendor_args = args.passed_on();

  const std::string dir = paths::sessions_dir();
  lane.id = fresh_session_id(dir);
  if (std::optional<Outcome> failed = start_holder(*program, new_lane_args(lane), dir, lane.id)) {
    return *failed;
  }
  const std::optional<nlohmann::json> record = read_record(lane.id);
  if (!record) return no_such_session_answer(lane.id);
  return print_json_exit({{"cli_answers", lane.cli_answers},
                          {"id", lane.id},
                          {"ok", true},
                          {"record", *record},
                          {"source", lane.agent}},
                         HolderExitCode::kOk);
}

}  // namespace ovix
