/*
 * Turns the worktree tool's JSON into a small value and that value into a chip. The snapshot total
 * decides whether there is a status at all; the intent only adds to it.
 */
#include "core/activity/qiv_status.h"

#include "base/json_fields.h"

namespace mox {

std::optional<QivStatus> QivStatus::parse(std::string_view bytes) {
  const std::optional<nlohmann::json> document = ovix::json::parse_object(bytes);
  if (!document || document->empty() || document->contains("error")) return std::nullopt;
  const nlohmann::json* snapshots = ovix::json::object_field(*document, "snapshots");
  if (snapshots == nullptr) return std::nullopt;
  const std::optional<std::int64_t> total =
      ovix::json::integral_field(*snapshots, "total");
  if (!total) return std::nullopt;

  QivStatus out;
  out.snapshots = *total;
  // A missing or unusable intent does not fail the parse. The id and the goal are read
  // independently, and chip() looks at the id alone.
  if (const nlohmann::json* intent = ovix::json::object_field(*document, "active_intent")) {
    out.intent = ovix::json::integral_field(*intent, "id");
    if (const std::string* goal = ovix::json::text_field(*intent, "goal")) out.goal = *goal;
  }
  return out;
}

std::string QivStatus::chip() const {
  std::string text = "\u2312" + std::to_string(snapshots);
  if (intent) text += " \u00B7 #" + std::to_string(*intent);
  return text;
}

}  // namespace mox
