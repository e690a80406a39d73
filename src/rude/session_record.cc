/*
 * Finds, reads and judges session records, and clears away what a dead holder left.
 * read_session_records and load_record turn files of the sessions folder into JSON, and the
 * liveness tests work on that parsed value. Those tests differ in what a missing or mistyped boot
 * id or pid means, so one cannot stand in for another. session_is_live goes a step further and
 * connects to the session's socket. Nothing is kept between calls, so an answer holds only for the
 * moment it was asked.
 */
#include "rude/session_record.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "base/boot_id.h"
#include "base/files.h"
#include "base/json_fields.h"
#include "base/paths.h"
#include "base/pid.h"
#include "base/unix_socket.h"
#include "base/utf8.h"
#include "base/whole_file.h"
#include "rude/frame.h"

namespace ovix {
namespace {

// Plain ranges rather than isxdigit, whose behaviour is undefined for a negative char.
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_session_id(std::string_view id) {
  return !id.empty() && id.size() <= 16 && std::all_of(id.begin(), id.end(), is_hex_digit);
}

std::string session_path(std::string_view dir, std::string_view id, std::string_view suffix) {
  std::string name(id);
  name.append(suffix);
  return paths::join(dir, name);
}

std::vector<StoredRecord> read_session_records(const std::string& dir) {
  std::vector<StoredRecord> out;
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return out;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.size() < kRecordSuffix.size() || !name.ends_with(kRecordSuffix)) continue;
    // The file is opened by its raw name; the lossy form below serves only as the id, since a name
    // with replacement characters would no longer find the file.
    const std::optional<std::string> text = files::read_regular(paths::join(dir, name));
    if (!text) continue;
    std::optional<nlohmann::json> value = read_json_value(*text);
    if (!value) continue;
    out.push_back({utf8::lossy(name.substr(0, name.size() - kRecordSuffix.size())), std::move(*value)});
  }
  ::closedir(listing);
  // readdir promises no order. Two names that are not UTF-8 can become the same id, and the stable
  // sort keeps such equals as they were listed.
  std::stable_sort(out.begin(), out.end(),
                   [](const StoredRecord& a, const StoredRecord& b) { return a.id < b.id; });
  return out;
}

nlohmann::json parse_record_text(std::string_view text) {
  return read_json_value(text).value_or(nullptr);
}

std::optional<nlohmann::json> load_record(const std::string& dir, const std::string& id) {
  if (!is_session_id(id)) return std::nullopt;
  const std::optional<std::string> text = files::read_regular(session_path(dir, id, kRecordSuffix));
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  return parse_record_text(*text);
}

bool record_is_live(const nlohmann::json& record, std::string_view this_boot) {
  if (!record.is_object()) return false;
  if (!this_boot.empty()) {
    // A boot id of another type reads as absent here and leaves the pid to decide, where
    // listener_record_is_live refuses it.
    const std::string* boot = json::text_field(record, record_keys::kBootId);
    if (boot && !boot->empty() && *boot != this_boot) return false;
  }
  const std::optional<std::int64_t> pid = json::int64_field(record, record_keys::kHolderPid);
  return pid && pid_alive(*pid);
}

bool listener_record_is_live(const nlohmann::json& record, std::string_view this_boot) {
  if (!record.is_object()) return false;
  // Presence is asked first because text_field alone cannot tell an absent boot id, which is
  // allowed, from one that is not a string, which is refused.
  if (json::field(record, record_keys::kBootId)) {
    const std::string* boot = json::text_field(record, record_keys::kBootId);
    if (!boot) return false;
    if (!boot->empty() && !this_boot.empty() && *boot != this_boot) return false;
  }
  const std::optional<std::int64_t> pid = json::int64_field(record, record_keys::kHolderPid);
  return pid && is_session(*pid) && pid_state(*pid) != PidState::gone;
}

bool holder_may_live(const nlohmann::json& record, std::optional<double> booted_at,
                     const PidProbe& probe) {
  if (!record.is_object()) return true;
  const std::string* boot = json::text_field(record, record_keys::kBootId);
  if (boot && booted_at) {
    const std::optional<double> t = boot_time_of(*boot);
    // Boot times of 1000.0 and 1000.6 count as one boot, 1000.0 and 1001.5 as two.
    if (t && std::fabs(*t - *booted_at) > 1.0) return false;
  }
  if (const std::optional<std::int64_t> pid = json::integral_field(record, record_keys::kHolderPid)) {
    // A number that names no process is never probed: 0 and -1 would reach whole process
    // groups, and a larger number would be cut to another process's id.
    return names_a_process(*pid) && probe(*pid);
  }
  return true;
}

bool socket_accepts(const std::string& path) {
  const int fd = connect_unix(path, SOCK_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno == EAGAIN;
}

bool session_is_live(const std::string& dir, const std::string& id, const nlohmann::json& record,
                     std::string_view this_boot) {
  // The pid is judged first, so a record whose holder is gone costs no connection.
  return record_is_live(record, this_boot) && socket_accepts(session_path(dir, id, kSocketSuffix));
}

bool held_by_this_program(const nlohmann::json& record) {
  const std::string* holder = json::text_field(record, record_keys::kHolder);
  return holder && holder->starts_with(kHolderProgram);
}

void remove_dead_session_files(const std::string& dir, const std::string& id, bool event_log) {
  // The caller must already know that the holder is gone: nothing below asks again.
  const std::string record = session_path(dir, id, kRecordSuffix);
  ::unlink(record.c_str());
  // A holder killed in the middle of a record write left its temporary.
  files::remove_stale_temporaries(record);
  ::unlink(session_path(dir, id, kSocketSuffix).c_str());
  if (event_log) ::unlink(session_path(dir, id, kEventsSuffix).c_str());
  // A later holder of the same id makes this folder anew and refuses to start while it exists.
  std::error_code ignored;
  // This overload hands failures back in the error code, where the plain one would throw.
  std::filesystem::remove_all(session_path(dir, id, kMarksSuffix), ignored);
}

}  // namespace ovix
