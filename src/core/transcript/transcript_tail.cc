/*
 * Reads a file's end by putting ever earlier chunks in front of one buffer until enough line
 * breaks, enough bytes or the start of the file is reached. Only then is the joined text repaired,
 * freed of its partial first line and copied out line by line, with oversized embedded data
 * emptied.
 */
#include "core/transcript/transcript_tail.h"

#include <algorithm>

#include "base/utf8.h"
#include "core/transcript/embedded_data.h"
#include "core/transcript/positional_file.h"

namespace mox::TranscriptTail {

std::optional<std::string> read(const std::string& path, std::int64_t minLines,
                                std::uint64_t maxBytes, std::uint64_t chunk) {
  const PositionalFile file(path);
  if (!file.ok()) return std::nullopt;
  const std::optional<std::uint64_t> size = file.size();
  if (!size || *size == 0 || minLines < 0) return std::string();
  // A chunk of 0 would never move the position: the loop below would not end.
  chunk = std::max<std::uint64_t>(chunk, 1);

  std::string buffer;
  std::uint64_t breaks = 0;
  std::uint64_t position = *size;
  bool reached_start = false;
  for (;;) {
    if (*size - position >= maxBytes) break;
    const std::uint64_t take = std::min(position, chunk);
    position -= take;
    std::string piece;
    file.read_at(position, static_cast<std::size_t>(take), piece);
    breaks += static_cast<std::uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
    buffer.insert(0, piece);
    if (position == 0) {
      reached_start = true;
      break;
    }
    // One break more than `minLines` is needed because the first line is dropped: with 2 wanted, 3
    // breaks leave two whole lines after the cut.
    if (breaks > static_cast<std::uint64_t>(minLines)) break;
  }

  // Validity is judged on the joined chunks, since a chunk border can fall inside a multi-byte
  // character.
  std::string text = ovix::utf8::is_valid(buffer) ? std::move(buffer) : ovix::utf8::lossy(buffer);
  if (!reached_start) {
    const std::size_t first = text.find('\n');
    if (first != std::string::npos) text.erase(0, first + 1);
  }

  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    std::size_t end = text.find('\n', at);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    const std::string_view line = std::string_view(text).substr(at, end - at);
    // A value cannot exceed the limit in a line that does not, so shorter lines skip the scan.
    if (line.size() > blobLimit) {
      out += elide(line, blobLimit);
    } else {
      out += line;
    }
    if (last) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

std::string elide(std::string_view line, std::size_t limit) {
  return EmbeddedData::elide(line, limit, EmbeddedData::Dropped::empty);
}

}  // namespace mox::TranscriptTail
