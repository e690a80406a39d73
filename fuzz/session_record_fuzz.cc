// Session records are files that any program of the user may have written. Whatever a record
// holds, the listing and the survey build their rows and lines without failing: a listing row
// has its 15 keys, a recovery row its keys and a `lost` word, every row has a JSON text, every
// line ends with a line feed, and the survey keeps or expires a lost session but never both.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json_writer.h"
#include "hold/verbs/list.h"
#include "rude/session_record.h"
#include "fuzz_check.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool alive = in.ConsumeBool();
  const bool folder = in.ConsumeBool();
  const double now = in.ConsumeFloatingPoint<double>();
  const std::string boot = in.ConsumeBool() ? "boottime:100.000000" : "";
  const nlohmann::json record = ovix::parse_record_text(in.ConsumeRemainingBytesAsString());

  auto live = [&](const ovix::StoredRecord&, std::string_view) { return alive; };
  auto is_dir = [&](const std::string&) { return folder; };

  const std::string lost = ovix::lost_reason(record, boot);
  check(lost == "restart" || lost == "crash" || lost == "unknown");

  const nlohmann::json row = ovix::recovery_row("ab", record, boot, is_dir);
  check(row.size() == 18 || row.size() == 19);
  check(row["lost"] == lost);
  check(row["lost_at"].is_null() || row["lost_at"].is_number_float());
  check(row["resumable"].is_boolean() && row["resumable"] == row["reason"].is_null());
  check(ovix::json::write(row).has_value());
  check(ovix::recovery_line(row).ends_with('\n'));
  check(!ovix::cmp_lost_at(row, row));

  if (record.is_object() && record.contains("holder_pid")) {
    const nlohmann::json listed = ovix::listing_row("ab", record, alive);
    check(listed.size() == 15);
    check(ovix::json::write(listed).has_value());
    check(ovix::listing_line(listed).ends_with('\n'));
  }

  const ovix::Survey found = ovix::survey_sessions({{"ab", record}}, boot, now, live, is_dir);
  check(found.rows.size() + found.expired.size() <= 1);
  return 0;
}
