// Session records as their readers see them: the holder, its client verbs, the listener daemon
// and the library. A running holder makes its session known through `<sessions>/<id>.json` and
// removes it when it shuts down cleanly; a record left behind names a holder that died (a lost
// session). This component lists and reads records, judges whether their holder still runs, and
// removes the files of a session whose holder is gone. The holder side writes them.
//
// Everything here takes the sessions folder as an argument and reads no environment variable,
// and nothing here ends the process: a daemon may call any of it from any thread (each call
// touches only the files it names).
//
// Ids: a text names a session only when it keeps the holder's id rule (is_session_id); no path
// is ever built from any other text. Ids taken from file names in the folder cannot hold a "/"
// and so never leave it.
#pragma once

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
// UTF-8 give ids with replacement characters. Entries that cannot be read or parsed are skipped;
// a folder that cannot be listed gives no records.
std::vector<StoredRecord> read_session_records(const std::string& dir);

// The text of a record file as its one JSON value (whitespace around it allowed); the JSON null
// when it is not one JSON value.
nlohmann::json parse_record_text(std::string_view text);

// The record of session `id` in `dir`: nothing when the id breaks the id rule or the file cannot
// be read as UTF-8 text; the JSON null when the text is not JSON.
std::optional<nlohmann::json> load_record(const std::string& dir, const std::string& id);

// Whether the record's holder runs on this boot: the record is an object; its `boot_id`, when a
// non-empty string and `this_boot` is not empty, equals `this_boot`; its `holder_pid` is an
// integer of at least 2 that names a process id; and the null signal to that process succeeds.
// A process that exists but may not be signalled counts as not live.
bool record_is_live(const nlohmann::json& record, std::string_view this_boot);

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
