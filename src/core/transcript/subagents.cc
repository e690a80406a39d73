#include "core/transcript/subagents.h"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "base/numbers.h"
#include "base/saturating.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "core/transcript/agent_feed.h"
#include "core/transcript/transcript_rows.h"

namespace mox::Subagents {
namespace {

using Json = nlohmann::json;
using ovix::text::Trim;

constexpr std::string_view kTagOpen = "<agent-message from=\"";
constexpr std::string_view kSign = "[Subagent hand-back]";
constexpr std::string_view kHeading = "The report follows:";
constexpr std::string_view kTagClose = "</agent-message>";

// The scalar at `pos` and the position after it.
std::pair<char32_t, std::size_t> scalarAt(std::string_view text, std::size_t pos) {
  char32_t c;
  const std::size_t len = ovix::text::scalar_at(text, pos, c);
  return {c, pos + len};
}

// "\s" of the regular expressions the report's rules were written in (ICU's): the Unicode
// property White_Space.
bool isRegexSpace(char32_t c) { return ovix::text::is_white_space_or_line_end(c); }

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first <agent-message from="v"> with a non-empty value free of quotes: the value's range.
std::optional<std::pair<std::size_t, std::size_t>> fromValue(std::string_view text) {
  for (std::size_t at = text.find(kTagOpen); at != std::string_view::npos; at = text.find(kTagOpen, at + 1)) {
    const std::size_t value = at + kTagOpen.size();
    const std::size_t quote = text.find('"', value);
    if (quote == std::string_view::npos) return std::nullopt;
    if (quote > value && quote + 1 < text.size() && text[quote + 1] == '>') return std::pair{value, quote};
  }
  return std::nullopt;
}

// The report's body: lines indented by two spaces lose the indent, the whole is trimmed.
std::string reportOf(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t at = 0;
  for (;;) {
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(at, end - at);
    // Two characters: a mark that follows the second space is part of it and goes too.
    if (line.starts_with("  ")) line.remove_prefix(ovix::text::grapheme_prefix(line, 2).size());
    out += line;
    if (end == body.size()) break;
    out += '\n';
    at = end + 1;
  }
  return std::string(ovix::text::trim(out, Trim::white_space_and_line_ends));
}

// Every match of ([A-Za-z]+)\s+(\d+) in `line`, in the regular expression's order (leftmost,
// without overlap), read without backtracking: a run of letters can only be followed by the
// white space and digits after its end, so each run is tried once.
std::vector<Handback::Count> countsIn(std::string_view line) {
  std::vector<Handback::Count> out;
  std::size_t pos = 0;
  while (pos < line.size()) {
    auto [c, next] = scalarAt(line, pos);
    if (!isAsciiLetter(c)) {
      pos = next;
      continue;
    }
    const std::size_t letters = pos;
    std::size_t at = next;
    while (at < line.size() && isAsciiLetter(static_cast<unsigned char>(line[at]))) ++at;
    const std::size_t lettersEnd = at;
    std::size_t spaces = 0;
    for (; at < line.size(); ++spaces) {
      auto [s, after] = scalarAt(line, at);
      if (!isRegexSpace(s)) break;
      at = after;
    }
    const std::size_t digits = at;
    while (at < line.size()) {
      auto [d, after] = scalarAt(line, at);
      if (!ovix::text::is_decimal_digit(d)) break;
      at = after;
    }
    if (spaces == 0 || at == digits) {
      pos = lettersEnd;
      continue;
    }
    // Digits that do not read as a 64-bit number (too many, or of another script) count nothing.
    if (auto value = ovix::text::parse_int(line.substr(digits, at - digits))) {
      out.push_back({ovix::text::to_upper(line.substr(letters, lettersEnd - letters)), *value});
    }
    pos = at;
  }
  return out;
}

// Every match of (/[^\s`'"]+\.(?:md|txt|json|log|swift|rs|patch|diff|toml|yaml|yml)), read
// without backtracking: the greedy run ends at the last dot of the run that an extension
// follows, and a "/" whose run holds none has no later "/" in the same run that could match.
std::vector<std::string> pathsIn(std::string_view text) {
  static constexpr std::array<std::string_view, 11> kExtensions = {
      "md", "txt", "json", "log", "swift", "rs", "patch", "diff", "toml", "yaml", "yml"};
  auto excluded = [](char32_t c) { return isRegexSpace(c) || c == '`' || c == '\'' || c == '"'; };
  auto extensionAt = [&](std::size_t at) -> std::size_t {
    for (std::string_view e : kExtensions) {
      if (text.substr(at).starts_with(e)) return e.size();
    }
    return 0;
  };
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = text.find('/', pos)) != std::string_view::npos) {
    const std::size_t slash = pos;
    std::size_t end = slash + 1;
    std::size_t match = 0;  // end of the best match so far
    std::size_t scalars = 0;
    while (end < text.size()) {
      auto [c, next] = scalarAt(text, end);
      if (excluded(c)) break;
      // A dot with at least one character between the slash and it.
      if (c == '.' && scalars > 0) {
        if (const std::size_t e = extensionAt(next)) match = next + e;
      }
      ++scalars;
      end = next;
    }
    if (match != 0) {
      out.emplace_back(text.substr(slash, match - slash));
      pos = match;
    } else {
      pos = std::max(end, slash + 1);
    }
  }
  return out;
}

}  // namespace

