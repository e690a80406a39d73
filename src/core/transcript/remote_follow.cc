/*
 * Finds the transcript that belongs to a session record and reads it in batches of complete lines.
 * A follower gets a path from transcriptPath, may pick a first cursor near the end with
 * startOffset, then passes each batch's `next` into the following read. The file is opened anew on
 * each call, so the cursor is the only state carried between reads. A cursor that comes back
 * unchanged means that no complete line was available yet.
 */
#include "core/transcript/remote_follow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/stat.h>

#include "base/json_fields.h"
#include "base/paths.h"
#include "core/transcript/agent_record.h"
#include "core/transcript/claude_join.h"
#include "core/transcript/embedded_data.h"
#include "core/transcript/positional_file.h"

namespace mox::RemoteFollow {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kBackChunk = 262144;

Batch empty_at(std::uint64_t cursor) { return Batch{{}, cursor, {}}; }

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Gives nothing when the path does not exist. realpath allocates the result here, so it has to be
// freed after the copy.
std::optional<std::string> resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string out(real);
  std::free(real);
  return out;
}

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The agent tool's transcript of a session id in a working folder, when its folder exists and
// it lies, links resolved, inside the projects folder.
std::optional<std::string> claude_transcript(std::string_view home, std::string_view cwd,
                                             std::string_view id) {
  std::optional<std::string> path = AgentRecord::transcriptPath(home, cwd, id);
  if (!path) return std::nullopt;
  if (!is_dir(parent_of(*path))) {
    // The second way of building the path is tried only when the folder of the first does not
    // exist.
    path = ClaudeJoin::transcriptPath(home, cwd, id);
    if (!path || !is_dir(parent_of(*path))) return std::nullopt;
  }
  const std::optional<std::string> root = resolved(std::string(home) + "/.claude/projects");
  const std::optional<std::string> folder = resolved(parent_of(*path));
  if (!root || !folder) return std::nullopt;
  // The "/" after the root matters: without it a sibling such as "projects-old" would pass as
  // lying inside "projects".
  auto inside = [&](const std::string& p, bool root_itself) {
    return (root_itself && p == *root) || p.starts_with(*root + "/");
  };
  if (!inside(*folder, true)) return std::nullopt;
  // A transcript that does not exist yet is accepted on the strength of its folder alone, so a
  // session can be followed before its first line is written. An existing file is resolved as
  // well, because it may be a link that leads elsewhere.
  if (exists(*path)) {
    const std::optional<std::string> file = resolved(*path);
    if (!file || !inside(*file, false)) return std::nullopt;
  }
  return path;
}

}  // namespace

// Agent lanes name their transcript in the record itself: an events file for other sources, a
// session id and folder for "claude" or no source. Any other lane is looked up by pid through
// claudeRecord.
std::optional<std::string> transcriptPath(const Json& record, std::string_view home,
                                          const ClaudeRecord& claudeRecord) {
  const std::string* lane = ovix::json::text_field(record, "lane");
  if (lane != nullptr && *lane == "agent") {
    const std::string* source = ovix::json::text_field(record, "source");
    if (source != nullptr && *source != "claude") {
      // The name has to be a single path component, since it is appended to the sessions folder; a
      // "/" or ".." would leave that folder.
      const std::string* name = ovix::json::text_field(record, "events_file");
      if (name == nullptr || name->empty() || name->find('/') != std::string::npos ||
          *name == "." || *name == "..") {
        return std::nullopt;
      }
      std::string path = ovix::paths::join(home, ovix::paths::kSessionsRelative);
      path += "/";
      path += *name;
      if (!exists(path)) return std::nullopt;
      return path;
    }
    const std::string* id = ovix::json::text_field(record, "agent_session_id");
    const std::string* cwd = ovix::json::text_field(record, "cwd");
    if (id == nullptr || id->empty() || cwd == nullptr) return std::nullopt;
    return claude_transcript(home, *cwd, *id);
  }
  const std::optional<std::int64_t> pid_value = ovix::json::integral_field(record, "pid");
  if (!pid_value || !claudeRecord) return std::nullopt;
  const std::optional<Json> claude = claudeRecord(*pid_value);
  if (!claude) return std::nullopt;
  const std::string* id = ovix::json::text_field(*claude, "sessionId");
  const std::string* cwd = ovix::json::text_field(*claude, "cwd");
  if (id == nullptr || id->empty() || cwd == nullptr) return std::nullopt;
  return claude_transcript(home, *cwd, *id);
}

std::string transcriptName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes, so "x.events.jsonl" gives "x.events". A name whose only dot
  // comes first, such as ".log", is kept whole.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

bool isEventsFile(std::string_view path) { return path.ends_with(".events.jsonl"); }

