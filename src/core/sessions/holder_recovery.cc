/*
 * Turns what the session holder printed, and its exit status, into typed values and then into a
 * line for the user. Recoverable sessions take two passes: the whole array is checked first, then
 * each element becomes a row or is dropped. An answer to a verb takes the other path: the exit
 * status picks the case, the JSON fills in its details, and the resulting variant is rendered as
 * text. No state is kept between calls, so the order of calls does not matter.
 */
#include "core/sessions/holder_recovery.h"

#include "base/json_fields.h"
#include "base/json_strict.h"

namespace mox::HolderRecovery {
namespace {

using Json = nlohmann::json;

using ovix::json::field;

// JSON true or the number 1, JSON false or the number 0; nothing for anything else.
std::optional<bool> flag_of(const Json* value) {
  // A missing member arrives as nullptr, so callers can pass the result of `field` straight in.
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) {
    // Integers and fractions are compared alike as doubles: 1 and 1.0 are both true, while 2 or
    // 0.5 falls through to no flag.
    const double n = value->get<double>();
    if (n == 1) return true;
    if (n == 0) return false;
  }
  return std::nullopt;
}

std::vector<std::string> command_of(const Json& object) {
  const Json* value = field(object, "command");
  std::vector<std::string> words;
  if (value == nullptr || !value->is_array()) return words;
  for (const Json& word : *value) {
    // One word that is no string empties the whole command, because dropping just that word would
    // leave a different command line: ["bash", 7, "-l"] gives no words, not "bash -l".
    if (!word.is_string()) return {};
    words.push_back(word.get<std::string>());
  }
  return words;
}

std::optional<Row> row_of(const Json& object) {
  Row row;
  std::optional<std::string> id = ovix::json::text(object, "id");
  std::optional<std::string> cwd = ovix::json::text(object, "cwd");
  std::optional<std::string> lane = ovix::json::text(object, "lane");
  const Json* lost_at = field(object, "lost_at");
  // The required members are tested together before anything is moved out of the optionals; past
  // this line they can be dereferenced without a further check.
  if (!id || !cwd || !lane || lost_at == nullptr || !lost_at->is_number()) return std::nullopt;
  row.id = std::move(*id);
  row.cwd = std::move(*cwd);
  row.lane = std::move(*lane);
  row.lostAt = lost_at->get<double>();
  row.crew = ovix::json::text(object, "crew");
  row.source = ovix::json::text(object, "source");
  row.agentSessionId = ovix::json::text(object, "agent_session_id");
  if (row.agentSessionId && row.agentSessionId->empty()) row.agentSessionId.reset();
  row.command = command_of(object);
  const std::optional<std::string> lost = ovix::json::text(object, "lost");
  // Two fallbacks meet here: the outer one covers a "lost" that is not a string, the inner one a
  // string `lostFromRaw` does not know. Both 5 and "reboot" read as unknown, and the row is kept.
  row.lost = lost ? lostFromRaw(*lost).value_or(Lost::unknown) : Lost::unknown;
  row.model = ovix::json::text(object, "model");
  row.mode = ovix::json::text(object, "mode");
  row.effort = ovix::json::text(object, "effort");
  row.dismissed = flag_of(field(object, "dismissed")).value_or(false);
  row.resumable = flag_of(field(object, "resumable")).value_or(false);
  row.reason = ovix::json::text(object, "reason");
  row.holder = ovix::json::text(object, "holder");
  return row;
}

}  // namespace

std::string_view rawValue(Lost lost) {
  switch (lost) {
    case Lost::restart: return "restart";
    case Lost::crash: return "crash";
    case Lost::unknown: break;
  }
  return "unknown";
}

std::optional<Lost> lostFromRaw(std::string_view raw) {
  // Compares against `rawValue`, so each spelling stands in one place. A new enumerator must also
  // join this list, or its text would read back as nothing.
  for (Lost lost : {Lost::restart, Lost::crash, Lost::unknown}) {
    if (raw == rawValue(lost)) return lost;
  }
  return std::nullopt;
}

Row Row::dismissedCopy() const {
  Row copy = *this;
  copy.dismissed = true;
  return copy;
}

std::optional<std::vector<Row>> rows(std::string_view bytes) {
  const std::optional<Json> parsed = ovix::json::parse_last_wins(bytes);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  // This pass finishes before any row is built, so a bad last element refuses the answer even when
  // the earlier ones are good. [{"lost":null}, 5] gives nothing, whereas [{"lost":null}] gives an
  // empty list, its one element lacking an id.
  for (const Json& element : *parsed) {
    if (!element.is_object() || !element.contains("lost")) return std::nullopt;
  }
  std::vector<Row> out;
  out.reserve(parsed->size());
  for (const Json& element : *parsed) {
    if (std::optional<Row> row = row_of(element)) out.push_back(std::move(*row));
  }
  return out;
}

bool holderAlive(const nlohmann::json& record, std::optional<double> bootedAt,
                 const ovix::PidProbe& pidAlive) {
  return ovix::holder_may_live(record, bootedAt, pidAlive);
}

Outcome outcome(std::int32_t exit, std::string_view stdout_bytes) {
  std::optional<Json> parsed = ovix::json::parse_last_wins(stdout_bytes);
  const Json answer = parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
  switch (exit) {
    case 0:
      // Dismissal is tested before the id, so an answer carrying both is Dismissed. An absent flag
      // compares unequal to true, just as false does. "already" counts by its presence: a null
      // there still means Dismissed, with no text.
      if (flag_of(field(answer, "dismissed")) == true || answer.contains("already")) {
        return Dismissed{ovix::json::text(answer, "already")};
      }
      if (std::optional<std::string> id = ovix::json::text(answer, "id")) {
        return Recovered{std::move(*id), flag_of(field(answer, "resumed")).value_or(false)};
      }
      return Failed{0, "no id in the holder's answer"};
    case 1: return CwdMissing{};
    case 2: return NoSuchSession{};
    case 3: return HolderAlive{};
    case 4: return NoAnswer{};
    case 6: return CannotResume{ovix::json::text(answer, "reason")};
    default: return Failed{exit, ovix::json::text(answer, "error")};
  }
}

std::string line(const Outcome& outcome) {
  // `std::visit` needs an overload for every alternative, so a new case in Outcome does not
  // compile until it has its text here.
  struct Lines {
    std::string operator()(const Recovered& r) const {
      // The parentheses matter: `+` binds tighter than `?:`, so without them the id would be
      // appended to the restarted text only.
      return (r.resumed ? "RESUMED AS " : "RESTARTED AS ") + r.newId;
    }
    std::string operator()(const Dismissed&) const { return "DISMISSED"; }
    std::string operator()(const CannotResume&) const {
      return "CAN'T RESUME \u00B7 START FRESH IN THE SAME FOLDER?";
    }
    std::string operator()(const Failed& f) const {
      return "RECOVER FAILED (" + std::to_string(f.code) + ")";
    }
    std::string operator()(const CwdMissing&) const { return "ITS FOLDER IS GONE"; }
    std::string operator()(const NoSuchSession&) const { return "NO SUCH SESSION"; }
    std::string operator()(const HolderAlive&) const {
      return "STILL RUNNING \u00B7 NOTHING TO RECOVER";
    }
    std::string operator()(const NoAnswer&) const { return "THE HOLDER DIDN'T ANSWER"; }
  };
  return std::visit(Lines{}, outcome);
}

}  // namespace mox::HolderRecovery
