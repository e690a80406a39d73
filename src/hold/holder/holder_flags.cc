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

using enum FlagRule::Kind;

// Every caller in the project (new, recover, the library's command lines, scripts/run) passes
// only these, and "--" before a command; a mistyped one must never start a session without what
// it asked for (an --owner-onyl session open to every viewer).
constexpr FlagRule kHolderFlags[] = {
    {"--id", kValue},     {"--crew", kValue},      {"--cwd", kValue},
    {"--owner-only"},     {"--allow-cli-answers"}, {"--agent", kValue},
    {"--model", kValue},  {"--provider", kValue},  {"--effort", kValue},
    {"--resume", kValue}, {"--recovered-from", kValue},
};
constexpr ArgRules kHolderForm{kHolderFlags, 0, 0, ArgTail::kCommand, ArgStyle::kHolder};

// The last path component: what follows the last "/".
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_holder_form(const ArgList& args) {
  if (args.empty()) return false;
  const std::string& first = args.front();
  return first.starts_with('-') && first != "-h" && first != "--help" && first != "-V" &&
         first != "--version";
}

const ArgRules& holder_form() { return kHolderForm; }

Result<void> check_flag_value(std::string_view flag, const std::optional<std::string>& value) {
  if (!value) return {};
  Result<void> name = check_not_flag_like(flag, *value);
  if (!name.ok()) return Error{name.error().message, status_number(HolderExitCode::kUsage)};
  return {};
}

std::optional<std::string> held_session(const ArgList& args) {
  if (!is_holder_form(args)) return std::nullopt;
  Result<HolderFlags> flags = read_holder_flags(args, FlagEnv{});
  if (!flags.ok()) return std::nullopt;
  return std::move(flags->id);
}

Result<HolderFlags> read_holder_flags(const ArgList& args, const FlagEnv& env) {
  const int refused = status_number(HolderExitCode::kNoSuchSession);
  const ParsedArgs parsed = check_args(args, holder_form());
  HolderFlags flags;
  if (parsed.help()) {
    flags.help = true;
    return flags;
  }
  // Without a good id there is no session to speak of, whatever else the words hold (`-H`, a
  // lone "-").
  std::optional<std::string> id = parsed.flag_value("--id");
  if (!id || !is_session_id(*id)) return Error{std::string(kIdRequired), refused};
  // Refused before anything is made: a mistyped flag would otherwise start a session without
  // what it asked for.
  if (parsed.fault()) return Error{parsed.fault_text(), refused};
  flags.id = std::move(*id);
  flags.crew = parsed.flag_value("--crew").value_or(default_crew());
  flags.cli_answers = parsed.has("--allow-cli-answers");
  flags.owner_only = parsed.has("--owner-only");

  if (std::optional<std::string> agent = parsed.flag_value("--agent")) {
    flags.agent = parse_vendor(*agent);
    if (!flags.agent) {
      return Error{"--agent " + *agent + ": expected claude, codex, grok or sorl", refused};
    }
  }

  flags.cwd = parsed.flag_value("--cwd").value_or(default_cwd(env.home));

  std::optional<std::string> resume = parsed.flag_value("--resume");
  flags.recovered_from = parsed.flag_value("--recovered-from");
  std::optional<std::string> model = parsed.flag_value("--model");
  std::optional<std::string> provider = parsed.flag_value("--provider");
  std::optional<std::string> effort = parsed.flag_value("--effort");
  for (auto [flag, value] : {std::pair{"--model", &model}, std::pair{"--provider", &provider},
                             std::pair{"--effort", &effort}}) {
    if (Result<void> taken = check_flag_value(flag, *value); !taken.ok()) return taken.error();
  }

  if (flags.agent) {
    flags.vendor_args = parsed.passed_on();
    flags.resume = std::move(resume);
    flags.model = std::move(model);
    flags.effort = std::move(effort);
    if (*flags.agent == Vendor::Sorl) flags.provider = std::move(provider);
  } else {
    flags.command = parsed.passed_on();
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
