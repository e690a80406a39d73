// Reading the settings tool's answers. A find answer becomes a plan (run the one match now, let
// the user choose one of a few values, send the user to Settings, let the user pick among up to
// three matches, or nothing); a run answer becomes one line for the user and an optional repair
// command. The caller runs the tool and acts on the plan; this only reads what the tool printed.
//
// The tool's JSON is read tolerantly: a key holds a text only when it is a JSON string, a Boolean
// key takes true and false and the numbers 0 and 1, and anything else takes the stated default.
// Pure functions; any thread. `describe` is called on the caller's thread, at most once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::BrakPlan {

// One match of the settings tool.
struct Row {
  std::string id;
  std::string label;
  std::string kind;       // "system.setting", "system.state", "system.pane", "application.launch", ...
  std::string authority;  // "human-required" sends the user to Settings
  std::optional<std::string> latency;
  bool irreversible = true;        // a result that does not say counts as irreversible
  std::vector<std::string> args;  // the values of "args", in ascending order of their keys

  // A row from a result object; never fails.
  static Row from(const nlohmann::json& object);

  bool operator==(const Row&) const = default;
};

struct Plan {
  enum class Kind { runNow, choose, settings, pick, none };
  Kind kind = Kind::none;
  std::vector<Row> rows;            // runNow, choose, settings: the one match; pick: 1 to 3 matches
  std::vector<std::string> values;  // choose: 2 to 4 values

  static Plan runNow(Row row) { return Plan{Kind::runNow, {std::move(row)}, {}}; }
  static Plan choose(Row row, std::vector<std::string> values) {
    return Plan{Kind::choose, {std::move(row)}, std::move(values)};
  }
  static Plan settings(Row row) { return Plan{Kind::settings, {std::move(row)}, {}}; }
  static Plan pick(std::vector<Row> rows) { return Plan{Kind::pick, std::move(rows), {}}; }
  static Plan none() { return Plan{}; }

  bool operator==(const Plan&) const = default;
};

// The record description the caller fetches for an id, when it has one.
using Describe = std::function<std::optional<nlohmann::json>(const std::string& id)>;

// The plan for a find answer.
Plan plan(std::string_view findJSON, const Describe& describe);

// The row of the find answer's "match" -> "also".
std::optional<Row> also(std::string_view findJSON);

// The run answer's "fix_command".
std::optional<std::string> fixCommand(std::string_view runJSON);

// One line describing a run's outcome ("no answer from brak" when the bytes are no JSON object).
std::string summary(std::string_view runJSON);

// The parameter list of a description's "x_params": a list of objects, or a text holding one.
std::optional<std::vector<nlohmann::json>> parseParams(const nlohmann::json* value);

}  // namespace mox::BrakPlan

namespace mox::AskAgentReply {

struct Split {
  std::string body;
  std::optional<std::string> say;  // the one line the agent wants spoken
  bool operator==(const Split&) const = default;
};

// Separates an agent's reply from its last "SAY:" line.
Split split(std::string_view reply);

}  // namespace mox::AskAgentReply

namespace mox::AskAgentPermit {

// The settings-tool record that an agent's permission prompt asks to run ("brak run · <name>").
std::optional<std::string> brakRunRecord(std::string_view text, const std::optional<std::string>& detail);

}  // namespace mox::AskAgentPermit
