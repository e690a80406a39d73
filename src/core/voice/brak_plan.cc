/*
 * Reads the JSON text printed by a settings tool and turns it into a next step or a line for
 * display. plan() checks the document, builds Row values through Row::from and tests its cases in
 * a fixed order, so an earlier case wins over a later one. also(), fixCommand() and summary() each
 * parse their own input again, and no mutable state is shared between calls. Malformed input gives
 * an empty result, Plan::none() or a fixed sentence. Two separate helpers work on plain text
 * instead: split() takes the spoken line out of an agent's reply, and brakRunRecord() finds a
 * record name in a permission prompt.
 */
#include "core/voice/brak_plan.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/numbers.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"

namespace mox::BrakPlan {
namespace {

using Json = nlohmann::json;

using ovix::json::text;

// true and false, and the numbers 0 and 1.
std::optional<bool> flag(const Json& object, std::string_view key) {
  // A real Boolean wins, then a number equal to 0 or 1. A value such as 2 or "true" gives nothing,
  // so the caller's default applies.
  if (const auto b = ovix::json::boolean(object, key)) return b;
  if (const Json* m = ovix::json::field(object, key)) {
    if (const auto n = ovix::json::number(*m); n && (*n == 0 || *n == 1)) return *n == 1;
  }
  return std::nullopt;
}

// A string as it is, a number in its ordinary decimal form, a Boolean as 1 or 0; other values in
// their compact JSON text.
std::string plainText(const Json& value) {
  // A string is returned through get, because dump() would put quotes around it and escape
  // characters.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) {
    std::string out;
    ovix::json::append_double(out, value.get<double>(), ovix::json::kLibrary);
    return out;
  }
  // The replace handler matters: by default dump() throws on invalid UTF-8, while this substitutes
  // a replacement character.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Whole numbers without a point, others with exactly two decimals.
std::string numberText(const Json& value) {
  if (value.is_boolean() || value.is_number_integer()) return plainText(value);
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 21.0 becomes "21" and 21.5 becomes "21.50". The finite test is needed because infinity
    // equals its own truncation and would otherwise count as whole.
    return ovix::text::format_fixed(d, std::isfinite(d) && d == std::trunc(d) ? 0 : 2);
  }
  return plainText(value);
}

std::optional<Json> parsed(std::string_view bytes) { return ovix::json::parse_object(bytes); }

}  // namespace

Row Row::from(const Json& object) {
  Row row;
  row.id = text(object, "id").value_or("");
  // The id stands in for a missing label, and "?" for both missing. A label that is present but
  // empty stays empty.
  row.label = text(object, "label").value_or(text(object, "id").value_or("?"));
  row.kind = text(object, "kind").value_or("");
  row.authority = text(object, "authority").value_or("");
  row.latency = text(object, "latency");
  // Defaulting to true means that a result without a usable flag can never reach the runNow case
  // in plan().
  row.irreversible = flag(object, "irreversible").value_or(true);
  if (const Json* args = ovix::json::object_field(object, "args")) {
    // nlohmann's objects keep their keys sorted by bytes: the ascending order wanted.
    for (const auto& [key, value] : args->items()) row.args.push_back(plainText(value));
  }
  return row;
}

std::optional<std::vector<Json>> parseParams(const Json* value) {
  if (!value) return std::nullopt;
  if (ovix::json::is_list_of_objects(*value)) return value->get<std::vector<Json>>();
  if (value->is_string()) {
    // The false argument turns parse exceptions off; bad text comes back as a discarded value,
    // which the next line tests.
    const Json inner = Json::parse(value->get<std::string>(), nullptr, false);
    if (!inner.is_discarded() && ovix::json::is_list_of_objects(inner)) return inner.get<std::vector<Json>>();
  }
  return std::nullopt;
}

