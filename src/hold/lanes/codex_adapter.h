// The reader of a `codex` lane's output. The lane runs `codex app-server`, which speaks JSON-RPC
// 2.0 one object a line: notifications ("method" without "id"), requests of the server such as
// approval requests ("method" with "id"), and responses to the holder's own requests. The
// adapter also reads the tool's non-interactive JSON lines, told apart by a "type" word that
// holds a dot ("thread.started", "item.completed").
//
// What the adapter remembers: the thread id (its being empty tells the lane that no thread
// exists yet), the thread's folder and model, the tool items started and the output gathered for
// each, the open approval requests (request id to item id), the last token usage, whether the
// session start was made and whether streamed message deltas arrived (after which a completed
// message is not shown again), the count of lines it could not use and the lane state. An
// approval request becomes a permission prompt whose request id is the JSON-RPC id as text.
//
// One adapter per lane, kept across restarts of the process (which resume the same thread, so
// no second session start is made); used from the holder's one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "hold/lanes/adapter_toolkit.h"
#include "rude/agent_event.h"
#include "rude/sorl_adapter.h"

namespace ovix {

class CodexAdapter : public AdapterCore {
 public:
  // `cwd` is the lane's folder, reported until the thread names its own. `clock` stamps events
  // of lines without a usable "emittedAtMs" (empty: the system clock).
  explicit CodexAdapter(std::string cwd, WallClock clock = {});

  // The lane adapter's operations; activity, dropped_count and vendor_session_id are the core's.
  static constexpr std::uint8_t vendor_index() {
    return static_cast<std::uint8_t>(Vendor::Codex);
  }
  std::vector<LaneEvent> decode_line(std::string_view line);
  // The same for a line whose JSON value the lane read already (nothing: not JSON). Values that
  // go whole into an event are taken out of `value` rather than copied.
  std::vector<LaneEvent> decode_value(std::string_view line, std::optional<nlohmann::json>& value);

  const std::string& cwd() const { return cwd_; }
  const std::string& model() const { return model_; }
  const TextMap& pending() const { return pending_; }
  const Usage& last_usage() const { return last_usage_; }

 private:
  struct ToolItem {
    std::string name;
    std::string output;  // gathered from output deltas
  };

  void exec_line(nlohmann::json& obj, const std::string& type, AdapterLine& line);
  void rpc_line(nlohmann::json& obj, AdapterLine& line);
  void notification(const std::string& method, nlohmann::json& params, AdapterLine& line);
  void approval(const nlohmann::json& obj, const std::string& method,
                const nlohmann::json& params, AdapterLine& line);
  void response(const nlohmann::json& obj, AdapterLine& line);
  void item_started(nlohmann::json item, AdapterLine& line);
  void item_completed(const nlohmann::json& item, AdapterLine& line);
  void thread_fields(const nlohmann::json& thread);
  void session_start(AdapterLine& line);
  void turn_end(StopReason stop, AdapterLine& line);

  std::string cwd_;
  std::string model_;
  std::unordered_map<std::string, ToolItem> tool_calls_;
  TextMap pending_;
  Usage last_usage_;
  bool session_started_ = false;
  bool saw_deltas_ = false;
};

// Reads one output line (without its line feed) into events and updates the adapter. Every
// line that is not blank and makes no event is counted as dropped, but for token usage and
// output deltas.
std::vector<LaneEvent> codex_decode_line(CodexAdapter& adapter, std::string_view line);

// The stamp of a line's "emittedAtMs": milliseconds since the epoch (negative ones count back,
// the milliseconds rounding down) as "YYYY-MM-DDTHH:MM:SS.mmmZ"; nothing when the value is not
// an integer of signed 64 bits.
std::optional<std::string> stamp_from_millis(const nlohmann::json& ms);

}  // namespace ovix
