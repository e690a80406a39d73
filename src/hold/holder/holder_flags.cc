#include "hold/holder/holder_flags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/paths.h"
#include "base/utf8.h"
#include "hold/exit.h"
#include "hold/lanes/model_catalog.h"
#include "rude/session_record.h"

namespace ovix {
namespace {

constexpr std::string_view kIdRequired = "--id <hex, ≤16> required";

// The last path component: what follows the last "/".
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<void> check_flag_value(std::string_view flag, const std::optional<std::string>& value) {
  if (!value) return {};
  Result<void> name = check_not_flag_like(flag, *value);
  if (!name.ok()) return Error{name.error().message, status_number(HolderExitCode::kUsage)};
  return {};
}

Result<HolderFlags> read_holder_flags(ArgList args, const FlagEnv& env) {
  HolderFlags flags;

  std::optional<std::string> id = flag_value(args, "--id");
  if (!id || !is_session_id(*id)) {
    return Error{std::string(kIdRequired), status_number(HolderExitCode::kNoSuchSession)};
  }
  flags.id = std::move(*id);

  flags.crew = flag_value(args, "--crew").value_or(default_crew());

  if (auto at = find_allow_cli_answers(args)) {
    flags.cli_answers = true;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(*at));
  }
  if (auto at = find_owner_only(args)) {
    flags.owner_only = true;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(*at));
  }

  if (std::optional<std::string> agent = flag_value(args, "--agent")) {
    flags.agent = parse_vendor(*agent);
    if (!flags.agent) {
      return Error{"--agent " + *agent + ": expected claude, codex, grok or sorl",
                   status_number(HolderExitCode::kNoSuchSession)};
    }
  }

  flags.cwd = flag_value(args, "--cwd").value_or(default_cwd(env.home));

  std::optional<std::string> resume = flag_value(args, "--resume");
  flags.recovered_from = flag_value(args, "--recovered-from");
  std::optional<std::string> model = flag_value(args, "--model");
  std::optional<std::string> provider = flag_value(args, "--provider");
  std::optional<std::string> effort = flag_value(args, "--effort");
  for (auto [flag, value] : {std::pair{"--model", &model}, std::pair{"--provider", &provider},
                             std::pair{"--effort", &effort}}) {
    if (Result<void> taken = check_flag_value(flag, *value); !taken.ok()) return taken.error();
  }

  // What is left after the last flag: everything after the first "--" when there is one
  // (unknown flags before it are ignored), else all that remains.
  if (auto dash = find_double_dash(args)) {
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(*dash + 1));
  }

  if (flags.agent) {
    flags.vendor_args = std::move(args);
    flags.resume = std::move(resume);
    flags.model = std::move(model);
    flags.effort = std::move(effort);
    if (*flags.agent == Vendor::Sorl) flags.provider = std::move(provider);
  } else {
    flags.command = std::move(args);
    if (flags.command.empty()) flags.command = {login_shell(env.shell), "-l"};
  }
  return flags;
}

std::string default_crew() { return "CREW"; }

std::string default_cwd(const std::optional<std::string>& home) {
  if (home && utf8::is_valid(*home)) return *home;
  return "/";
}

std::string default_cwd() { return default_cwd(paths::env("HOME")); }

std::string login_shell(const std::optional<std::string>& shell, const std::string& fallback) {
  static constexpr std::string_view kKnown[] = {"zsh", "bash", "sh", "dash", "ksh"};
  if (shell && utf8::is_valid(*shell) && shell->starts_with('/')) {
    const std::string_view name = last_component(*shell);
    struct stat st {};
    if (std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown) &&
        ::stat(shell->c_str(), &st) == 0) {
      return *shell;
    }
  }
  // A machine without the usual fallback still runs sessions: every one would otherwise end at
  // once with 127.
  struct stat st {};
  if (::stat(fallback.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(fallback.c_str(), X_OK) == 0) {
    return fallback;
  }
  return "/bin/sh";
}

std::string login_shell() { return login_shell(paths::env("SHELL")); }

}  // namespace ovix
