#include "core/activity/qiv_status.h"

#include "core/outside_json.h"
#include "core/sessions/json_values.h"

namespace mox {

std::optional<QivStatus> QivStatus::parse(std::string_view bytes) {
  const std::optional<outside::Json> document = outside::object(bytes);
  if (!document || document->empty() || document->contains("error")) return std::nullopt;
  const outside::Json* snapshots = outside::object_member(*document, "snapshots");
  if (snapshots == nullptr) return std::nullopt;
  const std::optional<std::int64_t> total =
      json_values::integral(outside::member(*snapshots, "total"));
  if (!total) return std::nullopt;

  QivStatus out;
  out.snapshots = *total;
  if (const outside::Json* intent = outside::object_member(*document, "active_intent")) {
    out.intent = json_values::integral(outside::member(*intent, "id"));
    if (const std::string* goal = outside::string(*intent, "goal")) out.goal = *goal;
  }
  return out;
}

std::string QivStatus::chip() const {
  std::string text = "\u2312" + std::to_string(snapshots);
  if (intent) text += " \u00B7 #" + std::to_string(*intent);
  return text;
}

}  // namespace mox
