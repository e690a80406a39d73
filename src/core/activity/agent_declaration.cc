/*
 * Holds what an agent declares about its work, judges whether a declaration is complete, and
 * stores it as JSON. refusal works on loose arguments and neither the constructor nor decode calls
 * it, so a caller that wants its rules kept must ask it first. observe notes in sawIdle that the
 * agent has been idle; encoded and decode carry that flag along, so a declaration read back goes
 * on from the same point.
 */
#include "core/activity/agent_declaration.h"

#include <array>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "base/json_strict.h"
#include "base/json_writer.h"
#include "base/text/char_class.h"
#include "base/text/internet_time.h"
#include "base/utf8.h"

namespace mox {

namespace {

using Json = nlohmann::json;
using ovix::text::Trim;

// The position is the numeric value of State; rawValue and stateFromRaw both rely on it, so the
// two orders must change together.
constexpr std::array<std::string_view, 5> kStateNames = {"ready", "handoff", "next", "blocked",
                                                         "done"};

std::string_view trimmed(std::string_view text) {
  return ovix::text::trim(text, Trim::white_space);
}

// Blank text counts as absent, so a few spaces cannot satisfy a needed item.
bool missing(const std::optional<std::string>& value) { return !value || trimmed(*value).empty(); }

bool isTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// One token, optionally "@" and a second: the whole text, nothing else (no line break either).
bool namesSeatActorOrAuthority(std::string_view text) {
  const std::size_t at = text.find('@');
  const std::string_view first = text.substr(0, at);
  // Without an "@" the second half is given the valid token "x", so "quib" is accepted, while
  // "mox@" has an empty second half and is refused.
  const std::string_view second = at == std::string_view::npos ? "x" : text.substr(at + 1);
  auto token = [](std::string_view t) {
    if (t.empty()) return false;
    for (char c : t) {
      if (!isTokenChar(c)) return false;
    }
    return true;
  };
  return token(first) && token(second);  // a second "@" is no token character
}

// Whether `looked` names at least one place: a non-blank piece between "," and ";".
bool namesAPlace(std::string_view looked) {
  std::size_t start = 0;
  // start may equal the size, which substr allows, so an empty last piece is still looked at. For
  // ", ;" the pieces are all blank and the result is false; for ", backlog" the second piece
  // counts.
  while (start <= looked.size()) {
    std::size_t end = looked.find_first_of(",;", start);
    if (end == std::string_view::npos) end = looked.size();
    if (!trimmed(looked.substr(start, end - start)).empty()) return true;
    start = end + 1;
  }
  return false;
}

// JSON text must be UTF-8, so bad bytes are replaced here instead of reaching the writer.
std::string repaired(const std::string& text) {
  return ovix::utf8::is_valid(text) ? text : ovix::utf8::lossy(text);
}

// A member that may be missing or null (absent) or a string; nothing at all for any other type,
// which refuses the whole document.
std::optional<std::optional<std::string>> optionalText(const Json& doc, const char* key) {
  // The outer optional reports a wrong type, the inner one an absent value: null gives an empty
  // inner value, the number 5 gives nothing.
  const Json* value = ovix::json::field(doc, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::nullopt;
  return std::optional<std::string>{value->get<std::string>()};
}

}  // namespace

std::string_view AgentDeclaration::rawValue(State state) {
  return kStateNames[static_cast<std::size_t>(state)];
}

std::optional<AgentDeclaration::State> AgentDeclaration::stateFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == raw) return static_cast<State>(i);
  }
  return std::nullopt;
}

AgentDeclaration::AgentDeclaration(std::string session_, std::int64_t pid_, State state_,
                                   std::optional<std::string> summary_,
                                   std::optional<std::string> next_,
                                   std::optional<std::string> by_,
                                   std::optional<std::string> evidence_,
                                   std::optional<std::string> looked_, double at_)
    : session(std::move(session_)),
      pid(pid_),
      state(state_),
      summary(std::move(summary_)),
      next(std::move(next_)),
      by(std::move(by_)),
      evidence(std::move(evidence_)),
      looked(std::move(looked_)),
      at(at_) {}

