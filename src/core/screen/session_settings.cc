/*
 * Puts earlier model and effort values back into a JSON settings text while leaving the rest as it
 * was. The model side edits lines: modelLine hands out the line to keep, and restoreModel swaps it
 * in, drops it or inserts it, and parses an edited result before returning it. The effort side
 * compares both texts as JSON through withoutEffort and, when nothing else differs, returns the
 * earlier text whole.
 */
#include "core/screen/session_settings.h"

#include <vector>

#include "base/json_fields.h"
#include "base/json_strict.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/regex.h"
#include "core/screen/screen_text.h"

namespace mox::SessionControls {
namespace {

namespace text = ovix::text;

std::vector<std::string> splitLines(std::string_view t) {
  const std::vector<std::string_view> pieces = ScreenText::split(t);
  return {pieces.begin(), pieces.end()};
}

// Trimmed of white space and line ends, so a file written with CR LF line ends reads the same.
std::string_view trimmed(std::string_view line) {
  return text::trim(line, text::Trim::white_space_and_line_ends);
}

bool isModelLine(std::string_view line) {
  // The file is the agent's, read as outside text: the pattern runs under the outside limits.
  static const text::Regex pattern =
      text::Regex::fixed(R"(^\s*"model"\s*:)", text::Regex::kNone, text::kOutsideLimits);
  // A plain search keeps the pattern off lines without the quoted key. `  "model": "x",` passes
  // both tests; `{"model": "x"}` fails the pattern, because a brace stands before the key.
  if (line.find("\"model\"") == std::string_view::npos) return false;
  const auto m = pattern.first(line);
  return m && m->range().begin == 0;
}

std::optional<std::size_t> modelLineIndex(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (isModelLine(lines[i])) return i;
  }
  return std::nullopt;
}

bool isJson(std::string_view t) { return ovix::json::parse_last_wins(t).has_value(); }

}  // namespace

std::string effortLabel(std::string_view level) {
  if (level == "medium") return "MED";
  return text::to_upper(level);
}

std::optional<std::string> modelLine(std::string_view t) {
  const std::vector<std::string> lines = splitLines(t);
  if (auto i = modelLineIndex(lines)) return lines[*i];
  return std::nullopt;
}

std::optional<std::string> restoreModel(std::string_view t,
                                        const std::optional<std::string>& previous) {
  std::vector<std::string> lines = splitLines(t);
  const std::optional<std::size_t> at = modelLineIndex(lines);
  if (at && previous) {
    lines[*at] = *previous;
  } else if (at) {
    // Read before the erase, since a missing comma means no member followed. With `"a": 1,` then
    // `"model": "x"` then `}`, it is false and the comma after 1 has to go.
    const bool hadComma = trimmed(lines[*at]).ends_with(',');
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
    // The removed line was the object's last member: the member before it loses its comma.
    if (!hadComma && *at > 0) {
      std::size_t j = *at - 1;
      while (j > 0 && trimmed(lines[j]).empty()) --j;
      if (lines[j].ends_with(',')) lines[j].pop_back();
    }
  } else if (!previous) {
    // No model line now and none before: the text goes back as it came, without the JSON check
    // below.
    return std::string(t);
  } else {
    // The line goes in right below the first line that holds only "{", so a text such as `{"a":
    // 1}` on a single line gives nothing.
    std::optional<std::size_t> open;
    for (std::size_t i = 0; i < lines.size() && !open; ++i) {
      if (trimmed(lines[i]) == "{") open = i;
    }
    if (!open) return std::nullopt;
    std::string line = *previous;
    if (!line.ends_with(',')) line.push_back(',');
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*open) + 1, std::move(line));
  }
  std::string out = ScreenText::joined(lines, "\n");
  // The edits above work on lines and know nothing of nesting, so the result has to parse before a
  // caller gets it.
  if (!isJson(out)) return std::nullopt;
  return out;
}

std::optional<std::string> restoreEffort(std::string_view before, std::string_view after) {
  // Equal texts are returned before any parsing, so they need not be JSON.
  if (before == after) return std::string(before);
  const auto b = ovix::json::parse_object(before);
  const auto a = ovix::json::parse_object(after);
  if (!b || !a) return std::nullopt;
  if (withoutEffort(*b) != withoutEffort(*a)) return std::nullopt;
  return std::string(before);
}

// Works on its own copy and also drops objects left empty, so a missing member and an emptied one
// compare equal: {"effortLevel":"high","modelSettings":{"x":{"effortLevel":"low"}}} becomes {}.
nlohmann::json withoutEffort(nlohmann::json settings) {
  if (!settings.is_object()) return settings;
  settings.erase("effortLevel");
  if (settings.empty()) return settings;
  const auto it = settings.find("modelSettings");
  if (it == settings.end() || !it->is_object()) return settings;
  nlohmann::json inner = *it;
  for (auto member = inner.begin(); member != inner.end();) {
    if (member->is_object()) {
      member->erase("effortLevel");
      if (member->empty()) {
        // The erase gives the next member, so the step at the loop's end must be skipped or one
        // member would go unseen.
        member = inner.erase(member);
        continue;
      }
    }
    ++member;
  }
  if (inner.empty()) {
    settings.erase("modelSettings");
  } else {
    settings["modelSettings"] = std::move(inner);
  }
  return settings;
}

}  // namespace mox::SessionControls
