/*
 * Decodes the provider's health and thread list, and supplies the envelope check and several field
 * readers that the decoding of message replies uses too. object parses a reply and checks its
 * version before anything is read from it. health turns a failure there into nothing, whereas
 * threads passes on the error it gets from entries. The readers give nothing for a value that
 * breaks their rule, so a bad optional field is left empty and its thread is kept. No state is
 * kept between calls.
 */
#include "core/comms/messages_provider.h"

#include <algorithm>

#include "base/json_strict.h"
#include "base/hex.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"

namespace mox::MessagesProvider {

using nlohmann::json;

std::optional<Exit> exitFromRaw(int32_t raw) { return ProviderJSON::exitOf<Exit>(raw); }

std::string_view meaning(Exit exit) {
  switch (exit) {
    case Exit::ok: return "ok";
    case Exit::badInput: return "bad input";
    case Exit::refused: return "refused by the provider's policy";
    case Exit::noThread: return "no such thread";
    case Exit::notReady: return "provider not ready";
  }
  // Reached by a value that matches no case above, so an Exit added without its own case would
  // read as "ok".
  return "ok";
}

// ---- Value readers ----------------------------------------------------------------------------

std::optional<int64_t> positiveLimit(const json* value) {
  const auto n = integral(value);
  if (!n || *n < 1) return std::nullopt;
  return n;
}

std::optional<int64_t> versionOf(const json& object) { return integral(field(object, "v")); }

std::optional<std::string> hexColour(const json* value) {
  auto t = text(value);
  // The size test comes first so that the index and begin() + 1 are valid. "#1a2b3c" passes, while
  // the short form "#fff" has four characters and is refused.
  if (!t || t->size() != 7 || (*t)[0] != '#') return std::nullopt;
  if (!std::all_of(t->begin() + 1, t->end(), [](char c) { return ovix::hex_value(c) >= 0; })) return std::nullopt;
  return t;
}

std::optional<std::string> bytesID(const json* value) {
  auto t = text(value);
  // Only ASCII passes, so characters and bytes are one.
  if (!t || t->empty() || t->size() > 128) return std::nullopt;
  // Two dots in a row are refused wherever they stand, so "a..b" fails as "a/../b" does, while
  // "a/b.png" passes.
  if (t->front() == '/' || t->find("..") != std::string::npos) return std::nullopt;
  const bool allowed = std::all_of(t->begin(), t->end(), [](char c) {
    return ovix::text::is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '/' ||
           c == '.' || c == '_' || c == '-';
  });
  if (!allowed) return std::nullopt;
  return t;
}

// Wants the leading slash that bytesID refuses, so no text can pass both readers.
std::optional<std::string> avatarPath(const json* value) {
  auto t = text(value);
  if (!t || !t->starts_with('/')) return std::nullopt;
  return t;
}

Decoded<json> object(std::string_view reply) {
  // The bounded reader: a reply nested without end is refused rather than walked.
  std::optional<json> parsed = ovix::json::parse_last_wins(reply);
  if (!parsed || !parsed->is_object()) return DecodeError::notJSON();
  const auto v = versionOf(*parsed);
  if (!v || *v != version) return DecodeError::wrongVersion(v);
  return std::move(*parsed);
}

// ---- Health and failure words -----------------------------------------------------------------

std::optional<Health> health(std::string_view reply) {
  Decoded<json> envelope = object(reply);
  if (!envelope.ok()) return std::nullopt;
  const json* status = objectValue(field(envelope.value(), "status"));
  if (status == nullptr) return std::nullopt;

  Health h;
  // The defaults differ on purpose of the two levels: a provider that does not say is taken as
  // healthy, a source below that does not say as unhealthy.
  h.healthy = boolean(field(*status, "healthy")).value_or(true);
  h.reason = text(field(*status, "reason"));
  h.policy = text(field(*status, "policy"));
  if (auto caps = textList(field(*status, "capabilities"))) {
    h.capabilities.insert(caps->begin(), caps->end());
  }
  h.maxText = positiveLimit(field(*status, "max_text"));
  if (const json::array_t* sources = objectList(field(*status, "sources"))) {
    for (const json& s : *sources) {
      auto id = text(field(s, "id"));
      if (!id) continue;
      h.sources.push_back({std::move(*id), boolean(field(s, "healthy")).value_or(false),
                           text(field(s, "reason"))});
    }
  }
  return h;
}

std::optional<std::string> failureWords(std::string_view reply) {
  // Parsed directly rather than through object(), so a reply with a missing or different version
  // can still yield its words.
  std::optional<json> parsed = ovix::json::parse_last_wins(reply);
  if (!parsed || !parsed->is_object()) return std::nullopt;

  std::optional<std::string> found[3] = {text(field(*parsed, "error")),
                                         text(field(*parsed, "reason")), std::nullopt};
  if (const json* status = objectValue(field(*parsed, "status"))) {
    found[2] = text(field(*status, "reason"));
  }
  std::vector<std::string> kept;
  for (auto& words : found) {
    if (!words || words->empty()) continue;
    // Exact repeats are left out and the order stays error, reason, status reason: "offline",
    // "offline" and "no route" become "offline: no route".
    if (std::find(kept.begin(), kept.end(), *words) != kept.end()) continue;
    kept.push_back(std::move(*words));
  }
  if (kept.empty()) return std::nullopt;
  std::string out = kept[0];
  for (std::size_t i = 1; i < kept.size(); ++i) out += ": " + kept[i];
  return out;
}

// ---- Threads ----------------------------------------------------------------------------------

// A source id: at most 24 characters, each a letter or number character, "-" or "_".
static std::optional<std::string> source_id(const json* value) {
  auto t = text(value);
  if (!t) return std::nullopt;
  std::size_t count = 0;
  for (std::string_view ch : ovix::text::graphemes(*t)) {
    if (++count > 24) return std::nullopt;
    if (ch == "-" || ch == "_") continue;
    // A character may hold several scalars, and just its first is judged, so a letter followed by
    // combining marks passes and counts once towards the 24.
    char32_t first;
    ovix::text::scalar_at(ch, 0, first);
    if (!ovix::text::is_letter(first) && !ovix::text::is_number(first)) return std::nullopt;
  }
  return t;
}

static std::optional<Thread> thread_of(const json& o) {
  auto id = text(field(o, "id"));
  const auto lastTS = num(field(o, "last_ts"));
  if (!id || !lastTS) return std::nullopt;

  Thread t;
  t.handle = text(field(o, "handle"));
  auto name = text(field(o, "name"));
  if (name && !name->empty()) {
    t.name = std::move(*name);
  } else {
    // Stands in for a missing or empty name, the handle before the id. It has to run before id is
    // moved into the thread below.
    t.name = t.handle ? *t.handle : *id;
  }
  t.id = std::move(*id);
  t.lastTS = *lastTS;
  t.lastPreview = text(field(o, "last_text_preview"));
  t.canReply = boolean(field(o, "can_reply")).value_or(false);
  t.isGroup = boolean(field(o, "is_group")).value_or(false);
  // An absent last_dir counts as not from the user, so isUnread can still report such a thread as
  // unread.
  t.lastFromMe = text(field(o, "last_dir")) == "out";
  t.lastStatus = text(field(o, "last_status"));
  t.hubSeenTS = num(field(o, "seen_ts"));
  t.avatarPath = avatarPath(field(o, "avatar"));
  t.avatarColor = hexColour(field(o, "avatar_color"));
  t.avatarID = bytesID(field(o, "avatar_id"));
  t.source = source_id(field(o, "source"));
  if (auto caps = textList(field(o, "capabilities"))) {
    t.capabilities.insert(caps->begin(), caps->end());
  }
  t.maxText = positiveLimit(field(o, "max_text"));
  t.members = textList(field(o, "members")).value_or(std::vector<std::string>{});
  t.isSelf = boolean(field(o, "is_self")).value_or(false);
  return t;
}

Decoded<std::vector<Thread>> threads(std::string_view reply) {
  Decoded<std::vector<Thread>> out = entries<Thread>(reply, "threads", thread_of);
  if (!out.ok()) return out;
  std::vector<Thread> list = std::move(out).value();
  // Newest first, the reverse of the order page gives messages; threads with equal times keep the
  // provider's order.
  std::stable_sort(list.begin(), list.end(),
                   [](const Thread& a, const Thread& b) { return a.lastTS > b.lastTS; });
  return list;
}

}  // namespace mox::MessagesProvider
