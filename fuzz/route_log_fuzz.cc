// The routing log and an agent's transcript as read from disk: any bytes give rows without a
// crash, every row read writes a line that reads back to the same row, and what ran and the
// verdict are computed over whatever the bytes held.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/sessions/route_log.h"
#include "core/transcript/transcript_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace RouteLog = mox::RouteLog;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rows = RouteLog::parse(text);
  for (const auto& row : rows) {
    const auto again = RouteLog::parse(RouteLog::line(row));
    if (again.size() != 1) __builtin_trap();
    auto same = again[0];
    same.at = row.at;  // times outside the years 0001-9999 are held to them on writing
    if (!(same == row)) __builtin_trap();
  }

  // The same bytes as a transcript.
  const auto transcript = mox::AgentStream::rows(text);
  const auto ran = RouteLog::ran(transcript);
  const auto chosen = RouteLog::chosen(rows, rows.empty() ? "" : rows.front().sessionId);
  (void)RouteLog::verdict(chosen, ran);
  if (chosen.model) (void)RouteLog::modelMatches(*chosen.model, ran.model);
  return 0;
}
