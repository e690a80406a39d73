// Ending and dismissing sessions: `end <id>` asks a live holder to kill its session and shut
// down, or clears what a dead one left behind; `dismiss <id>` marks a lost session as dismissed
// in its record, which stays for `recover`. `end` answers in text lines, `dismiss` in JSON.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ovix {

// The record of session `id` whose holder is not alive: a JSON object with a `holder_pid` key.
// Every other case ends the command with a JSON answer: no such session (status 2) for an id
// that breaks the id rule, a missing or unreadable record, or one that is not an object with
// `holder_pid`; {"error":"refused",...,"reason":"holder_alive"} (status 3) for a live holder.
// Used by dismiss and recover.
nlohmann::json check_holder_alive(const std::string& id);

// The state letter of a process in the text of its /proc/<pid>/stat ("R", "S", "Z", ...); '?'
// when the text has none.
char process_state(std::string_view proc_stat);

// Whether process `pid` runs: it answers the null signal and has not exited (a process that has
// exited but is not yet reaped does not run).
bool process_runs(pid_t pid);

}  // namespace ovix
