/*
 * Works out how full a session's context window is from the last part of its transcript.
 * fromTranscriptTail walks the lines backwards and passes usage objects to from until one yields a
 * gauge, so older lines matter only when newer ones are unusable. That gauge already carries a
 * window judged from the model name and the count; a size found through statusWindow then replaces
 * it. The remaining functions format a count and build folder names.
 */
#include "core/transcript/context_gauge.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_fields.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/saturating.h"
#include "core/transcript/agent_record.h"
#include "core/transcript/transcript_rows.h"

namespace mox {
namespace {

using Json = nlohmann::json;

// A status file is a small JSON object; anything larger is not one.
constexpr std::size_t kStatusFileLimit = 1 << 20;

// A missing field and a value that is not a number both give 0, so a usage object with only some
// of the counters still yields a sum.
std::int64_t count(const Json& usage, std::string_view key) {
  const Json* value = ovix::json::field(usage, key);
  if (value == nullptr) return 0;
  const std::optional<double> number = ovix::json::number(*value);
  return number ? ovix::saturating_int(*number) : 0;
}

// The bytes of a regular file of at most kStatusFileLimit bytes. Opened without blocking, so
// that a pipe left at the path cannot hold the reader.
std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  // The checks run on the open descriptor, not on the path, so they describe the very file that is
  // read below.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kStatusFileLimit) {
    std::string bytes;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Only a clean end of file hands the bytes over. A read error or an overgrown file leaves
        // `out` empty, so a caller never parses a truncated status file.
        if (n == 0) out = std::move(bytes);
        break;
      }
      bytes.append(buf, static_cast<std::size_t>(n));
      if (bytes.size() > kStatusFileLimit) break;  // grew while being read
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

double ContextGauge::fraction() const {
  if (window <= 0) return 0;
  return std::min(1.0, static_cast<double>(used) / static_cast<double>(window));
}

std::optional<ContextGauge> ContextGauge::from(const Json& usage, std::optional<std::string_view> model) {
  std::int64_t used = count(usage, "input_tokens");
  used = ovix::saturating_add(used, count(usage, "cache_creation_input_tokens"));
  used = ovix::saturating_add(used, count(usage, "cache_read_input_tokens"));
  // A usage object whose counters are all zero gives no gauge, which makes fromTranscriptTail go
  // on to an older line.
  if (used < 1) return std::nullopt;
  // Without the marker, 200000 tokens still fit the default window and stay a guess, while 200001
  // can only belong to the large one and count as known.
  if (model.value_or("").find("[1m]") != std::string_view::npos || used > defaultWindow) {
    return ContextGauge{used, largeWindow, true};
  }
  return ContextGauge{used, defaultWindow, false};
}

std::optional<ContextGauge> ContextGauge::fromTranscriptTail(std::string_view tail, std::string_view dir) {
  std::vector<std::string_view> lines;
  AgentStream::forEachLine(tail, [&](std::string_view line) { lines.push_back(line); }, AgentStream::CrLf::joins);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {  // newest first
    const std::string_view line = *it;
    // A plain text search is far cheaper than parsing, and it spares the JSON parser long lines
    // that cannot match.
    if (line.find("\"usage\"") == std::string_view::npos) continue;

    const std::optional<Json> d = ovix::json::parse_object(line);
    if (!d) continue;
    const Json* message = ovix::json::object_field(*d, "message");
    const Json* usage = message != nullptr ? ovix::json::object_field(*message, "usage") : nullptr;
    if (usage == nullptr) continue;
    const std::string* model = ovix::json::text_field(*message, "model");
    std::optional<ContextGauge> gauge =
        from(*usage, model != nullptr ? std::optional<std::string_view>(*model) : std::nullopt);
    if (!gauge) continue;

    const std::string* session = ovix::json::text_field(*d, "sessionId");
    // The id becomes part of a file name, so it must pass this check before the path is built;
    // otherwise a "/" in it could lead out of `dir`.
    if (session != nullptr && AgentRecord::isSafeSessionId(*session)) {
      std::string path(dir);
      path += "/";
      path += *session;
      path += ".json";
      if (const std::optional<std::string> bytes = readSmallFile(path)) {
        // The file's size wins even over a window that the model name had marked as known; only
        // the token count is kept from the gauge.
        if (const std::optional<std::int64_t> size = statusWindow(*bytes)) return ContextGauge{gauge->used, *size, true};
      }
    }
    return gauge;
  }
  return std::nullopt;
}

std::optional<std::int64_t> ContextGauge::statusWindow(std::string_view bytes) {
  const std::optional<Json> d = ovix::json::parse_object(bytes);
  if (!d) return std::nullopt;
  const Json* window = ovix::json::object_field(*d, "context_window");
  const Json* size = window != nullptr ? ovix::json::field(*window, "context_window_size") : nullptr;
  const std::optional<double> number = size != nullptr ? ovix::json::number(*size) : std::nullopt;
  if (!number) return std::nullopt;
  const std::int64_t value = ovix::saturating_int(*number);
  // Checked after the cut to an integer, so a size such as 0.5 becomes 0 and is refused too.
  if (value <= 0) return std::nullopt;
  return value;
}

std::string ContextGauge::compact(std::int64_t tokens) {
  // 1260000 gives "1.3M" and 1000000 gives "1.0M", but 999999 gives "999K", because thousands use
  // integer division.
  if (tokens >= 1000000) return ovix::text::format_fixed(static_cast<double>(tokens) / 1000000.0, 1) + "M";
  if (tokens >= 1000) return std::to_string(tokens / 1000) + "K";
  return std::to_string(tokens);
}

const std::string& ContextGauge::statusDir() {
  // Initialised on the first call and then kept, so a later change of HOME has no effect in this
  // process.
  static const std::string dir = ovix::paths::env("HOME").value_or("") + "/Library/Caches/Mox/ctx";
  return dir;
}

// "/Users/a/my.app" becomes "-Users-a-my-app". The mapping cannot be reversed: "/a/b" and "/a.b"
// both give "-a-b".
std::string ContextGauge::projectSlug(std::string_view cwd) {
  std::string out(cwd);
  for (char& c : out) {
    if (c == '/' || c == '.') c = '-';
  }
  return out;
}

}  // namespace mox
