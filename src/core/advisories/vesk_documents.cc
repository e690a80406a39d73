/*
 * Turns the tool's printed bytes into typed records in two layers. The free functions status() and
 * watch() parse the text, pass the value to the matching static read, and only then compare the
 * schema. Each read fills a local record through a chain of typed helpers joined by ||, so the
 * first helper to report false ends the chain and the half-filled record is dropped. Nested
 * records are read by handing their own read function to the helper. The remaining methods work on
 * a finished record and change nothing.
 */
#include "core/advisories/vesk_documents.h"

#include <algorithm>

#include "core/advisories/vesk_typed.h"

namespace mox::Vesk {

// The day text is inserted as it stands. Reason "noisy" with until "Friday" gives "noisy · until
// Friday"; with neither field the result is just "no end".
std::string Declined::words() const {
  const std::string end = until ? "until " + *until : "no end";
  return reason ? *reason + " \u00B7 " + end : end;
}

Json Declined::json() const {
  // Starting from an explicit object makes a decline with no fields come out as {}; a
  // default-constructed Json would be null, which read() rejects.
  Json out = Json::object();
  if (at) out["at"] = *at;
  if (reason) out["reason"] = *reason;
  if (until) out["until"] = *until;
  return out;
}

std::optional<Declined> Declined::read(const Json& v) {
  Declined d;
  // The object test has to stay first: short-circuiting keeps the key lookups from running on an
  // array, string or null.
  if (!v.is_object() || !typed::integer(v, "at", d.at) || !typed::text(v, "reason", d.reason) ||
      !typed::text(v, "until", d.until)) {
    return std::nullopt;
  }
  return d;
}

std::optional<Finding> Finding::read(const Json& v) {
  using namespace typed;
  Finding f;
  // Only key, name, cve and applies are required; measured() depends on the last. The member is
  // new_ because the JSON key "new" is a C++ keyword.
  if (!v.is_object() || !required_text(v, "key", f.key) || !required_text(v, "name", f.name) ||
      !text(v, "installed", f.installed) || !required_text(v, "cve", f.cve) ||
      !texts(v, "aliases", f.aliases) || !text(v, "severity", f.severity) ||
      !required_text(v, "applies", f.applies) || !text(v, "brew_stable", f.brew_stable) ||
      !boolean(v, "new", f.new_) || !text(v, "fixed_in", f.fixed_in) ||
      !text(v, "fixed_in_kind", f.fixed_in_kind) || !text(v, "state", f.state) ||
      !text(v, "state_basis", f.state_basis) || !text(v, "check", f.check) ||
      !text(v, "summary", f.summary) || !text(v, "published", f.published) ||
      !text(v, "inferred_because", f.inferred_because) ||
      !record(v, "declined", f.declined, Declined::read)) {
    return std::nullopt;
  }
  return f;
}

std::optional<Status::Posture> Status::Posture::read(const Json& v) {
  using namespace typed;
  Posture p;
  if (!v.is_object() || !integer(v, "taken_at", p.taken_at) || !integer(v, "exit", p.exit) ||
      !integer(v, "findings", p.findings) || !integer(v, "not_determined", p.not_determined) ||
      !text(v, "source", p.source)) {
    return std::nullopt;
  }
  return p;
}

std::optional<Status::Watch> Status::Watch::read(const Json& v) {
  using namespace typed;
  Watch w;
  if (!v.is_object() || !text(v, "status", w.status) || !integer(v, "taken_at", w.taken_at) ||
      !integer(v, "fetched_at", w.fetched_at) || !integer(v, "measured", w.measured) ||
      !integer(v, "inferred", w.inferred) || !integer(v, "new", w.new_) ||
      !integer(v, "action", w.action) || !integer(v, "waiting", w.waiting) ||
      !integer(v, "declined", w.declined) ||
      !integer(v, "inventory_taken_at", w.inventory_taken_at)) {
    return std::nullopt;
  }
  return w;
}

std::optional<Status::Timer> Status::Timer::read(const Json& v) {
  using namespace typed;
  Timer t;
  if (!v.is_object() || !text(v, "state", t.state) || !integer(v, "next_tick", t.next_tick) ||
      !integer(v, "last_tick", t.last_tick)) {
    return std::nullopt;
  }
  return t;
}

std::optional<Status::Timer> Status::postureTimer() const {
  if (!timers) return std::nullopt;
  // Presence of the key decides, not its content: a "posture" entry with no state still wins over
  // a "fleet" entry.
  if (auto it = timers->find("posture"); it != timers->end()) return it->second;
  if (auto it = timers->find("fleet"); it != timers->end()) return it->second;
  return std::nullopt;
}

std::optional<Status::Timer> Status::advisoriesTimer() const {
  if (!timers) return std::nullopt;
  if (auto it = timers->find("advisories"); it != timers->end()) return it->second;
  return std::nullopt;
}

std::optional<Status> Status::read(const Json& v) {
  using namespace typed;
  Status s;
  // Inside Status, the names Posture, Watch and Timer resolve to the nested structs, so
  // Watch::read here is the reader of the summary counts, not that of the watch document.
  if (!v.is_object() || !required_text(v, "schema", s.schema) ||
      !text(v, "vesk_version", s.vesk_version) || !text(v, "os", s.os) ||
      !record(v, "posture", s.posture, Posture::read) ||
      !record(v, "watch", s.watch, Watch::read) || !map(v, "timers", s.timers, Timer::read) ||
      !texts(v, "not_read", s.not_read)) {
    return std::nullopt;
  }
  return s;
}

std::optional<Watch> Watch::read(const Json& v) {
  using namespace typed;
  Watch w;
  if (!v.is_object() || !required_text(v, "schema", w.schema) ||
      !integer(v, "taken_at", w.taken_at) || !integer(v, "fetched_at", w.fetched_at) ||
      !text(v, "status", w.status) || !text(v, "reason", w.reason) || !text(v, "note", w.note) ||
      !integer_map(v, "counts", w.counts) ||
      !required_list(v, "findings", w.findings, Finding::read) ||
      !integer(v, "inventory_taken_at", w.inventory_taken_at) ||
      !text(v, "inventory_source", w.inventory_source)) {
    return std::nullopt;
  }
  return w;
}

std::optional<Status> status(std::string_view data) {
  const std::optional<Json> doc = typed::document(data);
  if (!doc) return std::nullopt;
  std::optional<Status> s = Status::read(*doc);
  // Testing s first guards the dereference that follows it.
  if (!s || s->schema != statusSchema) return std::nullopt;
  return s;
}

std::optional<Watch> watch(std::string_view data) {
  const std::optional<Json> doc = typed::document(data);
  if (!doc) return std::nullopt;
  std::optional<Watch> w = Watch::read(*doc);
  // A new schema version is accepted by extending watchSchemas, whose declared size must grow with
  // it; the match is on the whole string.
  if (!w || std::find(watchSchemas.begin(), watchSchemas.end(), w->schema) == watchSchemas.end()) {
    return std::nullopt;
  }
  return w;
}

}  // namespace mox::Vesk
