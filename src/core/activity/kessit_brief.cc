/*
 * Turns JSON bytes into a KessitBrief in one pass. The checks up to "project" are the only ones
 * that refuse the whole input; after them a missing or mistyped member costs no more than its own
 * field, list or list entry. Strings are copied out of the parsed document, so the result doesn't
 * depend on it.
 */
#include "core/activity/kessit_brief.h"

#include "base/json_fields.h"

namespace mox {
namespace {

using Json = nlohmann::json;

// Static, because object_or_empty returns a reference: a temporary would be gone before the caller
// reads from it.
const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

// The member as an object; an empty object when missing or of another type.
const Json& object_or_empty(const Json& value, std::string_view key) {
  const Json* member = ovix::json::object_field(value, key);
  return member == nullptr ? empty_object() : *member;
}

std::int64_t integer_or_zero(const Json& value, std::string_view key) {
  return ovix::json::integral_field(value, key).value_or(0);
}

}  // namespace

std::optional<KessitBrief> KessitBrief::parse(std::string_view bytes) {
  const std::optional<Json> document = ovix::json::parse_object(bytes);
  if (!document || document->empty()) return std::nullopt;
  const Json* brief = ovix::json::object_field(*document, "brief");
  if (brief == nullptr) return std::nullopt;
  const std::string* project = ovix::json::text_field(*brief, "project");
  if (project == nullptr) return std::nullopt;

  KessitBrief out;
  out.project = *project;
  const Json& diagnosis = object_or_empty(*brief, "diagnosis");
  // The fallback is the field's own initial value, so a brief without a code keeps the dash
  // instead of becoming empty.
  out.diagnosis = ovix::json::text_or(diagnosis, "code", out.diagnosis);
  out.diagnosisDetail = ovix::json::text_or(diagnosis, "detail", "");
  out.sessions = integer_or_zero(object_or_empty(*brief, "baseline"), "sessions");

  if (const Json* files = ovix::json::list_of_objects(*brief, "working_set")) {
    for (const Json& entry : *files) {
      const std::string* path = ovix::json::text_field(entry, "path");
      if (path == nullptr) continue;
      // A coverage of 0 in the result can mean a measured 0 or a missing or non-numeric member.
      out.workingSet.push_back({*path, ovix::json::number_field(entry, "coverage_pct").value_or(0)});
    }
  }
  // Taken from the document and not counted from the entries kept above, so it may differ from
  // workingSet.size().
  out.workingSetTotal = integer_or_zero(*brief, "working_set_total");
  out.trapsTotal = integer_or_zero(*brief, "traps_total");

  if (const Json* commands = ovix::json::list_of_objects(*brief, "slow_commands")) {
    for (const Json& entry : *commands) {
      const std::string* command = ovix::json::text_field(entry, "command");
      if (command == nullptr) continue;
      out.slow.push_back({*command, integer_or_zero(entry, "median_duration_ms"),
                          integer_or_zero(entry, "occurrences")});
    }
  }

  if (const Json* caveats = ovix::json::list_of_objects(*brief, "caveats")) {
    for (const Json& entry : *caveats) {
      const std::string* severity = ovix::json::text_field(entry, "severity");
      // The match is exact: "Warning" or a missing severity skips the caveat.
      if (severity == nullptr || *severity != "warning") continue;
      const std::string* code = ovix::json::text_field(entry, "code");
      if (code == nullptr) continue;
      out.warnings.push_back({*code, ovix::json::text_or(entry, "detail", "")});
    }
  }
  return out;
}

}  // namespace mox
