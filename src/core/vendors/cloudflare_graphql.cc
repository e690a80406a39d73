/*
 * Writes the POST bodies of the traffic queries and reads the answers back into plain records. A
 * body is built by requestBody from a fixed text and a JSON object of variables. On the way back
 * graphQL strips the envelope first; accountTraffic and invocations reach it through
 * eachAccountGroup and handle one group per callback, while zoneTraffic walks the zones itself.
 * Text pointers from dim and the JSON helpers lead into the parsed answer, so the readers copy
 * what they keep before that answer goes away.
 */
#include "core/vendors/cloudflare_graphql.h"

#include <utility>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/saturating.h"

namespace mox::Cloudflare {

namespace {

using Json = nlohmann::json;

}  // namespace

GraphQLAnswer graphQL(std::string_view bytes) {
  std::optional<Json> doc = ovix::json::parse_object(bytes);
  if (!doc) return {std::nullopt, "not JSON"};
  // Errors are looked at before data, so an answer that carries both is a failure and its data is
  // dropped. An empty "errors" list falls through to the data.
  const Json* errors = ovix::json::list_of_objects(*doc, "errors");
  if (errors != nullptr && !errors->empty()) {
    const std::string* message = ovix::json::text_field(errors->front(), "message");
    return {std::nullopt, message != nullptr ? *message : std::string("refused")};
  }
  auto data = doc->find("data");
  if (data != doc->end() && data->is_object()) {
    auto viewer = data->find("viewer");
    // Moved, not copied: the document is local and ends here, and the viewer may be large.
    if (viewer != data->end() && viewer->is_object()) return {std::move(*viewer), std::nullopt};
  }
  // Neither field is set, so callers must test the viewer even when there is no error.
  return {};
}

std::string requestBody(std::string_view query, const nlohmann::json& variables) {
  Json body = Json::object();
  body["query"] = std::string(query);
  body["variables"] = variables;
  return ovix::json::write(body, ovix::json::kLibrary).value_or(std::string());
}

std::string accountTrafficQuery(std::string_view account, std::string_view since) {
  // The keys must match the variables the query text declares, here $a and $s.
  return requestBody(accountTrafficText, {{"a", std::string(account)}, {"s", std::string(since)}});
}

std::string zoneTrafficQuery(const std::vector<std::string>& zones, std::string_view since) {
  Json variables = Json::object();
  variables["z"] = zones;
  variables["s"] = std::string(since);
  return requestBody(zoneTrafficText, variables);
}

std::string invocationsQuery(std::string_view account, std::string_view since) {
  return requestBody(invocationsText, {{"a", std::string(account)}, {"s", std::string(since)}});
}

std::int64_t num(const nlohmann::json& group, std::string_view block, std::string_view key) {
  const Json* b = ovix::json::object_field(group, block);
  // A missing block and a missing key both end as 0, so a caller cannot tell them from a real
  // zero.
  const Json* value = b != nullptr ? ovix::json::field(*b, key) : nullptr;
  return value != nullptr ? ovix::json::whole(*value).value_or(0) : 0;
}

const std::string* dim(const nlohmann::json& group, std::string_view key) {
  const Json* dimensions = ovix::json::object_field(group, "dimensions");
  return dimensions != nullptr ? ovix::json::text_field(*dimensions, key) : nullptr;
}

std::optional<std::string> eachAccountGroup(std::string_view bytes, std::string_view dataset,
                                            const std::function<void(const nlohmann::json&)>& fn) {
  GraphQLAnswer answer = graphQL(bytes);
  // One return serves both cases: without a viewer and without an error, the moved optional is
  // simply empty.
  if (answer.error || !answer.viewer) return std::move(answer.error);
  const Json* accounts = ovix::json::list_of_objects(*answer.viewer, "accounts");
  // front() below needs at least one element, hence the empty test.
  if (accounts == nullptr || accounts->empty()) return std::nullopt;
  if (const Json* groups = ovix::json::list_of_objects(accounts->front(), dataset)) {
    for (const Json& group : *groups) fn(group);
  }
  return std::nullopt;
}

Totals totals(const nlohmann::json& group) {
  Totals t;
  t.requests = num(group, "sum", "requests");
  t.bytes = num(group, "sum", "bytes");
  t.threats = num(group, "sum", "threats");
  t.cached = num(group, "sum", "cachedRequests");
  t.uniques = num(group, "uniq", "uniques");
  return t;
}

TrafficDays accountTraffic(std::string_view bytes) {
  TrafficDays out;
  out.error = eachAccountGroup(bytes, "httpRequests1dGroups", [&](const Json& group) {
    if (const std::string* date = dim(group, "date")) out.days.push_back(Day{*date, totals(group)});
  });
  return out;
}

ZoneTraffic zoneTraffic(std::string_view bytes) {
  GraphQLAnswer answer = graphQL(bytes);
  ZoneTraffic out;
  out.error = std::move(answer.error);
  // The error is already in place, so this early return still reports it.
  if (!answer.viewer) return out;
  const Json* zones = ovix::json::list_of_objects(*answer.viewer, "zones");
  if (zones == nullptr) return out;
  for (const Json& zone : *zones) {
    const std::string* tag = ovix::json::text_field(zone, "zoneTag");
    if (tag == nullptr) continue;
    Totals sum;
    if (const Json* groups = ovix::json::list_of_objects(zone, "httpRequests1dGroups")) {
      // The days collapse into one total, and their dates are not kept.
      for (const Json& group : *groups) sum = sum + totals(group);
    }
    out.zones[*tag] = sum;
  }
  return out;
}

Invocations invocations(std::string_view bytes) {
  Invocations out;
  out.error = eachAccountGroup(bytes, "workersInvocationsAdaptive", [&](const Json& group) {
    const std::string* script = dim(group, "scriptName");
    if (script == nullptr) return;
    // The first group of a script creates a zeroed entry and later ones add to it: groups of 3 and
    // 4 requests give 7.
    Invocation& slot = out.scripts[*script];
    slot.requests = ovix::saturating_add(slot.requests, num(group, "sum", "requests"));
    slot.errors = ovix::saturating_add(slot.errors, num(group, "sum", "errors"));
  });
  return out;
}

}  // namespace mox::Cloudflare
