// MessagesProvider: the messages provider's replies, read into values. The provider is an outside
// command (the `provider` setting of `[messages]` in mox.toml) that the front ends run; they hand
// its standard output to these decoders. This file holds the protocol's envelope, its exit
// statuses, the decode errors and their texts, the health reply, the words of a failed run and
// the thread list. Message pages, search, sends and event lines are in message_replies.h, the
// shaping for display in message_thread_display.h, local echo in local_echo.h.
//
// Envelope: every reply is one JSON object (RFC 8259) with "v" the integer 1. A reply that is not
// such an object, or lacks the list or key a decoder needs, gives a DecodeError whose description
// is the English text shown to the user. Inside a valid reply nothing is fatal: an entry that
// breaks a rule is left out, and a bad optional value takes its default. Numbers that become
// integers are clamped (NaN gives 0), never wrapped.
//
// Times are seconds since the Unix epoch as doubles. "Characters" are grapheme clusters unless a
// rule says Unicode scalars. Everything here is a pure function of its input; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/comms/provider_json.h"

namespace mox::MessagesProvider {

// The only protocol version spoken.
inline constexpr int64_t version = 1;

// The provider command's exit status.
enum class Exit : int32_t { ok = 0, badInput = 2, refused = 3, noThread = 4, notReady = 5 };

// The case of a raw exit status; nothing for 1, any negative status and any status of 6 or more.
std::optional<Exit> exitFromRaw(int32_t raw);
// "ok", "bad input", "refused by the provider's policy", "no such thread", "provider not ready".
std::string_view meaning(Exit exit);

// "provider speaks v2, Mox needs v1" ("v?" when no number was found);
// "provider output is missing threads"; "provider output is not a JSON object".
inline constexpr char kNeeds[] = "v1";
using DecodeError = ProviderJSON::ReplyError<kNeeds>;

// What a decoder that can fail gives: its value, or the error to show.
template <typename T>
using Decoded = ProviderJSON::Decoded<T, DecodeError>;

struct Health {
  // One source of messages behind the provider; threads name theirs in `source`.
  struct Source {
    std::string id;
    bool healthy = false;
    std::optional<std::string> reason;
    friend bool operator==(const Source&, const Source&) = default;
  };

  bool healthy = true;
  std::optional<std::string> reason;
  std::optional<std::string> policy;         // the provider's policy words as given
  std::set<std::string> capabilities;        // the provider's vocabulary, stored uninterpreted
  std::optional<int64_t> maxText;            // a positive length limit
  std::vector<Source> sources;               // in the provider's order
  friend bool operator==(const Health&, const Health&) = default;
};

// One conversation.
struct Thread {
  std::string id;
  std::string name;
  std::optional<std::string> handle;       // the other side, such as a phone number
  double lastTS = 0;                       // time of the last message
  std::optional<std::string> lastPreview;
  bool canReply = false;
  bool isGroup = false;
  bool lastFromMe = false;
  std::optional<std::string> avatarPath;   // absolute path of an avatar image
  std::optional<std::string> avatarColor;  // "#" and six hexadecimal digits, case as given
  std::optional<std::string> avatarID;     // a safe relative name (bytesID)
  std::optional<std::string> source;       // the id of a Health::Source
  std::set<std::string> capabilities;
  std::optional<int64_t> maxText;          // positive length limit of one message
  std::vector<std::string> members;        // member names of a group, in order
  bool isSelf = false;                     // the user's own self-thread
  std::optional<std::string> lastStatus;   // delivery status of the last message, as worded
  std::optional<double> hubSeenTS;         // seen-up-to time the provider reports
  friend bool operator==(const Thread&, const Thread&) = default;
};

// {"v":1,"status":{...}} to the provider's health; nothing for any reply that does not decode.
std::optional<Health> health(std::string_view reply);

// The words a failed run printed: its "error", its "reason" and its status's "reason", empty and
// repeated ones left out, joined with ": ". Nothing when none is there or the output is not a
// JSON object. No version is checked.
std::optional<std::string> failureWords(std::string_view reply);

// {"v":1,"threads":[...]} to the threads, newest first (equal times keep the provider's order).
// A thread without a text "id" or a numeric "last_ts" is left out.
Decoded<std::vector<Thread>> threads(std::string_view reply);

// ---- Value readers of the decoders of provider replies ---------------------------------------
// Each takes the JSON value found (nullptr when the key is absent) and answers nothing when the
// value is absent or breaks the rule.

// The reply as a JSON object whose "v" is 1, or the error.
Decoded<nlohmann::json> object(std::string_view reply);

// The entries of the reply's required list of objects under `key`, each read by `entry` (which
// answers an optional; nothing leaves the object out), in the provider's order. The envelope's
// error, or `missing` with the key when the list is not there or holds anything but objects.
// `envelope`, when given, receives the reply object for its other keys.
template <typename Entry, typename Read>
Decoded<std::vector<Entry>> entries(std::string_view reply, std::string_view key, Read&& entry,
                                    nlohmann::json* envelope = nullptr);

// The value readers both providers share (core/comms/provider_json.h).
using ProviderJSON::boolean;
using ProviderJSON::field;
using ProviderJSON::integral;
using ProviderJSON::num;
using ProviderJSON::objectList;
using ProviderJSON::objectValue;
using ProviderJSON::text;
using ProviderJSON::textList;
using ProviderJSON::truncated;

// The version a JSON object names in "v": nothing when absent or not an integral number.
std::optional<int64_t> versionOf(const nlohmann::json& object);

// A limit: an integral number of at least 1.
std::optional<int64_t> positiveLimit(const nlohmann::json* value);
// Text matching "^#[0-9A-Fa-f]{6}$", unchanged.
std::optional<std::string> hexColour(const nlohmann::json* value);
// A safe relative name: 1 to 128 ASCII letters, digits, "/", ".", "_" and "-", not beginning with
// "/" and not containing "..".
std::optional<std::string> bytesID(const nlohmann::json* value);
// Text that begins with "/".
std::optional<std::string> avatarPath(const nlohmann::json* value);

// ---- Template definitions --------------------------------------------------------------------

template <typename Entry, typename Read>
Decoded<std::vector<Entry>> entries(std::string_view reply, std::string_view key, Read&& entry,
                                    nlohmann::json* envelope) {
  Decoded<nlohmann::json> whole = object(reply);
  if (!whole.ok()) return whole.error();
  std::optional<std::vector<Entry>> out =
      ProviderJSON::entries<Entry>(field(whole.value(), key), std::forward<Read>(entry));
  if (!out) return DecodeError::missing(std::string(key));
  if (envelope != nullptr) *envelope = std::move(whole).value();
  return std::move(*out);
}

}  // namespace mox::MessagesProvider
