// What the operator approved: one allow-listed action (by its digest and its summary, as the
// approver saw it) for one decision request on one channel, with a single-use nonce, the time and
// the device that asked. Its canonical JSON form is what the operator's device signs:
//
//   {"action_sha256":"…","approved_at":1735689600,"channel_id":"ops","choice":"approve",
//    "decision_env_id":"D1","device":"studio","nonce":"…32…","summary":"web/deploy: make","v":1}
//
// nine keys, compact, sorted, "/" not escaped, the time a plain integer. Reading a record back
// checks every field's rule; a reader that must be sure the bytes were canonical writes the
// record again and compares bytes (the authorization does).
//
// Value type; pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mox {

struct ApprovalRecord {
  std::string decisionEnvId;  // the decision request answered: 0 to 64 ASCII letters or digits
  std::string channelId;      // the channel of the request: an identifier of at most 64
  std::string choice;         // the answer; only "approve" lets an action run
  std::string actionSha256;   // the approved action's digest: 64 identifier characters
  std::string nonce;          // single use: 32 identifier characters
  std::int64_t approvedAt = 0;  // seconds since the epoch
  std::string device;         // the asking machine: an identifier of at most 128
  std::string summary;        // the action's summary as shown to the approver

  // The record as a JSON object of nine keys (with "v": 1).
  nlohmann::json object() const;
  // The canonical bytes; empty when they cannot be written (a text that is not UTF-8).
  std::string canonical() const;

  // The record in `bytes`, or nothing: a JSON object of exactly the nine keys, "v" the number 1,
  // every field by its rule. Whether the bytes were canonical is not checked here.
  static std::optional<ApprovalRecord> fromCanonical(std::string_view bytes);

  bool operator==(const ApprovalRecord&) const = default;
};

// Whether a JSON value is the number 1 (1 or 1.0; never true, never "1"): the version rule of
// records and envelopes.
bool isNumberOne(const nlohmann::json& value);

}  // namespace mox
