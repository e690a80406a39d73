/*
 * Checks the GraphQL side of the Cloudflare client: building request bodies, opening the answer
 * envelope, and folding groups into days, zone totals and script counts. Answers are composed as
 * JSON text by two small helpers, so a test states just the groups it cares about. The parsers are
 * expected to return an error text when the answer carries one, and an empty result without error
 * when the shape is merely unfamiliar. Sums are checked to saturate.
 */
#include "core/vendors/cloudflare_graphql.h"

#include <limits>

#include <gtest/gtest.h>

namespace mox::Cloudflare {
namespace {

// An answer whose first account holds `dataset` with the groups given (a JSON list text).
std::string account_answer(const std::string& dataset, const std::string& groups) {
  return "{\"data\":{\"viewer\":{\"accounts\":[{\"" + dataset + "\":" + groups + "}]}}}";
}

// Builds one dated group. The sums are raw JSON members, so a test can leave some out or give them
// a wrong type; the uniques are fixed at 3, which is why each expected day ends in 3.
std::string day(const std::string& date, const std::string& sums) {
  return "{\"dimensions\":{\"date\":\"" + date + "\"},\"sum\":{" + sums +
         "},\"uniq\":{\"uniques\":3}}";
}

// An error needs a list whose first entry is an object: its message is the error, or "refused"
// when the message is missing or not text. Such an error also hides a viewer that is present. An
// empty list, a list of plain text or an object under "errors" is ignored. A top level that is not
// an object counts as "not JSON", while a viewer of the wrong type gives neither viewer nor error.
TEST(CloudflareGraphQL, Envelope) {
  struct Case {
    const char* body;
    bool viewer;
    std::optional<std::string> error;
  } cases[] = {
      {"not json", false, "not JSON"},
      {"[{\"data\":{}}]", false, "not JSON"},
      {"{\"data\":null,\"errors\":[{\"message\":\"rate limited\",\"path\":[\"viewer\"]}]}", false,
       "rate limited"},
      {"{\"data\":null,\"errors\":[{\"extensions\":{}}]}", false, "refused"},
      {"{\"data\":{\"viewer\":{}},\"errors\":[{\"message\":5}]}", false, "refused"},
      {"{\"data\":{\"viewer\":{}},\"errors\":[]}", true, std::nullopt},
      {"{\"data\":{\"viewer\":{}},\"errors\":[\"x\"]}", true, std::nullopt},
      {"{\"data\":{\"viewer\":{}},\"errors\":{\"message\":\"m\"}}", true, std::nullopt},
      {"{\"data\":{\"viewer\":[]}}", false, std::nullopt},
      {"{\"data\":[]}", false, std::nullopt},
      {"{}", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const GraphQLAnswer a = graphQL(c.body);
    EXPECT_EQ(a.viewer.has_value(), c.viewer) << c.body;
    EXPECT_EQ(a.error, c.error) << c.body;
  }
}

// The bodies are compared as exact text, so spacing and key order count too. Variables come out
// sorted by key, which puts "s" before "z" in the zone query although the query declares $z first.
TEST(CloudflareGraphQL, BodiesAreTheFixedQueriesWithVariables) {
  EXPECT_EQ(accountTrafficQuery("acc1", "2024-06-01"),
            "{\"query\":\"query($a:String!,$s:Date!){viewer{accounts(filter:{accountTag:$a}){"
            "httpRequests1dGroups(limit:7,filter:{date_geq:$s},orderBy:[date_ASC]){dimensions{date}"
            " sum{requests bytes threats cachedRequests} uniq{uniques}}}}}\","
            "\"variables\":{\"a\":\"acc1\",\"s\":\"2024-06-01\"}}");
  EXPECT_EQ(zoneTrafficQuery({"z1", "z2"}, "2024-06-01"),
            "{\"query\":\"query($z:[String!],$s:Date!){viewer{zones(filter:{zoneTag_in:$z}){zoneTag"
            " httpRequests1dGroups(limit:7,filter:{date_geq:$s},orderBy:[date_ASC]){dimensions{date}"
            " sum{requests bytes threats cachedRequests} uniq{uniques}}}}}\","
            "\"variables\":{\"s\":\"2024-06-01\",\"z\":[\"z1\",\"z2\"]}}");
  // An empty zone list is still sent as an empty JSON list, not left out. This case also ties the
  // body to the zoneTrafficText constant.
  EXPECT_EQ(zoneTrafficQuery({}, "d"),
            "{\"query\":\"" + std::string(zoneTrafficText) + "\",\"variables\":{\"s\":\"d\",\"z\":[]}}");
  EXPECT_EQ(invocationsQuery("acc1", "2024-06-01T00:00:00Z"),
            "{\"query\":\"query($a:String!,$s:Time!){viewer{accounts(filter:{accountTag:$a}){"
            "workersInvocationsAdaptive(limit:100,filter:{datetime_geq:$s}){dimensions{scriptName}"
            " sum{requests errors}}}}}\","
            "\"variables\":{\"a\":\"acc1\",\"s\":\"2024-06-01T00:00:00Z\"}}");
}

// Values travel only as JSON strings under "variables". The body is parsed back to show that
// quotes and braces in a value come through unchanged while the query still equals its constant,
// and that no third top-level key appears.
TEST(CloudflareGraphQL, VariablesCannotReachTheQueryText) {
  const std::string hostile = "x\"}){viewer{zones{zoneTag}}}#";
  const auto body = nlohmann::json::parse(accountTrafficQuery(hostile, "2024-06-01\"}"));
  EXPECT_EQ(body["query"], accountTrafficText);
  EXPECT_EQ(body["variables"]["a"], hostile);
  EXPECT_EQ(body["variables"]["s"], "2024-06-01\"}");
  EXPECT_EQ(body.size(), 2u);
  // Text that is not UTF-8 has no JSON form: no body at all.
  EXPECT_EQ(invocationsQuery("bad\xff", "s"), "");
}

TEST(CloudflareGraphQL, AccountTrafficKeepsAnswerOrderAndDropsUndatedGroups) {
  // Seven days, the same number as the query's limit, with requests of 10 to 70, so that a lost or
  // moved day shows.
  std::string groups = "[";
  for (int d = 1; d <= 7; ++d) {
    if (d > 1) groups += ",";
    groups += day("2024-06-0" + std::to_string(d), "\"requests\":" + std::to_string(d * 10) +
                                                       ",\"bytes\":100,\"threats\":1,"
                                                       "\"cachedRequests\":2");
  }
  groups += "]";
  auto t = accountTraffic(account_answer("httpRequests1dGroups", groups));
  ASSERT_EQ(t.days.size(), 7u);
  EXPECT_FALSE(t.error);
  EXPECT_EQ(t.days[0], (Day{"2024-06-01", {10, 100, 1, 2, 3}}));
  EXPECT_EQ(t.days[6].date, "2024-06-07");

  // The later date comes first here and must stay first, as the parser does not sort. The two
  // middle groups have no date, or a date that is a number, and are dropped. In the kept groups
  // 1e3 counts as 1000 because it is whole, while true and the text "4" count as 0; the negative
  // -2 passes through.
  t = accountTraffic(account_answer(
      "httpRequests1dGroups",
      "[" + day("2024-06-02", "\"requests\":1.5,\"bytes\":1e3") +
          ",{\"dimensions\":{},\"sum\":{\"requests\":9}}," +
          "{\"dimensions\":{\"date\":20240601},\"sum\":{\"requests\":9}}," +
          day("2024-06-01", "\"requests\":true,\"threats\":\"4\",\"cachedRequests\":-2") + "]"));
  ASSERT_EQ(t.days.size(), 2u);
  EXPECT_EQ(t.days[0], (Day{"2024-06-02", {0, 1000, 0, 0, 3}}));  // 1.5 requests is no count
  EXPECT_EQ(t.days[1], (Day{"2024-06-01", {0, 0, 0, -2, 3}}));

  // None of these answers holds a usable group: the account list is missing or empty, the dataset
  // is missing, a group is a number, or the dataset is empty. Each must equal an empty result with
  // no error, so a caller can tell no data from a refusal.
  for (const char* body :
       {"{\"data\":{\"viewer\":{}}}", "{\"data\":{\"viewer\":{\"accounts\":[]}}}",
        "{\"data\":{\"viewer\":{\"accounts\":[{}]}}}",
        "{\"data\":{\"viewer\":{\"accounts\":[{\"httpRequests1dGroups\":[1]}]}}}",
        "{\"data\":{\"viewer\":{\"accounts\":[3,{\"httpRequests1dGroups\":[]}]}}}"}) {
    EXPECT_EQ(accountTraffic(body), TrafficDays{}) << body;
  }
  EXPECT_EQ(accountTraffic("{\"errors\":[{\"message\":\"rate limited\"}]}"),
            (TrafficDays{{}, "rate limited"}));
}

TEST(CloudflareGraphQL, ZoneTrafficSumsGroupsPerTag) {
  // z1 has two days to add, z2 has no groups, one entry has no tag, and z3 appears twice.
  const std::string body =
      "{\"data\":{\"viewer\":{\"zones\":["
      "{\"zoneTag\":\"z1\",\"httpRequests1dGroups\":[" +
      day("2024-06-01", "\"requests\":10,\"bytes\":5") + "," +
      day("2024-06-02", "\"requests\":20,\"cachedRequests\":4") +
      "]},"
      "{\"zoneTag\":\"z2\"},"
      "{\"httpRequests1dGroups\":[]},"
      "{\"zoneTag\":\"z3\",\"httpRequests1dGroups\":[" + day("d", "\"requests\":1") + "]},"
      "{\"zoneTag\":\"z3\",\"httpRequests1dGroups\":[" + day("d", "\"requests\":9223372036854775807") +
      "," + day("d", "\"requests\":5") + "]}"
      "]}}}";
  const ZoneTraffic z = zoneTraffic(body);
  EXPECT_FALSE(z.error);
  ASSERT_EQ(z.zones.size(), 3u);
  // 10 + 20 requests, 5 bytes from the first day alone, 4 cached requests from the second, and 3 +
  // 3 uniques. Uniques are simply added across days.
  EXPECT_EQ(z.zones.at("z1"), (Totals{30, 5, 0, 4, 6}));
  // A tagged zone without groups keeps an entry of zeros, whereas the untagged entry is dropped;
  // hence three zones in the map.
  EXPECT_EQ(z.zones.at("z2"), Totals{});
  // The later z3 wins, and its sum stops at the largest count.
  EXPECT_EQ(z.zones.at("z3").requests, std::numeric_limits<std::int64_t>::max());
}

// Groups with the same script name add up: api has 5 + 7 requests and 1 + 0 errors. The group
// without a name is dropped with its 100 requests, but a named script without sums stays, at zero.
TEST(CloudflareGraphQL, InvocationsAddUpPerScript) {
  const Invocations i = invocations(account_answer(
      "workersInvocationsAdaptive",
      "[{\"dimensions\":{\"scriptName\":\"api\"},\"sum\":{\"requests\":5,\"errors\":1}},"
      "{\"dimensions\":{\"scriptName\":\"cron\"},\"sum\":{\"requests\":2}},"
      "{\"dimensions\":{},\"sum\":{\"requests\":100}},"
      "{\"dimensions\":{\"scriptName\":\"api\"},\"sum\":{\"requests\":7}},"
      "{\"dimensions\":{\"scriptName\":\"empty\"}}]"));
  EXPECT_FALSE(i.error);
  EXPECT_EQ(i.scripts, (std::map<std::string, Invocation>{
                           {"api", {12, 1}}, {"cron", {2, 0}}, {"empty", {0, 0}}}));
}

// Names repeat every 50 groups, so 5000 groups fold into 50 scripts with 5000 / 50 = 100 requests
// each.
TEST(CloudflareGraphQL, FiveThousandGroups) {
  std::string groups = "[";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) groups += ",";
    groups += "{\"dimensions\":{\"scriptName\":\"s" + std::to_string(i % 50) +
              "\"},\"sum\":{\"requests\":1,\"errors\":0}}";
  }
  groups += "]";
  const Invocations i = invocations(account_answer("workersInvocationsAdaptive", groups));
  ASSERT_EQ(i.scripts.size(), 50u);
  EXPECT_EQ(i.scripts.at("s7").requests, 100);
}

}  // namespace
}  // namespace mox::Cloudflare
