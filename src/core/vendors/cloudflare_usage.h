// The billed usage of an account's Workers, R2, D1 and KV products, read from six datasets of
// Cloudflare's GraphQL analytics: for each, the request body and the reader that turns the
// answer into counters of `Cloudflare::Usage` (cloudflare.h). Bodies and the answer envelope
// are those of cloudflare_graphql.h; the caller posts the bodies, passes the answers back and
// copies each result into the usage record:
//   workersMonth   -> workersMonth, workersToday
//   r2Storage      -> r2Bytes, r2Objects
//   r2Operations   -> r2ClassA, r2ClassB
//   d1Analytics    -> d1Read, d1Written, d1ReadToday, d1WrittenToday
//   d1Storage      -> d1Bytes
//   kvOperations   -> kvMonth, kvToday
//
// `today` is the current day as the service names it in its "date" dimension (yyyy-MM-dd) and
// is compared as text, never parsed; the caller chooses its calendar. Groups lacking a dimension
// a reader needs are skipped; counts that are missing or not whole numbers count 0, and every
// sum saturates. Results beyond a query's limit (1000 or 5000 groups) are not fetched.
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mox::Cloudflare {

inline constexpr std::string_view workersMonthText =
    "query($a:String!,$s:Date!){viewer{accounts(filter:{accountTag:$a}){"
    "workersInvocationsAdaptive(limit:1000,filter:{date_geq:$s}){sum{requests} dimensions{date}}}}}";
inline constexpr std::string_view r2StorageText =
    "query($a:String!,$s:Time!){viewer{accounts(filter:{accountTag:$a}){r2StorageAdaptiveGroups("
    "limit:1000,filter:{datetime_geq:$s},orderBy:[datetime_DESC]){max{objectCount payloadSize "
    "metadataSize} dimensions{bucketName datetime}}}}}";
inline constexpr std::string_view r2OperationsText =
    "query($a:String!,$s:Time!){viewer{accounts(filter:{accountTag:$a}){"
    "r2OperationsAdaptiveGroups(limit:1000,filter:{datetime_geq:$s}){sum{requests} "
    "dimensions{actionType bucketName}}}}}";
inline constexpr std::string_view d1AnalyticsText =
    "query($a:String!,$s:Date!){viewer{accounts(filter:{accountTag:$a}){d1AnalyticsAdaptiveGroups("
    "limit:5000,filter:{date_geq:$s}){sum{rowsRead rowsWritten} dimensions{date databaseId}}}}}";
inline constexpr std::string_view d1StorageText =
    "query($a:String!,$s:Date!){viewer{accounts(filter:{accountTag:$a}){d1StorageAdaptiveGroups("
    "limit:1000,filter:{date_geq:$s},orderBy:[date_DESC]){max{databaseSizeBytes} "
    "dimensions{date databaseId}}}}}";
inline constexpr std::string_view kvOperationsText =
    "query($a:String!,$s:Date!){viewer{accounts(filter:{accountTag:$a}){"
    "kvOperationsAdaptiveGroups(limit:1000,filter:{date_geq:$s}){sum{requests} "
    "dimensions{date actionType}}}}}";

// R2 action types billed as class A and class B; membership is exact, case-sensitive equality.
// Other action types (DeleteObject, ...) are not billed and not counted.
inline constexpr std::array<std::string_view, 15> classA{
    "ListBuckets",   "PutBucket",         "ListObjects",
    "PutObject",     "CopyObject",        "CompleteMultipartUpload",
    "CreateMultipartUpload", "LifecycleStorageTierTransition", "ListMultipartUploads",
    "UploadPart",    "UploadPartCopy",    "ListParts",
    "PutBucketEncryption", "PutBucketCors", "PutBucketLifecycleConfiguration"};
inline constexpr std::array<std::string_view, 8> classB{
    "HeadBucket",          "HeadObject",        "GetObject",     "UsageSummary",
    "GetBucketEncryption", "GetBucketLocation", "GetBucketCors", "GetBucketLifecycleConfiguration"};

bool isClassA(std::string_view actionType);
bool isClassB(std::string_view actionType);

// Bodies: "a" the account, "s" the start. `monthStart` and `since` days are yyyy-MM-dd;
// r2StorageQuery's `since` is an internet date-time. Each is sent unchanged except by
// r2OperationsQuery, whose dataset filters on a time: it sends midnight UTC of the month's first
// day ("2024-06-01T00:00:00Z").
std::string workersMonthQuery(std::string_view account, std::string_view monthStart);
std::string r2StorageQuery(std::string_view account, std::string_view since);
std::string r2OperationsQuery(std::string_view account, std::string_view monthStart);
std::string d1AnalyticsQuery(std::string_view account, std::string_view monthStart);
std::string d1StorageQuery(std::string_view account, std::string_view since);
std::string kvOperationsQuery(std::string_view account, std::string_view monthStart);

using Counts = std::map<std::string, std::int64_t>;

// "sum"/"requests" of every group (month), and of those whose "date" is `today`.
struct WorkersCounts {
  std::int64_t month = 0;
  std::int64_t today = 0;
  std::optional<std::string> error;
  bool operator==(const WorkersCounts&) const = default;
};
WorkersCounts workersMonth(std::string_view bytes, std::string_view today);

// Per "bucketName", the newest sample: the first group whose "datetime" text is greater than
// every one before it for that bucket (texts compared byte by byte). bytes = "max" payloadSize
// + metadataSize, objects = "max" objectCount.
struct R2StorageCounts {
  Counts bytes;
  Counts objects;
  std::optional<std::string> error;
  bool operator==(const R2StorageCounts&) const = default;
};
R2StorageCounts r2Storage(std::string_view bytes);

// Per "bucketName", "sum"/"requests" added up by the class of "actionType".
struct R2OperationCounts {
  Counts classA;
  Counts classB;
  std::optional<std::string> error;
  bool operator==(const R2OperationCounts&) const = default;
};
R2OperationCounts r2Operations(std::string_view bytes);

// Per "databaseId", "sum" rowsRead and rowsWritten added up; today's groups also into the
// day's totals of all databases.
struct D1Counts {
  Counts read;
  Counts written;
  std::int64_t readToday = 0;
  std::int64_t writtenToday = 0;
  std::optional<std::string> error;
  bool operator==(const D1Counts&) const = default;
};
D1Counts d1Analytics(std::string_view bytes, std::string_view today);

// Per "databaseId", "max"/"databaseSizeBytes" of its newest "date" (the first group wins a tie).
struct D1Sizes {
  Counts bytes;
  std::optional<std::string> error;
  bool operator==(const D1Sizes&) const = default;
};
D1Sizes d1Storage(std::string_view bytes);

// Per "actionType" ("read", "write", ...), "sum"/"requests" added up over the month and today.
struct KvCounts {
  Counts month;
  Counts today;
  std::optional<std::string> error;
  bool operator==(const KvCounts&) const = default;
};
KvCounts kvOperations(std::string_view bytes, std::string_view today);

}  // namespace mox::Cloudflare
