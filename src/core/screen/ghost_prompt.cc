/*
 * Turns the probe's JSON into runs, then reads the line by position: the first run must be the
 * bare prompt glyph, and the later ones yield the suggestion or rule it out.
 */
#include "core/screen/ghost_prompt.h"

#include "base/json_fields.h"
#include "base/json_strict.h"
#include "core/screen/screen_text.h"

namespace mox::GhostPrompt {

std::vector<Run> runs(std::string_view probeJson) {
  const auto parsed = ovix::json::parse_last_wins(probeJson);
  if (!parsed || !ovix::json::is_list_of_objects(*parsed)) return {};
  std::vector<Run> out;
  out.reserve(parsed->size());
  for (const nlohmann::json& element : *parsed) {
    Run run;
    // A missing field keeps its default and the run is still added, so later runs don't shift into
    // the prompt's place.
    if (const std::string* t = ovix::json::text_field(element, "text")) run.text = *t;
    if (const std::string* s = ovix::json::text_field(element, "style")) {
      run.dim = s->find("dim=true") != std::string::npos;
    }
    out.push_back(std::move(run));
  }
  return out;
}

std::optional<std::string> suggestion(const std::vector<Run>& runs) {
  using ScreenText::isBlank;
  if (runs.empty()) return std::nullopt;
  const std::string& prompt = runs.front().text;
  if (!ScreenText::startsWith(prompt, "\u276F") ||
      !isBlank(std::string_view(prompt).substr(std::string_view("\u276F").size()))) {
    return std::nullopt;
  }
  std::size_t first = 1;
  while (first < runs.size() && isBlank(runs[first].text)) ++first;
  if (first == runs.size()) return std::nullopt;
  std::string joined;
  for (std::size_t i = first; i < runs.size(); ++i) {
    // One visible undimmed run rejects the whole line, but blank ones are joined whatever their
    // style: dim "fix", plain " ", dim "tests" gives "fix tests".
    if (!runs[i].dim && !isBlank(runs[i].text)) return std::nullopt;
    joined += runs[i].text;
  }
  const std::string_view t = ScreenText::trim(joined);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace mox::GhostPrompt
