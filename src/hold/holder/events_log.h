// The event log of an agent lane, `<id>.events.jsonl` in the sessions folder: one line per event,
// the event's JSON text and a line feed, appended and never truncated, rotated or removed by the
// holder. Readers elsewhere (the listener's digest, the follow stream) rely on its size staying
// bounded: at most 64 MiB of event lines, then one marker line, then nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ovix {

inline constexpr std::uint64_t kEventsLogCap = 64ull << 20;  // 67,108,864 bytes
// The line that replaces the event that would pass the cap (30 bytes with its line feed).
inline constexpr std::string_view kEventsCappedMarker = "{\"type\":\"ovix_events_capped\"}\n";

// The most bytes of event lines gathered for one write (a buffer this size is reused from the
// heap; a larger one would be mapped and unmapped for every batch).
inline constexpr std::size_t kEventsBatchBytes = 64u << 10;

struct EventsLog {
  std::string name;       // "<id>.events.jsonl", without the folder
  std::uint64_t size = 0;  // bytes in the file: its size when opened plus every line since
  int fd = -1;            // -1 after a failed write: nothing more is appended
  bool capped = false;    // the marker has been written (or its write was attempted)
};

// Opens `<sessions>/<id>.events.jsonl` for appending: created with mode 0600 when missing, never
// through a symbolic link, close-on-exec. The size is the file's as the system reports it (0
// when that fails). On failure the Error holds the system's description of it.
Result<EventsLog> open_events_file(const std::string& sessions_dir, const std::string& id);

// Appends one event line (the payload and a line feed, in one write) unless the log is capped
// or has failed. The event that would take the file past `cap` is replaced by the marker line,
// and nothing is appended after it. A failed write takes back what of the line went in, and
// closes the file for good without marking it capped: the log holds whole lines only.
void events_append(EventsLog& log, std::string_view line, std::uint64_t cap = kEventsLogCap);

// Appends event lines in order as events_append would one by one, in writes of about
// kEventsBatchBytes: the lines up to the cap, then the marker in place of the first that would
// pass it. A failed write takes back what of its lines went in and closes the file for good, as
// for one line.
void events_append_lines(EventsLog& log, const std::vector<std::string>& lines,
                         std::uint64_t cap = kEventsLogCap);

// The session log's line at shutdown: "events <size> bytes", and " (capped)" when capped.
std::string events_size_line(const EventsLog& log);

}  // namespace ovix
