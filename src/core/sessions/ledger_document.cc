/*
 * Converts the session ledger to its JSON document and back. Writing first repairs whatever JSON
 * cannot carry, so the writer has no reason to refuse. Reading goes the other way through a small
 * field reader that checks the type of each member before taking it, and stops at the first fault.
 * The two directions must agree on key names and on which fields are required: a field the reader
 * requires has to be written for every entry.
 */
#include "core/sessions/ledger_document.h"

#include <cmath>

#include "base/json_fields.h"
#include "base/json_strict.h"
#include "base/json_writer.h"
#include "base/utf8.h"

namespace mox::LedgerDocument {
namespace {

using Json = nlohmann::json;
using Entry = SessionLedger::Entry;

std::string utf8(const std::string& text) {
  return ovix::utf8::is_valid(text) ? text : ovix::utf8::lossy(text);
}

// For the times the reader requires: leaving out a NaN or an infinity would make the whole
// document unreadable, so 0 stands in.
double finite_or_zero(double t) { return std::isfinite(t) ? t : 0; }

Json entry_object(const Entry& e) {
  Json o = Json::object();
  o["sessionId"] = utf8(e.sessionId);
  o["cwd"] = utf8(e.cwd);
  o["name"] = utf8(e.name);
  if (e.title) o["title"] = utf8(*e.title);
  o["pid"] = e.pid;
  o["firstSeen"] = finite_or_zero(e.firstSeen);
  o["lastSeen"] = finite_or_zero(e.lastSeen);
  o["endedCleanly"] = e.endedCleanly;
  o["dismissed"] = e.dismissed;
  for (const auto& [key, time] : {std::pair{"goneAt", e.goneAt},
                                  std::pair{"lostInRestart", e.lostInRestart},
                                  std::pair{"liveSince", e.liveSince}}) {
    // Optional times can simply be dropped when not finite; a NaN goneAt reads back as absent.
    if (time && std::isfinite(*time)) o[key] = *time;
  }
  // Tests whether the flag is present, not its value: a held of false is written as false and
  // stays distinct from absent.
  if (e.held) o["held"] = *e.held;
  if (e.oneShot) o["oneShot"] = *e.oneShot;
  return o;
}

// Reads one entry field by field; false at the first field that is missing when required or
// of the wrong type. `is` names the JSON type a field takes (&Json::is_string, ...).
class EntryReader {
 public:
  using Is = bool (Json::*)() const noexcept;

  explicit EntryReader(const Json& object) : object_(object) {}

  template <typename T>
  bool required(const char* key, T& out, Is is) {
    const Json* v = ovix::json::field(object_, key);
    // The type is tested before `get`, which throws on a value of the wrong type. A null fails
    // here too, unlike in `optional`.
    if (v == nullptr || !(v->*is)()) return false;
    out = v->get<T>();
    return true;
  }

  // A missing or null member leaves the field absent.
  template <typename T>
  bool optional(const char* key, std::optional<T>& out, Is is) {
    const Json* v = ovix::json::field(object_, key);
    if (v == nullptr || v->is_null()) return true;
    if (!(v->*is)()) return false;
    out = v->get<T>();
    return true;
  }

  // Kept apart from `required` because a plain number test would let 3.5 through, and `get` would
  // cut it to 3. On failure `out` keeps its old value.
  bool integer(const char* key, std::int64_t& out) {
    const std::optional<std::int64_t> n = ovix::json::integral_field(object_, key);
    if (n) out = *n;
    return n.has_value();
  }

 private:
  // A reference, not a copy: the JSON object must outlive the reader.
  const Json& object_;
};

std::optional<Entry> read_entry(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  EntryReader r(object);
  Entry e;
  const auto text = &Json::is_string;
  const auto number = &Json::is_number;
  const auto flag = &Json::is_boolean;
  // The chain stops at the first failing field, leaving `e` partly filled; it is then discarded.
  // The number test accepts integers as well, so a time written as 1714000000 reads into a double.
  const bool ok = r.required("sessionId", e.sessionId, text) && r.required("cwd", e.cwd, text) &&
                  r.required("name", e.name, text) && r.optional("title", e.title, text) &&
                  r.integer("pid", e.pid) && r.required("firstSeen", e.firstSeen, number) &&
                  r.required("lastSeen", e.lastSeen, number) &&
                  r.optional("goneAt", e.goneAt, number) &&
                  r.required("endedCleanly", e.endedCleanly, flag) &&
                  r.required("dismissed", e.dismissed, flag) &&
                  r.optional("lostInRestart", e.lostInRestart, number) &&
                  r.optional("held", e.held, flag) && r.optional("liveSince", e.liveSince, number) &&
                  r.optional("oneShot", e.oneShot, flag);
  if (!ok) return std::nullopt;
  return e;
}

}  // namespace

std::string write(const SessionLedger& ledger) {
  Json entries = Json::object();
  for (const auto& [key, entry] : ledger.entries) entries[utf8(key)] = entry_object(entry);
  // Every text was made UTF-8 above, so the writer has nothing to refuse.
  return ovix::json::write(Json{{"entries", std::move(entries)}}, ovix::json::kLibrary).value();
}

std::optional<SessionLedger> read(std::string_view text) {
  const std::optional<Json> document = ovix::json::parse_strict(text);
  if (!document || !document->is_object()) return std::nullopt;
  const Json* entries = ovix::json::field(*document, "entries");
  if (entries == nullptr || !entries->is_object()) return std::nullopt;
  SessionLedger ledger;
  for (const auto& [key, value] : entries->items()) {
    std::optional<Entry> entry = read_entry(value);
    // One bad entry refuses everything, since a partial ledger, once saved, would erase the
    // entries that had failed to read.
    if (!entry) return std::nullopt;
    // The member name becomes the key as it stands; it is not compared with the entry's own
    // sessionId.
    ledger.entries.emplace(key, std::move(*entry));
  }
  return ledger;
}

}  // namespace mox::LedgerDocument
