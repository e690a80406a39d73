// The kinds of session a user can start, and the plan for each. The menu offers the agent tools
// installed on the machine, found by a fixed shell probe, and always a plain shell; a chosen kind
// becomes either an agent lane run by the session holder or a terminal session running a
// command line. The front end carries the plan out.
//
// The probe asks the shell where each tool's executable is, one `command -v` per tool: a POSIX
// shell need only answer the first name of a `command -v` with several (the Debian shell answers
// no more), so one question per tool is what finds every installed tool everywhere. The command
// is fixed text; nothing from outside is put into it. What the shell prints is read by
// `found`: only lines that begin with "/" count, so a builtin, an alias or a function that
// shadows a tool's name offers nothing.
//
// Pure functions, but `installed`, which runs the probe through /bin/sh. Any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/runner.h"

namespace mox::NewSession {

// In menu order. Raw values "grok", "codex", "sorl", "agy", "shell".
enum class Kind { grok, codex, sorl, agy, shell };

// The five kinds in menu order.
const std::vector<Kind>& allCases();

std::string_view rawValue(Kind kind);
// The kind of exactly one of the five raw values (letter case counts); nothing for any other.
std::optional<Kind> fromRaw(std::string_view raw);

// The raw value in upper case ("CODEX").
std::string title(Kind kind);
// The executable looked up through PATH; the shell has none.
std::optional<std::string_view> binary(Kind kind);
// Whether the session holder can run the kind as an agent lane (grok, codex, sorl).
bool hasLane(Kind kind);

// How to start a kind.
struct Lane {
  std::string kind;  // the agent kind for the session holder: "grok", "codex" or "sorl"
  bool operator==(const Lane&) const = default;
};
struct Terminal {
  std::vector<std::string> command;  // the command line of a terminal session
  bool operator==(const Terminal&) const = default;
};
using Plan = std::variant<Lane, Terminal>;

// The shell command that prints the path of every installed agent tool, one a line:
// "command -v grok; command -v codex; command -v sorl; command -v agy".
const std::string& probe();

// The executable names in the probe's output: the text split at every line end (LF, CR, CR LF,
// VT, FF, NEL, LS, PS; empty lines dropped); lines whose first character is "/" give their last
// path component (a trailing "/" ignored). Nothing is trimmed: " /bin/grok" gives nothing.
std::set<std::string> found(std::string_view commandVOutput);

// The kinds to offer: each agent whose executable name is in `found`, in menu order, then the
// shell.
std::vector<Kind> offered(const std::set<std::string>& found);

// The plan of a kind. The shell: a terminal running `shell` when it begins with "/" (else
// "/bin/zsh") as a login shell ("-l"). grok, codex and sorl with `laneHolder`: their lane.
// Otherwise a terminal running the raw value alone, looked up through PATH.
Plan plan(Kind kind, bool laneHolder, std::string_view shell);

// "SHELL" for the shell; else the project upper-cased, "·" (U+00B7, no spaces) and the title:
// "WEB·CODEX".
std::string crew(Kind kind, std::string_view project);

// Whether a terminal running `command` gets a Windrove tab: the command line is empty, or the
// last path component of its first word is exactly "claude".
bool hasWindroveTab(const std::vector<std::string>& command);

// Runs the probe as `/bin/sh -c <probe>` with `env` as the shell's whole environment (its PATH
// decides what is found), standard input from the null device and standard error discarded, and
// reads its output with `found`. A shell that does not answer within `timeout` seconds is ended
// and what it printed meanwhile is read; a shell that cannot start finds nothing.
std::set<std::string> installed(const Environment& env, double timeout = 5.0);

}  // namespace mox::NewSession
