/*
 * Creates the record of an agent lane, stores its options and resume id, and answers questions
 * about it from the record alone. lane_new builds the record together with its adapter;
 * lane_set_options and lane_resume_id then fill in fields of it. The read functions combine those
 * fields with what the adapter and the ring report, so a session id or a state word can come from
 * either side. Nothing here starts a process or writes to one.
 */
#include "hold/lanes/agent_lane.h"

#include <unistd.h>

#include <utility>

#include "base/text_lines.h"
#include "base/utf8.h"

namespace ovix {

namespace {

bool is_per_turn(Vendor vendor) { return vendor == Vendor::Grok || vendor == Vendor::Sorl; }

std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

AgentLane lane_new(Vendor vendor, std::string cwd, std::vector<std::string> vendor_args,
                   std::string agent_log_path, const WallClock& clock,
                   std::optional<std::uint32_t> pid) {
  // The placeholder has the form of the `sorl` reader's first id, so every lane's unreported
  // session looks alike and begins "ovix-".
  const std::string placeholder =
      sorl_initial_session_id(clock ? clock() : system_wall_time(),
                              pid.value_or(static_cast<std::uint32_t>(getpid())));
  AgentLane lane;
  lane.vendor = vendor;
  // The adapter must be made while `cwd` still holds its text: the move two lines below may leave
  // it empty.
  lane.adapter = make_lane_adapter(vendor, cwd, placeholder, clock);
  lane.per_turn = is_per_turn(vendor);
  lane.cwd = std::move(cwd);
  lane.vendor_args = std::move(vendor_args);
  lane.agent_log_path = std::move(agent_log_path);
  return lane;
}

// An absent text and an empty one both clear the field, so each call replaces all three values and
// keeps nothing of an earlier call.
void lane_set_options(AgentLane& lane, std::optional<std::string> model,
                      std::optional<std::string> provider, std::optional<std::string> effort) {
  lane.model = non_empty(std::move(model));
  lane.effort = non_empty(std::move(effort));
  lane.provider = lane.vendor == Vendor::Sorl ? non_empty(std::move(provider)) : std::nullopt;
}

namespace {

// White space or a control character (C0, DEL, C1) anywhere in a UTF-8 text.
bool has_space_or_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = utf8::sequence_at(text, i, &c);
    if (n == 0) return true;  // not UTF-8: no character to judge
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
        c == 0x205F || c == 0x3000) {
      return true;
    }
    i += n;
  }
  return false;
}

}  // namespace

Result<void> lane_resume_id(AgentLane& lane, std::string_view id) {
  if (lane_has_process(lane) || lane.turns_started > 0) {
    return Error{"the lane has already started"};
  }
  // The checks run on the trimmed text, which is also what gets stored, while the error quotes the
  // id as given. A leading "-" is refused because a tool could read it as an option in its
  // argument list.
  const std::string_view trimmed = trim_space(id);
  // Not UTF-8 is refused as well: the id goes into the session record and the tool's argument
  // list, and no tool makes such an id.
  if (trimmed.empty() || !utf8::is_valid(trimmed) || has_space_or_control(trimmed) ||
      trimmed.front() == '-') {
    return Error{"not a vendor session id: " + std::string(id)};
  }
  if (is_lane_placeholder(trimmed)) {
    return Error{"no vendor session id (the first turn never finished)"};
  }
  lane.resume_session_id = std::string(trimmed);
  if (lane.vendor == Vendor::Sorl) lane.sorl_resume_id = lane.resume_session_id;
  return {};
}

// A placeholder from the adapter is passed over, so before the tool reports its own id the caller
// gets the resume id, if one was set.
std::optional<std::string> lane_vendor_session_id(const AgentLane& lane) {
  const std::string& reported = adapter_session_id(lane.adapter);
  if (!reported.empty() && !is_lane_placeholder(reported)) return reported;
  return lane.resume_session_id;
}

bool lane_has_process(const AgentLane& lane) { return lane.child.has_value(); }

std::uint64_t lane_seq(const AgentLane& lane) { return lane.ring.newest_seq(); }

std::vector<std::string> lane_events_since(const AgentLane& lane, std::uint64_t since) {
  return lane.ring.since(since);
}

// A pending prompt wins over everything else. The adapter's number is an index into kWords, so the
// order of the words matters: 3 gives "EXITED" for a long-lived lane, but "IDLE" for a per-turn
// lane, whose process is expected to end with its turn. A number of 4 or more gives "IDLE" instead
// of reading past the array.
std::string_view lane_agent_state(const AgentLane& lane) {
  static constexpr std::string_view kWords[] = {"WORKING", "BLOCKED", "IDLE", "EXITED"};
  if (!lane.pending_prompts.empty()) return "BLOCKED";
  const std::uint8_t activity = adapter_activity(lane.adapter);
  if (lane.per_turn && (!lane_has_process(lane) || activity == 3)) return "IDLE";
  return activity < 4 ? kWords[activity] : "IDLE";
}

std::uint64_t lane_dropped_count(const AgentLane& lane) {
  return adapter_dropped(lane.adapter) + lane.unwritable;
}

}  // namespace ovix