// Counts line breaks backwards, one chunk at a time, and returns the position after the one that
// precedes the wanted lines. For "a\nb\nc\n" and 2 lines, the break at 5 is skipped, those at 3
// and 1 are counted, and the result is 2, the start of "b". A file with fewer lines gives 0.
std::uint64_t startOffset(const std::string& path, int lines) {
  const PositionalFile file(path);
  if (!file.ok()) return 0;
  const std::optional<std::uint64_t> size = file.size();
  if (!size || *size == 0) return 0;
  const int wanted = std::clamp(lines, 1, maxLines);
  int seen = 0;
  std::uint64_t pos = *size;
  std::string chunk;
  while (pos > 0) {
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(pos, kBackChunk));
    pos -= len;
    chunk.clear();
    // A short chunk means the file shrank meanwhile, so positions worked out from the old size no
    // longer hold and reading starts from the beginning.
    if (!file.read_at(pos, len, chunk) || chunk.size() != len) return 0;
    std::size_t end = len;
    while (end > 0) {
      const void* hit = ::memrchr(chunk.data(), '\n', end);
      if (hit == nullptr) break;
      const auto i = static_cast<std::size_t>(static_cast<const char*>(hit) - chunk.data());
      // Set before the `continue` below, or the same line break would be found again without end.
      end = i;
      if (pos + i == *size - 1) continue;  // a line break that ends the file starts no line
      if (++seen == wanted) return pos + i + 1;
    }
  }
  return 0;
}

std::optional<Batch> read(const std::string& path, std::uint64_t from, int budget) {
  return readBounded(path, from, budget, maxLineBytes);
}

// Reads `budget` bytes and goes on only while they hold no line break, so one long line can exceed
// the budget. A line that passes maxLine without a break is skipped, and the cursor moves beyond
// it only once its end is in the file.
std::optional<Batch> readBounded(const std::string& path, std::uint64_t from, int budget,
                                 std::size_t maxLine) {
  // At least 1, because a step of 0 would read nothing and look like the end of the file.
  const std::size_t skip_step = std::max<std::size_t>(maxLine / 64, 1);
  if (from > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::nullopt;
  const PositionalFile file(path);
  if (!file.ok()) return std::nullopt;
  const std::size_t base = budget > 0 ? static_cast<std::size_t>(budget) : 0;

  std::string buffer;
  if (!file.read_at(from, base, buffer) || buffer.empty()) return empty_at(from);
  std::size_t searched = 0;  // bytes already known to hold no line break
  for (;;) {
    const void* hit = ::memrchr(buffer.data() + searched, '\n', buffer.size() - searched);
    if (hit != nullptr) break;
    searched = buffer.size();
    if (buffer.size() > maxLine) {
      // Too long to deliver: skip to the end of this line once its line break is in the file.
      std::uint64_t pos = from + buffer.size();
      // Frees the collected bytes before the scan, which then needs just one small chunk at a
      // time.
      buffer = std::string();
      std::string chunk;
      for (;;) {
        chunk.clear();
        // The end of the long line is not written yet. The cursor stays at its start, so the next
        // call scans it again rather than delivering its tail as a line of its own.
        if (!file.read_at(pos, skip_step, chunk) || chunk.empty()) return empty_at(from);
        if (const void* lf = std::memchr(chunk.data(), '\n', chunk.size())) {
          return empty_at(pos + static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data()) + 1);
        }
        pos += chunk.size();
      }
    }
    // Doubles the buffer from the second round on: a budget of 100 leads to 200, then 400 bytes,
    // so a long line takes few reads.
    const std::size_t more = std::max(base, buffer.size());
    const std::size_t before = buffer.size();
    if (!file.read_at(from + before, more, buffer) || buffer.size() == before) return empty_at(from);
  }

  // What follows the last line break is an unfinished line and is left to the next read. From
  // 1000, "ab\n\ncd\nef" gives the lines "ab" and "cd", the starts 1000 and 1004, and `next` 1007.
  const std::size_t last = buffer.rfind('\n');
  Batch batch;
  batch.next = from + last + 1;
  batch.full = buffer.size() >= base;
  std::size_t at = 0;
  while (at < last) {
    std::size_t end = buffer.find('\n', at);
    if (end > last) end = last;
    if (end > at) {
      batch.lines.push_back(elide(std::string_view(buffer).substr(at, end - at), blobLimit));
      // Recorded for each delivered line, because skipped empty lines and shortened values make it
      // impossible to work out offsets from the lines' lengths.
      batch.starts.push_back(from + at);
    }
    at = end + 1;
  }
  return batch;
}

std::string elide(std::string_view line, std::size_t limit) {
  return EmbeddedData::elide(line, limit, EmbeddedData::Dropped::noted);
}

}  // namespace mox::RemoteFollow
