/*
 * Gathers the row walk into a list that owns its parsed objects, and reads row times through one
 * stamp rule; a row without a text "timestamp" has no time.
 */
#include "core/transcript/transcript_rows.h"

#include "base/text/internet_time.h"

namespace mox::AgentStream {

std::vector<Row> rows(std::string_view jsonl) {
  std::vector<Row> out;
  forEachRow(jsonl, [&](std::int64_t n, nlohmann::json&& d) { out.push_back(Row{n, std::move(d)}); });
  return out;
}

std::optional<double> stampTime(std::string_view stamp) {
  return ovix::text::parse_internet_time(stamp, ovix::text::Fraction::required);
}

std::optional<double> rowTime(const nlohmann::json& row) {
  const std::string* stamp = ovix::json::text_field(row, "timestamp");
  if (stamp == nullptr) return std::nullopt;
  return stampTime(*stamp);
}

}  // namespace mox::AgentStream
