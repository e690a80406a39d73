// The messages bridge setup wizard's model: the fixed texts of its steps, the bridge tool
// arguments each step runs, readers of the bridge's JSON answers (status document, pairing
// stream lines, a step command's answer), and the wizard's rows with the one action the user can
// take. The front end finds, installs and runs the bridge tool and carries out the actions;
// nothing here downloads, starts or reads anything. When messages come from a provider command
// in mox.toml instead, `providerRows` shows that provider's health.
//
// Unreadable bridge output gives no value, never an error. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/comms/messages_provider.h"

namespace mox::MessagesSetup {

enum class StepState { done, todo, blocked };
std::string_view rawValue(StepState state);
// Exactly "done", "todo" or "blocked".
std::optional<StepState> stepState(std::string_view raw);

// One step as the bridge reports it.
struct Step {
  std::string id;  // "cookies", "pairing", "bridge" or any id the bridge reports
  bool ok = false;
  std::optional<std::string> detail;
  std::optional<std::string> fix;
  bool operator==(const Step&) const = default;
};

// The bridge's status document.
struct Status {
  std::string state;
  std::vector<Step> steps;
  std::optional<std::string> mode;  // the bridge driver's mode; "quiet" is wanted
  std::optional<std::string> provider;

  bool quiet() const;
  // "ok", every step complete and quiet mode.
  bool ready() const;
  // The first incomplete step.
  std::optional<Step> due() const;
  bool operator==(const Status&) const = default;
};

// One line of the pairing stream: the shape to tap on the phone, or the end of pairing.
struct PairEvent {
  enum class Kind { shape, done };
  Kind kind = Kind::done;
  std::string shape;  // with `shape`
  std::int64_t expiresIn = 0;  // seconds left, with `shape`
  bool paired = false;  // with `done`
  std::optional<std::string> detail;  // with `done`

  static PairEvent makeShape(std::string shape, std::int64_t expiresIn) {
    return {Kind::shape, std::move(shape), expiresIn, false, std::nullopt};
  }
  static PairEvent makeDone(bool paired, std::optional<std::string> detail) {
    return {Kind::done, "", 0, paired, std::move(detail)};
  }
  bool operator==(const PairEvent&) const = default;
};

struct Row {
  struct Action {
    enum class Kind { run, install, signIn, none };
    Kind kind = Kind::none;
    std::string step;  // with `run`: the step id whose `verbs` entry the bridge tool runs

    static Action run(std::string step) { return {Kind::run, std::move(step)}; }
    static Action install() { return {Kind::install, ""}; }
    static Action signIn() { return {Kind::signIn, ""}; }
    static Action none() { return {}; }
    bool operator==(const Action&) const = default;
  };

  std::string id;  // the step id, "install" for the first row
  std::string title;
  StepState state = StepState::blocked;
  std::string detail;  // the step's explanation and a "Now: " line, each when present
  std::optional<std::string> fix;
  Action action;
  bool operator==(const Row&) const = default;
};

// The bridge's own Chrome profile, the third argument of the "cookies" step.
inline constexpr std::string_view chromeProfile = "Mox Messages";

const std::map<std::string, std::string, std::less<>>& titles();
const std::map<std::string, std::string, std::less<>>& blurbs();
// The bridge tool arguments of each step ("install" has none: its action installs).
const std::map<std::string, std::vector<std::string>, std::less<>>& verbs();

// The status document: "v" 1, "state" and "steps" required; malformed steps are dropped.
std::optional<Status> status(std::string_view bytes);
// {"shape", "expires_in" (default 30)} or {"paired", "detail"}.
std::optional<PairEvent> pairEvent(std::string_view bytes);
// A step command's answer {"ok", "detail"}.
std::optional<std::pair<bool, std::optional<std::string>>> stepOK(std::string_view bytes);

// The install row, then one row per step (the last status's, or the three default steps). Only
// the first incomplete step can be `todo` and carry an action, and only once installed; a
// bridge that reports itself complete outside quiet mode has its "bridge" step shown undone.
std::vector<Row> rows(bool installed, const std::optional<Status>& status, bool profileReady);
// One row per source of the configured messages provider (or one for the provider itself).
std::vector<Row> providerRows(const MessagesProvider::Health& health);

}  // namespace mox::MessagesSetup
