/*
 * Turns the holder's state into one JSON record and delivers it two ways: to the record file and
 * as a frame to viewers. Common keys are filled first, then those of the session's kind, then the
 * viewer counts. Both ways compare the record without last_seen against what they last delivered,
 * so a new clock reading alone causes no frame, and no write until the heartbeat is over. A frame
 * that would come too soon is put off by a due time in the state, which publish_due_status acts
 * on.
 */
#include "hold/holder/session_status.h"

#include <cerrno>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/json_writer.h"
#include "base/whole_file.h"
#include "hold/holder/broadcast.h"
#include "hold/lanes/vendor_argv.h"
#include "hold/version.h"
#include "rude/frame.h"

namespace ovix {
namespace {

// Record times are numbers with a fraction; one that is not finite is written as null.
nlohmann::json time_value(double t) {
  if (!std::isfinite(t)) return nullptr;
  return t;
}

// A gate whose deadline equals now is already closed.
bool gate_open(const Gate& gate, Monotonic::time_point now) { return gate.deadline > now; }

// The first match wins: an exit outranks everything, and attention or an open gate outranks recent
// output, so a session that prints while it waits still reads as waiting.
std::string_view terminal_state_word(const HolderState& state, const TerminalSession& term,
                                     Monotonic::time_point now) {
  if (term.exit_code) return "exited";
  if (term.attention) return "waiting";
  for (const Gate& gate : term.gates) {
    if (gate_open(gate, now)) return "waiting";
  }
  if (state.last_output && now - *state.last_output < kWorkingWindow) return "working";
  return "idle";
}

void put_terminal_keys(nlohmann::json& record, const HolderState& state,
                       const TerminalSession& term, Monotonic::time_point now) {
  if (term.exit_code) record["exit_code"] = *term.exit_code;
  nlohmann::json gates = nlohmann::json::array();
  for (const Gate& gate : term.gates) {
    // Lapsed gates may still be in the list, so they are filtered here with the same now that the
    // state word uses.
    if (gate_open(gate, now)) gates.push_back(gate.mark);
  }
  record["gate"] = std::move(gates);
  record["lane"] = "raw";
  record["pid"] = static_cast<std::int64_t>(term.child_pid);
  record["signals"] = term.signals;
  record["state"] = terminal_state_word(state, term, now);
  nlohmann::json verdicts = nlohmann::json::object();
  for (const auto& [tool, mark] : term.verdicts) verdicts[tool] = mark;
  record["verdicts"] = std::move(verdicts);
}

// The state word of a lane, from its agent state: "waiting" while a prompt is pending, and so on.
std::string_view lane_state_word(const AgentLane& lane) {
  // Agent states other than the three tested below come out as idle.
  const std::string_view agent = lane_agent_state(lane);
  if (agent == "BLOCKED") return "waiting";
  if (agent == "WORKING") return "working";
  if (agent == "EXITED") return "exited";
  return "idle";
}

void put_lane_keys(nlohmann::json& record, const HolderState& state, const LaneSession& session) {
  const AgentLane& lane = session.lane;
  // 0 when the lane has no child; the same value goes out as agent_pid and as pid.
  const std::int64_t pid = lane.child ? static_cast<std::int64_t>(lane.child->pid) : 0;
  record["agent_pid"] = pid;
  // The id a recovered holder resumes with: the tool's own once it has reported one, until then
  // the one the lane was started to resume, never the lane's made-up placeholder, so a holder
  // that dies again before its tool speaks is still recovered into the same conversation.
  record["agent_session_id"] = lane_vendor_session_id(lane).value_or("");
  record["agent_state"] = lane_agent_state(lane);
  record["cli_answers"] = state.options.cli_answers;
  // Replaces the command that session_status_at took from the options; a terminal session keeps
  // that one.
  record["command"] = vendor_argv(lane, std::nullopt, session.world.env);
  record["dropped"] = lane_dropped_count(lane);
  // A per-turn tool's process ends with every turn: its exit is not the lane's.
  if (!lane.per_turn && lane.last_exit) record["exit_code"] = *lane.last_exit;
  record["lane"] = "agent";
  record["pid"] = pid;
  record["seq"] = lane_seq(lane);
  record["signals"] = nlohmann::json::array();
  record["source"] = word(lane.vendor);
  record["state"] = lane_state_word(lane);
  record["unknown"] = lane.unknown;
  record["unknown_types"] = lane.unknown_types;
  record["vendor_args"] = state.options.vendor_args;
}

}  // namespace

nlohmann::json viewer_actor_list(const std::vector<Viewer>& viewers) {
  nlohmann::json list = nlohmann::json::array();
  for (const Viewer& viewer : viewers) {
    // A viewer without a role is left out here but still counted under the record's viewers key,
    // so that count can exceed this list's length.
    if (!viewer.role) continue;
    list.push_back({{"actor", viewer.actor ? nlohmann::json(*viewer.actor) : nlohmann::json(nullptr)},
                    {"role", role_word(*viewer.role)},
                    {"viewer", viewer.number}});
  }
  return list;
}

std::string_view state_word(const HolderState& state, Monotonic::time_point now) {
  if (const TerminalSession* term = terminal(state)) return terminal_state_word(state, *term, now);
  // lane_of finds a lane here, because the session is either a terminal or a lane.
  return lane_state_word(lane_of(state)->lane);
}

nlohmann::json session_status_at(const HolderState& state, Monotonic::time_point now,
                                 double wall_now) {
  nlohmann::json record = nlohmann::json::object();
  record["boot_id"] = state.boot_id;
  // Truncated toward zero; a rate is never negative.
  record["bytes_per_sec"] = static_cast<std::uint64_t>(std::max(0.0, state.bytes_per_sec));
  record["cols"] = state.cols;
  const HolderFlags& options = state.options;
  record["command"] = options.command;
  record["created_at"] = time_value(state.created_at);
  record["crew"] = options.crew;
  record["cwd"] = options.cwd;
  // An optional value that is absent leaves its key out instead of writing null.
  if (options.effort) record["effort"] = *options.effort;
  if (state.events) record["events_file"] = state.events->name;
  record["holder"] = std::string(kProgramAndVersion);
  record["holder_pid"] = static_cast<std::int64_t>(::getpid());
  record["id"] = options.id;
  if (state.last_output_at) record["last_output_at"] = time_value(*state.last_output_at);
  // Differs with each clock reading, so write_record and publish_status both take it out before
  // they compare.
  record["last_seen"] = wall_now;
  if (state.mode) record["mode"] = *state.mode;
  if (options.model) record["model"] = *options.model;
  if (options.owner_only) record["owner_only"] = true;
  if (options.provider) record["provider"] = *options.provider;
  if (options.recovered_from) record["recovered_from"] = *options.recovered_from;
  record["rows"] = state.rows;
  record["schema"] = 1;
  std::visit([&](const auto& kind) {
    // The lambda is instantiated once for each kind, and if constexpr drops the call whose
    // parameter type does not fit.
    if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, TerminalSession>) {
      put_terminal_keys(record, state, kind, now);
    } else {
      put_lane_keys(record, state, kind);
    }
  }, state.session);
  record["viewer_actors"] = viewer_actor_list(state.viewers);
  record["viewers"] = state.viewers.size();
  std::size_t read_only = 0;
  for (const Viewer& viewer : state.viewers) {
    // An unset role compares unequal, so a viewer without one is not counted as read-only.
    if (viewer.role == Role::viewer) ++read_only;
  }
  record["viewers_read_only"] = read_only;
  return record;
}

