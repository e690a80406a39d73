/*
 * Checks a presented approval against the trusted keys, the allowlist and the nonce ledger, and
 * answers with a verdict. authorize() returns at the first failed check, so each later step may
 * rely on the earlier ones: no record field is read before the signature over its bytes has
 * verified, and the ledger is written only once the other checks have passed. Refusals travel as
 * enum values, which message() turns into text and refusalFromMessage() turns back.
 */
#include "core/approvals/action_runner.h"

#include <array>

#include "core/approvals/base64.h"
#include "core/approvals/presence_proof.h"

namespace mox {

namespace {

// Indexed by the enum's numeric value, so the order here must match ActionRefusal: replay is the
// eleventh enumerator and finds index 10. The texts must also stay distinct, or
// refusalFromMessage() would return the first of two equal ones.
constexpr std::array<std::string_view, 12> kMessages = {
    "no trust root: tarnel's anchor is missing, not root-owned, or unreadable",
    "the response carries no presence proof",
    "signed by a key this Mac doesn't trust",
    "the signature doesn't verify",
    "the signed record isn't in the exact shape Mox signs",
    "the approval names a different request",
    "the answer isn't approve",
    "that action isn't in ~/.config/mox/actions.toml",
    "the action differs from the one Dreb approved",
    "what the Touch ID sheet showed isn't this action",
    "that approval has already run",
    "the proposing agent's grant is no longer live",
};

}  // namespace

std::string_view message(ActionRefusal refusal) {
  return kMessages[static_cast<std::size_t>(refusal)];
}

std::optional<ActionRefusal> refusalFromMessage(std::string_view text) {
  for (std::size_t i = 0; i < kMessages.size(); ++i) {
    if (kMessages[i] == text) return static_cast<ActionRefusal>(i);
  }
  return std::nullopt;
}

ActionVerdict ActionVerdict::run(ActionEntry entry, ApprovalRecord record) {
  return ActionVerdict{Run{std::move(entry), std::move(record)}};
}

ActionVerdict ActionVerdict::refuse(ActionRefusal refusal, std::string detail) {
  return ActionVerdict{Refuse{refusal, std::move(detail)}};
}

namespace ActionRunner {

ActionVerdict authorize(std::string_view requestEnvId, std::string_view project,
                        std::string_view entryName, const std::optional<PresenceEnvelope>& presence,
                        const std::vector<ActionEntry>& allowlist,
                        const std::optional<TarnelAnchor::Keys>& trusted, bool grantLive,
                        NonceLedger& ledger) {
  using R = ActionRefusal;
  if (!trusted || trusted->empty()) return ActionVerdict::refuse(R::notEnrolled);
  if (!presence) return ActionVerdict::refuse(R::noProof);

  const Crypto::P256PublicKey* key = nullptr;
  for (const auto& [name, candidate] : *trusted) {
    // The envelope only names a key; the key that verifies is taken from the trusted set.
    if (PresenceProof::keyId(candidate) == presence->keyId) {
      key = &candidate;
      break;
    }
  }
  if (key == nullptr) return ActionVerdict::refuse(R::unknownKey, presence->keyId);

  // A record that is not Base64 counts as no bytes, which no signature covers.
  const std::string record_bytes = Base64::decode(presence->record).value_or(std::string());
  const std::optional<std::string> signature = Base64::decode(presence->sig);
  if (!signature || !key->verify(PresenceProof::signedMessage(record_bytes), *signature)) {
    return ActionVerdict::refuse(R::badSignature);
  }

  const std::optional<ApprovalRecord> record = ApprovalRecord::fromCanonical(record_bytes);
  // Writing the record back catches input that parses but is not canonical: a "v" of 1.0 reads as
  // version 1 yet is written as 1, so the bytes differ.
  if (!record || record->canonical() != record_bytes) return ActionVerdict::refuse(R::badRecord);

  if (record->decisionEnvId != requestEnvId) {
    return ActionVerdict::refuse(R::wrongRequest, record->decisionEnvId);
  }
  if (record->choice != "approve") return ActionVerdict::refuse(R::notApproved, record->choice);

  const std::string shown_name = std::string(project) + "/" + std::string(entryName);
  const ActionEntry* entry = nullptr;
  for (const ActionEntry& candidate : allowlist) {
    if (candidate.project == project && candidate.name == entryName) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return ActionVerdict::refuse(R::notAllowlisted, shown_name);
  if (entry->sha256() != record->actionSha256) {
    return ActionVerdict::refuse(R::actionMismatch, shown_name);
  }
  const std::optional<std::string> summary = entry->summary();
  // The digest match does not cover this field: the record carries its summary as separate text,
  // so it is compared on its own.
  if (!summary || *summary != record->summary) {
    return ActionVerdict::refuse(R::summaryMismatch, record->summary);
  }

  // A lookup only, placed before the grant check so that a used approval reports replay even when
  // the grant is gone too.
  if (ledger.consumed(record->decisionEnvId, record->nonce)) {
    return ActionVerdict::refuse(R::replay, record->decisionEnvId);
  }
  if (!grantLive) return ActionVerdict::refuse(R::grantGone);
  if (!ledger.consume(record->decisionEnvId, record->nonce)) {
    return ActionVerdict::refuse(R::replay, std::string(kLedgerUnwritable));
  }
  return ActionVerdict::run(*entry, *record);
}

}  // namespace ActionRunner

}  // namespace mox
