// Cloudflare's GraphQL analytics: the request bodies of the dashboard's traffic queries, the
// answer envelope that every analytics reader shares (cloudflare_usage.h reads through it too),
// and the readers of the account's daily traffic, the traffic per zone and the Workers
// invocations per script.
//
// A request body is compact JSON with two keys, {"query": <fixed text>, "variables": {...}}. The
// query texts are constants; the account id, zone ids and dates travel only as variables, so no
// value from anywhere can change what a query asks. The caller posts a body with its token and
// hands the answer's bytes back.
//
// An answer is {"data": {"viewer": {...}}}, or, when the service refuses, carries "errors"
// ([{"message": "..."}]). Every reader answers its result and an optional error text:
//   the answer is not a JSON object                        "not JSON"
//   "errors" is a non-empty list of objects                its first "message" when that is
//                                                          text, else "refused"
// and an empty result beside the error. A missing viewer, account or group list is an empty
// result and no error. A count is a JSON number with a whole value (clamped to 64 bits); any
// other value, a fraction included, counts 0. Pure; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/vendors/cloudflare.h"

namespace mox::Cloudflare {

inline constexpr std::string_view accountTrafficText =
    "query($a:String!,$s:Date!){viewer{accounts(filter:{accountTag:$a}){httpRequests1dGroups("
    "limit:7,filter:{date_geq:$s},orderBy:[date_ASC]){dimensions{date} sum{requests bytes threats "
    "cachedRequests} uniq{uniques}}}}}";
inline constexpr std::string_view zoneTrafficText =
    "query($z:[String!],$s:Date!){viewer{zones(filter:{zoneTag_in:$z}){zoneTag "
    "httpRequests1dGroups(limit:7,filter:{date_geq:$s},orderBy:[date_ASC]){dimensions{date} "
    "sum{requests bytes threats cachedRequests} uniq{uniques}}}}}";
inline constexpr std::string_view invocationsText =
    "query($a:String!,$s:Time!){viewer{accounts(filter:{accountTag:$a}){"
    "workersInvocationsAdaptive(limit:100,filter:{datetime_geq:$s}){dimensions{scriptName} "
    "sum{requests errors}}}}}";

struct GraphQLAnswer {
  std::optional<nlohmann::json> viewer;  // data.viewer, when it is an object
  std::optional<std::string> error;
};

GraphQLAnswer graphQL(std::string_view bytes);

// The body {"query": query, "variables": variables}, compact, keys sorted; empty when a text in
// the variables is not UTF-8 (such a body cannot be written).
std::string requestBody(std::string_view query, const nlohmann::json& variables);

// At most 7 days of the account's HTTP traffic from `since` (yyyy-MM-dd) on, oldest first.
std::string accountTrafficQuery(std::string_view account, std::string_view since);
// The same per zone, for the zones named.
std::string zoneTrafficQuery(const std::vector<std::string>& zones, std::string_view since);
// Workers invocations from `since` (an internet date-time) on, at most 100 groups by script.
std::string invocationsQuery(std::string_view account, std::string_view since);

// The traffic totals of one analytics group: "sum" requests, bytes, threats, cachedRequests and
// "uniq" uniques.
Totals totals(const nlohmann::json& group);

// A count of a group: group[block][key] as a whole number, else 0.
std::int64_t num(const nlohmann::json& group, std::string_view block, std::string_view key);
// A dimension of a group: group["dimensions"][key] when it is text.
const std::string* dim(const nlohmann::json& group, std::string_view key);
// Reads the answer's envelope and calls `fn` with each group of viewer.accounts[0][dataset], in
// the answer's order, when that is a list of objects (no call when any step is missing or
// mistyped). Answers the envelope's error.
std::optional<std::string> eachAccountGroup(std::string_view bytes, std::string_view dataset,
                                            const std::function<void(const nlohmann::json&)>& fn);

struct TrafficDays {
  std::vector<Day> days;  // in the answer's order; a group without a text date is left out
  std::optional<std::string> error;
  bool operator==(const TrafficDays&) const = default;
};
TrafficDays accountTraffic(std::string_view bytes);

struct ZoneTraffic {
  // Per "zoneTag": the sum of its groups (all zeros without groups); a tag given twice keeps
  // the later zone's sum.
  std::map<std::string, Totals> zones;
  std::optional<std::string> error;
  bool operator==(const ZoneTraffic&) const = default;
};
ZoneTraffic zoneTraffic(std::string_view bytes);

struct Invocation {
  std::int64_t requests = 0;
  std::int64_t errors = 0;
  bool operator==(const Invocation&) const = default;
};
struct Invocations {
  std::map<std::string, Invocation> scripts;  // groups added up by "scriptName"
  std::optional<std::string> error;
  bool operator==(const Invocations&) const = default;
};
Invocations invocations(std::string_view bytes);

}  // namespace mox::Cloudflare
