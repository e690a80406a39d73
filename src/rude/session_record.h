// Session records as their readers see them: the holder, its client verbs, the listener daemon
// and the library. A running holder makes its session known through `<sessions>/<id>.json` and
// removes it when it shuts down cleanly; a record left behind names a holder that died (a lost
// session). This component is the one reader of records: it lists and reads them, judges whether
// their holder still runs, and removes the files of a session whose holder is gone. The holder
// side writes them.
//
// Everything here takes the sessions folder as an argument and reads no environment variable,
// and nothing here ends the process: a daemon may call any of it from any thread (each call
// touches only the files it names).
//
// Ids: a text names a session only when it keeps the holder's id rule (is_session_id); no path
// is ever built from any other text. Ids taken from file names in the folder cannot hold a "/"
// and so never leave it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovix {

// The name the holder program stamps into its records' `holder` key (followed by its version).
inline constexpr std::string_view kHolderProgram = "ovix-hold";

// The session's files in the sessions folder, by suffix after the id.
inline constexpr std::string_view kRecordSuffix = ".json";
inline constexpr std::string_view kSocketSuffix = ".sock";
inline constexpr std::string_view kEventsSuffix = ".events.jsonl";
inline constexpr std::string_view kMarksSuffix = ".marks";
inline constexpr std::string_view kLogSuffix = ".signals.log";
inline constexpr std::string_view kAgentLogSuffix = ".agent.log";
inline constexpr std::string_view kStartErrSuffix = ".start.err";

// The keys of a record that its readers in other programs read.
namespace record_keys {
inline constexpr char kId[] = "id";
inline constexpr char kCrew[] = "crew";
inline constexpr char kCwd[] = "cwd";
inline constexpr char kPid[] = "pid";  // the session's process (a lane's agent tool)
inline constexpr char kLane[] = "lane";
inline constexpr char kHolder[] = "holder";  // kHolderProgram and its version
inline constexpr char kHolderPid[] = "holder_pid";
inline constexpr char kBootId[] = "boot_id";  // base/boot_id.h
inline constexpr char kState[] = "state";
inline constexpr char kAgentState[] = "agent_state";
inline constexpr char kViewers[] = "viewers";
inline constexpr char kCreatedAt[] = "created_at";
inline constexpr char kOwnerOnly[] = "owner_only";
inline constexpr char kDismissed[] = "dismissed";
inline constexpr char kDismissedAt[] = "dismissed_at";
}  // namespace record_keys

// True for 1 to 16 ASCII hexadecimal digits of either case: the rule of a session id.
bool is_session_id(std::string_view id);

// `<dir>/<id><suffix>`.
std::string session_path(std::string_view dir, std::string_view id, std::string_view suffix);

// One record file: its id (the file name without ".json") and its JSON value of any type.
struct StoredRecord {
  std::string id;
  nlohmann::json record;

  bool operator==(const StoredRecord&) const = default;
};

// Every readable record in `dir`, sorted by id in ascending byte order. Only names of at least 5
// bytes that end in ".json" count (so ".json" itself gives the empty id); file names that are not
// UTF-8 give ids with replacement characters. Entries that are not regular files (a fifo planted
// under a record's name would make a read wait for a writer), cannot be read or cannot be parsed
// are skipped; a folder that cannot be listed gives no records.
std::vector<StoredRecord> read_session_records(const std::string& dir);

// The text of a record file as its one JSON value (whitespace around it allowed); the JSON null
// when it is not one JSON value.
nlohmann::json parse_record_text(std::string_view text);

// The record of session `id` in `dir`: nothing when the id breaks the id rule or the file is not
// a regular file that can be read as UTF-8 text; the JSON null when the text is not JSON.
std::optional<nlohmann::json> load_record(const std::string& dir, const std::string& id);

// Whether a record's holder runs is judged three ways, on purpose: each reader asks something
// of its own of a record.
//
// The holder's verbs (record_is_live): the record is an object; its `boot_id`, when a non-empty
// string and `this_boot` is not empty, equals `this_boot`; its `holder_pid` is a JSON integer
// for which pid_alive holds. A process that exists but may not be signalled is not our holder.
bool record_is_live(const nlohmann::json& record, std::string_view this_boot);

// The listener daemon (listener_record_is_live), before it lists, attaches to or follows a
// session: the record is an object; its `boot_id`, when present, is a string, and one that is
// not empty names `this_boot` (an empty `this_boot`, one that could not be read, leaves the pid
// to decide); its `holder_pid` is a JSON integer that names a process other than the daemon
// itself that exists, one of another user included (PidState::another_users).
bool listener_record_is_live(const nlohmann::json& record, std::string_view this_boot);

// A probe of a process number for holder_may_live: true when it runs.
using PidProbe = std::function<bool(std::int64_t pid)>;

// The library's holder client (holder_may_live), the lenient rule: a record that tells nothing
// counts as alive, because the library only decides whether to offer a recovery, and a holder
// that still runs must never be recovered beside itself.
//   1. when `boot_id` is a string whose boot time (base/boot_id.h's boot_time_of) t is known, and
//      `booted_at` is present, a difference of more than 1 second between t and `booted_at`
//      means an earlier boot: false;
//   2. otherwise, when `holder_pid` is a number whose value is whole (4242.0 counts): false for
//      a value that names no process (names_a_process), which is never probed; else what
//      `probe` answers;
//   3. otherwise true.
bool holder_may_live(const nlohmann::json& record, std::optional<double> booted_at,
                     const PidProbe& probe);

// Whether the holder of session `id` in `dir` runs: record_is_live, and its socket accepts a
// connection (a listener whose backlog is full counts as accepting). A live process beside a
// missing or refusing socket is another program that was given the dead holder's id.
bool session_is_live(const std::string& dir, const std::string& id, const nlohmann::json& record,
                     std::string_view this_boot);

// Whether the socket at `path` accepts a connection; the connection is closed at once.
bool socket_accepts(const std::string& path);

// Whether the record names this program as its holder: its `holder` is a string that begins
// with "ovix-hold". Records of other holder programs are listed but never surveyed or ended.
bool held_by_this_program(const nlohmann::json& record);

// Removes what a dead holder left of session `id` in `dir`: the record (and temporaries of it
// older than a minute), the socket, the marks folder with everything in it, and with `event_log`
// also the event log. Every failure, a file
// that does not exist included, is ignored. The session log and the other side files stay.
void remove_dead_session_files(const std::string& dir, const std::string& id, bool event_log);

}  // namespace ovix
