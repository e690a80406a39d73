/*
 * Reads posture runs in two ways into the same types. The helpers in the unnamed namespace are
 * tolerant and give up only the part that is bad, while the read methods fail as a whole on one
 * bad field. postureReport and postureLine check the outer shape with has_checks and then share
 * posture; newerPosture picks between two runs.
 */
#include "core/advisories/vesk_posture.h"

#include "base/json_fields.h"
#include "core/advisories/vesk_typed.h"

namespace mox::Vesk {
namespace {

// A decline object is never dropped: what does not read is left out of it.
Declined tolerant_decline(const Json& object) {
  Declined d;
  d.at = ovix::json::integral_field(object, "at");
  d.reason = ovix::json::text(object, "reason");
  d.until = ovix::json::text(object, "until");
  return d;
}

std::optional<Recommendation> tolerant_recommendation(const Json& object) {
  const std::string* id = ovix::json::text_field(object, "id");
  if (id == nullptr) return std::nullopt;
  Recommendation r;
  r.id = *id;
  r.finding = ovix::json::text(object, "finding");
  r.action = ovix::json::text(object, "action");
  r.check = ovix::json::text(object, "check");
  r.confidence = ovix::json::text(object, "confidence");
  r.risk = ovix::json::text(object, "risk");
  r.undo = ovix::json::text(object, "undo");
  r.reversible = ovix::json::boolean(object, "reversible");
  // An object here, even an empty one, marks the recommendation as declined; a value of another
  // type leaves it undeclined.
  if (const Json* d = ovix::json::object_field(object, "declined")) r.declined = tolerant_decline(*d);
  return r;
}

std::optional<PostureCheck> tolerant_check(const Json& object) {
  const std::string* name = ovix::json::text_field(object, "check");
  const std::string* status = ovix::json::text_field(object, "status");
  if (name == nullptr || status == nullptr) return std::nullopt;
  PostureCheck c;
  c.check = *name;
  c.status = *status;
  if (const Json* facts = ovix::json::object_field(object, "facts")) {
    // Created before the loop, so facts without any text value give an empty map rather than an
    // absent one. {"a": "x", "b": 2} keeps only a.
    c.facts.emplace();
    for (const auto& [k, v] : facts->items()) {
      if (v.is_string()) c.facts->emplace(k, v.get<std::string>());
    }
  }
  if (const Json* recs = ovix::json::field(object, "recommendations");
      recs != nullptr && ovix::json::is_list_of_objects(*recs)) {
    // One element that is not an object leaves the whole list absent, but an object without an id
    // only loses itself: [{}] gives a present, empty list.
    c.recommendations.emplace();
    for (const Json& r : *recs) {
      if (auto rec = tolerant_recommendation(r)) c.recommendations->push_back(std::move(*rec));
    }
  }
  if (const Json* ids = ovix::json::array_field(object, "ids")) {
    // All or nothing, since converting an element that is not text would throw: ["a", 3] leaves
    // ids absent.
    bool all_text = true;
    for (const Json& id : *ids) all_text = all_text && id.is_string();
    if (all_text) c.ids = ids->get<std::vector<std::string>>();
  }
  c.reason = ovix::json::text(object, "reason");
  return c;
}

// The tolerant reading of one run; never absent.
PostureLine posture(const Json& object) {
  PostureLine line;
  if (const Json* checks = ovix::json::field(object, "checks");
      checks != nullptr && ovix::json::is_list_of_objects(*checks)) {
    for (const Json& c : *checks) {
      if (auto check = tolerant_check(c)) line.checks.push_back(std::move(*check));
    }
  }
  line.taken_at = ovix::json::integral_field(object, "taken_at");
  return line;
}

// Tells a run from other JSON, which posture cannot do because it returns an empty run instead of
// failing. {"checks": [{}]} passes and yields a run with no checks.
bool has_checks(const Json& object) {
  const Json* checks = ovix::json::field(object, "checks");
  return checks != nullptr && ovix::json::is_list_of_objects(*checks);
}

}  // namespace

std::optional<Recommendation> Recommendation::read(const Json& v) {
  using namespace typed;
  Recommendation r;
  // A number as risk rejects the recommendation here, where tolerant_recommendation leaves risk
  // absent.
  if (!v.is_object() || !required_text(v, "id", r.id) || !text(v, "finding", r.finding) ||
      !text(v, "action", r.action) || !text(v, "check", r.check) ||
      !text(v, "confidence", r.confidence) || !text(v, "risk", r.risk) ||
      !text(v, "undo", r.undo) || !boolean(v, "reversible", r.reversible) ||
      !record(v, "declined", r.declined, Declined::read)) {
    return std::nullopt;
  }
  return r;
}

std::optional<PostureCheck> PostureCheck::read(const Json& v) {
  using namespace typed;
  PostureCheck c;
  if (!v.is_object() || !required_text(v, "check", c.check) ||
      !required_text(v, "status", c.status) || !texts(v, "ids", c.ids) ||
      !text_map(v, "facts", c.facts) || !text(v, "reason", c.reason) ||
      !list(v, "recommendations", c.recommendations, Recommendation::read)) {
    return std::nullopt;
  }
  return c;
}

std::optional<PostureLine> PostureLine::read(const Json& v) {
  using namespace typed;
  PostureLine line;
  if (!v.is_object() || !integer(v, "taken_at", line.taken_at) ||
      !required_list(v, "checks", line.checks, PostureCheck::read)) {
    return std::nullopt;
  }
  return line;
}

std::optional<PostureLine> postureReport(std::string_view data) {
  const std::optional<Json> doc = ovix::json::parse_object(data);
  if (!doc) return std::nullopt;
  const std::string* schema = ovix::json::text_field(*doc, "schema");
  if (schema == nullptr || *schema != postureSchema || !has_checks(*doc)) return std::nullopt;
  return posture(*doc);
}

std::optional<PostureLine> postureLine(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // end is exclusive and above 0, so end - 1 is a valid index. For "a\nb\n" end goes 4, 3, 1: an
    // empty line, then b, then a.
    const std::size_t start = text.rfind('\n', end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    const std::string_view line = text.substr(from, end - from);
    if (!line.empty()) {
      // Parsing stops at the first usable line, so a half-written last line costs only that run
      // and older lines are not parsed.
      if (const std::optional<Json> doc = ovix::json::parse_object(line); doc && has_checks(*doc)) {
        return posture(*doc);
      }
    }
    if (start == std::string_view::npos) break;
    end = start;
  }
  return std::nullopt;
}

std::optional<PostureLine> newerPosture(const std::optional<PostureLine>& report,
                                        const std::optional<PostureLine>& history) {
  if (!report) return history;
  if (!history) return report;
  // A tie goes to the report: 100 against 100 keeps it, while a report without a time yields to a
  // history time of 5.
  return history->taken_at.value_or(0) > report->taken_at.value_or(0) ? history : report;
}

}  // namespace mox::Vesk
