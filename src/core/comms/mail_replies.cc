/*
 * Reads the provider's raw output in two layers: small readers turn one JSON value, or a null
 * pointer for an absent key, into an optional, and whole-reply decoders build on them. A decoder
 * parses the bytes first, then returns either a ParseError or a value with defaults for its
 * optional parts. Failed runs take their own path, where failure prefers the words the provider
 * printed over the exit code.
 */
#include "core/comms/mail_replies.h"

#include "base/json_fields.h"
#include "base/numbers.h"
#include "base/text/char_class.h"

namespace mox::MailCards {

using nlohmann::json;
using ProviderJSON::field;

// ---- Value readers ----------------------------------------------------------------------------

std::optional<double> num(const json* value) { return ProviderJSON::num(value); }

std::optional<int64_t> integer(const json* value) {
  if (value == nullptr) return std::nullopt;
  // Text is settled here and never reaches the number path: "12" gives 12, and text that is no
  // integer gives nothing.
  if (value->is_string()) return ovix::text::parse_int(value->get_ref<const std::string&>());
  // An exact integer as written, else the number truncated; both saturate.
  return ProviderJSON::truncated(value);
}

std::optional<std::string> str(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view t = ovix::text::trim(value->get_ref<const std::string&>(),
                                              ovix::text::Trim::white_space_and_line_ends);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> cursor(const json* value) {
  // Text is tried first and kept as written, so the cursor "007" does not become "7".
  if (auto t = ProviderJSON::text(value)) return t;
  if (auto n = integer(value)) return std::to_string(*n);
  return std::nullopt;
}

// ---- Whole replies ----------------------------------------------------------------------------

Decoded<json> versioned(std::string_view bytes) {
  std::optional<json> parsed = ovix::json::parse_object(bytes);
  if (!parsed) return ParseError::notJSON();
  const std::optional<int64_t> v = integer(field(*parsed, "v"));
  // Truncation comes before the test: 1.9 becomes 1 and is refused, while 2.5 and the text "3"
  // pass.
  if (!v || *v <= 1) return ParseError::wrongVersion(v);
  return std::move(*parsed);
}

std::optional<std::string> failureWords(std::string_view bytes) {
  const std::optional<json> parsed = ovix::json::parse_object(bytes);
  if (!parsed) return std::nullopt;
  std::optional<std::string> error = str(field(*parsed, "error"));
  std::optional<std::string> reason = str(field(*parsed, "reason"));
  if (error && reason) return *error + ": " + *reason;
  return error ? error : reason;
}

std::string failure(int32_t code, std::string_view bytes) {
  if (auto words = failureWords(bytes)) return std::move(*words);
  if (code == 127) return "provider not found";
  if (const std::optional<Exit> exit = exitFromRaw(code)) return std::string(meaning(*exit));
  return "exit " + std::to_string(code);
}

bool Status::offers(Lane lane) const {
  return capabilities.count(std::string(capability(lane))) != 0;
}

bool Status::can(const Verb& verb) const {
  return capabilities.count(std::string(capability(verb))) != 0;
}

Decoded<Status> status(std::string_view bytes) {
  const std::optional<json> parsed = ovix::json::parse_object(bytes);
  if (!parsed) return ParseError::notJSON();
  const json& o = *parsed;
  Status s;
  // Must come before the check of "ready", or such a reply would end as a missing key. An object
  // with both keys goes on below, where "error" is not read.
  if (field(o, "error") != nullptr && field(o, "ready") == nullptr) {
    s.reason = failureWords(bytes);
    return s;
  }
  const std::optional<bool> ready = ProviderJSON::boolean(field(o, "ready"));
  if (!ready) return ParseError::missing("ready");
  s.ready = *ready;
  s.total = integer(field(o, "total")).value_or(0);
  if (auto caps = ProviderJSON::textList(field(o, "capabilities"))) {
    // The set folds repeated words and serves the lookups in offers and can; lanes below keeps
    // order and repeats.
    s.capabilities.insert(caps->begin(), caps->end());
  }
  s.lanes = ProviderJSON::textList(field(o, "lanes")).value_or(std::vector<std::string>{});
  s.reason = str(field(o, "reason"));
  return s;
}

}  // namespace mox::MailCards
