// One Cloudflare account as the workspace's dashboard shows it: the account, its zones, Workers
// scripts, Pages projects, R2 buckets, D1 databases, KV namespaces and tunnels, a week of HTTP
// traffic for the account and per zone, the plan subscriptions, and the usage counters from
// which billed meters are derived (cloudflare_meters.h).
//
// These are the values that the answer readers fill (cloudflare_rest.h, cloudflare_graphql.h,
// cloudflare_usage.h) and the caller assembles into one `Snapshot`. The library never talks to
// the service: fetching, the API token and scheduling are the caller's.
//
// Points in time are seconds since the epoch. Every count is a 64-bit integer and every sum of
// counts saturates at the ends of that range rather than wrapping: the numbers come from a
// service, and a silly one must not become undefined behaviour. Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mox::Cloudflare {

struct Account {
  std::string id;
  std::string name;  // the id when the answer gives none
  bool operator==(const Account&) const = default;
};

struct Zone {
  std::string id;
  std::string name;         // the zone's domain name
  std::string status = "?";
  std::string plan = "\u2014";  // the plan's name; an em dash when the answer gives none
  bool paused = false;
  bool operator==(const Zone&) const = default;
};

struct Worker {
  std::string name;  // the script's identifier, which is also its name
  std::optional<double> modified;
  // Traffic of the window, set by the caller from `invocations` (cloudflare_graphql.h).
  std::optional<std::int64_t> requests;
  std::optional<std::int64_t> errors;
  bool operator==(const Worker&) const = default;
};

struct Pages {
  std::string name;
  std::vector<std::string> domains;    // custom domains before those ending in ".pages.dev"
  std::optional<std::string> status;   // of the latest deployment's latest stage
  std::optional<double> deployed;      // when that stage ended, or else when it started
  bool operator==(const Pages&) const = default;
};

struct Bucket {
  std::string name;
  std::optional<double> created;
  bool operator==(const Bucket&) const = default;
};

struct Database {
  std::string id;  // its UUID
  std::string name;
  std::int64_t bytes = 0;
  std::int64_t tables = 0;
  bool operator==(const Database&) const = default;
};

struct Namespace {
  std::string id;
  std::string title;
  bool operator==(const Namespace&) const = default;
};

struct Tunnel {
  std::string id;
  std::string name;
  std::string status = "?";
  std::int64_t connections = 0;  // entries in the answer's list of the tunnel's connections
  bool operator==(const Tunnel&) const = default;
};

// HTTP traffic over some period.
struct Totals {
  std::int64_t requests = 0;
  std::int64_t bytes = 0;
  std::int64_t threats = 0;
  std::int64_t cached = 0;   // requests served from cache
  std::int64_t uniques = 0;  // unique visitors

  // cached / requests and threats / requests as doubles; 0 when there are no requests.
  double cacheRatio() const;
  double threatRatio() const;

  bool operator==(const Totals&) const = default;
};

// Field by field; unique visitors add up too (a visitor of two days counts twice).
Totals operator+(const Totals& a, const Totals& b);

// One day of traffic; `date` is the day exactly as the analytics service names it (yyyy-MM-dd).
struct Day {
  std::string date;
  Totals totals;
  bool operator==(const Day&) const = default;
};

struct Subscription {
  std::string plan;       // the rate plan's identifier, e.g. "workers_paid", "r2_paid"
  std::string name;       // the plan's public name; the identifier when absent
  std::string scope;      // empty when absent
  std::optional<std::string> zone;  // the name of the zone it belongs to
  double price = 0;       // as the answer gives it
  std::string frequency;  // e.g. "monthly"; empty when absent
  bool operator==(const Subscription&) const = default;
};

struct Plans {
  std::vector<Subscription> subscriptions;

  // Whether some subscription's plan is exactly "workers_paid" / "r2_paid" (case matters).
  bool workersPaid() const;
  bool r2Paid() const;
  // The prices of the subscriptions billed exactly "monthly", added in list order; 0 for none.
  double monthly() const;

  bool operator==(const Plans&) const = default;
};

// Usage counters of the current month and day. Keys are bucket names (r2*), database ids (d1*)
// or KV action types such as "read" and "write" (kv*).
struct Usage {
  std::int64_t workersMonth = 0;
  std::int64_t workersToday = 0;
  std::map<std::string, std::int64_t> r2Bytes;    // stored bytes at the newest sample
  std::map<std::string, std::int64_t> r2Objects;  // objects at the newest sample
  std::map<std::string, std::int64_t> r2ClassA;   // class A operations this month
  std::map<std::string, std::int64_t> r2ClassB;   // class B operations this month
  std::map<std::string, std::int64_t> d1Read;     // rows read this month
  std::map<std::string, std::int64_t> d1Written;  // rows written this month
  std::int64_t d1ReadToday = 0;
  std::int64_t d1WrittenToday = 0;
  std::map<std::string, std::int64_t> d1Bytes;    // database size on the newest day
  std::map<std::string, std::int64_t> kvMonth;
  std::map<std::string, std::int64_t> kvToday;

  // Sums of the maps' values (0 for an empty map).
  std::int64_t r2TotalBytes() const;
  std::int64_t classA() const;
  std::int64_t classB() const;
  std::int64_t d1ReadMonth() const;
  std::int64_t d1WrittenMonth() const;
  std::int64_t d1TotalBytes() const;

  bool operator==(const Usage&) const = default;
};

// The whole dashboard. A default snapshot is stamped with the wall clock's time as `fetchedAt`;
// the caller then stores the readers' results into its fields.
struct Snapshot {
  std::optional<Account> account;
  std::vector<Zone> zones;
  std::vector<Worker> workers;
  std::vector<Pages> pages;
  std::vector<Bucket> buckets;
  std::vector<Database> databases;
  std::vector<Namespace> namespaces;
  std::vector<Tunnel> tunnels;
  std::vector<Day> traffic;                   // the account's daily traffic, oldest day first
  std::map<std::string, Totals> zoneTraffic;  // per zone id: totals of the window
  std::map<std::string, std::string> denied;  // the caller's own notes; nothing here reads it
  Usage usage;
  Plans plans;
  double fetchedAt;

  Snapshot();
  explicit Snapshot(double fetchedAt) : fetchedAt(fetchedAt) {}

  // The sum of every day's totals; all zeros without days.
  Totals week() const;

  bool operator==(const Snapshot&) const = default;
};

// The sum of the values of a counter map, saturating.
std::int64_t sum(const std::map<std::string, std::int64_t>& counts);

// Adds n to counts[key] (a new key starts from 0), saturating.
void add(std::map<std::string, std::int64_t>& counts, const std::string& key, std::int64_t n);

}  // namespace mox::Cloudflare
