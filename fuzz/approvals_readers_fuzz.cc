// The three readers of the approval scheme that take bytes from outside the process: the action
// allowlist (a file the operator edits), the presence envelope and its record (what comes back
// from the key-store tool), and the consumed-approvals ledger (a file that may be damaged). None
// may crash, and each keeps its promises on any input:
//   - every allow-listed entry obeys the entry rules, no (project, name) twice, every problem
//     names its line, and an entry's summary is always one a record may carry;
//   - an envelope or record that reads writes back to one that reads the same;
//   - the ledger's fast reading of a pair agrees with reading every line as JSON.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "base/json_strict.h"
#include "core/approvals/action_allowlist.h"
#include "core/approvals/approval_record.h"
#include "core/approvals/nonce_ledger.h"
#include "core/approvals/presence_envelope.h"
#include "core/approvals/presence_proof.h"
#include "fuzz_check.h"

namespace {

void allowlist(const std::string& text) {
  const auto read = mox::ActionAllowlist::parse(text);
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& e : read.entries) {
    check(mox::PresenceProof::isId(e.project, 64) && mox::PresenceProof::isId(e.name, 64));
    check(!e.run.empty());
    for (const auto& a : e.run) check(!a.empty());
    check(seen.insert({e.project, e.name}).second);
    if (const auto summary = e.summary()) check(mox::ActionEntry::isSummary(*summary));
    check(e.sha256().size() == 64);
  }
  for (const auto& p : read.problems) check(p.starts_with("line "));
}

void envelope(const std::string& text) {
  if (const auto record = mox::ApprovalRecord::fromCanonical(text)) {
    check(mox::ApprovalRecord::fromCanonical(record->canonical()) == record);
  }
  const auto value = ovix::json::parse_last_wins(text);
  if (!value) return;
  if (const auto e = mox::PresenceEnvelope::fromJson(*value)) {
    check(mox::PresenceEnvelope::fromJson(e->json()) == e);
  }
}

// Reading every line as JSON, the slow and obvious way.
bool slow_holds(const std::string& content, const std::string& d, const std::string& n) {
  if (mox::NonceLedger::line(d, n).empty()) return false;
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t lf = content.find('\n', start);
    if (lf == std::string::npos) lf = content.size();
    const std::string line = content.substr(start, lf - start);
    start = lf + 1;
    if (line.empty() || line.size() > mox::NonceLedger::kMaxLine) continue;
    const auto value = ovix::json::parse_last_wins(line);
    if (!value || !value->is_object()) continue;
    bool strings = true;
    for (const auto& [k, v] : value->items()) strings = strings && v.is_string();
    if (strings && value->contains("d") && value->contains("n") && (*value)["d"] == d &&
        (*value)["n"] == n) {
      return true;
    }
  }
  return false;
}

void ledger(FuzzedDataProvider& in) {
  const std::string d = in.ConsumeRandomLengthString(16);
  const std::string n = in.ConsumeRandomLengthString(16);
  std::string content = in.ConsumeRemainingBytesAsString();
  // Now and then the pair's own line, so that the fast path is taken as well.
  if (!content.empty() && content[0] == '+') content += mox::NonceLedger::line(d, n);
  check(mox::NonceLedger::holds(content, d, n) == slow_holds(content, d, n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      allowlist(in.ConsumeRemainingBytesAsString());
      break;
    case 1:
      envelope(in.ConsumeRemainingBytesAsString());
      break;
    default:
      ledger(in);
      break;
  }
  return 0;
}
