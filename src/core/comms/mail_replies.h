// MailCards: the mail provider's replies read into values. Every reply is the whole standard
// output of one run (mail_provider.h), read as JSON whose top level must be an object; keys
// match exactly and unknown keys are ignored. This file holds the readers of single values that
// all mail decoders use, the version check of the list-like replies, the decode errors and
// their texts, the one-line text of a failed run, and the status reply with its capability
// checks.
//
// A whole-reply decoder gives a `Decoded` value: the value, or a ParseError whose description
// is the English text shown to the user. Inside a valid reply nothing is fatal: an entry that
// breaks a rule is left out, a bad optional value takes its default. Numbers that become
// integers saturate (NaN gives 0). Times are seconds since the epoch as doubles. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/comms/mail_provider.h"
#include "core/comms/provider_json.h"

namespace mox::MailCards {

// Why a whole reply did not decode: "provider speaks v1, Mox needs v2 or later" ("v?" when no
// number was found); "provider output is missing cards"; "provider output is not a JSON object".
inline constexpr char kNeeds[] = "v2 or later";
using ParseError = ProviderJSON::ReplyError<kNeeds>;

template <typename T>
using Decoded = ProviderJSON::Decoded<T, ParseError>;

// ---- Value readers ----------------------------------------------------------------------------
// Each takes the JSON value found (nullptr when the key is absent). Fields read "as text" take
// JSON text untrimmed (ProviderJSON::text); booleans take a JSON boolean only; a list of text
// or of objects counts as absent as a whole when one element is of another type.

// A JSON number, integral or not, as a double; a boolean is no number.
std::optional<double> num(const nlohmann::json* value);
// An exact JSON integer; else JSON text of an optional sign and decimal digits only, within the
// 64-bit range; else any other JSON number truncated toward zero (saturating: 1e300 gives the
// largest integer). A boolean is no integer.
std::optional<int64_t> integer(const nlohmann::json* value);
// JSON text trimmed of white space and line breaks; nothing when empty after trimming.
std::optional<std::string> str(const nlohmann::json* value);

// The provider's paging cursor: text as it stands (even empty), else an integer in decimal.
std::optional<std::string> cursor(const nlohmann::json* value);

// ---- Whole replies ----------------------------------------------------------------------------

// The reply as a JSON object whose "v" (read with `integer`) is above 1; notJSON, or
// wrongVersion with the number found. Used by the page, search and conversation decoders.
Decoded<nlohmann::json> versioned(std::string_view bytes);

// The reply's "error" and "reason" (each read with `str`), the ones present joined with ": ".
// Nothing when neither is there or the bytes are not a JSON object. No version is checked.
std::optional<std::string> failureWords(std::string_view bytes);

// The text of a failed run: its failure words when it printed any (whatever the status), else
// by status: "ok", "bad input", "refused", "no such card", "provider not ready", 127 "provider
// not found", else "exit " and the status in decimal.
std::string failure(int32_t code, std::string_view bytes);

struct Status {
  bool ready = false;
  int64_t total = 0;                   // the provider's count of cards, shown as given
  std::set<std::string> capabilities;  // the words of mail_provider.h; others kept, ignored
  std::vector<std::string> lanes;      // the provider's own lane words, in its order
  std::optional<std::string> reason;

  // Whether the capabilities hold the lane's / the verb's capability word.
  bool offers(Lane lane) const;
  bool can(const Verb& verb) const;

  friend bool operator==(const Status&, const Status&) = default;
};

// {"ready":true,"total":12,"capabilities":[...],"lanes":[...]}. An object with "error" but no
// "ready" is a status that is not ready, whose reason is its failure words. Otherwise "ready"
// must be a boolean (missing("ready")). No version is checked.
Decoded<Status> status(std::string_view bytes);

}  // namespace mox::MailCards
