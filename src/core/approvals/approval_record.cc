/*
 * Writes an approval record as canonical JSON and reads one back field by field. object() and
 * fromCanonical() must agree on the same nine keys; a key added to one side alone would make every
 * written record unreadable. Reading checks the version and the key set first, then copies a field
 * only after its own rule holds, so the caller gets a complete record or nothing.
 */
#include "core/approvals/approval_record.h"

#include <array>

#include "base/json_fields.h"
#include "base/json_strict.h"
#include "core/approvals/action_entry.h"
#include "core/approvals/presence_proof.h"

namespace mox {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 9> kKeys = {
    "action_sha256", "approved_at", "choice", "channel_id", "decision_env_id",
    "device",        "nonce",       "summary", "v"};

// Explicit ranges keep the result independent of the locale, unlike std::isalnum.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool isNumberOne(const json& value) {
  // The JSON library stores 1.0 as a float and a parsed 1 as unsigned, while object() assigns a
  // signed int, so each storage kind is compared in its own type. The value true is a boolean and
  // falls through to false.
  if (value.is_number_float()) return value.get<double>() == 1.0;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 1;
  return value.is_number_integer() && value.get<std::int64_t>() == 1;
}

json ApprovalRecord::object() const {
  json o = json::object();
  o["action_sha256"] = actionSha256;
  o["approved_at"] = approvedAt;
  o["channel_id"] = channelId;
  o["choice"] = choice;
  o["decision_env_id"] = decisionEnvId;
  o["device"] = device;
  o["nonce"] = nonce;
  o["summary"] = summary;
  o["v"] = 1;
  return o;
}

std::string ApprovalRecord::canonical() const {
  return PresenceProof::canonicalJson(object());
}

std::optional<ApprovalRecord> ApprovalRecord::fromCanonical(std::string_view bytes) {
  // A key given twice is refused here already; canonical bytes never hold one.
  const std::optional<json> parsed = ovix::json::parse_strict(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json& o = *parsed;
  const auto v = o.find("v");
  if (v == o.end() || !isNumberOne(*v)) return std::nullopt;
  // Equal size plus the presence of each listed key means there is no tenth key.
  if (o.size() != kKeys.size()) return std::nullopt;
  for (const std::string_view key : kKeys) {
    if (!o.contains(key)) return std::nullopt;
  }

  ApprovalRecord r;
  const std::string* decision = ovix::json::text_field(o, "decision_env_id");
  if (decision == nullptr || decision->size() > 64) return std::nullopt;
  for (const char c : *decision) {
    if (!is_ascii_alnum(c)) return std::nullopt;
  }
  r.decisionEnvId = *decision;

  const std::string* channel = ovix::json::text_field(o, "channel_id");
  if (channel == nullptr || !PresenceProof::isId(*channel, 64)) return std::nullopt;
  r.channelId = *channel;

  const std::string* choice = ovix::json::text_field(o, "choice");
  if (choice == nullptr || !PresenceProof::isId(*choice, 64)) return std::nullopt;
  r.choice = *choice;

  const std::string* digest = ovix::json::text_field(o, "action_sha256");
  // The exact length refuses an empty digest. Identifier characters that are not hexadecimal pass
  // here, but such a digest cannot equal an entry's.
  if (digest == nullptr || digest->size() != 64 || !PresenceProof::isId(*digest, 64)) {
    return std::nullopt;
  }
  r.actionSha256 = *digest;

  const std::string* nonce = ovix::json::text_field(o, "nonce");
  if (nonce == nullptr || nonce->size() != 32 || !PresenceProof::isId(*nonce, 64)) {
    return std::nullopt;
  }
  r.nonce = *nonce;

  // at() cannot throw here, because the key loop above has found approved_at.
  const std::optional<std::int64_t> at = ovix::json::truncated(o.at("approved_at"));
  if (!at) return std::nullopt;
  r.approvedAt = *at;

  const std::string* device = ovix::json::text_field(o, "device");
  if (device == nullptr || !PresenceProof::isId(*device, 128)) return std::nullopt;
  r.device = *device;

  const std::string* summary = ovix::json::text_field(o, "summary");
  if (summary == nullptr || !ActionEntry::isSummary(*summary)) return std::nullopt;
  r.summary = *summary;
  return r;
}

}  // namespace mox
