/*
 * Checks the request bodies and reply parsers for the Cloudflare usage counters, using strings
 * alone. Expected bodies are put together by hand from the query texts, and those texts are pinned
 * separately, so a change in either the wording or the wrapping shows up. Each parser test writes
 * a list of groups, lets answer() wrap it in the reply envelope and compares the counters that
 * come out. Parsers that single out today take the day as an argument, so no result depends on the
 * clock. The last test covers replies that hold no groups or carry an error.
 */
#include "core/vendors/cloudflare_usage.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/vendors/cloudflare_graphql.h"

namespace mox::Cloudflare {
namespace {

// The groups text is pasted in as it is, so it must already be a JSON array; it lands under the
// dataset's key in the one account of the reply.
std::string answer(const std::string& dataset, const std::string& groups) {
  return "{\"data\":{\"viewer\":{\"accounts\":[{\"" + dataset + "\":" + groups + "}]}}}";
}

TEST(CloudflareUsage, BodiesSendTheStartUnchangedButR2OperationsAsMidnightUtc) {
  struct Case {
    std::string body;
    std::string_view query;
    // What the body must carry as its variable s, which is not always the value passed in. The R2
    // operations query declares $s as Time!, so the day 2024-06-01 has to go out as
    // 2024-06-01T00:00:00Z, while the queries that declare Date! send the day alone.
    const char* start;
  } cases[] = {
      {workersMonthQuery("acc", "2024-06-01"), workersMonthText, "2024-06-01"},
      {r2StorageQuery("acc", "2024-06-10T08:00:00Z"), r2StorageText, "2024-06-10T08:00:00Z"},
      {r2OperationsQuery("acc", "2024-06-01"), r2OperationsText, "2024-06-01T00:00:00Z"},
      {d1AnalyticsQuery("acc", "2024-06-01"), d1AnalyticsText, "2024-06-01"},
      {d1StorageQuery("acc", "2024-06-03"), d1StorageText, "2024-06-03"},
      {kvOperationsQuery("acc", "2024-06-01"), kvOperationsText, "2024-06-01"},
  };
  for (const auto& c : cases) {
    // Plain concatenation gives valid JSON here because neither the query texts nor the values
    // hold a quote, backslash or line break. The comparison also fixes the member order: query
    // before variables, a before s.
    EXPECT_EQ(c.body, "{\"query\":\"" + std::string(c.query) +
                          "\",\"variables\":{\"a\":\"acc\",\"s\":\"" + c.start + "\"}}");
  }
  // The texts themselves, byte for byte.
  EXPECT_EQ(workersMonthText,
            "query($a:String!,$s:Date!){viewer{accounts(filter:{accountTag:$a}){"
            "workersInvocationsAdaptive(limit:1000,filter:{date_geq:$s}){sum{requests} "
            "dimensions{date}}}}}");
  // Newest first matters together with the limit: when more than 1000 samples match, the ones cut
  // off are the oldest, and r2Storage keeps just the newest sample of a bucket.
  EXPECT_EQ(r2StorageText,
            "query($a:String!,$s:Time!){viewer{accounts(filter:{accountTag:$a}){"
            "r2StorageAdaptiveGroups(limit:1000,filter:{datetime_geq:$s},orderBy:[datetime_DESC]){"
            "max{objectCount payloadSize metadataSize} dimensions{bucketName datetime}}}}}");
  EXPECT_EQ(r2OperationsText,
            "query($a:String!,$s:Time!){viewer{accounts(filter:{accountTag:$a}){"
            "r2OperationsAdaptiveGroups(limit:1000,filter:{datetime_geq:$s}){sum{requests} "
            "dimensions{actionType bucketName}}}}}");
  // Groups are split by day and by database, so 31 days of 40 databases can already fill 1240
  // groups, more than the 1000 the other texts ask for.
  EXPECT_EQ(d1AnalyticsText,
            "query($a:String!,$s:Date!){viewer{accounts(filter:{accountTag:$a}){"
            "d1AnalyticsAdaptiveGroups(limit:5000,filter:{date_geq:$s}){sum{rowsRead rowsWritten} "
            "dimensions{date databaseId}}}}}");
  EXPECT_EQ(d1StorageText,
            "query($a:String!,$s:Date!){viewer{accounts(filter:{accountTag:$a}){"
            "d1StorageAdaptiveGroups(limit:1000,filter:{date_geq:$s},orderBy:[date_DESC]){"
            "max{databaseSizeBytes} dimensions{date databaseId}}}}}");
  EXPECT_EQ(kvOperationsText,
            "query($a:String!,$s:Date!){viewer{accounts(filter:{accountTag:$a}){"
            "kvOperationsAdaptiveGroups(limit:1000,filter:{date_geq:$s}){sum{requests} "
            "dimensions{date actionType}}}}}");
}

TEST(CloudflareUsage, OperationClasses) {
  // The sizes catch an action added to or dropped from either list, which the few names tried
  // below could miss.
  EXPECT_EQ(classA.size(), 15u);
  EXPECT_EQ(classB.size(), 8u);
  EXPECT_TRUE(isClassA("PutObject") && isClassA("PutBucketLifecycleConfiguration"));
  EXPECT_TRUE(isClassB("GetObject") && isClassB("UsageSummary"));
  // Names match by exact case, and DeleteObject is not class B; R2OperationsByClass shows that it
  // counts in neither class.
  EXPECT_FALSE(isClassA("putobject") || isClassA("GetObject") || isClassB("DeleteObject"));
}

TEST(CloudflareUsage, WorkersMonthAndToday) {
  const WorkersCounts w = workersMonth(
      answer("workersInvocationsAdaptive",
             "[{\"sum\":{\"requests\":10},\"dimensions\":{\"date\":\"2024-06-10\"}},"
             "{\"sum\":{\"requests\":5},\"dimensions\":{\"date\":\"2024-06-09\"}},"
             "{\"sum\":{\"requests\":7}},"
             "{\"sum\":{\"requests\":2.5},\"dimensions\":{\"date\":\"2024-06-10\"}}]"),
      "2024-06-10");
  // The month is 10 + 5 + 7 = 22: the group without a date still counts there, but the fractional
  // 2.5 adds nothing, not even 2. Today is the 10 alone. The empty last member means no error.
  EXPECT_EQ(w, (WorkersCounts{22, 10, std::nullopt}));
}

TEST(CloudflareUsage, R2StorageKeepsTheFirstNewestSample) {
  const std::string newer =
      "{\"max\":{\"objectCount\":3,\"payloadSize\":1000,\"metadataSize\":24},"
      "\"dimensions\":{\"bucketName\":\"a\",\"datetime\":\"2024-06-02T00:00:00Z\"}}";
  const std::string older =
      "{\"max\":{\"objectCount\":1,\"payloadSize\":500,\"metadataSize\":0},"
      "\"dimensions\":{\"bucketName\":\"a\",\"datetime\":\"2024-06-01T00:00:00Z\"}}";
  // Same time as the newer sample but other numbers, so the result tells which of the two was
  // kept. The first one seen must win.
  const std::string tie =
      "{\"max\":{\"objectCount\":9,\"payloadSize\":9},"
      "\"dimensions\":{\"bucketName\":\"a\",\"datetime\":\"2024-06-02T00:00:00Z\"}}";
  // The time "x" is no date, yet the bucket is kept, so a sample needs a datetime text but not a
  // readable one. Its missing objectCount reads as 0.
  const std::string other =
      "{\"max\":{\"payloadSize\":7},\"dimensions\":{\"bucketName\":\"b\",\"datetime\":\"x\"}}";
  // Without a datetime the sample cannot be ranked by age and is left out, so no bucket "c" may
  // appear.
  const std::string undated = "{\"max\":{\"payloadSize\":7},\"dimensions\":{\"bucketName\":\"c\"}}";
  // Two orders of arrival: in the first the older sample must not replace the newer one, in the
  // second the newer must replace the older. The tie comes after the newer sample in both.
  for (const std::string& groups :
       {"[" + newer + "," + older + "," + tie + "," + other + "," + undated + "]",
        "[" + older + "," + newer + "," + other + "," + tie + "]"}) {
    const R2StorageCounts r = r2Storage(answer("r2StorageAdaptiveGroups", groups));
    // Bytes are payload plus metadata, 1000 + 24 = 1024 for bucket "a". A missing metadataSize
    // counts as 0, which leaves 7 for "b".
    EXPECT_EQ(r.bytes, (Counts{{"a", 1024}, {"b", 7}})) << groups;
    EXPECT_EQ(r.objects, (Counts{{"a", 3}, {"b", 0}})) << groups;
  }
}

TEST(CloudflareUsage, R2OperationsByClass) {
  auto group = [](const char* action, const char* bucket, int n) {
    return "{\"sum\":{\"requests\":" + std::to_string(n) + "},\"dimensions\":{\"actionType\":\"" +
           action + "\",\"bucketName\":\"" + bucket + "\"}}";
  };
  const R2OperationCounts r = r2Operations(answer(
      "r2OperationsAdaptiveGroups",
      "[" + group("PutObject", "a", 10) + "," + group("GetObject", "a", 100) + "," +
          group("DeleteObject", "a", 5) + "," + group("ListBuckets", "b", 1) + "," +
          group("PutObject", "a", 3) + ",{\"sum\":{\"requests\":50},\"dimensions\":{"
          "\"actionType\":\"PutObject\"}}]"));
  // Requests add up per bucket: 10 + 3 = 13 for "a". The last group has no bucketName and is
  // dropped; its 50 must not turn up under an empty name.
  EXPECT_EQ(r.classA, (Counts{{"a", 13}, {"b", 1}}));
  EXPECT_EQ(r.classB, (Counts{{"a", 100}}));
}

TEST(CloudflareUsage, D1AnalyticsAndStorage) {
  const D1Counts d = d1Analytics(
      answer("d1AnalyticsAdaptiveGroups",
             "[{\"sum\":{\"rowsRead\":100,\"rowsWritten\":4},"
             "\"dimensions\":{\"date\":\"2024-06-10\",\"databaseId\":\"x\"}},"
             "{\"sum\":{\"rowsRead\":50},\"dimensions\":{\"date\":\"2024-06-09\",\"databaseId\":\"x\"}},"
             "{\"sum\":{\"rowsRead\":1,\"rowsWritten\":1},"
             "\"dimensions\":{\"date\":\"2024-06-10\",\"databaseId\":\"y\"}},"
             "{\"sum\":{\"rowsRead\":999},\"dimensions\":{\"date\":\"2024-06-10\"}}]"),
      "2024-06-10");
  // The month adds up the days per database, 100 + 50 = 150 read for "x", with a missing
  // rowsWritten taken as 0.
  EXPECT_EQ(d.read, (Counts{{"x", 150}, {"y", 1}}));
  EXPECT_EQ(d.written, (Counts{{"x", 4}, {"y", 1}}));
  // The day totals run across databases, 100 + 1 read and 4 + 1 written. The group without a
  // databaseId is left out here too, otherwise its 999 would show.
  EXPECT_EQ(d.readToday, 101);
  EXPECT_EQ(d.writtenToday, 5);

  // The 400 replaces the 300 because its day is later, while the 500 has the same day and changes
  // nothing. The "y" group has no date and is left out.
  const D1Sizes s = d1Storage(answer(
      "d1StorageAdaptiveGroups",
      "[{\"max\":{\"databaseSizeBytes\":300},\"dimensions\":{\"date\":\"2024-06-09\",\"databaseId\":\"x\"}},"
      "{\"max\":{\"databaseSizeBytes\":400},\"dimensions\":{\"date\":\"2024-06-10\",\"databaseId\":\"x\"}},"
      "{\"max\":{\"databaseSizeBytes\":500},\"dimensions\":{\"date\":\"2024-06-10\",\"databaseId\":\"x\"}},"
      "{\"max\":{\"databaseSizeBytes\":1},\"dimensions\":{\"databaseId\":\"y\"}}]"));
  EXPECT_EQ(s.bytes, (Counts{{"x", 400}}));  // the first of the newest day
}

TEST(CloudflareUsage, KvMonthAndToday) {
  auto group = [](const char* date, const char* action, int n) {
    return "{\"sum\":{\"requests\":" + std::to_string(n) + "},\"dimensions\":{\"date\":\"" + date +
           "\",\"actionType\":\"" + action + "\"}}";
  };
  const KvCounts k = kvOperations(
      answer("kvOperationsAdaptiveGroups",
             "[" + group("2024-06-09", "read", 10) + "," + group("2024-06-09", "write", 2) + "," +
                 group("2024-06-10", "read", 5) + "," + group("2024-06-10", "write", 1) + "]"),
      "2024-06-10");
  // The month includes today: 10 + 5 reads and 2 + 1 writes.
  EXPECT_EQ(k.month, (Counts{{"read", 15}, {"write", 3}}));
  EXPECT_EQ(k.today, (Counts{{"read", 5}, {"write", 1}}));
}

TEST(CloudflareUsage, EnvelopeOutcomesGiveEmptyCounters) {
  // An account without the dataset, a reply without a viewer and an empty account list all count
  // as no usage. Comparing with a default value also shows that the error stays unset.
  for (const char* body : {"{\"data\":{\"viewer\":{\"accounts\":[{}]}}}", "{\"data\":{}}",
                           "{\"data\":{\"viewer\":{\"accounts\":[]}}}"}) {
    EXPECT_EQ(workersMonth(body, "2024-06-10"), WorkersCounts{}) << body;
    EXPECT_EQ(r2Storage(body), R2StorageCounts{}) << body;
    EXPECT_EQ(r2Operations(body), R2OperationCounts{}) << body;
    EXPECT_EQ(d1Analytics(body, "2024-06-10"), D1Counts{}) << body;
    EXPECT_EQ(d1Storage(body), D1Sizes{}) << body;
    EXPECT_EQ(kvOperations(body, "2024-06-10"), KvCounts{}) << body;
  }
  // Failures are told through the error member: a fixed text for a body that is not JSON, the
  // service's own message when there is one, and "refused" for an error without a message.
  EXPECT_EQ(kvOperations("<html>", "d").error, "not JSON");
  EXPECT_EQ(d1Storage("{\"errors\":[{\"message\":\"not authorized\"}]}").error, "not authorized");
  EXPECT_EQ(r2Storage("{\"errors\":[{\"code\":1}]}"), (R2StorageCounts{{}, {}, "refused"}));
}

}  // namespace
}  // namespace mox::Cloudflare