Plan plan(std::string_view findJSON, const Describe& describe) {
  const std::optional<Json> doc = parsed(findJSON);
  // An absent verdict compares unequal to "FOUND", so it also ends here. The comparison is
  // case-sensitive, unlike the one in summary().
  if (!doc || text(*doc, "verdict") != "FOUND") return Plan::none();
  const Json* results = ovix::json::array_field(*doc, "results");
  // One element that is not an object rejects the whole answer, not just that element. The checks
  // also guarantee that rows.front() exists below.
  if (!results || results->empty() || !ovix::json::is_list_of_objects(*results)) return Plan::none();

  std::vector<Row> rows;
  for (std::size_t i = 0; i < results->size() && i < 4; ++i) rows.push_back(Row::from((*results)[i]));
  // The min keeps the end iterator inside the vector when there are fewer than three rows. This is
  // a separate copy, so it can be moved into a plan while `best` still refers into `rows`.
  std::vector<Row> pickList(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, rows.size())));

  const Json* match = ovix::json::object_field(*doc, "match");
  // Without a match object that says it is unique, the user has to pick, even if only one result
  // came back.
  if (!match || !flag(*match, "unique").value_or(false)) return Plan::pick(std::move(pickList));

  const Row& best = rows.front();
  // A match runs at once only if it is reversible and either carries args or has one of the three
  // listed kinds. This test precedes the authority test, so such a match runs even when its
  // authority is "human-required".
  if (!best.irreversible && (!best.args.empty() || best.kind == "system.state" || best.kind == "system.pane" ||
                             best.kind == "application.launch")) {
    return Plan::runNow(best);
  }
  if (best.authority == "human-required") return Plan::settings(best);
  // An empty std::function throws when called, so `describe` is tested first. The fetch happens
  // only for a system.setting that passed the earlier cases.
  if (best.kind == "system.setting" && describe) {
    if (const std::optional<Json> description = describe(best.id); description && description->is_object()) {
      const auto params = parseParams(ovix::json::field(*description, "x_params"));
      // Choosing one value can settle only one parameter, so a description with two parameters
      // falls through to pick.
      if (params && params->size() == 1) {
        const Json* options = ovix::json::array_field(params->front(), "enum");
        // An enum of ["light", "dark"] gives a choose plan with two values; one entry, five
        // entries or any non-string entry falls through to pick. The string check also protects
        // the conversion below, which would throw on a number.
        if (options && options->size() >= 2 && options->size() <= 4 &&
            std::all_of(options->begin(), options->end(), [](const Json& v) { return v.is_string(); })) {
          return Plan::choose(best, options->get<std::vector<std::string>>());
        }
      }
    }
  }
  return Plan::pick(std::move(pickList));
}

std::optional<Row> also(std::string_view findJSON) {
  const std::optional<Json> doc = parsed(findJSON);
  if (!doc) return std::nullopt;
  // The verdict is not consulted here; a missing "match" or "also" object simply gives nothing.
  const Json* match = ovix::json::object_field(*doc, "match");
  const Json* other = match ? ovix::json::object_field(*match, "also") : nullptr;
  if (!other) return std::nullopt;
  return Row::from(*other);
}

std::optional<std::string> fixCommand(std::string_view runJSON) {
  const std::optional<Json> doc = parsed(runJSON);
  if (!doc) return std::nullopt;
  return text(*doc, "fix_command");
}

