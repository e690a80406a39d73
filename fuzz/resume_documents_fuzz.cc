// What the resume path reads from disk and from agent transcripts, fed any bytes:
//   - the resume-list document reads or is refused, and what it reads writes back to a document
//     that reads the same;
//   - the auto-resume record likewise, and a decision over it never names a session twice;
//   - the ledger's transcript readings never fail, and a label is one trimmed line;
//   - version comparison is a strict order: never older both ways.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "base/json_writer.h"
#include "base/text/char_class.h"
#include "core/sessions/auto_resume.h"
#include "core/sessions/claude_version.h"
#include "core/sessions/resume_list.h"
#include "core/sessions/session_ledger.h"
#include "fuzz_check.h"

namespace {

void resume_list(std::string_view bytes) {
  const auto parsed = mox::ResumeList::parse(bytes);
  if (!parsed) return;
  const auto written =
      ovix::json::write(mox::ResumeList::json(parsed->machine, parsed->lost, parsed->recent),
                        ovix::json::kLibrary);
  check(written.has_value());
  check(mox::ResumeList::parse(*written) == parsed);
}

void record(std::string_view bytes) {
  const auto read = mox::AutoResume::read(bytes);
  if (!read) return;
  check(mox::AutoResume::read(mox::AutoResume::write(*read)) == read);
  // The record's ids as a ledger and holder rows of this boot: each is decided once.
  std::vector<mox::SessionLedger::Entry> entries;
  std::vector<mox::HolderRecovery::Row> rows;
  for (const std::string& id : read->resumed) {
    mox::SessionLedger::Entry e;
    e.sessionId = id;
    e.lostInRestart = read->boot;
    entries.push_back(e);
    mox::HolderRecovery::Row r;
    r.id = id;
    r.lane = "agent";
    r.lost = mox::HolderRecovery::Lost::restart;
    r.lostAt = read->boot;
    r.resumable = id.size() % 2 == 0;
    rows.push_back(r);
  }
  mox::AutoResume::Record previous = *read;
  previous.boot = read->boot - 1000;
  const auto d = mox::AutoResume::decide(read->boot, previous, true, entries, rows, {}, read->at,
                                         [](const mox::SessionLedger::Entry& e) -> std::optional<std::string> {
                                           if (e.sessionId.size() % 3 == 0) return "no";
                                           return std::nullopt;
                                         });
  if (const auto* claim = std::get_if<mox::AutoResume::Claim>(&d)) {
    std::set<std::string> named;
    for (const std::string& id : claim->record.resumed) check(named.insert(id).second);
    for (const auto& left : claim->record.left) check(named.insert(left.id).second);
  }
}

void readings(std::string_view bytes) {
  if (const auto label = mox::SessionLedger::label(bytes)) {
    ovix::text::for_each_scalar(*label, [](char32_t c, std::size_t, std::size_t) {
      check(!ovix::text::is_line_end(c));
    });
    check(ovix::text::trim(*label, ovix::text::Trim::white_space).size() == label->size());
  }
  (void)mox::SessionLedger::startedHeadless(bytes);
  (void)mox::SessionLedger::endedWithExit(bytes, 1714000000);
  (void)mox::SessionLedger::endedWithExit(bytes, std::nullopt);
}

void versions(std::string_view bytes) {
  const std::size_t cut = bytes.find('|');
  if (cut == std::string_view::npos) return;
  const std::string a(bytes.substr(0, cut)), b(bytes.substr(cut + 1));
  check(!(mox::ClaudeVersion::isOlder(a, b) && mox::ClaudeVersion::isOlder(b, a)));
  check(!mox::ClaudeVersion::isOlder(a, a));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  resume_list(bytes);
  record(bytes);
  readings(bytes);
  versions(bytes);
  return 0;
}
