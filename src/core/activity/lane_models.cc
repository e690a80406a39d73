/*
 * Reads a model list document into a List or an Unavailable, and looks models up in a List. parse
 * has three outcomes: no value for bytes that are no such document, Unavailable when "ok" is
 * false, a List otherwise. groups and find both let the list's source stand in for a missing
 * provider.
 */
#include "core/activity/lane_models.h"

#include "base/json_fields.h"

namespace mox::LaneModels {

namespace {

using Json = nlohmann::json;

// A boolean, or a number that is exactly 0 or 1 (some writers put numbers for flags).
std::optional<bool> flag(const Json& object, std::string_view key) {
  const Json* value = ovix::json::field(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (std::optional<double> n = ovix::json::number(*value)) {
    if (*n == 0) return false;
    if (*n == 1) return true;
  }
  return std::nullopt;
}

std::optional<std::string> nonEmpty(const Json& object, std::string_view key) {
  const std::string* s = ovix::json::text_field(object, key);
  if (s == nullptr || s->empty()) return std::nullopt;
  return *s;
}

}  // namespace

std::optional<Read> parse(std::string_view bytes) {
  const std::optional<Json> doc = ovix::json::parse_object(bytes);
  if (!doc) return std::nullopt;
  // Tested before the schema, so a refusal needs neither "schema" nor "models". Only false or 0
  // counts: a missing or unreadable "ok" gives an empty optional, which doesn't equal false, and
  // reading goes on.
  if (flag(*doc, "ok") == false) {
    if (std::optional<std::string> reason = nonEmpty(*doc, "reason")) return Unavailable{*reason};
    if (std::optional<std::string> error = nonEmpty(*doc, "error")) return Unavailable{*error};
    return Unavailable{"model list unavailable"};
  }
  const std::string* schema = ovix::json::text_field(*doc, "schema");
  if (schema == nullptr || *schema != "ovix.models.v1") return std::nullopt;
  const Json* models = ovix::json::array_field(*doc, "models");
  if (models == nullptr) return std::nullopt;

  List list;
  list.source = ovix::json::text_or(*doc, "source", "");
  list.applies = nonEmpty(*doc, "applies").value_or("next_turn");
  list.from = ovix::json::text_or(*doc, "from", "");
  for (const Json& element : *models) {
    if (!element.is_object()) continue;
    std::optional<std::string> id = nonEmpty(element, "id");
    if (!id) continue;
    list.models.push_back(Model{std::move(*id), nonEmpty(element, "provider"),
                                flag(element, "default").value_or(false), nonEmpty(element, "default_effort"),
                                ovix::json::text_list(element, "efforts")});
  }
  return list;
}

std::vector<std::pair<std::string, std::vector<Model>>> groups(const List& list) {
  std::vector<std::pair<std::string, std::vector<Model>>> out;
  for (const Model& model : list.models) {
    const std::string& name = model.provider ? *model.provider : list.source;
    // A linear search keeps the groups in order of first appearance: models a (p), b (q), c (p)
    // give p {a, c}, then q {b}.
    auto group = out.begin();
    while (group != out.end() && group->first != name) ++group;
    if (group == out.end()) group = out.insert(out.end(), {name, {}});
    group->second.push_back(model);
  }
  return out;
}

std::optional<Model> find(const List& list, const std::optional<std::string>& model) {
  if (!model || model->empty()) return std::nullopt;
  const std::string& name = *model;
  // Each spelling is tried on the whole list before the next one. For "p/x", a model whose id is
  // "p/x" wins over provider "p" with id "x", even when it stands later.
  for (const Model& m : list.models) {
    if (m.id == name) return m;
  }
  for (const Model& m : list.models) {
    if (m.provider && *m.provider + "/" + m.id == name) return m;
  }
  // Without this check an empty source would let the name "/x" match a model with id "x".
  if (!list.source.empty()) {
    for (const Model& m : list.models) {
      if (!m.provider && list.source + "/" + m.id == name) return m;
    }
  }
  return std::nullopt;
}

}  // namespace mox::LaneModels
