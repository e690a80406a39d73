/*
 * Tests writing an approval as canonical JSON bytes and reading it back, and reading a small
 * envelope that holds a Base64 record, a signature and a key id. The refusal tables copy one valid
 * object and change a single key per row, so a failing row points at one rule. The record reader
 * takes text and allows no extra key, while the envelope reader takes parsed JSON and ignores keys
 * it does not know.
 */
#include "core/approvals/approval_record.h"

#include <string>

#include <gtest/gtest.h>

#include "core/approvals/base64.h"
#include "core/approvals/presence_envelope.h"

namespace mox {
namespace {

using nlohmann::json;

ApprovalRecord sample() {
  return ApprovalRecord{"D1x",
                        "ops-room",
                        "approve",
                        "e093d4ff318eb1513969251fc4da3799ab6bd3c5da98fbd318cd030c83ce082b",
                        "0123456789abcdef0123456789abcdef",
                        1735689600,
                        "studio-mac-2",
                        "web/deploy: make a/b"};
}

TEST(ApprovalRecord, CanonicalBytesAreSortedCompactWithSlashUnescaped) {
  // The whole text is compared, since comparing parsed objects would hide a change in key order,
  // spacing or escaping. The sample sets no version: canonical() adds "v":1 itself, in its sorted
  // place at the end.
  EXPECT_EQ(sample().canonical(),
            R"({"action_sha256":"e093d4ff318eb1513969251fc4da3799ab6bd3c5da98fbd318cd030c83ce082b",)"
            R"("approved_at":1735689600,"channel_id":"ops-room","choice":"approve",)"
            R"("decision_env_id":"D1x","device":"studio-mac-2",)"
            R"("nonce":"0123456789abcdef0123456789abcdef","summary":"web/deploy: make a/b","v":1})");
}

TEST(ApprovalRecord, RoundTripsThroughItsCanonicalBytes) {
  ApprovalRecord r = sample();
  EXPECT_EQ(ApprovalRecord::fromCanonical(r.canonical()), r);
  r.decisionEnvId = "";  // an empty request id is allowed
  r.approvedAt = -5;
  EXPECT_EQ(ApprovalRecord::fromCanonical(r.canonical()), r);
  // A digest that is not hexadecimal still reads; the authorization finds the mismatch.
  r.actionSha256 = std::string(63, 'a') + "-";
  // The length rule still holds: 63 letters and a hyphen make 64 characters and pass, while 63
  // letters alone are refused in the table below.
  EXPECT_EQ(ApprovalRecord::fromCanonical(r.canonical()), r);
}

TEST(ApprovalRecord, EveryFieldRuleIsChecked) {
  const json base = sample().object();
  const struct {
    const char* what;
    const char* key;
    json value;  // null removes the key
  } refused[] = {
      {"version 2", "v", 2},
      {"version as text", "v", "1"},
      {"version as true", "v", true},
      {"no device", "device", nullptr},
      {"nonce of 31", "nonce", std::string(31, 'a')},
      {"nonce of 33", "nonce", std::string(33, 'a')},
      {"upper case channel", "channel_id", "Ops"},
      {"device of 129", "device", std::string(129, 'd')},
      {"hyphen in request", "decision_env_id", "D-1"},
      {"request of 65", "decision_env_id", std::string(65, 'D')},
      {"summary with a trailing space", "summary", "web/deploy: make "},
      {"digest of 63", "action_sha256", std::string(63, 'a')},
      {"choice of upper case", "choice", "Approve"},
      {"time as text", "approved_at", "1735689600"},
      {"time as false", "approved_at", false},
  };
  for (const auto& c : refused) {
    // A fresh copy per row keeps one row's damage out of the next.
    json o = base;
    if (c.value.is_null()) {
      o.erase(c.key);
    } else {
      o[c.key] = c.value;
    }
    // nlohmann's default object keeps its keys sorted and dump() adds no spaces, so a row has the
    // canonical layout and is refused for its changed key alone.
    EXPECT_FALSE(ApprovalRecord::fromCanonical(o.dump())) << c.what;
  }
  json tenth = base;
  // A valid record has nine keys, the eight fields and "v", so one more is refused even though the
  // nine are good.
  tenth["extra"] = "x";
  EXPECT_FALSE(ApprovalRecord::fromCanonical(tenth.dump()));
  EXPECT_FALSE(ApprovalRecord::fromCanonical("[]"));
  EXPECT_FALSE(ApprovalRecord::fromCanonical("not json"));
  // Two of one key: refused even where the last value would be valid.
  std::string doubled = sample().canonical();
  // Position 1 is just behind the opening brace. An ordinary nlohmann parse keeps one of two equal
  // keys, so the finished object would no longer show the repeat.
  doubled.insert(1, R"("v":1,)");
  EXPECT_FALSE(ApprovalRecord::fromCanonical(doubled));
}

TEST(ApprovalRecord, ReadsAnyNumberAsWholeSeconds) {
  json o = sample().object();
  o["approved_at"] = 1735689600.9;
  ASSERT_TRUE(ApprovalRecord::fromCanonical(o.dump()));
  // The fraction is cut off, not rounded: .9 does not raise the second.
  EXPECT_EQ(ApprovalRecord::fromCanonical(o.dump())->approvedAt, 1735689600);
  o["approved_at"] = 1e300;
  // A number beyond the 64-bit range is held at the limit; a plain cast from such a double would
  // be undefined.
  EXPECT_EQ(ApprovalRecord::fromCanonical(o.dump())->approvedAt, INT64_MAX);
  // The version is compared as a number, so 1.0 passes where "1" and true are refused.
  o["v"] = 1.0;
  EXPECT_TRUE(ApprovalRecord::fromCanonical(o.dump()));
}

TEST(PresenceEnvelope, ReadsItsFourKeysStrictly) {
  const std::string key(64, 'a');
  const json good = {{"v", 1}, {"record", Base64::encode("{}")}, {"sig", ""}, {"key_id", key},
                     {"other", 5}};
  const auto envelope = PresenceEnvelope::fromJson(good);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(*envelope, (PresenceEnvelope{1, "e30=", "", key}));
  EXPECT_EQ(PresenceEnvelope::fromJson(envelope->json()), envelope);
  // The unknown key "other" was accepted on reading but is not kept, so four keys are written
  // back.
  EXPECT_EQ(envelope->json().size(), 4u);

  const struct {
    const char* what;
    const char* key;
    json value;
  } refused[] = {
      {"version 2", "v", 2},
      {"version true", "v", true},
      {"record with a line break", "record", "e30=\n"},
      {"record not padded", "record", "e30"},
      {"record not text", "record", 5},
      {"sig with a space", "sig", "e3 0="},
      {"key id in upper case", "key_id", std::string(64, 'A')},
      {"key id of 63", "key_id", std::string(63, 'a')},
      {"key id not hex", "key_id", std::string(63, 'a') + "g"},
  };
  for (const auto& c : refused) {
    json o = good;
    o[c.key] = c.value;
    EXPECT_FALSE(PresenceEnvelope::fromJson(o)) << c.what;
  }
  for (const char* key : {"v", "record", "sig", "key_id"}) {
    json o = good;
    o.erase(key);
    EXPECT_FALSE(PresenceEnvelope::fromJson(o)) << key;
  }
  EXPECT_FALSE(PresenceEnvelope::fromJson(json::array()));
}

}  // namespace
}  // namespace mox
