// GhostPrompt: the suggestion an agent tool shows faint (dim) in its empty input line after the
// prompt glyph "❯". Plain screen text cannot tell it from typed text, so the front end probes
// the terminal for the prompt line as styled runs, a JSON array of objects in screen order:
//   [{"text": "❯ ", "style": "..."}, {"text": "fix the tests", "style": "dim=true ..."}]
// A run is dim when its "style" string contains "dim=true"; a missing or non-string "text" or
// "style" counts as "". The line holds a suggestion when its first run is the glyph with nothing
// but spaces and tabs after it, and every run from the first visible one on is dim or blank.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::GhostPrompt {

struct Run {
  std::string text;  // the characters of one run of equally styled cells
  bool dim = false;  // drawn faint
  bool operator==(const Run&) const = default;
};

// The runs of the probe's output; empty when it is not a JSON array of objects.
std::vector<Run> runs(std::string_view probeJson);

// The ghost suggestion of one prompt line (the texts from the first visible run on, joined and
// trimmed of spaces and tabs), or nothing.
std::optional<std::string> suggestion(const std::vector<Run>& runs);

}  // namespace mox::GhostPrompt
