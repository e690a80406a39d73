// list [--orphans | --recoverable] [--json]
#include "hold/verbs/list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/boot_id.h"
#include "base/clock.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/log_escape.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "rude/agent_records.h"
#include "rude/sorl_adapter.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

// The record's value under `key`, null when it lacks the key.
Json copy(const Json& record, const char* key) {
  // A missing key and a stored null come out alike, so callers test only the type of the result.
  const Json* value = json::field(record, key);
  return value ? *value : Json(nullptr);
}

// The type is tested first because get_ref throws on a value that is not a string.
bool is_text(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

std::string compact(const Json& value) { return json::write(value).value_or("null"); }

// `text` and spaces after it up to `width` characters; longer texts are never cut.
void append_padded(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  // Counts characters rather than bytes, so columns line up when a name holds multi-byte text. The
  // comparison also guards the unsigned subtraction, which would wrap for a text longer than the
  // column.
  const std::size_t chars = utf8::count_chars(text);
  if (chars < width) out.append(width - chars, ' ');
}

// The first of the record's times that is a JSON number, as seconds since the epoch.
std::optional<double> lost_at_of(const Json& record) {
  // The order is the preference: the closest sign of the loss first, the creation time last. A
  // value that is not a number is passed over and the next key tried.
  for (const char* key : {"last_seen", "last_output_at", "created_at"}) {
    const Json* time = json::field(record, key);
    if (time && time->is_number()) return time->get<double>();
  }
  return std::nullopt;
}

// Whole seconds of a time, truncated toward zero; far-off values saturate rather than overflow.
std::int64_t whole_seconds(double secs) {
  // Just below 2^63 (about 9.22e18): converting a double outside the integer's range is undefined
  // behaviour. NaN passes both tests, so it must be kept out beforehand, as recovery_row does by
  // storing null for a time that is not finite.
  constexpr double kLimit = 9.2e18;
  if (secs >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (secs <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(secs);
}

// Pairs compare by their first part, and false sorts before true, so a restart leads whatever its
// time. A restart lost at 100 and crashes at 900 and 950 give (false, -100), (true, -900) and
// (true, -950): the restart, then 950, then 900. The row must hold both "lost" and "lost_at",
// since at() throws on a missing key.
std::pair<bool, std::int64_t> lost_order_key(const Json& row) {
  const Json& at = row.at("lost_at");
  const std::int64_t secs = at.is_number() ? whole_seconds(at.get<double>()) : 0;
  // Negated so that the later loss sorts first; the saturated minimum has no negation.
  const std::int64_t newest_first = secs == std::numeric_limits<std::int64_t>::min()
                                        ? std::numeric_limits<std::int64_t>::max()
                                        : -secs;
  return {!is_text(row.at("lost"), "restart"), newest_first};
}

std::string rows_json(const std::vector<Json>& rows) {
  std::string text = json::write(Json(rows)).value_or("[]");
  text.push_back('\n');
  return text;
}

}  // namespace

// Any failure of stat, such as a missing path or a parent folder that may not be searched, counts
// as no directory.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A record without a usable boot id is "unknown" before anything is compared. When the current
// boot id is empty, no restart can be shown, so the answer is "crash".
std::string lost_reason(const Json& record, std::string_view boot) {
  const std::string* theirs = json::text_field(record, record_keys::kBootId);
  if (!theirs || theirs->empty()) return "unknown";
  if (boot.empty() || *theirs == boot) return "crash";
  return "restart";
}

Json recovery_row(const std::string& id, const Json& record, std::string_view boot,
                  const DirProbe& is_dir) {
  // A record that is not an object is read as an empty one, so the row still gets its full set of
  // keys, filled with nulls and defaults.
  const Json rec = record.is_object() ? record : Json::object();
  Json row = Json::object();
  for (const char* key : {"command", "created_at", "crew", "effort", "holder", "mode", "model"}) {
    row[key] = copy(rec, key);
  }
  // Unlike the keys above, this one is left out of the row when the record lacks it.
  if (const Json* from = json::field(rec, "recovered_from")) row["recovered_from"] = *from;

  // A lane's own placeholder ("ovix-...", written by older holders) names no session of the
  // tool's: such a lane cannot be resumed, as one with no id at all.
  const Json session = copy(rec, "agent_session_id");
  const bool named = session.is_string() && !session.get_ref<const std::string&>().empty() &&
                     !is_lane_placeholder(session.get_ref<const std::string&>());
  row["agent_session_id"] = named ? session : Json(nullptr);
  const Json cwd = copy(rec, "cwd");
  row["cwd"] = cwd.is_string() ? cwd : Json("");
  // Only a JSON true counts; the number 1 or the string "true" leaves the row not dismissed.
  row["dismissed"] = copy(rec, "dismissed") == Json(true);
  row["id"] = id;
  const Json lane = copy(rec, "lane");
  row["lane"] = lane.is_string() ? lane : Json("raw");
  row["lost"] = lost_reason(record, boot);
  const std::optional<double> lost_at = lost_at_of(rec);
  // Written as a float even when the record held an integer; a time that is not finite is null.
  row["lost_at"] = lost_at && std::isfinite(*lost_at) ? Json(*lost_at) : Json(nullptr);
  const Json source = copy(rec, "source");
  row["source"] = source.is_string() ? source : Json(nullptr);
  row["recover"] = Json::array({"ovix-hold", "recover", id});

  // The first obstacle found is the one reported. The folder is checked before the lane, so a
  // terminal session also needs its folder, and an agent session lacking both folder and session
  // id reports "cwd_missing".
  const char* reason = nullptr;
  if (!is_dir(row["cwd"].get<std::string>())) {
    reason = "cwd_missing";
  } else if (!is_text(row["lane"], "agent")) {
    // A terminal session can always be started again in its folder.
  } else if (row["agent_session_id"].is_null()) {
    reason = "no_session_id";
  } else if (!source.is_string() || !parse_vendor(source.get_ref<const std::string&>())) {
    // Every agent tool resumes its own sessions; a record naming no known tool cannot.
    reason = "vendor_no_resume";
  }
  row["resumable"] = reason == nullptr;
  row["reason"] = reason ? Json(reason) : Json(nullptr);
  return row;
}

bool cmp_lost_at(const Json& a, const Json& b) { return lost_order_key(a) < lost_order_key(b); }

Json listing_row(const std::string& id, const Json& record, bool alive) {
  Json row = Json::object();
  for (const char* key :
       {"agent_state", "cli_answers", "command", "crew", "cwd", "pid", "source", "state"}) {
    row[key] = copy(record, key);
  }
  const Json* holder = json::field(record, "holder");
  const Json* lane = json::field(record, "lane");
  row["holder"] = holder ? *holder : Json("mox-hold (swift)");
  row["lane"] = lane ? *lane : Json("raw");
  row["holder_alive"] = alive;
  // The key may be present without holding an integer; 0 then stands for a pid that could not be
  // read.
  row["holder_pid"] = json::int64_field(record, record_keys::kHolderPid).value_or(0);
  row["id"] = id;
  const std::optional<std::int64_t> viewers = json::int64_field(record, "viewers");
  row["viewers"] = viewers ? Json(*viewers) : Json(nullptr);
  // Three answers: null when the viewer count is unknown, true for a live holder with 0 viewers,
  // false otherwise. A dead holder with 0 viewers is therefore no orphan.
  row["orphan"] = viewers ? Json(alive && *viewers == 0) : Json(nullptr);
  return row;
}

std::vector<Json> list_rows(const std::vector<StoredRecord>& records, std::string_view boot,
                            bool orphans, const LiveProbe& live) {
  std::vector<Json> rows;
  for (const StoredRecord& r : records) {
    if (!json::field(r.record, record_keys::kHolderPid)) continue;
    Json row = listing_row(r.id, r.record, live(r, boot));
    // A null "orphan" is not equal to true, so a session with an unknown viewer count is left out
    // of the orphans as well.
    if (orphans && row["orphan"] != Json(true)) continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string listing_line(const Json& row) {
  const Json source = copy(row, "source"), agent_state = copy(row, "agent_state");
  const Json viewers = copy(row, "viewers"), command = copy(row, "command");
  std::string line = json::text_or_empty(row, "id");
  line.push_back(' ');
  append_padded(line, json::text_or_empty(row, "crew"), 10);
  line.push_back(' ');
  // An agent lane with both texts shows them joined: source "a" and agent_state "idle" give
  // "a:idle", padded with 8 spaces to 14. If either is missing, the record's general state is
  // shown instead.
  const bool lane_state =
      source.is_string() && json::field_is(row, "lane", "agent") && agent_state.is_string();
  append_padded(line,
                lane_state ? source.get<std::string>() + ":" + agent_state.get<std::string>()
                           : json::text_or_empty(row, "state"),
                14);
  line += " holder=" + compact(copy(row, "holder_pid"));
  if (copy(row, "holder_alive") != Json(true)) line += "(dead)";
  line += " pid=" + compact(copy(row, "pid"));
  // The question mark keeps an unknown count apart from a real 0.
  line += " viewers=" + (viewers.is_null() ? std::string("?") : compact(viewers));
  line.push_back(' ');
  bool first = true;
  // Iterating over a lone string would yield the string itself, so anything but an array is
  // replaced by an empty one and prints no command. Words are joined without quoting: ["a", "b c"]
  // and ["a", "b", "c"] look the same here, and only the JSON output tells them apart.
  for (const Json& word : command.is_array() ? command : Json::array()) {
    if (!word.is_string()) continue;
    if (!first) line.push_back(' ');
    line += word.get<std::string>();
    first = false;
  }
  // Records hold text from outside (titles, commands, folders): no control character of theirs
  // reaches the terminal that shows the table.
  return escape_controls(line) + '\n';
}

Survey survey_sessions(const std::vector<StoredRecord>& records, std::string_view boot,
                       double now, const LiveProbe& live, const DirProbe& is_dir) {
  Survey out;
  for (const StoredRecord& r : records) {
    const Json& rec = r.record;
    // The tests on the record's own fields come first, so the liveness probe is asked only about
    // unfinished sessions of this program.
    if (!json::field(rec, record_keys::kHolderPid)) continue;
    if (json::field_is(rec, "state", "exited")) continue;
    if (!held_by_this_program(rec)) continue;
    if (live(r, boot)) continue;
    Json row = recovery_row(r.id, rec, boot, is_dir);
    // This refers into the row, so it must not be read once the row has been moved into the
    // result.
    const Json& lost_at = row["lost_at"];
    // The limit is 1,209,600 seconds and must be exceeded: at now = 2,000,000 a loss at 790,400 is
    // still shown, one at 790,399 has expired. A row with no time, or a time of 0 or less, never
    // expires, as its age is unknown.
    if (lost_at.is_number() && lost_at.get<double>() > 0 &&
        now - lost_at.get<double>() > kLostExpirySecs) {
      // Only the id is noted; cmd_list removes the files, which keeps the survey free of changes
      // to the disk.
      out.expired.push_back(r.id);
      continue;
    }
    out.rows.push_back(std::move(row));
  }
  std::stable_sort(out.rows.begin(), out.rows.end(), cmp_lost_at);
  return out;
}

std::string recovery_line(const Json& row) {
  const Json source = copy(row, "source");
  std::string line = json::text_or_empty(row, "id");
  line.push_back(' ');
  append_padded(line, json::text_or_empty(row, "crew"), 10);
  line.push_back(' ');
  append_padded(line, source.is_string() ? source.get<std::string>() : "raw", 8);
  line.push_back(' ');
  append_padded(line, json::text_or_empty(row, "lost"), 7);
  line.push_back(' ');
  // One column serves both cases: a row that cannot be resumed shows its reason in place of the
  // word.
  line += copy(row, "resumable") == Json(true) ? std::string("resumable")
                                               : json::text_or_empty(row, "reason");
  if (copy(row, "dismissed") == Json(true)) line += " (dismissed)";
  line.push_back(' ');
  line += json::text_or_empty(row, "cwd");
  // Records hold text from outside (titles, commands, folders): no control character of theirs
  // reaches the terminal that shows the table.
  return escape_controls(line) + '\n';
}

Outcome cmd_list(const ParsedArgs& args) {
  const bool as_json = args.has("--json");
  const bool recoverable = args.has("--recoverable");
  const bool orphans = args.has("--orphans");
  const std::string boot = boot_id();
  const std::string dir = paths::sessions_dir();
  std::vector<Json> rows;
  // The two kinds of row have different keys, so the formatter must be switched together with the
  // rows.
  std::string (*line_of)(const Json&) = listing_line;
  // Holds the folder by reference, so it must not outlive this call.
  const LiveProbe live = [&dir](const StoredRecord& r, std::string_view this_boot) {
    return session_is_live(dir, r.id, r.record, this_boot);
  };
  if (recoverable) {
    // With --recoverable the orphans flag is not consulted.
    Survey found = survey_sessions(read_session_records(dir), boot, now_epoch_secs(), live);
    // This listing also deletes: files of expired sessions go before any output is built, with
    // --json too.
    for (const std::string& id : found.expired) remove_dead_session_files(dir, id, true);
    rows = std::move(found.rows);
    line_of = recovery_line;
  } else {
    rows = list_rows(read_session_records(dir), boot, orphans, live);
  }
  if (as_json) return ok_outcome(rows_json(rows));
  std::string text;
  for (const Json& row : rows) text += line_of(row);
  return ok_outcome(std::move(text));
}

}  // namespace ovix
