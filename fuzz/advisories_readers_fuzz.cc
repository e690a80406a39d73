// The advisory tool's documents as the board reads them: status, watch, posture report and
// history, fix report and lookup answer, from the same arbitrary bytes, and then everything
// built on them (chip, board, fix ids, verdict, summary lines, ask seeds). None may crash, and
// each keeps its promises on any input:
//   - a document that reads carries its accepted schema;
//   - fix ids never repeat, and the board never shows more advisory rows than measured findings;
//   - every ask seed is UTF-8 and ends in a "mox.vesk-ask/1" object that reads back;
//   - a lookup answer carries the command that asks again except for exit status 64.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "base/json_strict.h"
#include "base/text/zoned_time.h"
#include "base/utf8.h"
#include "core/advisories/vesk_ask.h"
#include "core/advisories/vesk_board.h"
#include "core/advisories/vesk_fix.h"
#include "core/advisories/vesk_lookup.h"
#include "core/advisories/vesk_pill.h"
#include "fuzz_check.h"

namespace {

void seed_of(const mox::Vesk::Row& row, std::int64_t taken_at) {
  const std::string text = mox::Vesk::askSeed(row, "v", "mac", taken_at);
  check(ovix::utf8::is_valid(text));
  const std::size_t brace = text.find("\n\n{");
  check(brace != std::string::npos);
  const auto seed = ovix::json::parse_strict(std::string_view(text).substr(brace + 2));
  check(seed && seed->is_object() && (*seed)["schema"] == "mox.vesk-ask/1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto exit = in.ConsumeIntegral<std::int32_t>();
  const auto now = in.ConsumeIntegral<std::int64_t>();
  const auto days = in.ConsumeIntegral<std::int64_t>();
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  const auto status = mox::Vesk::status(bytes);
  if (status) check(status->schema == mox::Vesk::statusSchema);
  const auto watch = mox::Vesk::watch(bytes);
  if (watch) check(watch->schema == "vesk.watch/2" || watch->schema == "vesk.watch/3");
  const auto report = mox::Vesk::postureReport(bytes);
  const auto history = mox::Vesk::postureLine(bytes);
  const auto posture = mox::Vesk::newerPosture(report, history);
  const auto fix = mox::Vesk::fixReport(bytes);
  if (fix) check(fix->schema == mox::Vesk::fixSchema);

  const auto ids = mox::Vesk::fixIDs(watch, posture);
  check(std::set<std::string>(ids.begin(), ids.end()).size() == ids.size());

  mox::Vesk::Fixes fixes;
  if (fix) {
    for (const std::string& id : ids) fixes[id] = fix->resolved;
  }
  const mox::Vesk::Board board = mox::Vesk::board(watch, posture, fixes);
  if (watch) {
    std::size_t measured = 0;
    for (const auto& f : watch->findings) measured += f.measured() ? 1 : 0;
    check(mox::Vesk::advisoryRows(*watch, fixes).size() <= measured);
    (void)mox::Vesk::advisoryHeader(*watch);
    (void)mox::Vesk::inferredLine(*watch);
  }
  check(mox::Vesk::pill(status, watch, posture, now).text().starts_with("VESK "));
  (void)mox::Vesk::verdict(fix);
  (void)mox::Vesk::declineUntil(days, now, ovix::text::TimeZone::utc());

  // Seeds of a bounded number of rows keep a run quick on documents with many findings.
  std::size_t seeds = 0;
  for (const auto* group : {&board.toDo, &board.waiting, &board.declined, &board.notDetermined}) {
    for (const auto& row : *group) {
      if (seeds++ < 8) seed_of(row, now);
    }
  }

  const auto answer = mox::Vesk::lookupAnswer("CVE-1", exit, bytes, "vesk");
  check(answer.check.has_value() == (exit != 64));
  for (const auto& row : answer.rows) {
    if (seeds++ < 8) seed_of(row, now);
  }
  (void)mox::Vesk::lookupQuery(bytes);
  return 0;
}