std::optional<std::string> AgentDeclaration::refusal(State state,
                                                     const std::optional<std::string>& summary,
                                                     const std::optional<std::string>& next,
                                                     const std::optional<std::string>& by,
                                                     const std::optional<std::string>& evidence,
                                                     const std::optional<std::string>& looked) {
  struct Need {
    const std::optional<std::string>* value;
    const char* item;
  };
  std::vector<Need> needs;
  switch (state) {
    case State::ready:
      needs = {{&summary, "--summary"},
               {&by, "--by (the person/authority holding the step)"},
               {&evidence, "--evidence (what verified it)"}};
      break;
    case State::handoff:
      needs = {{&by, "--by (the agent/machine that has it)"}, {&summary, "--summary"}};
      break;
    case State::next:
      needs = {{&next, "--next (ONE step you will take on go)"}};
      break;
    case State::blocked:
      needs = {{&by, "--by (who can unblock)"}, {&summary, "--summary"}};
      break;
    case State::done:
      needs = {{&summary, "--summary"}, {&looked, "--looked (where you looked for more work)"}};
      break;
  }
  std::string missingItems;
  for (const Need& need : needs) {
    // The missing items are gathered into one message: a ready with only a summary gives "ready
    // needs --by (the person/authority holding the step), --evidence (what verified it)".
    if (!missing(*need.value)) continue;
    if (!missingItems.empty()) missingItems += ", ";
    missingItems += need.item;
  }
  if (!missingItems.empty()) return std::string(rawValue(state)) + " needs " + missingItems;

  // The form of by is checked whenever it is given, even for next and done, which do not need it.
  if (!missing(by)) {
    const std::string_view who = trimmed(*by);
    if (!namesSeatActorOrAuthority(who)) {
      return "--by must name a seat (mox@mbp), an actor (quib) or an authority (operator, "
             "can_deploy) \u2014 not prose: '" +
             std::string(who) + "'";
    }
  }
  // The earlier test only proves that looked is not blank; "," passes that and is stopped here.
  if (state == State::done && !namesAPlace(looked.value_or(""))) {
    return std::string("done needs --looked as a list of places (backlog, #mox, kessit findings)");
  }
  return std::nullopt;
}

// Gives false only for a "busy" that follows an idle or shell: busy, idle, busy gives true, true,
// false. An unknown word gives true and leaves the flag alone.
bool AgentDeclaration::observe(std::string_view status) {
  if (status == "idle" || status == "shell") {
    sawIdle = true;
    return true;
  }
  if (status == "busy") return !sawIdle;
  return true;
}

std::string AgentDeclaration::label() const {
  // Only the states that need by show it; "?" covers a declaration built without one.
  const std::string whom = by.value_or("?");
  switch (state) {
    case State::ready: return "READY \u2192 " + whom;
    case State::handoff: return "HANDED OFF \u2192 " + whom;
    case State::next: return "NEXT";
    case State::blocked: return "BLOCKED \u2192 " + whom;
    case State::done: return "DONE";
  }
  return "";
}

std::string AgentDeclaration::encoded() const {
  Json doc = Json::object();
  doc["v"] = v;
  doc["session"] = repaired(session);
  doc["pid"] = pid;
  doc["state"] = std::string(rawValue(state));
  doc["at"] = ovix::text::internet_time_seconds(at);
  doc["sawIdle"] = sawIdle;
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"summary", &summary}, {"next", &next}, {"by", &by}, {"evidence", &evidence},
      {"looked", &looked}};
  for (const auto& [key, value] : texts) {
    // An absent text leaves no key, which decode reads back as absent; an empty string is written
    // and stays distinct from it.
    if (*value) doc[key] = repaired(**value);
  }
  return ovix::json::write_pretty(doc, ovix::json::kLibrary).value_or("");
}

std::optional<AgentDeclaration> AgentDeclaration::decode(std::string_view bytes) {
  const auto doc = ovix::json::parse_last_wins(bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto version = ovix::json::integral_field(*doc, "v");
  const auto session = ovix::json::text(*doc, "session");
  const auto pid = ovix::json::integral_field(*doc, "pid");
  const auto stateText = ovix::json::text(*doc, "state");
  const auto atText = ovix::json::text(*doc, "at");
  const Json* sawIdle = ovix::json::field(*doc, "sawIdle");
  // These six fields are required and one bad field refuses the document; only the five texts
  // below may be absent.
  if (!version || !session || !pid || !stateText || !atText || sawIdle == nullptr ||
      !sawIdle->is_boolean()) {
    return std::nullopt;
  }
  const auto state = stateFromRaw(*stateText);
  const auto at = ovix::text::parse_internet_time(*atText, ovix::text::Fraction::none);
  const auto summary = optionalText(*doc, "summary");
  const auto next = optionalText(*doc, "next");
  const auto by = optionalText(*doc, "by");
  const auto evidence = optionalText(*doc, "evidence");
  const auto looked = optionalText(*doc, "looked");
  // An empty outer value here means a wrong type, not an absent text, so the inner optionals may
  // be handed on even when empty.
  if (!state || !at || !summary || !next || !by || !evidence || !looked) return std::nullopt;
  AgentDeclaration out(*session, *pid, *state, *summary, *next, *by, *evidence, *looked, *at);
  // The constructor takes neither of these, so they are restored by hand; without the second, an
  // idle seen before storing would be forgotten.
  out.v = *version;
  out.sawIdle = sawIdle->get<bool>();
  return out;
}

}  // namespace mox
