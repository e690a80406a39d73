// The reader of a `grok` lane's output. The lane starts one `grok` process per user turn with
// streaming JSON output; the process prints one object a line while it works and an "end" line
// when the turn is over, then exits. One adapter serves the lane across all its turns.
//
// What the adapter remembers: the session id (a placeholder beginning "ovix-" until an "end" line
// names the tool's own), the lane's folder for the one session start, the model of the last
// turn, the tool names of open tool calls, the last usage report, whether the session start was
// made, the count of lines it could not use and the lane state. It reports the exited state
// after each "end" line: that is what tells the lane the turn's process is done. `grok` never
// asks for permission here and does not echo the user's prompt; the lane makes that event.
//
// One adapter per lane; used from the holder's one thread.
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

class GrokAdapter : public AdapterCore {
 public:
  // `session_id` is the placeholder the lane starts with; `cwd` the lane's folder. `clock`
  // stamps every event (empty: the system clock): the tool's lines carry no time.
  GrokAdapter(std::string session_id, std::string cwd, WallClock clock = {});

  // The lane adapter's operations; activity, dropped_count and vendor_session_id are the core's.
  static constexpr std::uint8_t vendor_index() { return static_cast<std::uint8_t>(Vendor::Grok); }
  std::vector<LaneEvent> decode_line(std::string_view line);
  // The same for a line whose JSON value the lane read already (nothing: not JSON). Values that
  // go whole into an event are taken out of `value` rather than copied.
  std::vector<LaneEvent> decode_value(std::string_view line, std::optional<nlohmann::json>& value);

  const std::string& model() const { return model_; }
  const Usage& last_usage() const { return last_usage_; }

 private:
  void decode(nlohmann::json& obj, AdapterLine& line);
  void tool_update(const nlohmann::json& obj, AdapterLine& line);
  void end(const nlohmann::json& obj, AdapterLine& line);

  std::string cwd_;
  std::string model_;
  TextMap tool_names_;
  Usage last_usage_;
  bool session_started_ = false;
};

// Reads one output line (without its line feed) into events and updates the adapter. A line
// that is not blank and makes no event beyond the session start is counted as dropped, but for
// usage reports.
std::vector<LaneEvent> grok_decode_line(GrokAdapter& adapter, std::string_view line);

}  // namespace ovix