std::int64_t Run::toolCount() const {
  std::int64_t sum = 0;
  for (const auto& [name, count] : tools) sum = ovix::saturating_add(sum, count);
  return sum;
}

std::optional<double> Run::elapsed() const {
  if (!started || !updated) return std::nullopt;
  return *updated - *started;
}

std::optional<Meta> meta(std::string_view id, std::string_view json) {
  const std::optional<Json> d = ovix::json::parse_object(json);
  if (!d) return std::nullopt;
  Meta m;
  m.id = std::string(id);
  if (const std::string* type = ovix::json::text_field(*d, "agentType")) m.type = *type;
  if (const std::string* description = ovix::json::text_field(*d, "description")) m.description = *description;
  if (const std::string* model = ovix::json::text_field(*d, "model")) m.model = *model;
  if (const std::string* shape = ovix::json::text_field(*d, "requestShape")) m.background = *shape == "background";
  if (const std::string* toolUse = ovix::json::text_field(*d, "toolUseId")) m.toolUseId = *toolUse;
  if (const Json* depth = ovix::json::field(*d, "spawnDepth")) {
    if (auto value = ovix::json::integral(*depth)) m.depth = *value;
  }
  return m;
}

Run run(Meta meta, std::string_view jsonl) {
  Run r{std::move(meta)};
  AgentStream::forEachRow(jsonl, [&](std::int64_t, const Json& d) {
    if (auto t = AgentStream::rowTime(d)) {
      if (!r.started) r.started = t;
      r.updated = t;
    }
    const Json* message = ovix::json::object_field(d, "message");
    const Json* content = message != nullptr ? ovix::json::field(*message, "content") : nullptr;
    if (content == nullptr || !ovix::json::is_list_of_objects(*content)) return;
    for (const Json& block : *content) {
      const std::string* type = ovix::json::text_field(block, "type");
      if (type == nullptr || *type != "tool_use") continue;
      const std::string_view name = AgentFeed::toolName(block);
      if (name == "SubagentHandback") {
        r.done = true;
        continue;
      }
      std::int64_t& count = r.tools[std::string(name)];
      count = ovix::saturating_add(count, 1);
      r.last = AgentFeed::summary(name, AgentFeed::toolInput(block));
    }
  });
  return r;
}

std::string branchLine(const Run& run) {
  std::vector<std::string> parts;
  if (run.meta.model) parts.push_back(ovix::text::to_upper(*run.meta.model));
  parts.push_back(run.meta.background ? "BACKGROUND" : "FOREGROUND");
  if (auto elapsed = run.elapsed()) parts.push_back(duration(*elapsed));
  std::vector<std::pair<std::string_view, std::int64_t>> tools(run.tools.begin(), run.tools.end());
  // Most used first; equal counts by name (the map already holds them by name).
  std::stable_sort(tools.begin(), tools.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < tools.size() && i < 3; ++i) {
    parts.push_back(ovix::text::to_upper(tools[i].first) + " " + std::to_string(tools[i].second));
  }
  if (run.done) parts.push_back("DONE");
  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty()) line += " \u00B7 ";
    line += part;
  }
  return line;
}

std::string duration(double seconds) {
  const std::int64_t s = ovix::saturating_int(seconds);
  auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m" + two(s % 60) + "s";
  return std::to_string(s / 3600) + "h" + two(s % 3600 / 60) + "m";
}

std::optional<Handback> handback(std::string_view text) {
  if (text.find(kSign) == std::string_view::npos) return std::nullopt;
  const auto from = fromValue(text);
  if (!from) return std::nullopt;
  const std::size_t tagEnd = from->second + 2;
  const std::size_t heading = text.find(kHeading, tagEnd);
  if (heading == std::string_view::npos) return std::nullopt;
  const std::size_t bodyStart = heading + kHeading.size();
  const std::size_t close = text.find(kTagClose, bodyStart);
  if (close == std::string_view::npos) return std::nullopt;

  Handback h;
  h.id = std::string(text.substr(from->first, from->second - from->first));
  h.report = reportOf(text.substr(bodyStart, close - bodyStart));
  const std::string_view report = h.report;
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\n', at);
    if (end == std::string_view::npos) end = report.size();
    const std::string_view line = report.substr(at, end - at);
    at = end + 1;
    if (line.empty() || !ovix::text::to_lower(ovix::text::grapheme_prefix(line, 7)).starts_with("counts:")) continue;
    h.counts = countsIn(line.substr(ovix::text::grapheme_prefix(line, 7).size()));
    break;
  }
  h.paths = pathsIn(report);
  return h;
}

}  // namespace mox::Subagents
