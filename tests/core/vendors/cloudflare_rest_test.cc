/*
 * Checks how the answers of the Cloudflare REST API become typed lists. A body first passes the
 * envelope, which yields either a result or an error text; each list parser then hands on that
 * error or turns the result into items with its own defaults and order. Larger answers come from
 * fixture files, small ones are written inline. Instants are compared with the outcome of a
 * separate time helper, and the date parser has its own table at the end.
 */
#include "core/vendors/cloudflare_rest.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "vendor_times.h"
#include "test_paths.h"

namespace mox::Cloudflare {
namespace {

using test_times::at;

// Reads a fixture byte for byte. The check is not fatal because a fatal one needs a function that
// returns void; a missing file therefore reports its name here, and the caller goes on with empty
// text.
std::string fixture(const std::string& name) {
  std::ifstream in(ovix::test::source_dir() + "/tests/core/vendors/fixtures/cloudflare/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Reduces a listing to one text per item, so a test can compare the whole order in one line and
// look at single items afterwards.
template <typename T, typename F>
std::vector<std::string> names(const Listing<T>& l, F field) {
  std::vector<std::string> out;
  for (const T& t : l.items) out.push_back(field(t));
  return out;
}

// Only the JSON value true under "success" passes; the text "true" and the number 1 are refused.
// On failure the first entry of "errors" alone is used, as code, space and message, or whichever
// of the two is there. "refused" stands in when there is no such object. A message alone loses the
// blank and the tab around it, while a line feed at the end stays. With success true, "errors" is
// ignored.
TEST(CloudflareRest, EnvelopeErrors) {
  struct Case {
    const char* body;
    std::optional<std::string> error;
  } cases[] = {
      {"", "not JSON"},
      {"[]", "not JSON"},
      {"{\"success\":true", "not JSON"},
      {"{\"success\":true,\"result\":1,\"success\":false}", "refused"},  // the last key counts
      {"{\"success\":false,\"errors\":[]}", "refused"},
      {"{\"success\":\"true\",\"result\":[]}", "refused"},
      {"{\"success\":1,\"result\":[]}", "refused"},
      {"{\"success\":false,\"errors\":[1]}", "refused"},
      {"{\"success\":false,\"errors\":{\"code\":1}}", "refused"},
      {"{\"success\":false,\"errors\":[{\"code\":9109,\"message\":\"Invalid access token\"}]}",
       "9109 Invalid access token"},
      {"{\"success\":false,\"errors\":[{\"code\":10000,\"message\":\"Authentication error\"},"
       "{\"code\":1,\"message\":\"second\"}]}",
       "10000 Authentication error"},
      {"{\"errors\":[{\"message\":\"\\u00a0only a message\\t\"}]}", "only a message"},
      {"{\"success\":false,\"errors\":[{\"code\":\"E12\",\"message\":\"x\\n\"}]}", "E12 x\n"},
      {"{\"success\":false,\"errors\":[{\"code\":7}]}", "7"},
      {"{\"success\":false,\"errors\":[{\"code\":7.5,\"message\":null}]}", "7.5"},
      {"{\"success\":false,\"errors\":[{}]}", ""},
      {"{\"success\":true}", std::nullopt},
      {"{\"success\":true,\"result\":[],\"errors\":[{\"code\":1,\"message\":\"ignored\"}]}",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const Envelope e = envelope(c.body);
    EXPECT_EQ(e.error, c.error) << c.body;
    // Error and result exclude each other, so a caller that finds an error has no half-read result
    // to deal with.
    if (e.error) {
      EXPECT_FALSE(e.result) << c.body;
    }
  }
  EXPECT_EQ(envelope("{\"success\":true,\"result\":{\"a\":1}}").result,
            nlohmann::json::parse("{\"a\":1}"));
}

// Covers the two ways to get an empty list: with the envelope's error, which each parser passes on
// unchanged, or without one when the result has another shape.
TEST(CloudflareRest, ListsCarryTheEnvelopeErrorOrNothingForOtherShapes) {
  const std::string refused = "{\"success\":false,\"errors\":[{\"code\":9109,\"message\":\"bad\"}]}";
  EXPECT_EQ(zones(refused), (Listing<Zone>{{}, "9109 bad"}));
  EXPECT_EQ(workers("nope"), (Listing<Worker>{{}, "not JSON"}));
  EXPECT_EQ(buckets(refused).error, "9109 bad");
  EXPECT_EQ(subscriptions(refused).error, "9109 bad");
  // A result that is missing, or not a list of objects, is an empty list without an error.
  for (const char* body : {"{\"success\":true}", "{\"success\":true,\"result\":{}}",
                           "{\"success\":true,\"result\":[{\"id\":\"a\"},2]}",
                           "{\"success\":true,\"result\":[]}"}) {
    // One entry that is not an object empties the whole list: the account "a" beside the number 2
    // is not kept.
    EXPECT_EQ(accounts(body), Listing<Account>{}) << body;
    EXPECT_EQ(subscriptions(body), Listing<Subscription>{}) << body;
  }
  // The bucket list sits in an object; a plain list is no bucket answer.
  EXPECT_EQ(buckets("{\"success\":true,\"result\":[{\"name\":\"a\"}]}"), Listing<Bucket>{});
  // The same rule holds one level deeper, where the number 1 discards the bucket next to it.
  EXPECT_EQ(buckets("{\"success\":true,\"result\":{\"buckets\":[{\"name\":\"a\"},1]}}"),
            Listing<Bucket>{});
}

TEST(CloudflareRest, Accounts) {
  const auto l = accounts(fixture("accounts.json"));
  EXPECT_FALSE(l.error);
  // The order is part of the check, and the last two accounts show their id as the name.
  EXPECT_EQ(l.items, (std::vector<Account>{
                         {"a1b2c3", "Example Ltd"}, {"d4e5f6", "d4e5f6"}, {"0789ab", "0789ab"}}));
}

// The expected order follows the names, not the ids. z2 and z4 have the same name, so their order
// relative to each other is fixed as well.
TEST(CloudflareRest, ZonesByComposedNameWithDefaults) {
  const auto l = zones(fixture("zones.json"));
  EXPECT_FALSE(l.error);
  EXPECT_EQ(names(l, [](const Zone& z) { return z.id; }),
            (std::vector<std::string>{"z2", "z4", "z3", "z1", "z6", "z7"}));
  // "?" and the dash are the texts shown in place of a status and a plan; z1 is the contrast, with
  // a real value for both.
  EXPECT_EQ(l.items[0], (Zone{"z2", "Apex.example", "?", "\u2014", false}));
  EXPECT_EQ(l.items[1], (Zone{"z4", "Apex.example", "moved", "\u2014", false}));
  EXPECT_EQ(l.items[2], (Zone{"z3", "blog.example", "pending", "\u2014", true}));
  EXPECT_EQ(l.items[3], (Zone{"z1", "shop.example", "active", "Free Website", false}));
}

// Newest first, and workers without a usable date go to the end instead of being dropped. The
// dates checked below fall from June to May and then stop.
TEST(CloudflareRest, WorkersNewestFirstUndatedLast) {
  const auto l = workers(fixture("workers.json"));
  EXPECT_EQ(names(l, [](const Worker& w) { return w.name; }),
            (std::vector<std::string>{"offset", "api", "mail-hook", "undated", "bad-date"}));
  EXPECT_EQ(l.items[1].modified, at("2024-06-01T10:20:30Z"));
  EXPECT_EQ(l.items[2].modified, at("2024-05-02T08:00:00Z"));
  EXPECT_FALSE(l.items[3].modified);
  // The list of scripts leaves the request and error counts unset, which differs from a count of
  // 0.
  EXPECT_FALSE(l.items[0].requests || l.items[0].errors);
}

// Projects run from the latest deployment back, and "draft", which has none, comes last with no
// domains, date or status.
TEST(CloudflareRest, PagesDomainsAndDeployments) {
  const auto l = pages(fixture("pages.json"));
  EXPECT_EQ(names(l, [](const Pages& p) { return p.name; }),
            (std::vector<std::string>{"site", "docs", "older", "draft"}));
  EXPECT_EQ(l.items[0].deployed, at("2024-06-03T09:00:00Z"));  // ended_on null: the start
  EXPECT_EQ(l.items[0].status, "active");
  // The sequence of the domains matters here: it is not alphabetical, and the two pages.dev names
  // come last.
  EXPECT_EQ(l.items[1].domains,
            (std::vector<std::string>{"shop.example", "example", "app.pages.dev", "x.pages.dev"}));
  EXPECT_EQ(l.items[1].deployed, at("2024-06-01T10:05:00Z"));
  EXPECT_EQ(l.items[1].status, "success");
  EXPECT_FALSE(l.items[2].status);  // not text
  EXPECT_EQ(l.items[3], (Pages{"draft", {}, std::nullopt, std::nullopt}));
}

// Sorted by size, falling. u30a and u30b both have 30 bytes, so they show that equal sizes keep a
// fixed order; "frac" counts as 0 bytes and ends the list, still present.
TEST(CloudflareRest, DatabasesLargestFirstStable) {
  const auto l = databases(fixture("databases.json"));
  EXPECT_EQ(names(l, [](const Database& d) { return d.id; }),
            (std::vector<std::string>{"u30a", "u30b", "u20", "u10", "u0", "frac"}));
  EXPECT_EQ(l.items[0], (Database{"u30a", "thirty-a", 30, 4}));
  EXPECT_EQ(l.items[1], (Database{"u30b", "thirty-b", 30, 0}));
  EXPECT_EQ(l.items[5].bytes, 0);  // 1.5 bytes is no size
}

TEST(CloudflareRest, TunnelsNamespacesBucketsSubscriptions) {
  const auto t = tunnels(fixture("tunnels.json"));
  // Ordered by name, as the ids t1, t3, t2 show. A tunnel can have "?" for its state and 0 as its
  // last field.
  EXPECT_EQ(t.items, (std::vector<Tunnel>{{"t1", "Home", "down", 0},
                                          {"t3", "lab", "?", 0},
                                          {"t2", "office", "healthy", 2}}));

  // A namespace without a title is dropped, unlike an account, and the rest keep the order of the
  // answer: "b" stays before "a".
  const auto n = namespaces(
      "{\"success\":true,\"result\":[{\"id\":\"k2\",\"title\":\"b\"},{\"id\":\"k1\"},"
      "{\"id\":\"k0\",\"title\":\"a\"}]}");
  EXPECT_EQ(n.items, (std::vector<Namespace>{{"k2", "b"}, {"k0", "a"}}));

  const auto b = buckets(fixture("buckets.json"));
  // A bucket without a date stays in the list, with the date unset.
  EXPECT_EQ(b.items, (std::vector<Bucket>{{"media", at("2024-03-01T12:00:00Z")},
                                          {"logs", std::nullopt}}));

  const auto s = subscriptions(fixture("subscriptions.json"));
  ASSERT_EQ(s.items.size(), 3u);
  EXPECT_EQ(s.items[0], (Subscription{"workers_paid", "Workers Paid", "account", std::nullopt, 5.0,
                                      "monthly"}));
  EXPECT_EQ(s.items[1], (Subscription{"r2_paid", "r2_paid", "", "shop.example", 0.5, "monthly"}));
  EXPECT_EQ(s.items[2], (Subscription{"pro", "Pro Plan", "zone", std::nullopt, 0, ""}));
  // The two monthly prices, 5 + 0.5, make up the sum; the third subscription has price 0.
  EXPECT_DOUBLE_EQ(Plans{s.items}.monthly(), 5.5);
}

TEST(CloudflareRest, Dates) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<double> want;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"2024-06-01T10:20:30.123456Z", at("2024-06-01T10:20:30Z")},
      {"2024-06-01T10:20:30Z", at("2024-06-01T10:20:30Z")},
      {"2024-06-01T12:20:30.9+02:00", at("2024-06-01T10:20:30Z")},
      // A fraction in digits of another script is a fraction too.
      {"2024-06-01T10:20:30.\u0663Z", at("2024-06-01T10:20:30Z")},
      {"2024-06-01", std::nullopt},
      {"2024-06-01T10:20:30", std::nullopt},
      {"2024-06-01T10:20Z", std::nullopt},
      {"2024-06-01T10:20:30.Z", std::nullopt},
      {"2024-02-30T10:20:30Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date(c.text), c.want) << c.text.value_or("(none)");
  }
}

TEST(CloudflareRest, Constants) {
  EXPECT_TRUE(api.starts_with("https://"));
  // The base ends without a slash, so a path joined to it has to bring its own.
  EXPECT_TRUE(api.ends_with("/client/v4"));
  EXPECT_EQ(keychainService, "CLOUDFLARE_API_TOKEN");
}

}  // namespace
}  // namespace mox::Cloudflare
