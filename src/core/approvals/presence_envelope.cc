/*
 * Turns an envelope into its JSON object and back; reading tests the four fields one by one and
 * gives nothing at the first that fails, while writing checks nothing.
 */
#include "core/approvals/presence_envelope.h"

#include "base/json_fields.h"
#include "core/approvals/approval_record.h"
#include "core/approvals/base64.h"

namespace mox {

namespace {

bool is_lower_hex(const std::string& s) {
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

nlohmann::json PresenceEnvelope::json() const {
  nlohmann::json o = nlohmann::json::object();
  o["v"] = v;
  o["record"] = record;
  o["sig"] = sig;
  o["key_id"] = keyId;
  return o;
}

std::optional<PresenceEnvelope> PresenceEnvelope::fromJson(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto v = object.find("v");
  if (v == object.end() || !isNumberOne(*v)) return std::nullopt;
  const std::string* record = ovix::json::text_field(object, "record");
  // The decoded bytes are dropped: decoding only tests the form here, and the text itself goes
  // into the envelope.
  if (record == nullptr || !Base64::decode(*record)) return std::nullopt;
  const std::string* sig = ovix::json::text_field(object, "sig");
  if (sig == nullptr || !Base64::decode(*sig)) return std::nullopt;
  const std::string* key = ovix::json::text_field(object, "key_id");
  // The length needs its own test, since is_lower_hex accepts a text of any length, even an empty
  // one.
  if (key == nullptr || key->size() != 64 || !is_lower_hex(*key)) return std::nullopt;
  return PresenceEnvelope{1, *record, *sig, *key};
}

}  // namespace mox
