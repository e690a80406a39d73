/*
 * Picks the account identifier out of each agent tool's own document and turns an identifier into
 * a short key. The three JSON readers share one parsing step that gives nothing for absent or
 * malformed bytes, so they only decide which member counts; the fourth reads plain text and checks
 * its characters. A reader's result, nothing included, can go straight to accountKey with the
 * provider's name.
 */
#include "core/vendors/usage_account.h"

#include <set>

#include "base/hex.h"
#include "base/json_fields.h"
#include "base/text/char_class.h"
#include "base/utf8.h"
#include "core/approvals/crypto.h"

namespace mox::UsageWatch {
namespace {

std::optional<nlohmann::json> document(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return ovix::json::parse_object(*bytes);
}

// Accepts a null object, so a failed object_field lookup can be passed on without a check of its
// own.
std::optional<std::string> text_of(const nlohmann::json* object, std::string_view key) {
  return object != nullptr ? ovix::json::text(*object, key) : std::nullopt;
}

}  // namespace

std::optional<std::string> accountKey(std::string_view provider,
                                      const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  const std::string_view trimmed =
      ovix::text::trim(*id, ovix::text::Trim::white_space_and_line_ends);
  if (trimmed.empty()) return std::nullopt;
  // The provider is part of the digested text, so one identifier under two providers gives two
  // keys. Machines match rows by this key: a change to the separator or the trimming would split
  // accounts between machines running different builds.
  const auto digest = Crypto::sha256(std::string(provider) + ":" + std::string(trimmed));
  if (!digest) return std::nullopt;
  return "acct-" + ovix::hex_lower(std::string_view(*digest).substr(0, 6));
}

std::optional<std::string> claudeAccountId(const std::optional<std::string>& claudeJSON) {
  const auto doc = document(claudeJSON);
  if (!doc) return std::nullopt;
  const nlohmann::json* account = ovix::json::object_field(*doc, "oauthAccount");
  if (auto id = text_of(account, "accountUuid")) return id;
  return text_of(account, "organizationUuid");
}

std::optional<std::string> codexAccountId(const std::optional<std::string>& authJSON) {
  const auto doc = document(authJSON);
  if (!doc) return std::nullopt;
  if (auto id = text_of(ovix::json::object_field(*doc, "tokens"), "account_id")) return id;
  return text_of(&*doc, "account_id");
}

std::optional<std::string> grokAccountId(const std::optional<std::string>& authJSON) {
  const auto doc = document(authJSON);
  if (!doc) return std::nullopt;
  // A set merges repeats: two entries with user_id u1 give u1, while u1 and u2 give nothing.
  std::set<std::string> ids;
  for (const auto& [name, value] : doc->items()) {
    if (!value.is_object()) continue;
    if (auto id = text_of(&value, "user_id"); id && !id->empty()) ids.insert(std::move(*id));
  }
  if (ids.size() != 1) return std::nullopt;
  return *ids.begin();
}

std::optional<std::string> agyAccountId(const std::optional<std::string>& projectFile) {
  if (!projectFile) return std::nullopt;
  const std::string text = ovix::utf8::lossy(*projectFile);
  const std::string_view name = ovix::text::trim(text, ovix::text::Trim::white_space_and_line_ends);
  // The length test comes first because front() needs a text that is not empty.
  if (name.size() < 5 || name.size() > 63) return std::nullopt;
  if (!(name.front() >= 'a' && name.front() <= 'z')) return std::nullopt;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  }
  return std::string(name);
}

}  // namespace mox::UsageWatch
