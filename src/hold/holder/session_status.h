// The session record: `<sessions>/<id>.json`, the one file through which a running holder makes
// its session known, and the same object sent to viewers as a status frame (a 'j' frame without
// an "op"). It is compact JSON with sorted keys and no trailing newline, replaced whole by the
// one writer of whole files (base/whole_file.h), so readers in other processes see the old or the
// new record (rude/session_record.h reads it).
//
// The keys every holder writes come from the state's common part; the session's kind adds its own
// (a terminal session: "raw", its program's pid and exit code, signals, gates and verdicts; an
// agent lane: "agent", its tool, the tool's process and session id, the agent state, the count of
// events and of lines nobody understood, and the exit code of a long-lived tool).
// Every refresh is write_record followed by publish_status (refresh() does both), at the cycle's
// clock (state.now).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/result.h"
#include "hold/holder/holder_state.h"

namespace ovix {

// How long after the last output a terminal session still counts as working.
inline constexpr std::chrono::milliseconds kWorkingWindow{1500};

// The state word of the session at `now`. A terminal session: "exited" (its program was
// reaped), "waiting" (attention, or an open gate), "working" (output less than 1.5 s ago) or
// "idle". An agent lane: its agent state in these words ("waiting" for "BLOCKED").
std::string_view state_word(const HolderState& state, Monotonic::time_point now);

// One {"actor","role","viewer"} object per viewer that said hello, in order.
nlohmann::json viewer_actor_list(const std::vector<Viewer>& viewers);

// The record object built from the state at the given instants (`wall_now` becomes `last_seen`).
nlohmann::json session_status_at(const HolderState& state, Monotonic::time_point now,
                                 double wall_now);
// The same at the state's clock.
nlohmann::json session_status(const HolderState& state);

// At least this often the record is written, whether or not it has anything new to say, so
// that its "last_seen" tells within that time when the holder was last alive.
inline constexpr std::chrono::seconds kRecordHeartbeat{60};

// Writes the record file atomically (mode 0600), unless it would say nothing new: when the
// record differs from the file's only in its "last_seen", the file is younger than
// kRecordHeartbeat and is still the one written (not removed or replaced), nothing is written.
// An idle holder thus leaves its file alone; nothing reads the file's modification time. The
// Error holds the system's reason: on a failure the previous record stays and nothing else is
// left; the loop's refreshes pass over it (the next one tries again), while start-up fails on it.
Result<void> write_record(HolderState& state);

// At most this many status frames a second reach the viewers (kStatusGap apart): with many
// viewers each join, leave or change would otherwise cost a frame to every one of them.
inline constexpr std::chrono::milliseconds kStatusGap{250};

// Sends the status object to every viewer as one 'j' frame. Does not touch the file. Nothing is
// sent when it differs from the last one sent only in its time ("last_seen"); within kStatusGap
// of the last one it is only marked due (state.status_due_at), and the loop sends it then.
void publish_status(HolderState& state);

// Sends a status marked due once its time has come (the loop calls it every cycle).
void publish_due_status(HolderState& state);

// write_record, then publish_status.
void refresh(HolderState& state);

}  // namespace ovix
