/*
 * Reads the event lines of a speech program and keeps what was heard. A caller passes each line to
 * parse and each resulting event to feed, which changes parts and closed; text can be asked for at
 * any point. The other VoiceStream functions are static and touch neither field. VolumeKeyPress is
 * separate and keeps only the set of keys whose press was taken.
 */
#include "core/voice/voice_stream.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/json_fields.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"

namespace mox {
namespace {

using Json = nlohmann::json;
using Kind = VoiceStream::Event::Kind;

std::string textOr(const Json& object, std::string_view key) {
  const std::string* s = ovix::json::text_field(object, key);
  return s ? *s : std::string();
}

std::vector<std::string> dropped(const Json& object) {
  const Json* trim = ovix::json::object_field(object, "context_trim");
  const Json* list = trim ? ovix::json::array_field(*trim, "dropped") : nullptr;
  // All or nothing: one entry that is not a string empties the result, because the conversion
  // below would throw on it.
  if (!list || !std::all_of(list->begin(), list->end(), [](const Json& v) { return v.is_string(); })) return {};
  return list->get<std::vector<std::string>>();
}

// -60 dB and below is silence, 0 dB and above full; a plain RMS is scaled by four.
std::optional<double> level(const Json& object) {
  // A "db" value wins over "rms" when both are given. For example -30 dB gives (-30 + 60) / 60 =
  // 0.5.
  if (const auto db = ovix::json::number_field(object, "db")) return std::clamp((*db + 60) / 60, 0.0, 1.0);
  // 0.1 gives 0.4, and 0.25 or more gives 1.
  if (const auto rms = ovix::json::number_field(object, "rms")) return std::min(*rms * 4, 1.0);
  return std::nullopt;
}

}  // namespace

std::optional<VoiceStream::Event> VoiceStream::parse(std::string_view line) {
  const std::optional<Json> object = ovix::json::parse_object(line);
  if (!object) return std::nullopt;
  const std::string* kind = ovix::json::text_field(*object, "event");
  if (!kind) return std::nullopt;
  const std::string& k = *kind;
  if (k == "open") return Event::open(dropped(*object));
  if (k == "utterance") {
    // Kept in a variable because trim gives a view into it. Words that are all white space still
    // make an event, with empty text, which feed then ignores.
    const std::string heard = textOr(*object, "text");
    return Event::utterance(std::string(ovix::text::trim(heard, ovix::text::Trim::white_space_and_line_ends)),
                            textOr(*object, "end_reason"));
  }
  if (k == "level") {
    const auto value = level(*object);
    // Without a usable "db" or "rms" there is no event at all, not a level of 0.
    if (!value) return std::nullopt;
    return Event::levelOf(*value, ovix::json::boolean(*object, "speech").value_or(false));
  }
  if (k == "warning") return Event::withText(Kind::warning, textOr(*object, "reason"));
  if (k == "wake") return Event::withText(Kind::wake, textOr(*object, "phrase"));
  if (k == "wake_rejected") return Event::withText(Kind::wakeRejected, textOr(*object, "reason"));
  if (k == "wake_timeout") return Event::wakeTimeout();
  if (k == "close") return Event::withText(Kind::close, textOr(*object, "reason"));
  return std::nullopt;
}

void VoiceStream::feed(const Event& event) {
  if (event.kind == Kind::close) {
    // A further close replaces the reason. The parts stay, and utterances fed after a close are
    // still added.
    closed = event.text;
  } else if (event.kind == Kind::utterance && !event.text.empty()) {
    parts.push_back(event.text);
  }
}

std::string VoiceStream::text() const {
  std::string out;
  for (const std::string& part : parts) {
    // Testing out instead of an index works because feed never stores an empty part.
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

std::optional<std::string> VoiceStream::trouble(const std::optional<std::string>& reason, std::int32_t exitCode) {
  // Comes before the exit codes that mean no trouble, so the reason "mic_blocked" is reported even
  // with exit 0. An absent reason compares unequal.
  if (exitCode == 77 || reason == "mic_blocked") return "mic_blocked";
  if (exitCode == 0 || exitCode == 2 || exitCode == 15) return std::nullopt;
  return "failed(" + std::to_string(exitCode) + ")";
}

std::string VoiceStream::contextLine(const std::vector<std::string>& names, const std::vector<std::string>& extra,
                                     std::int64_t maxChars) {
  std::string line;
  std::unordered_set<std::string> seen;
  // Returns false only when the line is full, which ends both lists; blank and repeated entries
  // return true and are passed over.
  const auto take = [&](const std::string& raw) {
    const std::string_view entry = ovix::text::trim(raw, ovix::text::Trim::white_space);
    if (entry.empty()) return true;
    // The first spelling stays: "Anna" then "anna" gives just "Anna".
    if (!seen.insert(ovix::text::to_lower(entry)).second) return true;
    std::string candidate = line.empty() ? std::string(entry) : line + ", " + std::string(entry);
    // The limit counts graphemes, separators included. With maxChars 8, "Anna" and "Bob" would
    // make 9, so the line stays "Anna" and a later "Al" is not tried, although it would fit. The
    // negative test must come first, as the cast would turn such a limit into a huge one.
    if (maxChars < 0 || ovix::text::has_graphemes(candidate, static_cast<std::uint64_t>(maxChars) + 1)) return false;
    line = std::move(candidate);
    return true;
  };
  for (const auto* list : {&names, &extra}) {
    for (const std::string& entry : *list) {
      if (!take(entry)) return line;
    }
  }
  return line;
}

VoiceStream::Capabilities VoiceStream::capabilities(std::string_view help) {
  // A plain substring search, so a longer option that begins with one of these words counts too.
  return Capabilities{help.find("--stream") != std::string_view::npos, help.find("--levels") != std::string_view::npos,
                      help.find("--wake") != std::string_view::npos};
}

bool VolumeKeyPress::takes(std::int64_t key, bool down, bool isRepeat) {
  // A release is taken only if its press was, and it forgets the key. After reset, the release of
  // a key still down is therefore not taken.
  if (!down) return held.erase(key) > 0;
  if (!isRepeat) {
    held.insert(key);
    return true;
  }
  // A repeat whose first press was not taken, or was forgotten by reset, is left to others and
  // does not start a hold.
  return held.count(key) > 0;
}

}  // namespace mox
