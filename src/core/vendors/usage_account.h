// Which vendor account a usage row belongs to, as a short key that is the same on every machine
// for the same provider and identifier ("acct-" and 12 hex digits of a SHA-256 digest), so the
// fleet merge shows one meter per account. The identifiers themselves are picked out of the
// agent tools' own documents by the four readers; callers read the documents and put the key
// into `Row::account`. The key never carries the identifier itself.
//
// Absent bytes, bytes that are not JSON and a top level that is not an object give nothing.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mox::UsageWatch {

// "acct-" and the first 6 bytes, in lower-case hex, of the SHA-256 of "<provider>:<id>", the id
// trimmed of white space and line ends. Nothing without an id or for one that trims to nothing.
// codex and "abc" give "acct-baa6b56f143f".
std::optional<std::string> accountKey(std::string_view provider,
                                      const std::optional<std::string>& id);

// The claude tool's document: "oauthAccount"."accountUuid" when text (even empty), else its
// "organizationUuid" when text.
std::optional<std::string> claudeAccountId(const std::optional<std::string>& claudeJSON);
// The codex sign-in document: "tokens"."account_id" when text, else the top-level "account_id".
std::optional<std::string> codexAccountId(const std::optional<std::string>& authJSON);
// The grok sign-in document: the one distinct non-empty "user_id" of its top-level objects;
// nothing when there is none or more than one (the account is ambiguous).
std::optional<std::string> grokAccountId(const std::optional<std::string>& authJSON);
// The agy project file: its trimmed text when it is 5 to 63 ASCII lower-case letters, digits
// and "-", beginning with a letter.
std::optional<std::string> agyAccountId(const std::optional<std::string>& projectFile);

}  // namespace mox::UsageWatch
