// Saving a secret in the key-store tool on an agent's request (or the operator's typed
// `tarnel set NAME`), without the secret ever passing through the agent's session: the checks of
// the name, the reason and the value, the panel's texts, the save itself, and the messages sent
// back to the agent.
//
// The save runs `<binary> set <NAME>` directly (no shell), hands the value to the tool on its
// standard input only (never in arguments or the environment), and removes every variable whose
// name begins with "TARNEL_" or "PELLOW_" from the tool's environment. What the tool prints is
// shown to the operator only when it does not hold the value.
//
//   status 0    saved                          2    bad name or nothing to store
//   126         the tool could not be started  74   the value did not reach the tool whole
//   otherwise   the tool's own status (a signal's number when one ended it, 15 at the time limit)
//
// Everything but store() is pure. store() blocks its caller until the tool has ended: at the time
// limit the tool's process group gets SIGTERM and, a second later, SIGKILL, so it never waits on
// a tool that does not stop. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/runner.h"

namespace mox {

struct TarnelAsk {
  std::string name;                // the name to save the secret under
  std::optional<std::string> why;  // the agent's reason (normally cleaned by cleanWhy)
  bool byAgent = false;            // an agent asked; false when the operator typed the command
  bool replaces = false;           // a secret of this name is stored already

  // The verdict on an entered value.
  struct Value {
    enum class Kind { ok, empty, multiline, control };
    Kind kind = Kind::empty;
    std::string text;  // the trimmed value, with `ok` only
    bool operator==(const Value&) const = default;
  };

  // The outcome of one save.
  struct Stored {
    std::int32_t status = 0;
    std::string message;  // may be shown to the operator; never holds the value
    bool ok() const { return status == 0; }
    bool operator==(const Stored&) const = default;
  };

  // Thrown by boundOwner for a listing that cannot be read.
  struct Bad : std::runtime_error {
    Bad() : std::runtime_error("unreadable tarnel listing") {}
  };

  // Nothing when the name is acceptable ([A-Za-z_][A-Za-z0-9_]*), else the problem.
  static std::optional<std::string> nameProblem(std::string_view name);
  // The reason made fit for display: controls to spaces, "*`#[]<>~" removed, trimmed, at most
  // 300 characters ("…" at the cut); nothing when nothing is left.
  static std::optional<std::string> cleanWhy(const std::optional<std::string>& why);
  static Value prepare(std::string_view value);
  // The NAME of a typed "tarnel set NAME" (an optional leading "!"), or nothing.
  static std::optional<std::string> typedCommand(std::string_view line);

  std::string panelText(std::string_view tab, bool entering) const;
  std::vector<std::string> panelOptions(bool entering) const;

  // Saves `value` under `name` with the tool at `binary`; see the top. `env` is the environment
  // to start from (this process's when absent), before the tool's variables are removed.
  static Stored store(const std::string& binary, const std::string& name, std::string_view value,
                      double limit);
  static Stored store(const std::string& binary, const std::string& name, std::string_view value,
                      double limit, const Environment& env);
  // What store() makes of a finished run whose input was `value`.
  static Stored storedOf(const RunResult& run, std::string_view value);

  // `env` without the key-store tool's own variables.
  static Environment toolEnvironment(Environment env);

  static std::string scrubbed(std::string_view output, std::string_view value);
  static std::string savedSarn(std::string_view name, std::optional<bool> armed);
  static std::string cancelledSarn(std::string_view name);

  // The owner a stored name is bound to in the tool's JSON listing, or nothing; throws Bad for a
  // listing that does not read.
  static std::optional<std::string> boundOwner(std::string_view name, std::string_view ownerList);

  bool operator==(const TarnelAsk&) const = default;
};

}  // namespace mox
