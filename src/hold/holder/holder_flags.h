// Holder mode's command line: `--id <hex> [--crew NAME] [--cwd DIR] [--owner-only] -- <command…>`
// for a terminal session, `--id <hex> ... [--allow-cli-answers] --agent <tool> [--model M]
// [--provider P] [--effort E] [-- <vendor args…>]` for an agent lane, plus `--resume` and
// `--recovered-from` when `recover` starts the holder.
//
// The holder's own flags run from the first word to "--" or to the first word that is no flag
// (nor a flag's value), whichever comes first; every word from there on is the command's (a
// lane's: the vendor's), untouched, as env and nohup read theirs. So `--id 5e vim -h` runs
// `vim -h`, and `--id 5e sh -c x --owner-only` gives the command its --owner-only.
//
// Reading the flags decides nothing about the outside world except through the two environment
// values it is given (HOME for the default folder, SHELL for the login shell), so it is a pure
// function of its inputs; run_holder feeds it this process's environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "hold/args.h"
#include "rude/agent_records.h"

namespace ovix {

// What the holder-mode flags ask for.
struct HolderFlags {
  std::string id;                         // 1 to 16 hexadecimal digits, either case
  std::string crew;                       // --crew, else default_crew()
  bool owner_only = false;                // --owner-only before "--"
  bool cli_answers = false;               // --allow-cli-answers before "--"
  std::optional<Vendor> agent;            // --agent; none: a terminal session
  std::string cwd;                        // --cwd, else default_cwd(); not made absolute
  std::optional<std::string> resume;      // agent lanes only
  std::optional<std::string> recovered_from;
  std::optional<std::string> model;       // agent lanes only
  std::optional<std::string> provider;    // sorl lanes only
  std::optional<std::string> effort;      // agent lanes only
  std::vector<std::string> command;       // terminal sessions: never empty
  std::vector<std::string> vendor_args;   // agent lanes: the extra vendor arguments
  bool help = false;                      // -h or --help: the usage is the answer, nothing starts

  bool operator==(const HolderFlags&) const = default;
};

// The environment values the flags' defaults depend on; nothing means unset.
struct FlagEnv {
  std::optional<std::string> home;
  std::optional<std::string> shell;
};

// Whether the arguments ask for holder mode: the first begins with "-" and asks neither for help
// nor for the version.
bool is_holder_form(const ArgList& args);

// The session the words name when they are the holder form and its flags read (the environment
// plays no part in the id): how a process's arguments are told for a holder's.
std::optional<std::string> held_session(const ArgList& args);

// The holder form's row: `--id <hex> [--crew NAME] [--cwd DIR] [--owner-only]
// [--allow-cli-answers] [--agent <tool>] [--model M] [--provider P] [--effort E] [--resume ID]
// [--recovered-from ID] [--] [<command or vendor args…>]`, every flag once.
const ArgRules& holder_form();

// Reads the holder-mode flags from the whole argument list (its first, flag-like argument
// included) by holder_form(), or says why they are refused: the Error's message (without
// "ovix-hold: ") and its code, the exit status. A missing or bad --id is refused first
// ("--id <hex, ≤16> required"); then every word in flag position must be one of the form's flags,
// each given once and written apart from its value: "unknown flag <flag>", "<flag> needs a
// value" and "<flag> is given twice", all with status 2. Asked for help in flag position, it
// reads nothing else and says so (`help`); the caller answers with the usage.
Result<HolderFlags> read_holder_flags(const ArgList& args, const FlagEnv& env);

// Whether the value of a --model, --provider or --effort flag can be taken (check_not_flag_like);
// the refusal's code is the usage status.
Result<void> check_flag_value(std::string_view flag, const std::optional<std::string>& value);

// "CREW".
std::string default_crew();

// HOME when it is set and valid UTF-8 (even when empty), else "/".
std::string default_cwd(const std::optional<std::string>& home);
// The same, from this process's HOME.
std::string default_cwd();

// SHELL when it is set, valid UTF-8, absolute, names zsh, bash, sh, dash or ksh by its last
// path component, and exists (links followed); else `fallback` when it is an executable file;
// else "/bin/sh".
std::string login_shell(const std::optional<std::string>& shell,
                        const std::string& fallback = "/bin/zsh");
// The same, from this process's SHELL.
std::string login_shell();

}  // namespace ovix
