// What the mail and the messages providers have in common: both are outside commands named in
// mox.toml that print one JSON object per run and end with one vocabulary of exit statuses (0 ok,
// 2 bad input, 3 refused, 4 no such card or thread, 5 not ready). This file holds that
// vocabulary, the value of a decoder that can fail, and the readers of single JSON values that
// both providers' decoders are written with. Each provider keeps its own envelope (version rule,
// error texts); see mail_replies.h and messages_provider.h.
//
// Every reader takes the JSON value found (nullptr when the key is absent) and answers nothing
// when the value is absent or breaks the rule. A JSON boolean is never a number, nor a number a
// boolean. Numbers that become integers are clamped into the 64-bit range (NaN gives 0), never
// wrapped. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::ProviderJSON {

// Whether a raw exit status is one of the shared vocabulary: 0, 2, 3, 4 or 5. Status 1, negative
// statuses and statuses of 6 or more have no meaning of their own.
bool isProviderExit(int32_t raw);

// A provider's own exit enumeration (whose raw values are the vocabulary above) from a raw
// status; nothing for a status outside the vocabulary.
template <typename Exit>
std::optional<Exit> exitOf(int32_t raw) {
  if (!isProviderExit(raw)) return std::nullopt;
  return static_cast<Exit>(raw);
}

// Why a whole reply did not decode. `Needs` is the provider's version requirement as its error
// text words it ("v1", "v2 or later").
template <const char* Needs>
struct ReplyError {
  enum class Kind { wrongVersion, missing, notJSON };
  Kind kind = Kind::notJSON;
  std::optional<int64_t> found;  // wrongVersion: the "v" found, when it could be read
  std::string key;               // missing: the key missing or of the wrong type

  static ReplyError wrongVersion(std::optional<int64_t> found) {
    return {Kind::wrongVersion, found, {}};
  }
  static ReplyError missing(std::string key) { return {Kind::missing, {}, std::move(key)}; }
  static ReplyError notJSON() { return {Kind::notJSON, {}, {}}; }

  // "provider speaks v1, Mox needs <Needs>" ("v?" when no number was found);
  // "provider output is missing <key>"; "provider output is not a JSON object".
  std::string description() const {
    switch (kind) {
      case Kind::wrongVersion:
        return "provider speaks v" + (found ? std::to_string(*found) : std::string("?")) +
               ", Mox needs " + Needs;
      case Kind::missing:
        return "provider output is missing " + key;
      case Kind::notJSON:
        break;
    }
    return "provider output is not a JSON object";
  }

  friend bool operator==(const ReplyError&, const ReplyError&) = default;
};

// What a decoder that can fail gives: its value, or the error to show (`Error` has an English
// `description()`).
template <typename T, typename Error>
class Decoded {
 public:
  Decoded(T value) : v_(std::move(value)) {}
  Decoded(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  const T& value() const& { return std::get<0>(v_); }
  T value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// The providers' readers take the value that `field` found, nullptr when the key is absent, so a
// reply's readers chain them; the rules are base/json_fields.h's.
// The value of `key` in `object` (nullptr when absent or `object` is no object).
const nlohmann::json* field(const nlohmann::json& object, std::string_view key);

// A JSON number, integral or not, as a double (ovix::json::number).
std::optional<double> num(const nlohmann::json* value);
// A JSON number truncated toward zero to an integer, clamped to the 64-bit range
// (ovix::json::truncated).
std::optional<int64_t> truncated(const nlohmann::json* value);
// A JSON number without a fraction, as an integer clamped to the 64-bit range (ovix::json::whole).
std::optional<int64_t> integral(const nlohmann::json* value);
// JSON text exactly as given.
std::optional<std::string> text(const nlohmann::json* value);
std::optional<bool> boolean(const nlohmann::json* value);
// A JSON object (nullptr when absent or of another type).
const nlohmann::json* objectValue(const nlohmann::json* value);
// A JSON array all of whose elements are objects; nothing when one element is not.
const nlohmann::json::array_t* objectList(const nlohmann::json* value);
// A JSON array all of whose elements are texts; nothing when one element is not.
std::optional<std::vector<std::string>> textList(const nlohmann::json* value);

// The objects of a list of objects, each read by `read` (which answers an optional; nothing
// leaves the object out), in the provider's order. Nothing when `list` is not a list of objects.
template <typename Entry, typename Read>
std::optional<std::vector<Entry>> entries(const nlohmann::json* list, Read&& read) {
  const nlohmann::json::array_t* objects = objectList(list);
  if (objects == nullptr) return std::nullopt;
  std::vector<Entry> out;
  out.reserve(objects->size());
  for (const nlohmann::json& o : *objects) {
    if (std::optional<Entry> e = read(o)) out.push_back(std::move(*e));
  }
  return out;
}

}  // namespace mox::ProviderJSON
