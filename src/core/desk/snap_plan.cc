/*
 * Lists the settings and reads a setting's earlier value out of a JSON record. restoreValue parses
 * the record and hands its "before" member to scalar, which turns a simple value into text;
 * failure at either stage gives the fallback.
 */
#include "core/desk/snap_plan.h"

#include <optional>

#include "base/json_fields.h"
#include "base/json_writer.h"

namespace mox::SnapPlan {

const std::vector<Item>& items() {
  static const std::vector<Item> list{
      {"system.windows.animations", "false", "true"},
      {"system.windows.resize-time", "0.001", "0.2"},
      {"system.dock.minimize-effect", "scale", "genie"},
  };
  return list;
}

namespace {

std::optional<std::string> scalar(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    std::string text = value->get<std::string>();
    // Empty text counts as no value, so the fallback applies.
    if (text.empty()) return std::nullopt;
    return text;
  }
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  if (value->is_number_integer()) return value->dump();
  if (value->is_number_float()) {
    std::string text;
    ovix::json::append_double(text, value->get<double>(), ovix::json::kLibrary);
    return text;
  }
  // The recursion follows "value" through nested objects: {"value": {"value": 2}} gives "2".
  if (value->is_object()) return scalar(ovix::json::field(*value, "value"));
  return std::nullopt;
}

}  // namespace

std::string restoreValue(std::string_view runJSON, std::string_view fallback) {
  const std::optional<nlohmann::json> record = ovix::json::parse_object(runJSON);
  if (!record) return std::string(fallback);
  return scalar(ovix::json::field(*record, "before")).value_or(std::string(fallback));
}

}  // namespace mox::SnapPlan