std::string summary(std::string_view runJSON) {
  const std::optional<Json> doc = parsed(runJSON);
  if (!doc) return "no answer from brak";
  // Lower-casing lets "VERIFIED" find the "verified" key below. A missing verdict becomes "?",
  // which is then shown as it is.
  const std::string verdict = ovix::text::to_lower(text(*doc, "verdict").value_or("?"));
  const std::optional<std::string> why = text(*doc, "why");
  // The two specific refusals return before the table lookup, which would reduce them to the
  // general "refused" wording.
  if (verdict == "refused" && why == "human-required") return "\u2197 opened in Settings \u2014 finish there";
  if (verdict == "refused" && why == "not-runnable") {
    return "\u2298 brak knows this but can't switch it yet \u2014 asked brak";
  }
  static const std::map<std::string, std::string> words{{"verified", "\u2713 verified"},
                                                        {"query", "\u2713"},
                                                        {"mismatched", "\u2260 mismatched"},
                                                        {"unverifiable", "? unverifiable"},
                                                        {"refused", "\u2298 refused"}};
  const auto known = words.find(verdict);
  // A verdict that is not in the table is shown in its lower-case form.
  std::string line = known == words.end() ? verdict : known->second;
  constexpr std::string_view dot = " \u00B7 ";

  const Json* after = ovix::json::object_field(*doc, "after");
  // Once a summary object exists, `why` is not shown, even if none of the items could be rendered.
  if (const Json* items = after ? ovix::json::object_field(*after, "summary") : nullptr) {
    int taken = 0;
    for (const auto& [key, value] : items->items()) {
      // The limit counts items that were appended, so skipped values do not use up one of the four
      // places.
      if (taken == 4) break;
      std::string item;
      // A two-element array prints both values after its key: "volume": [30, 45.5] adds "volume 30
      // 45.50".
      if (value.is_array() && value.size() == 2) {
        item = key + " " + plainText(value[0]) + " " + numberText(value[1]);
      } else if (value.is_number() || value.is_boolean()) {
        item = key + " " + numberText(value);
      } else if (value.is_string()) {
        item = key + " " + value.get<std::string>();
      } else {
        continue;
      }
      line += dot;
      line += item;
      ++taken;
    }
    return line;
  }
  if (why && !why->empty()) return line + std::string(dot) + *why;
  return line;
}

}  // namespace mox::BrakPlan

namespace mox::AskAgentReply {
namespace {

using ovix::text::Trim;

std::string joinLines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

Split split(std::string_view reply) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  // Empty lines are kept, so joining the pieces restores the text. An empty reply yields one empty
  // line.
  while (true) {
    const std::size_t nl = reply.find('\n', pos);
    lines.push_back(reply.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  // Walking backwards makes the last matching line win; earlier "SAY:" lines stay in the body. The
  // decrement inside the condition lets the unsigned index stop after 0.
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::string_view trimmed = ovix::text::trim(lines[i], Trim::white_space);
    if (ovix::text::to_upper(trimmed).rfind("SAY:", 0) != 0) continue;
    // The prefix is measured on the original text, since upper-casing can change byte lengths. For
    // "say: hi" it covers "say:", leaving "hi" after trimming.
    const std::size_t cut = ovix::text::grapheme_prefix(trimmed, 4).size();
    const std::string_view spoken = ovix::text::trim(trimmed.substr(cut), Trim::white_space);
    // The line leaves the body even when nothing follows "SAY:". `spoken` points into `reply`, not
    // into the vector, so it survives the erase.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    const std::string body = joinLines(lines);
    return Split{std::string(ovix::text::trim(body, Trim::white_space_and_line_ends)),
                 spoken.empty() ? std::nullopt : std::optional<std::string>(spoken)};
  }
  return Split{std::string(ovix::text::trim(reply, Trim::white_space_and_line_ends)), std::nullopt};
}

}  // namespace mox::AskAgentReply

namespace mox::AskAgentPermit {

std::optional<std::string> brakRunRecord(std::string_view text, const std::optional<std::string>& detail) {
  // The space keeps the last word of `text` from running into the first word of `detail`.
  const std::string joined = std::string(text) + " " + detail.value_or("");
  if (joined.find("brak run") == std::string::npos && joined.find("brak_run") == std::string::npos) {
    return std::nullopt;
  }
  constexpr std::string_view lead = "brak run \u00B7 ";
  const auto isNameChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  };
  // A lead with no name character after it is passed over and the search goes on. From "brak run ·
  // display.mode?" the result is "display.mode".
  for (std::size_t at = joined.find(lead); at != std::string::npos; at = joined.find(lead, at + 1)) {
    std::size_t end = at + lead.size();
    while (end < joined.size() && isNameChar(joined[end])) ++end;
    if (end > at + lead.size()) return joined.substr(at + lead.size(), end - at - lead.size());
  }
  return std::nullopt;
}

}  // namespace mox::AskAgentPermit
