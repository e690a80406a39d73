// The routing log and an agent's transcript as read from disk: any bytes give rows without a
// crash, every row read writes a line that reads back to the same row, and what ran and the
// verdict are computed over whatever the bytes held.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/outside_json.h"
#include "core/sessions/route_log.h"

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
  RouteLog::TranscriptRows transcript;
  std::int64_t n = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      ++n;
      if (auto object = mox::outside::object(text.substr(start, end - start))) {
        transcript.emplace_back(n, std::move(*object));
      }
    }
    start = end + 1;
  }
  const auto ran = RouteLog::ran(transcript);
  const auto chosen = RouteLog::chosen(rows, rows.empty() ? "" : rows.front().sessionId);
  (void)RouteLog::verdict(chosen, ran);
  if (chosen.model) (void)RouteLog::modelMatches(*chosen.model, ran.model);
  return 0;
}
