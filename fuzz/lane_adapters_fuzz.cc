// Feeds arbitrary bytes, as a tool's standard output, to a lane of each agent tool: cut into
// lines (with a small line cap, so over-long lines are met too), each line through the tool's
// adapter, every event through agent_event_to_json. Nothing may crash, and the lane's books must
// hold: every event takes the next seq, every line written is one JSON object carrying its seq,
// the ring answers by seq, and the counters only grow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_strict.h"
#include "hold/lanes/agent_lane.h"
#include "hold/lanes/lane_output.h"
#include "fuzz_check.h"

namespace {

void run(ovix::Vendor vendor, std::string_view input) {
  using namespace ovix;
  AgentLane lane = lane_new(vendor, "/work", {}, "/s/f.agent.log",
                            [] { return WallTime{1700000000, 0}; }, 42);
  std::uint64_t dropped = 0;
  std::uint64_t unknown = 0;
  std::vector<std::string> lines;
  auto decode = [&](std::string_view line) {
    const std::uint64_t seq_before = lane_seq(lane);
    lines.clear();
    lane_decode_line(lane, line, lines);
    check(lane_seq(lane) >= seq_before + lines.size());
    std::uint64_t last = seq_before;
    for (const std::string& text : lines) {
      const auto value = json::parse_strict(text);
      check(value && value->is_object() && value->contains("seq"));
      const std::uint64_t seq = value->at("seq").get<std::uint64_t>();
      check(seq > last && seq <= lane_seq(lane));
      last = seq;
      check(value->at("source") == word(vendor));
    }
    check(adapter_activity(lane.adapter) <= 3);
    check(lane_dropped_count(lane) >= dropped && lane.unknown >= unknown);
    check(lane.unknown_types.size() <= 8);
    dropped = lane_dropped_count(lane);
    unknown = lane.unknown;
  };
  // Two pieces, so lines are also met across reads.
  const std::size_t half = input.size() / 2;
  lane_take_output(lane, input.substr(0, half), decode, 4096);
  lane_take_output(lane, input.substr(half), decode, 4096);
  if (auto last = lane_take_last_line(lane)) decode(*last);

  const auto kept = lane_events_since(lane, 0);
  check(kept.size() <= lane_seq(lane));
  if (!kept.empty()) check(lane_events_since(lane, lane_seq(lane) - 1).size() <= 1);
  check(lane_events_since(lane, lane_seq(lane)).empty());
  (void)lane_agent_state(lane);
  (void)lane_vendor_session_id(lane);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (ovix::Vendor vendor : {ovix::Vendor::Claude, ovix::Vendor::Codex, ovix::Vendor::Grok,
                              ovix::Vendor::Sorl}) {
    run(vendor, input);
  }
  return 0;
}
