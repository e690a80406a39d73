// The audit log of remote access: one line for every attach, follow and refusal of somebody other
// than the owner (and a non-owner's listing at most once every 10 minutes), in
// `~/Library/Logs/Mox/access-audit.jsonl`. The listener and the workspace's approval command both
// append to it; this is the one writer and reader of its lines. Callers decide what is audited.
//
// A line is one compact JSON object with exactly these 14 keys, sorted, and a line feed:
//   actor at bytes ended kind lines login op project schema scrubbed seconds session view
// `schema` is "mox.access.audit/1" (written "mox.access.audit\/1"), `at` a UTC internet time in
// whole seconds ("2025-03-01T09:30:05Z"), `seconds`, `bytes`, `lines` and `scrubbed` integers,
// the rest texts.
//
// The file grows to just over maxBytes, then falls back to at most half of it, keeping whole
// newest lines. Appends from any number of threads and processes go one at a time under an
// exclusive flock on the file, the trim included, so no line is lost or torn by another writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::AccessAudit {

struct Entry {
  double at = 0;             // when the access began (seconds since the epoch)
  std::int64_t seconds = 0;  // how long it lasted
  std::string actor;         // the peer's actor text
  std::string login;         // the grant's login: a person's, or an agent's "tag:" key
  std::string kind;          // "person" or "agent"
  std::string op;            // "list", "attach", "follow", "refused", "refused-attach", ...
  std::string session;       // the session id, or "-"
  std::string project;       // the session's project, "-" or "?"
  std::string view;          // "terminal", "raw", "digest", "orient" or "-"
  std::int64_t bytes = 0;    // bytes sent to the peer
  std::int64_t lines = 0;    // lines sent (sessions, for a listing)
  std::int64_t scrubbed = 0; // secrets redacted in what was sent
  std::string ended;         // why it ended, or why it was refused

  bool operator==(const Entry&) const = default;
};

inline constexpr std::string_view schema = "mox.access.audit/1";
inline constexpr std::int64_t maxBytes = 2'097'152;

// home + "/Library/Logs/Mox/access-audit.jsonl"; defaultPath() uses this user's home folder.
std::string defaultPath(std::string_view home);
std::string defaultPath();

// The bytes of the entry's line, line feed included. `at` is written in whole seconds. A text
// that is not UTF-8 is written with U+FFFD in place of its bad bytes, so no entry is lost.
std::string line(const Entry& entry);

// What became of one appended line.
struct Appended {
  bool written = false;
  bool tightened = false;  // the folder was writable by group or others and was made 0700 first
  std::string error;       // why the line was not written
};

// Appends the entry's line to the file at `path` and trims the file once it is larger than
// maxBytes. The folder is made private (0700) when missing, and tightened to 0700 when it is
// this user's but group or others may write to it; the file is made with mode 0600; a link is
// never followed. Never throws; a line that cannot be written is reported in the result, so the
// caller can say so rather than lose it silently.
Appended append(const Entry& entry, const std::string& path);

// The same with another cap, for tests and tools that keep a smaller file.
Appended append(const Entry& entry, const std::string& path, std::int64_t cap);

// The entry of one line (without its line feed), or nothing: the line must be a JSON object whose
// `schema` is exactly the schema and whose `at` is an internet time in whole seconds. Missing or
// mistyped texts read as empty, numbers that are not whole as 0.
std::optional<Entry> parse(std::string_view text);

// The newest `limit` entries of the file (none for a limit below 1), oldest first. Lines that
// do not read are skipped; a file that cannot be read gives none.
std::vector<Entry> recent(std::int64_t limit, const std::string& path);

}  // namespace mox::AccessAudit
