// The one decision whether a presented approval lets an allow-listed action run. The checks run
// in a fixed order and the first that fails refuses:
//
//    1 trust     the anchor is there and names a key          notEnrolled
//    2 proof     an envelope came back                        noProof
//    3 key       its key id is one of the anchor's keys       unknownKey      (detail: key id)
//    4-6 sig     minimal DER ECDSA P-256/SHA-256 over the     badSignature
//                domain label, a line feed and the record
//    7-8 record  it reads, and its bytes are its canonical    badRecord
//                form exactly
//    9 request   it answers this decision request             wrongRequest    (the record's id)
//   10 answer    its choice is "approve"                      notApproved     (the choice)
//   11 entry     the action is in the allowlist as read now   notAllowlisted  (project/name)
//   12 digest    the entry's digest is the approved one       actionMismatch  (project/name)
//   13 shown     the entry's summary is the one approved      summaryMismatch (the summary)
//   14 unused    the ledger does not hold (request, nonce)    replay          (the request id)
//   15 grant     the proposing agent's grant is still live    grantGone
//   16 record    the ledger takes the pair                    replay          (ledger unwritable)
//
// Only step 16 writes: a `run` verdict means the pair is on disk before the action starts, so an
// approval runs its action at most once, even if the run then fails. A grant that is gone does
// not use the approval up. There is no time limit on an approval.
//
// Any thread; the only shared state is the ledger, which locks itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/approvals/action_entry.h"
#include "core/approvals/approval_record.h"
#include "core/approvals/nonce_ledger.h"
#include "core/approvals/presence_envelope.h"
#include "core/approvals/tarnel_anchor.h"

namespace mox {

// Why an action must not run, in the order of the checks. The message is what the user sees.
enum class ActionRefusal {
  notEnrolled,
  noProof,
  unknownKey,
  badSignature,
  badRecord,
  wrongRequest,
  notApproved,
  notAllowlisted,
  actionMismatch,
  summaryMismatch,
  replay,
  grantGone,
};

std::string_view message(ActionRefusal refusal);
// The refusal whose message is exactly `text`, or nothing.
std::optional<ActionRefusal> refusalFromMessage(std::string_view text);

// The detail of a refusal at step 16.
inline constexpr std::string_view kLedgerUnwritable =
    "ledger unwritable \u2014 refused rather than risk a second run";

struct ActionVerdict {
  // Every check passed; the approval is recorded as used.
  struct Run {
    ActionEntry entry;
    ApprovalRecord record;
    bool operator==(const Run&) const = default;
  };
  // The action must not run. The detail names the offending value, or is empty.
  struct Refuse {
    ActionRefusal refusal;
    std::string detail;
    bool operator==(const Refuse&) const = default;
  };

  std::variant<Run, Refuse> value;

  static ActionVerdict run(ActionEntry entry, ApprovalRecord record);
  static ActionVerdict refuse(ActionRefusal refusal, std::string detail = {});

  const Run* ran() const { return std::get_if<Run>(&value); }
  const Refuse* refused() const { return std::get_if<Refuse>(&value); }
  bool operator==(const ActionVerdict&) const = default;
};

namespace ActionRunner {

// Decides whether the approval in `presence` lets the allow-listed action `project`/`entryName`
// run for the decision request `requestEnvId`, as described at the top. `allowlist` and
// `trusted` are as read now; `grantLive` is the caller's reading of the roster.
ActionVerdict authorize(std::string_view requestEnvId, std::string_view project,
                        std::string_view entryName, const std::optional<PresenceEnvelope>& presence,
                        const std::vector<ActionEntry>& allowlist,
                        const std::optional<TarnelAnchor::Keys>& trusted, bool grantLive,
                        NonceLedger& ledger);

}  // namespace ActionRunner

}  // namespace mox
