#include "hold/holder/events_log.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/paths.h"

namespace ovix {
Result<EventsLog> open_events_file(const std::string& sessions_dir, const std::string& id) {
  EventsLog log;
  log.name = id + ".events.jsonl";
  const std::string path = paths::join(sessions_dir, log.name);
  log.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (log.fd < 0) return Error{files::error_text(errno)};
  struct stat st {};
  if (::fstat(log.fd, &st) == 0 && st.st_size > 0) log.size = static_cast<std::uint64_t>(st.st_size);
  return log;
}

namespace {

// The marker in place of the event that would pass the cap. A failure leaves the log capped all
// the same, and no piece of the marker behind.
void write_marker(EventsLog& log) {
  files::append_whole(log.fd, kEventsCappedMarker);
  log.capped = true;
}

}  // namespace

void events_append(EventsLog& log, std::string_view line, std::uint64_t cap) {
  if (log.capped || log.fd < 0) return;
  const std::uint64_t length = line.size() + 1;
  if (log.size + length > cap) {
    write_marker(log);
    return;
  }
  // The line and its line feed go out in one buffer, so a reader never sees half a line end, and
  // a line that a full disk cuts short is taken back whole.
  std::string buffer;
  buffer.reserve(length);
  buffer.append(line);
  buffer.push_back('\n');
  if (files::append_whole(log.fd, buffer)) {
    log.size += length;
  } else {
    ::close(log.fd);
    log.fd = -1;
  }
}

void events_append_lines(EventsLog& log, const std::vector<std::string>& lines, std::uint64_t cap) {
  std::string buffer;
  buffer.reserve(kEventsBatchBytes);
  // Writes what the buffer holds; false when the log is closed for good.
  const auto flush = [&] {
    if (buffer.empty()) return true;
    if (!files::append_whole(log.fd, buffer)) {
      ::close(log.fd);
      log.fd = -1;
      return false;
    }
    log.size += buffer.size();
    buffer.clear();
    return true;
  };
  for (const std::string& line : lines) {
    if (log.capped || log.fd < 0) return;
    const std::uint64_t length = line.size() + 1;
    if (log.size + buffer.size() + length > cap) {
      if (flush()) write_marker(log);
      return;
    }
    if (buffer.size() + length > kEventsBatchBytes && !flush()) return;
    buffer.append(line);
    buffer.push_back('\n');
  }
  flush();
}

std::string events_size_line(const EventsLog& log) {
  std::string line = "events " + std::to_string(log.size) + " bytes";
  if (log.capped) line += " (capped)";
  return line;
}

}  // namespace ovix
