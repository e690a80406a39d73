/*
 * Builds a session's status as one JSON object from HolderState and delivers it twice: as the
 * record file on disk and as a frame to the viewers. refresh is the step that does both, the file
 * first. The status is made anew for each, so their times can differ slightly. Gate deadlines and
 * recent output are judged on the monotonic clock, while the times written into the status are
 * wall-clock times.
 */
#include "hold/session_status.h"

#include <cmath>

#include <unistd.h>

#include "base/files.h"
#include "base/json_writer.h"
#include "hold/broadcast.h"
#include "hold/version.h"
#include "hold/viewers.h"
#include "rude/frame.h"

namespace ovix {
namespace {

// Record times are numbers with a fraction; one that is not finite is written as null.
nlohmann::json time_value(double t) {
  if (!std::isfinite(t)) return nullptr;
  return t;
}

// The deadline itself is already too late: a gate with 900 seconds is open at 899.9 and closed at
// 900.
bool gate_open(const Gate& gate, Monotonic::time_point now) { return gate.deadline > now; }

}  // namespace

// The order of the tests is the order of precedence: an exit hides everything else, and a bell or
// an open gate outranks recent output, so a session that is still printing reads "waiting" while a
// gate is open.
std::string_view state_word(const HolderState& state, Monotonic::time_point now) {
  if (state.exit_code) return "exited";
  if (state.attention) return "waiting";
  for (const Gate& gate : state.gates) {
    if (gate_open(gate, now)) return "waiting";
  }
  if (state.last_output && now - *state.last_output < kWorkingWindow) return "working";
  return "idle";
}

// Both clocks come in as arguments, so every part of one status is judged at the same moment.
nlohmann::json session_status_at(const HolderState& state, Monotonic::time_point now,
                                 double wall_now) {
  nlohmann::json record = nlohmann::json::object();
  record["boot_id"] = state.boot_id;
  // Truncated toward zero; a rate is never negative.
  record["bytes_per_sec"] = static_cast<std::uint64_t>(std::max(0.0, state.bytes_per_sec));
  record["cols"] = state.cols;
  record["command"] = state.command;
  record["created_at"] = time_value(state.created_at);
  record["crew"] = state.crew;
  record["cwd"] = state.cwd;
  // Optional fields are left out when unset, not written as null, so a reader must test for the
  // key. owner_only likewise appears only when it is true.
  if (state.effort) record["effort"] = *state.effort;
  if (state.events) record["events_file"] = state.events->name;
  if (state.exit_code) record["exit_code"] = *state.exit_code;
  nlohmann::json gates = nlohmann::json::array();
  for (const Gate& gate : state.gates) {
    // Expired gates can still be in the list, as the state is const here and cannot be pruned.
    // state_word applies the same test at the same `now`, so a status that lists a gate never says
    // "working" or "idle".
    if (gate_open(gate, now)) gates.push_back(gate.mark);
  }
  record["gate"] = std::move(gates);
  record["holder"] = std::string(kProgramAndVersion);
  record["holder_pid"] = static_cast<std::int64_t>(::getpid());
  record["id"] = state.id;
  record["lane"] = "raw";
  if (state.last_output_at) record["last_output_at"] = time_value(*state.last_output_at);
  record["last_seen"] = wall_now;
  if (state.mode) record["mode"] = *state.mode;
  if (state.model) record["model"] = *state.model;
  if (state.owner_only) record["owner_only"] = true;
  record["pid"] = static_cast<std::int64_t>(state.child_pid);
  if (state.provider) record["provider"] = *state.provider;
  if (state.recovered_from) record["recovered_from"] = *state.recovered_from;
  record["rows"] = state.rows;
  record["schema"] = 1;
  record["signals"] = state.signals;
  record["state"] = state_word(state, now);
  // Starts as an object so that a session without verdicts gives {} and not null.
  nlohmann::json verdicts = nlohmann::json::object();
  for (const auto& [tool, mark] : state.verdicts) verdicts[tool] = mark;
  record["verdicts"] = std::move(verdicts);
  record["viewer_actors"] = viewer_actor_list(state.viewers);
  record["viewers"] = state.viewers.size();
  // Counted within the total above: three viewers, two of them with Role::viewer, give viewers 3
  // and viewers_read_only 2.
  std::size_t read_only = 0;
  for (const Viewer& viewer : state.viewers) {
    if (viewer.role == Role::viewer) ++read_only;
  }
  record["viewers_read_only"] = read_only;
  return record;
}

nlohmann::json session_status(const HolderState& state) {
  return session_status_at(state, Monotonic::now(), now_epoch_secs());
}

void write_record(const HolderState& state) {
  const auto text = json::write(session_status(state), json::kHolder);
  // When the status cannot be written as JSON, the record already on disk is left as it was.
  if (!text) return;
  files::replace_atomically(state.record_path, record_tmp_path(state), *text, 0600);
}

// The name does not end in ".json", so a temporary file left behind is not listed as a session.
std::string record_tmp_path(const HolderState& state) { return state.record_path + ".tmp"; }

void publish_status(HolderState& state) {
  const auto text = json::write(session_status(state), json::kHolder);
  // Viewers still get a valid JSON object when the status cannot be written.
  broadcast_frame(state, kFrameJson, text ? std::string_view(*text) : std::string_view("{}"));
}

void refresh(HolderState& state) {
  // Cleared first, so that a refresh asked for during the two steps below stays due.
  state.refresh_due = false;
  write_record(state);
  publish_status(state);
}

}  // namespace ovix