nlohmann::json session_status(const HolderState& state) {
  // Uses the time stored in the state, not the clock, so calls made under one state.now agree on
  // gates, state word and last_seen.
  return session_status_at(state, state.now.mono, state.now.wall);
}

namespace {

// The file at `path` as its device and inode; zeros when there is none.
std::pair<dev_t, ino_t> file_at(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

}  // namespace

Result<void> write_record(HolderState& state) {
  nlohmann::json record = session_status(state);
  // Kept aside so that the text compared below is free of it, then put back into the text that is
  // written.
  const nlohmann::json seen = std::move(record["last_seen"]);
  record.erase("last_seen");
  std::optional<std::string> said = json::write(record, json::kHolder);
  if (!said) return Error{"the record has no JSON text"};
  // The write is skipped only if the text is unchanged, the last write is younger than
  // kRecordHeartbeat and the path still names the file left by that write. So last_seen is still
  // renewed for an idle session once the heartbeat is over, and a record that was deleted or
  // replaced is written again at the next call.
  if (*said == state.record_said && state.now.mono - state.record_written_at < kRecordHeartbeat &&
      file_at(state.record_path) == state.record_file) {
    return {};
  }
  record["last_seen"] = seen;
  const auto text = json::write(record, json::kHolder);
  if (!text) return Error{"the record has no JSON text"};
  if (!files::write_whole(state.record_path, *text)) return Error{files::error_text(errno)};
  // Updated only after a successful write, so the reason for a failed one still holds at the next
  // call, which tries again.
  state.record_said = std::move(*said);
  state.record_written_at = state.now.mono;
  // Read after the write, so the next call compares against the file this write left.
  state.record_file = file_at(state.record_path);
  return {};
}

void publish_status(HolderState& state) {
  nlohmann::json status = session_status(state);
  nlohmann::json timeless = status;
  timeless.erase("last_seen");
  const auto key = json::write(timeless, json::kHolder);
  // Viewers already have this status; a change undone before its due time also cancels the pending
  // frame.
  if (key && *key == state.status_sent) {
    state.status_due_at.reset();
    return;
  }
  const auto now = state.now.mono;
  // With a frame sent at T and a change at T + kStatusGap / 2, the due time becomes T +
  // kStatusGap. Further changes before then keep that same time and go out as one frame, since the
  // status is built anew when it is due.
  if (state.status_sent_at && now < *state.status_sent_at + kStatusGap) {
    state.status_due_at = *state.status_sent_at + kStatusGap;
    return;
  }
  state.status_due_at.reset();
  state.status_sent_at = now;
  state.status_sent = key.value_or("");
  // The frame carries last_seen, unlike the key compared above; if no text can be made, viewers
  // get an empty object.
  const auto text = json::write(status, json::kHolder);
  broadcast_frame(state, kFrameJson, text ? std::string_view(*text) : std::string_view("{}"));
}

void publish_due_status(HolderState& state) {
  if (state.status_due_at && state.now.mono >= *state.status_due_at) publish_status(state);
}

void refresh(HolderState& state) {
  // Cleared first, so a refresh requested during the calls below would stand.
  state.refresh_due = false;
  // A record that cannot be written now (a full disk) is written again at the next refresh.
  (void)write_record(state);
  publish_status(state);
}

}  // namespace ovix
