/*
 * Reads ulvet's JSON list of held actions and builds the command with which the operator approves
 * or denies one of them. read() goes through the entries, skips those already settled and turns
 * the rest into Hold values, counting the ones it can't use. decideCommand then takes a Hold,
 * checks its id again and passes its texts, made printable, as arguments to a fixed shell script.
 * Nothing is run here; the caller starts the command.
 */
#include "core/approvals/ulvet_gate.h"

#include <cmath>

#include "base/json_fields.h"
#include "base/saturating.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/internet_time.h"
#include "base/utf8.h"

namespace mox::UlvetGate {

namespace {

constexpr std::size_t kMaxPrintable = 300;
// Seconds a layer 2 hold lasts after its creation when the listing gives no expiry; see
// Hold::deadline.
constexpr double kRequestWindow = 120;

std::optional<double> timeOf(const nlohmann::json& entry, std::string_view key) {
  const std::string* text = ovix::json::text_field(entry, key);
  if (text == nullptr) return std::nullopt;
  // Tried with fractional seconds first and then without, so both "12:00:05.250Z" and "12:00:05Z"
  // endings are read.
  if (auto t = ovix::text::parse_internet_time(*text, ovix::text::Fraction::required)) return t;
  return ovix::text::parse_internet_time(*text, ovix::text::Fraction::none);
}

// A missing status, or one that isn't a string, counts as pending, so a doubtful entry is shown or
// counted as dropped instead of vanishing.
bool pending(const nlohmann::json& entry) {
  const nlohmann::json* status = ovix::json::field(entry, "status");
  return status == nullptr || !status->is_string() || status->get<std::string>() == "pending";
}

// Only a valid id and a detail are required. An absent layer becomes 1, which makes the hold an
// ACTION, and the other fields stay empty.
std::optional<Hold> holdOf(const nlohmann::json& entry) {
  const std::string* id = ovix::json::text_field(entry, "id");
  const std::string* detail = ovix::json::text_field(entry, "detail");
  if (id == nullptr || !validID(*id) || detail == nullptr) return std::nullopt;
  Hold hold;
  hold.id = *id;
  hold.detail = *detail;
  hold.layer = ovix::json::integral_field(entry, "layer").value_or(1);
  if (const std::string* client = ovix::json::text_field(entry, "client")) hold.client = *client;
  if (const std::string* url = ovix::json::text_field(entry, "url")) hold.url = *url;
  hold.created = timeOf(entry, "created");
  hold.expiresAt = timeOf(entry, "expires_at");
  return hold;
}

}  // namespace

// After `sh -c script` the arguments fill $0 onwards: $0 is the ulvet program, $1 the decision, $2
// the id, $3 the kind and detail, $4 the client. Passing them this way keeps quotes or `$` in a
// detail from being read as shell code. `rc=$?` has to follow the gate call at once, since the
// next echo would overwrite it. The script's own exit status is that of the final sleep, so it
// doesn't tell whether the decision was taken.
const std::string_view decideScript =
    "printf '%s %s\\n%s\\n%s\\n\\n' \"$(echo \"$1\" | tr a-z A-Z)\" \"$2\" \"$3\" \"$4\"\n"
    "\"$0\" gate \"$1\" \"$2\"; rc=$?\n"
    "echo\n"
    "case $rc in\n"
    "  0) echo \"DONE: ulvet took the decision.\" ;;\n"
    "  5) echo \"NOT DECIDED: Touch ID was cancelled or refused. The hold is still waiting.\" ;;\n"
    "  *) echo \"NOT DECIDED: ulvet exited $rc.\" ;;\n"
    "esac\n"
    "sleep 5";

std::string Hold::kind() const { return layer == 2 ? "REQUEST" : "ACTION"; }

// Blank names and the exact text "mcp-unknown" count as no name, so who() says UNKNOWN AGENT for
// them; " bot " gives "SAYS BOT".
std::optional<std::string> Hold::claimed() const {
  if (!client) return std::nullopt;
  const std::string_view trimmed = ovix::text::trim(*client, ovix::text::Trim::white_space);
  if (trimmed.empty() || trimmed == "mcp-unknown") return std::nullopt;
  return std::string(trimmed);
}

std::string Hold::who() const {
  const std::optional<std::string> name = claimed();
  return name ? "SAYS " + ovix::text::to_upper(*name) : "UNKNOWN AGENT";
}

// A stated expiry wins. Otherwise a layer 2 hold created at 1000 ends at 1120, and other layers
// have no deadline.
std::optional<double> Hold::deadline() const {
  if (expiresAt) return expiresAt;
  if (layer == 2 && created) return *created + kRequestWindow;
  return std::nullopt;
}

std::string_view raw(Decision decision) {
  return decision == Decision::approve ? "approve" : "deny";
}

std::optional<Decision> decisionFromRaw(std::string_view text) {
  if (text == "approve") return Decision::approve;
  if (text == "deny") return Decision::deny;
  return std::nullopt;
}

// A fault in the document as a whole gives nothing, while a bad entry only raises `dropped`. Of
// three entries, one settled, one pending without a detail and one complete, the result is one
// hold and a count of 1.
std::optional<Read> read(std::string_view data) {
  const std::optional<nlohmann::json> document = ovix::json::parse_object(data);
  if (!document) return std::nullopt;
  const std::string* name = ovix::json::text_field(*document, "schema");
  if (name == nullptr || *name != schema) return std::nullopt;
  const nlohmann::json* holds = ovix::json::array_field(*document, "holds");
  if (holds == nullptr || !ovix::json::is_list_of_objects(*holds)) return std::nullopt;
  Read out;
  for (const nlohmann::json& entry : *holds) {
    if (!pending(entry)) continue;
    if (std::optional<Hold> hold = holdOf(entry)) {
      out.holds.push_back(std::move(*hold));
    } else {
      ++out.dropped;
    }
  }
  return out;
}

std::optional<std::vector<Hold>> parse(std::string_view data) {
  std::optional<Read> document = read(data);
  if (!document) return std::nullopt;
  return std::move(document->holds);
}

// An H and 1 to 39 hex digits: "H3f" passes, "H", "h3f" and "H-1" don't.
bool validID(std::string_view id) {
  if (id.size() < 2 || id.size() > 40 || id.front() != 'H') return false;
  for (const char c : id.substr(1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::optional<std::vector<std::string>> decideCommand(std::string_view ulvet, Decision decision,
                                                      const Hold& hold) {
  // A Hold can be filled in without going through read(), so the id is checked again before it
  // becomes an argument.
  if (!validID(hold.id)) return std::nullopt;
  // The order from the fourth element on has to match $0 to $4 in decideScript.
  return std::vector<std::string>{"/bin/sh",
                                  "-c",
                                  std::string(decideScript),
                                  std::string(ulvet),
                                  std::string(raw(decision)),
                                  hold.id,
                                  hold.kind() + " \u00b7 " + printable(hold.detail),
                                  printable(hold.who())};
}

// Counts code points, not bytes, so the cut never splits a UTF-8 sequence. Line feeds become
// spaces, which keeps a detail on its one line of the script's output.
std::string printable(std::string_view text) {
  std::string out;
  std::size_t count = 0;
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    // The callback can't end the walk, so it ignores everything past the limit.
    if (count == kMaxPrintable) return;
    ++count;
    ovix::utf8::append(out, ovix::text::is_control(c) ? U' ' : c);
  });
  return out;
}

// Rounds down to the largest whole unit: 59.9 gives "59 s", 3599 gives "59 m" and 90000 gives "1
// d". Negative ages, as from a clock that is behind, give "0 s".
std::string age(double seconds) {
  const std::int64_t n = std::max<std::int64_t>(0, ovix::saturating_int(std::trunc(seconds)));
  if (n < 60) return std::to_string(n) + " s";
  if (n < 3600) return std::to_string(n / 60) + " m";
  if (n < 86400) return std::to_string(n / 3600) + " h";
  return std::to_string(n / 86400) + " d";
}

bool touchIdAvailable() { return false; }

}  // namespace mox::UlvetGate
