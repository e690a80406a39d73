// Session records as the client verbs read them. A holder writes `<sessions>/<id>.json` while it
// runs and removes it when it shuts down; a record left behind names a holder that died (a lost
// session). The verbs only read records, judge whether their holder still runs, and remove the
// files of sessions that are gone; the holder side writes them.
//
// Ids: a verb's id argument names a session only when it keeps the holder's id rule
// (is_session_id); no path is ever built from any other text. Ids taken from file names in the
// sessions folder cannot hold a "/" and so never leave it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovix {

inline constexpr std::string_view kRecordSuffix = ".json";
inline constexpr std::string_view kSocketSuffix = ".sock";
inline constexpr std::string_view kEventsSuffix = ".events.jsonl";
inline constexpr std::string_view kMarksSuffix = ".marks";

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
// The same for the sessions folder of this process's environment.
std::vector<StoredRecord> read_session_records();

// The value as a signed 64-bit integer when it is a JSON integer that fits one.
std::optional<std::int64_t> json_int64(const nlohmann::json& value);

// Whether the record's holder runs on this boot: the record is an object; its `boot_id`, when a
// non-empty string and `this_boot` is not empty, equals `this_boot`; its `holder_pid` is an
// integer of at least 2 that names a process id; and the null signal to that process succeeds.
// A process that exists but may not be signalled counts as not live.
bool record_is_live(const nlohmann::json& record, std::string_view this_boot);

// Whether the record names this program as its holder: its `holder` is a string that begins
// with "ovix-hold". Records of other holder programs are listed but never surveyed or ended.
bool held_by_this_program(const nlohmann::json& record);

// `<dir>/<id><suffix>`.
std::string session_path(const std::string& dir, const std::string& id, std::string_view suffix);

// The text of a record file as its one JSON value (whitespace around it allowed); the JSON null
// when it is not one JSON value.
nlohmann::json parse_record_text(std::string_view text);

// The record of a session: nothing when the id breaks the id rule or `<sessions>/<id>.json`
// cannot be read as UTF-8 text; null when the text is not JSON.
std::optional<nlohmann::json> load_record(const std::string& id);

// load_record for a client verb: when there is no record to read, prints
// {"error":"no_such_session","id":<id>,"ok":false} and exits with status 2.
nlohmann::json read_record(const std::string& id);

// Removes what a dead holder left of session `id` in `dir`: the record, the socket, the marks
// folder with everything in it, and with `event_log` also the event log. Every failure, a file
// that does not exist included, is ignored. The session log and the other side files stay.
void remove_dead_session_files(const std::string& dir, const std::string& id, bool event_log);

}  // namespace ovix
