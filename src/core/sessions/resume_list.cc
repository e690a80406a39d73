/*
 * Turns resume items into a JSON document and reads them back. On the way out, json hands each
 * item to item_object, whose helpers make every value one that JSON can hold. On the way in, parse
 * checks the schema before it looks at the lists, and read_items passes each object to read_item,
 * which fills gaps with defaults but insists on the id. A key changed on one side must change on
 * the other.
 */
#include "core/sessions/resume_list.h"

#include <cmath>

#include "base/json_fields.h"
#include "base/utf8.h"

namespace mox::ResumeList {
namespace {

using Json = nlohmann::json;

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(ovix::utf8::lossy(*text)) : Json(nullptr);
}

Json time_or_null(const std::optional<double>& t) {
  return t && std::isfinite(*t) ? Json(*t) : Json(nullptr);
}

// A known false stays false; null is kept for a flag that is not known.
Json flag_or_null(const std::optional<bool>& flag) { return flag ? Json(*flag) : Json(nullptr); }

Json item_object(const Item& item) {
  // Each inner pair starts with a string, so nlohmann builds an object here and not an array of
  // arrays.
  return Json{{"session_id", ovix::utf8::lossy(item.sessionId)},
              {"name", ovix::utf8::lossy(item.name)},
              {"cwd", ovix::utf8::lossy(item.cwd)},
              {"label", text_or_null(item.label)},
              {"how", ovix::utf8::lossy(item.how)},
              {"gone_at", time_or_null(item.goneAt)},
              {"held", flag_or_null(item.held)},
              {"one_shot", flag_or_null(item.oneShot)}};
}

std::optional<Item> read_item(const Json& object) {
  const std::string* id = ovix::json::text_field(object, "session_id");
  if (id == nullptr || !isSessionId(*id)) return std::nullopt;
  // The fallback is for a missing or mistyped member; a "name" that is present but empty stays
  // empty and does not become "SESSION".
  const auto text = [&](std::string_view key, std::string fallback) {
    const std::string* value = ovix::json::text_field(object, key);
    return value != nullptr ? *value : fallback;
  };
  const std::string* label = ovix::json::text_field(object, "label");
  // Arguments go by position and several are plain strings, so swapping two of them would still
  // compile.
  return Item(*id, text("name", "SESSION"), text("cwd", ""),
              label != nullptr ? std::optional<std::string>(*label) : std::nullopt,
              text("how", "lost"), ovix::json::number_field(object, "gone_at"),
              ovix::json::boolean(object, "held"), ovix::json::boolean(object, "one_shot"));
}

std::vector<Item> read_items(const Json& document, std::string_view key) {
  const Json* list = ovix::json::field(document, key);
  std::vector<Item> items;
  if (list == nullptr || !ovix::json::is_list_of_objects(*list)) return items;
  for (const Json& object : *list) {
    if (std::optional<Item> item = read_item(object)) items.push_back(std::move(*item));
  }
  return items;
}

// Plain range checks also hold for bytes above 0x7F, which std::isxdigit must not be given as
// negative chars.
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Item::Item(std::string sessionId, std::string name, std::string cwd,
           std::optional<std::string> label, std::string how, std::optional<double> goneAt,
           std::optional<bool> held, std::optional<bool> oneShot)
    : sessionId(std::move(sessionId)),
      name(std::move(name)),
      cwd(std::move(cwd)),
      label(std::move(label)),
      how(std::move(how)),
      goneAt(goneAt),
      held(held),
      oneShot(oneShot) {}

// A one-shot run that also ended cleanly is "ran", since oneShot is tested first; an absent
// oneShot counts as not one-shot.
Item::Item(const SessionLedger::Entry& entry, std::optional<std::string> label)
    : Item(entry.sessionId, entry.name, entry.cwd, entry.title ? entry.title : std::move(label),
           entry.oneShot == true ? "ran" : entry.endedCleanly ? "closed" : "lost", entry.goneAt,
           entry.held, entry.oneShot) {}

// An absent held flag counts as not held, and a one-shot run that is held is still grouped as
// oneShot.
Item::Group Item::group() const {
  if (oneShot == true) return Group::oneShot;
  return held == true ? Group::tab : Group::elsewhere;
}

Json json(std::string_view machine, const std::vector<Item>& lost, const std::vector<Item>& recent) {
  // Started as an array because a default Json is null, and an empty list must be written as [].
  Json lost_items = Json::array();
  for (const Item& item : lost) lost_items.push_back(item_object(item));
  Json recent_items = Json::array();
  for (const Item& item : recent) recent_items.push_back(item_object(item));
  return Json{{"schema", schema},
              {"machine", ovix::utf8::lossy(machine)},
              {"lost_in_restart", std::move(lost_items)},
              {"recent", std::move(recent_items)}};
}

std::optional<Parsed> parse(std::string_view bytes) {
  const std::optional<Json> document = ovix::json::parse_object(bytes);
  if (!document) return std::nullopt;
  const std::string* tag = ovix::json::text_field(*document, "schema");
  // The whole tag must match, so "mox.term.recent/2" is refused too.
  if (tag == nullptr || *tag != schema) return std::nullopt;
  Parsed parsed;
  if (const std::string* machine = ovix::json::text_field(*document, "machine")) parsed.machine = *machine;
  parsed.lost = read_items(*document, "lost_in_restart");
  parsed.recent = read_items(*document, "recent");
  return parsed;
}

bool isSessionId(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each hyphen follows its group: 8 digits put the first at 8, then 8+1+4 = 13, 18 and 23,
    // which leaves 24 to 35 for the last 12 digits.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

}  // namespace mox::ResumeList
