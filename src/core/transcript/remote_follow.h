// The file side of following a session: which file holds the session's transcript, where the
// last N lines of a file begin, complete lines read from a byte cursor in bounded batches, and
// the shortening of lines that carry huge embedded data.
//
// Cursors are byte offsets into the file. A line is delivered only once it is complete (ends
// with a line break): a partial last line is read again by the next read, from the returned
// cursor. Reads open the file afresh each time and close it on every path out, so a file that
// is rotated, replaced, cut short or grown between reads is simply read as it then is; a cursor
// past the end gives an empty batch at that cursor.
//
// Bounds: startOffset reads backwards in 256 KiB chunks and stops at the wanted line, whatever
// the file's size. read reads about `budget` bytes and grows its buffer, doubling, only to
// finish one long line; a line of which more than 64 MiB are buffered without its line break is
// skipped (in 1 MiB steps) once its line break is in the file, and until then every read returns
// an empty batch at the same cursor. So one read holds at most 128 MiB.
//
// Stateless; any thread. Only transcriptPath, startOffset and read touch the file system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::RemoteFollow {

inline constexpr std::size_t blobLimit = 400000;
inline constexpr int heartbeat = 15;   // seconds
inline constexpr int deadAfter = 45;   // seconds
inline constexpr int defaultLines = 400;
inline constexpr int maxLines = 2000;
inline constexpr std::size_t maxLineBytes = 67108864;

struct Batch {
  std::vector<std::string> lines;     // complete lines without their line breaks, elided; never empty
  std::uint64_t next = 0;             // just after the last line break consumed
  std::vector<std::uint64_t> starts;  // each line's offset in the file (as stored)
  // The read took its whole budget: the file held at least that much from the cursor, so the
  // lines may stop short of what is already written after them.
  bool full = false;
  friend bool operator==(const Batch&, const Batch&) = default;
};

// Maps a process id to the agent tool's session record of that process, if any.
using ClaudeRecord = std::function<std::optional<nlohmann::json>(std::int64_t pid)>;

// The file that holds a session's transcript, or nothing.
//   - A lane ("lane": "agent") of another tool than claude: its event log, the record's
//     "events_file" (a plain file name) in <home>/Library/Application Support/Mox/sessions;
//     nothing when no file is there.
//   - A claude lane ("agent_session_id" and "cwd"), or a terminal session whose process ("pid")
//     has an agent session record ("sessionId" and "cwd"): the agent tool's transcript under
//     <home>/.claude/projects/. The session id must be a safe file name (letters, digits, "-").
//     When the project folder of AgentRecord's naming rule does not exist, the folder of
//     ClaudeJoin's rule is tried; when neither exists there is no transcript. An existing folder
//     or file that resolves (through links) outside the projects folder is no transcript either.
std::optional<std::string> transcriptPath(const nlohmann::json& record, std::string_view home,
                                          const ClaudeRecord& claudeRecord);

// The last path component without its last extension: "<id>.events" for "<id>.events.jsonl".
std::string transcriptName(std::string_view path);

bool isEventsFile(std::string_view path);

// The offset at which the last `lines` lines begin (`lines` clamped to 1..2000); a line break
// that is the file's last byte does not start a line. 0 when the file cannot be read, is empty
// or has no more lines than asked.
std::uint64_t startOffset(const std::string& path, int lines);

// The complete lines from `from`, reading about `budget` bytes (a budget below 0 counts as 0).
// Nothing when the file cannot be opened or the cursor cannot be a position in it; an empty
// batch at `from` when nothing complete is there or a read fails.
std::optional<Batch> read(const std::string& path, std::uint64_t from, int budget);

// read() with another bound than maxLineBytes on a line's buffered bytes (and 1/64 of it as the
// step of skipping), so that tests can walk the growing and skipping with small files.
std::optional<Batch> readBounded(const std::string& path, std::uint64_t from, int budget,
                                 std::size_t maxLine);

// The line with each embedded `"data":"` value longer than `limit` bytes replaced by
// "elided:<its length>"; a line of at most `limit` bytes is returned unchanged. Escapes are not
// read: a value ends at the next double quote; one without a closing quote is kept.
std::string elide(std::string_view line, std::size_t limit);

}  // namespace mox::RemoteFollow
