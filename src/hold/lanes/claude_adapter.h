// The reader of a `claude` lane's output. The tool runs long-lived in stream JSON mode with
// partial messages, replayed user messages and permission prompts over its standard input; every
// line it prints is handed here and becomes zero or more events.
//
// What the adapter remembers between lines: the tool's session id, its model, the tool name of
// every tool-use id it has seen, which permission prompts are open (request id to tool-use id),
// whether any streamed delta has arrived, the count of lines it could not use, and the lane
// state it derives. Once a streamed delta has been seen, text and thinking reach viewers only
// through the stream events; a complete assistant message then contributes only its tool calls,
// so nothing is shown twice. The adapter never reports the exited state: the process outlives
// its turns.
//
// One adapter per lane, kept across restarts of the process; used from the holder's one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hold/lanes/adapter_toolkit.h"
#include "rude/agent_event.h"
#include "rude/sorl_adapter.h"

namespace ovix {

class ClaudeAdapter : public AdapterCore {
 public:
  // `clock` stamps events of lines without a "timestamp" (empty: the system clock).
  explicit ClaudeAdapter(WallClock clock = {});

  // The lane adapter's operations; activity, dropped_count and vendor_session_id are the core's.
  static constexpr std::uint8_t vendor_index() {
    return static_cast<std::uint8_t>(Vendor::Claude);
  }
  std::vector<LaneEvent> decode_line(std::string_view line);
  // The same for a line whose JSON value the lane read already (nothing: not JSON). Values that
  // go whole into an event are taken out of `value` rather than copied.
  std::vector<LaneEvent> decode_value(std::string_view line, std::optional<nlohmann::json>& value);

  const std::string& model() const { return model_; }
  // Open permission prompts: request id to the tool-use id they are about.
  const TextMap& pending() const { return pending_; }

 private:
  void decode(nlohmann::json& obj, AdapterLine& line);
  void stream_event(const nlohmann::json& obj, AdapterLine& line);
  void assistant(nlohmann::json& obj, AdapterLine& line);
  void user(const nlohmann::json& obj, AdapterLine& line);
  void system(const nlohmann::json& obj, AdapterLine& line);
  void control_request(const nlohmann::json& obj, AdapterLine& line);
  void control_response(const nlohmann::json& obj);
  void rate_limit(const nlohmann::json& obj, AdapterLine& line);
  void result(const nlohmann::json& obj, AdapterLine& line);

  std::string model_;
  TextMap tool_names_;
  TextMap pending_;
  bool saw_partial_ = false;
};

// Reads one output line (without its line feed) into events and updates the adapter. Every
// line that is not blank and makes no event is counted as dropped.
std::vector<LaneEvent> claude_decode_line(ClaudeAdapter& adapter, std::string_view line);

}  // namespace ovix
