// The `list` verb: `list [--orphans] [--json]` lists every session record with its holder's
// liveness and viewers; `list --recoverable [--json]` surveys the lost sessions of this program
// (records whose holder died without removing them) with what `recover` needs to restart them,
// and removes the files of sessions lost more than 14 days ago.
//
// The rows are built by pure functions of the records, the boot identity, the clock and two
// probes of the outside world (liveness of a holder, whether a folder exists), so the listing
// and the survey are tested without holders. All JSON printed here is compact with sorted keys.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hold/args.h"
#include "hold/exit.h"
#include "rude/session_record.h"

namespace ovix {

inline constexpr std::string_view kUsageList = "list [--orphans | --recoverable] [--json]";

Outcome cmd_list(const ParsedArgs& args);

// Sessions lost longer than this (in seconds) are removed by the survey.
inline constexpr double kLostExpirySecs = 14 * 24 * 3600;

// Whether a path names a directory, links followed.
using DirProbe = std::function<bool(const std::string& path)>;
bool is_directory(const std::string& path);

// Whether a stored record's holder runs; session_is_live in the programs.
using LiveProbe = std::function<bool(const StoredRecord& stored, std::string_view boot)>;

// Why a session was lost, from its record's `boot_id` and the current boot identity:
// "restart" (booted since), "crash" (died during this boot) or "unknown".
std::string lost_reason(const nlohmann::json& record, std::string_view boot);

// The recovery row of one lost session: what `list --recoverable --json` prints for it and what
// `recover` restarts from. `is_dir` is asked about the record's working folder.
nlohmann::json recovery_row(const std::string& id, const nlohmann::json& record,
                            std::string_view boot, const DirProbe& is_dir = is_directory);

// True when row `a` goes before row `b`: rows lost by a restart first, then the others; within
// each, the most recently lost first (by whole seconds; no `lost_at` counts as 0). Equal rows
// keep their order under a stable sort.
bool cmp_lost_at(const nlohmann::json& a, const nlohmann::json& b);

// The listing row of one record (an object with a `holder_pid` key) whose holder is or is not
// alive: exactly 15 keys.
nlohmann::json listing_row(const std::string& id, const nlohmann::json& record, bool alive);

// The rows of the plain listing, in id order; with `orphans` only live sessions nobody views.
std::vector<nlohmann::json> list_rows(const std::vector<StoredRecord>& records,
                                      std::string_view boot, bool orphans,
                                      const LiveProbe& live);

// One line of the plain table, newline included.
std::string listing_line(const nlohmann::json& row);

struct Survey {
  std::vector<nlohmann::json> rows;  // the lost sessions to show, in display order
  std::vector<std::string> expired;  // ids lost more than 14 days ago, whose files go
};

// The survey of lost sessions of this program at wall-clock time `now` (seconds since the epoch).
Survey survey_sessions(const std::vector<StoredRecord>& records, std::string_view boot,
                       double now, const LiveProbe& live, const DirProbe& is_dir = is_directory);

// One line of the survey table, newline included.
std::string recovery_line(const nlohmann::json& row);

}  // namespace ovix
