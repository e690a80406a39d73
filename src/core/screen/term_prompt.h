// TermPrompt: one summary of what an agent's terminal pane is asking, the terminal prompt record
// "mox.term.prompt/1", built from the pane's screen text (see screen_text.h) and the session's
// state word. Every record holds:
//   "schema"  "mox.term.prompt/1"
//   "state"   the state word, as given
//   "mode"    the permission mode (session_controls.h), or null
//   "tail"    up to 10 last non-blank lines above the agent's empty input box
//   "kind"    "permission", "picker" or "none"
// A permission prompt (read only when the state is exactly "waiting") adds "question", "reason"
// and "options" [{"label", "keys"}]: the digit key of each answer's number, null from the
// tenth answer on. Otherwise a picker (screen_picker.h) adds "question" (its title), "cursor",
// "escape" (or null) and "options" [{"label", "checked", "keys"}]: an option with a check box
// has "checked" true or false and null keys, one without has null "checked" and the arrow keys
// from the cursor to its line, then Enter.
//
// "keys" are the bytes to type into the pane, as lower-case hexadecimal, two digits a byte.
// Every text in the record is well-formed UTF-8, so the record can always be written as JSON.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/screen/screen_text.h"

namespace mox::TermPrompt {

inline constexpr std::string_view schema = "mox.term.prompt/1";

// The record for the screen and the session's state word.
nlohmann::json read(std::string_view screen, std::string_view state);

// Each byte as two lower-case hexadecimal digits, joined with nothing.
std::string hex(const KeyBytes& bytes);

}  // namespace mox::TermPrompt
