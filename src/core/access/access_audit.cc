#include "core/access/access_audit.h"

#include <cerrno>
#include <deque>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json_fields.h"
#include "base/json_strict.h"
#include "base/json_writer.h"
#include "base/private_folder.h"
#include "base/text/internet_time.h"
#include "base/utf8.h"
#include "base/whole_file.h"
#include "core/common/user_folders.h"

namespace mox::AccessAudit {

namespace {

using nlohmann::json;

std::string valid_text(const std::string& text) {
  return ovix::utf8::is_valid(text) ? text : ovix::utf8::lossy(text);
}

// A JSON number with a whole value, clamped into 64 bits; 0 for anything else.
std::int64_t integer_field(const json& object, const char* key) {
  const json* value = ovix::json::field(object, key);
  return value != nullptr ? ovix::json::whole(*value).value_or(0) : 0;
}

// Reads the whole file behind `fd` from its start.
std::optional<std::string> read_fd(int fd) {
  std::string out;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// Replaces the file with its newest whole lines, at most cap / 2 bytes of them. Runs under the
// lock of the file being replaced; writers waiting for that lock notice the new file and append
// there instead.
void trim(int fd, const std::string& path, std::int64_t cap) {
  const std::optional<std::string> content = read_fd(fd);
  if (!content) return;
  const auto keep = static_cast<std::size_t>(cap / 2);
  std::string_view kept(*content);
  if (kept.size() > keep) kept.remove_prefix(kept.size() - keep);
  if (const std::size_t lf = kept.find('\n'); lf != std::string_view::npos) kept.remove_prefix(lf + 1);
  ovix::files::write_whole(path, kept);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string defaultPath(std::string_view home) {
  return std::string(home) + "/Library/Logs/Mox/access-audit.jsonl";
}
std::string defaultPath() { return defaultPath(home_folder()); }

std::string line(const Entry& e) {
  const json object = {
      {"actor", valid_text(e.actor)},     {"at", ovix::text::internet_time_seconds(e.at)},
      {"bytes", e.bytes},                 {"ended", valid_text(e.ended)},
      {"kind", valid_text(e.kind)},       {"lines", e.lines},
      {"login", valid_text(e.login)},     {"op", valid_text(e.op)},
      {"project", valid_text(e.project)}, {"schema", std::string(schema)},
      {"scrubbed", e.scrubbed},           {"seconds", e.seconds},
      {"session", valid_text(e.session)}, {"view", valid_text(e.view)},
  };
  std::string out = ovix::json::write(object, ovix::json::kLibrary).value_or(std::string());
  out.push_back('\n');
  return out;
}

Appended append(const Entry& entry, const std::string& path) {
  return append(entry, path, maxBytes);
}

Appended append(const Entry& entry, const std::string& path, std::int64_t cap) {
  Appended out;
  const std::string folder = parent_folder(path);
  const ovix::KeptFolder kept = ovix::keep_private_folder(folder);
  if (kept == ovix::KeptFolder::unusable) {
    out.error = folder + " is not a private folder of yours";
    return out;
  }
  out.tightened = kept == ovix::KeptFolder::tightened;
  const std::string bytes = line(entry);
  // A writer that waited for the lock while another trimmed holds the replaced file: it opens
  // the path again. A handful of rounds is plenty; losing the race that often means the entry
  // is lost rather than the writer stuck.
  for (int round = 0; round < 16; ++round) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      out.error = path + ": " + ovix::files::error_text(errno);
      return out;
    }
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat held {}, named {};
    if (locked != 0 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      out.error = path + " cannot be locked or is not a regular file";
      ::close(fd);
      return out;
    }
    // A file left by another user while the folder was open to others is not our trail: they
    // could still rewrite it.
    if (held.st_uid != ::geteuid()) {
      out.error = path + " belongs to another user";
      ::close(fd);
      return out;
    }
    if (::lstat(path.c_str(), &named) != 0 || !same_file(held, named)) {
      ::close(fd);
      continue;
    }
    // A line cut short (a full disk) is taken back, so the file holds whole lines only.
    if (ovix::files::write_all(fd, bytes)) {
      out.written = true;
    } else {
      out.error = path + ": " + ovix::files::error_text(errno);
      if (::ftruncate(fd, held.st_size) != 0) {
        // Nothing more to do: the partial line stays, and readers skip it.
      }
    }
    if (::fstat(fd, &held) == 0 && held.st_size > cap) trim(fd, path, cap);
    ::close(fd);
    return out;
  }
  out.error = path + " kept being replaced while it was written";
  return out;
}

std::optional<Entry> parse(std::string_view text) {
  const std::optional<json> value = ovix::json::parse_object(text);
  if (!value || !ovix::json::field_is(*value, "schema", schema)) return std::nullopt;
  const std::string* at_text = ovix::json::text_field(*value, "at");
  if (at_text == nullptr) return std::nullopt;
  const auto at = ovix::text::parse_internet_time(*at_text, ovix::text::Fraction::none);
  if (!at) return std::nullopt;
  Entry e;
  e.at = *at;
  e.seconds = integer_field(*value, "seconds");
  e.actor = ovix::json::text_or_empty(*value, "actor");
  e.login = ovix::json::text_or_empty(*value, "login");
  e.kind = ovix::json::text_or_empty(*value, "kind");
  e.op = ovix::json::text_or_empty(*value, "op");
  e.session = ovix::json::text_or_empty(*value, "session");
  e.project = ovix::json::text_or_empty(*value, "project");
  e.view = ovix::json::text_or_empty(*value, "view");
  e.bytes = integer_field(*value, "bytes");
  e.lines = integer_field(*value, "lines");
  e.scrubbed = integer_field(*value, "scrubbed");
  e.ended = ovix::json::text_or_empty(*value, "ended");
  return e;
}

std::vector<Entry> recent(std::int64_t limit, const std::string& path) {
  if (limit < 1) return {};
  const std::optional<std::string> content = ovix::files::read_all(path);
  if (!content) return {};
  std::deque<Entry> newest;
  std::string_view rest(*content);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view one = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (one.empty()) continue;
    if (auto entry = parse(one)) {
      newest.push_back(std::move(*entry));
      if (static_cast<std::int64_t>(newest.size()) > limit) newest.pop_front();
    }
  }
  return {std::make_move_iterator(newest.begin()), std::make_move_iterator(newest.end())};
}

}  // namespace mox::AccessAudit
