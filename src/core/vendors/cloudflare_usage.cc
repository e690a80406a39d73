/*
 * Builds the request bodies for six usage queries and folds the answers into counters. Each reader
 * passes eachAccountGroup a lambda that updates the result it captured by reference, and whatever
 * that call returns becomes the result's error. Request and row counts are flows and are added up;
 * stored sizes are levels, so the two storage readers keep one sample per key, chosen by Newest. A
 * reader must be given the answer to its own query, since it looks for that query's dataset and
 * field names.
 */
#include "core/vendors/cloudflare_usage.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/saturating.h"
#include "core/vendors/cloudflare.h"
#include "core/vendors/cloudflare_graphql.h"

namespace mox::Cloudflare {

namespace {

using Json = nlohmann::json;

// Binds "a" and "s", the variable names declared by all six query texts in the header; renaming
// one there without changing it here breaks the request.
std::string body(std::string_view query, std::string_view account, std::string since) {
  return requestBody(query, {{"a", std::string(account)}, {"s", std::move(since)}});
}

// A group without a "date" is not today's, so its numbers still reach the month's figures but not
// the day's.
bool is_today(const Json& group, std::string_view today) {
  const std::string* date = dim(group, "date");
  return date != nullptr && *date == today;
}

// Keeps, per key, the value of the first group whose stamp is greater than any before it.
struct Newest {
  std::map<std::string, std::string> stamps;

  // Records as well as tests: a true answer has already stored the stamp, so the caller must then
  // store the value. Byte order equals time order only while stamps share one fixed-width form.
  // "2024-06-02" replaces "2024-06-01", but a second "2024-06-02" is refused.
  bool replaces(const std::string& key, const std::string& stamp) {
    auto it = stamps.find(key);
    if (it != stamps.end() && !(it->second < stamp)) return false;
    stamps[key] = stamp;
    return true;
  }
};

}  // namespace

bool isClassA(std::string_view actionType) {
  return std::find(classA.begin(), classA.end(), actionType) != classA.end();
}

bool isClassB(std::string_view actionType) {
  return std::find(classB.begin(), classB.end(), actionType) != classB.end();
}

std::string workersMonthQuery(std::string_view account, std::string_view monthStart) {
  return body(workersMonthText, account, std::string(monthStart));
}
std::string r2StorageQuery(std::string_view account, std::string_view since) {
  return body(r2StorageText, account, std::string(since));
}
std::string r2OperationsQuery(std::string_view account, std::string_view monthStart) {
  return body(r2OperationsText, account, std::string(monthStart) + "T00:00:00Z");
}
std::string d1AnalyticsQuery(std::string_view account, std::string_view monthStart) {
  return body(d1AnalyticsText, account, std::string(monthStart));
}
std::string d1StorageQuery(std::string_view account, std::string_view since) {
  return body(d1StorageText, account, std::string(since));
}
std::string kvOperationsQuery(std::string_view account, std::string_view monthStart) {
  return body(kvOperationsText, account, std::string(monthStart));
}

WorkersCounts workersMonth(std::string_view bytes, std::string_view today) {
  WorkersCounts out;
  out.error = eachAccountGroup(bytes, "workersInvocationsAdaptive", [&](const Json& group) {
    const std::int64_t n = num(group, "sum", "requests");
    out.month = ovix::saturating_add(out.month, n);
    if (is_today(group, today)) out.today = ovix::saturating_add(out.today, n);
  });
  return out;
}

R2StorageCounts r2Storage(std::string_view bytes) {
  R2StorageCounts out;
  Newest newest;
  out.error = eachAccountGroup(bytes, "r2StorageAdaptiveGroups", [&](const Json& group) {
    const std::string* bucket = dim(group, "bucketName");
    const std::string* stamp = dim(group, "datetime");
    // The call to replaces stands last because it changes state; a group without a bucket or stamp
    // must not leave a mark there.
    if (bucket == nullptr || stamp == nullptr || !newest.replaces(*bucket, *stamp)) return;
    // Assigned, not added to the old entry, because adding samples of a level would count the same
    // stored data repeatedly. Bytes and objects are replaced together, so both come from the same
    // sample.
    out.bytes[*bucket] =
        ovix::saturating_add(num(group, "max", "payloadSize"), num(group, "max", "metadataSize"));
    out.objects[*bucket] = num(group, "max", "objectCount");
  });
  return out;
}

R2OperationCounts r2Operations(std::string_view bytes) {
  R2OperationCounts out;
  out.error = eachAccountGroup(bytes, "r2OperationsAdaptiveGroups", [&](const Json& group) {
    const std::string* action = dim(group, "actionType");
    const std::string* bucket = dim(group, "bucketName");
    if (action == nullptr || bucket == nullptr) return;
    const std::int64_t n = num(group, "sum", "requests");
    // An action in neither list falls through and leaves no entry: 40 "GetObject" requests add 40
    // to the bucket's class B, while 40 "DeleteObject" requests add nothing.
    if (isClassA(*action)) {
      add(out.classA, *bucket, n);
    } else if (isClassB(*action)) {
      add(out.classB, *bucket, n);
    }
  });
  return out;
}

D1Counts d1Analytics(std::string_view bytes, std::string_view today) {
  D1Counts out;
  out.error = eachAccountGroup(bytes, "d1AnalyticsAdaptiveGroups", [&](const Json& group) {
    const std::string* id = dim(group, "databaseId");
    if (id == nullptr) return;
    const std::int64_t r = num(group, "sum", "rowsRead");
    const std::int64_t w = num(group, "sum", "rowsWritten");
    add(out.read, *id, r);
    add(out.written, *id, w);
    // Today's rows are in the per-database figures as well, so the two must not be summed. A
    // database with 10 rows read yesterday and 5 today has 15 in read and contributes 5 to
    // readToday.
    if (is_today(group, today)) {
      out.readToday = ovix::saturating_add(out.readToday, r);
      out.writtenToday = ovix::saturating_add(out.writtenToday, w);
    }
  });
  return out;
}

D1Sizes d1Storage(std::string_view bytes) {
  D1Sizes out;
  Newest newest;
  out.error = eachAccountGroup(bytes, "d1StorageAdaptiveGroups", [&](const Json& group) {
    const std::string* id = dim(group, "databaseId");
    const std::string* date = dim(group, "date");
    // Several days may come back for one database; only the newest day's size is kept, whatever
    // order the groups arrive in.
    if (id == nullptr || date == nullptr || !newest.replaces(*id, *date)) return;
    out.bytes[*id] = num(group, "max", "databaseSizeBytes");
  });
  return out;
}

KvCounts kvOperations(std::string_view bytes, std::string_view today) {
  KvCounts out;
  out.error = eachAccountGroup(bytes, "kvOperationsAdaptiveGroups", [&](const Json& group) {
    const std::string* action = dim(group, "actionType");
    if (action == nullptr) return;
    const std::int64_t n = num(group, "sum", "requests");
    add(out.month, *action, n);
    // An action type with no group dated today gets no key in out.today, so a lookup there has to
    // allow for a missing entry.
    if (is_today(group, today)) add(out.today, *action, n);
  });
  return out;
}

}  // namespace mox::Cloudflare
