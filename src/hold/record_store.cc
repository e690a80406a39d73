/*
 * Reads session records, judges whether their holders still run, and clears up after dead ones.
 * read_session_records walks a whole folder and skips what it cannot use, while load_record and
 * read_record go from one id to one record, the latter ending the program when there is none.
 * Record contents are treated as arbitrary JSON, so the judging functions check each value's type
 * before using it.
 */
#include "hold/record_store.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "base/files.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "hold/exit.h"
#include "hold/holder_flags.h"
#include "hold/version.h"
#include "rude/frame.h"

namespace ovix {

std::vector<StoredRecord> read_session_records(const std::string& dir) {
  std::vector<StoredRecord> out;
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return out;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.size() < kRecordSuffix.size() || !name.ends_with(kRecordSuffix)) continue;
    const std::optional<std::string> text = files::read_all(paths::join(dir, name));
    if (!text) continue;
    const std::optional<nlohmann::json> value = read_json_value(*text);
    if (!value) continue;
    // The file was read under its raw name; only the id gets replacement characters. Two names can
    // therefore give the same id, and the stable sort below leaves such records in listing order.
    out.push_back({utf8::lossy(name.substr(0, name.size() - kRecordSuffix.size())), *value});
  }
  ::closedir(listing);
  std::stable_sort(out.begin(), out.end(),
                   [](const StoredRecord& a, const StoredRecord& b) { return a.id < b.id; });
  return out;
}

std::vector<StoredRecord> read_session_records() {
  return read_session_records(paths::sessions_dir());
}

std::optional<std::int64_t> json_int64(const nlohmann::json& value) {
  // The unsigned case must come first, because is_number_integer is true for unsigned values too:
  // 9223372036854775808 would otherwise come out negative instead of being refused. A number such
  // as 3.0 is a float and gives nothing.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

bool record_is_live(const nlohmann::json& record, std::string_view this_boot) {
  if (!record.is_object()) return false;
  // Process ids are handed out afresh after a restart, so a pid from another boot may now name an
  // unrelated process. A record without a usable boot_id is judged by its pid alone.
  if (!this_boot.empty()) {
    const auto boot = record.find("boot_id");
    if (boot != record.end() && boot->is_string()) {
      const auto& text = boot->get_ref<const std::string&>();
      if (!text.empty() && text != this_boot) return false;
    }
  }
  const auto pid_value = record.find("holder_pid");
  if (pid_value == record.end()) return false;
  const std::optional<std::int64_t> pid = json_int64(*pid_value);
  // A number beyond the range of process ids must not be narrowed into one: it would name (and
  // signal) some other process.
  if (!pid || *pid < 2 || *pid > std::numeric_limits<pid_t>::max()) return false;
  return ::kill(static_cast<pid_t>(*pid), 0) == 0;
}

bool held_by_this_program(const nlohmann::json& record) {
  if (!record.is_object()) return false;
  const auto holder = record.find("holder");
  // Matched as a prefix because the holder writes its name together with its version.
  return holder != record.end() && holder->is_string() &&
         holder->get_ref<const std::string&>().starts_with(kProgramName);
}

std::string session_path(const std::string& dir, const std::string& id, std::string_view suffix) {
  std::string name = id;
  name.append(suffix);
  return paths::join(dir, name);
}

nlohmann::json parse_record_text(std::string_view text) {
  // A file holding just the word null cannot be told from a broken one.
  return read_json_value(text).value_or(nullptr);
}

std::optional<nlohmann::json> load_record(const std::string& id) {
  if (!is_session_id(id)) return std::nullopt;
  const std::optional<std::string> text =
      files::read_all(session_path(paths::sessions_dir(), id, kRecordSuffix));
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  return parse_record_text(*text);
}

nlohmann::json read_record(const std::string& id) {
  std::optional<nlohmann::json> record = load_record(id);
  // Only a missing record ends the program here. Text that is not JSON comes back as null, so
  // callers must check the type before they look up fields.
  if (!record) {
    print_json_exit({{"error", "no_such_session"}, {"id", id}, {"ok", false}},
                    HolderExitCode::kNoSuchSession);
  }
  return std::move(*record);
}

void remove_dead_session_files(const std::string& dir, const std::string& id, bool event_log) {
  ::unlink(session_path(dir, id, kRecordSuffix).c_str());
  ::unlink(session_path(dir, id, kSocketSuffix).c_str());
  if (event_log) ::unlink(session_path(dir, id, kEventsSuffix).c_str());
  // A later holder of the same id makes this folder anew and refuses to start while it exists.
  std::error_code ignored;
  // The error_code overload does not throw on a failed removal, and remove_all deletes a symbolic
  // link itself, not what it points to.
  std::filesystem::remove_all(session_path(dir, id, kMarksSuffix), ignored);
}

}  // namespace ovix
