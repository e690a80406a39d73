// ScreenPicker: the menus and choice lists that an agent tool draws as text in a terminal pane,
// read from the pane's screen text alone (see screen_text.h for what a screen is).
//
// A picker is a title, a column of options of which one carries the cursor glyph "❯", and a
// footer of key hints ("Enter to confirm", "Space to select", "Esc to cancel" and the like) in
// one box: no separator line (a run of at least 10 of "─", "━", "▔", "▁") lies between the
// cursor and the footer. Options below and above the cursor are indented past the glyph's
// column; an option loses the glyph, its list number ("2. ") and its check box ("[x]", "[✔]",
// "[✓]" ticked, "[ ]" not).
//
// Besides reading a picker: the keys that move its cursor and confirm, the last lines above the
// agent's empty input box, the agent's "Background work is running" exit dialog and the keys
// that choose "Exit and stop" there, and its numbered question picker that shows "to add
// notes".
//
// Pure; any thread (the shared patterns are built once, safely, on first use).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/screen/screen_text.h"

namespace mox::ScreenPicker {

struct Option {
  std::string label;             // trimmed, never empty
  std::optional<bool> checked;   // true ticked, false empty box, nothing without a box
  bool operator==(const Option&) const = default;
};

struct Picker {
  std::string title;                  // up to six lines above the options, joined with " · "
  std::vector<Option> options;        // at least two, top to bottom
  int cursor = 0;                     // line of "❯", counted from 0 at the block's first line
  std::optional<std::string> escape;  // the word or two after "Esc to " in the footer
  // The line of each option, counted like `cursor`. A block line whose label comes out empty
  // (a lone "[ ]") gives no option but is still a line the cursor passes, so an option's index
  // and its line differ below such a line; keys to an option go to its line.
  std::vector<int> lines;
  bool operator==(const Picker&) const = default;
};

// The longest cursor move keys() makes, in presses: no screen holds more rows (window sizes are
// capped at 10000 rows).
inline constexpr std::int64_t kMaxPresses = 10000;

// The picker showing on the screen, or nothing.
std::optional<Picker> parse(std::string_view screen);
std::optional<Picker> parse(const ScreenText::Rows& rows);

// The keys that move the cursor from option line `from` to line `to`: cursor down (ESC [ B) or
// up (ESC [ A) once per line, at most kMaxPresses of them, then Enter (CR).
KeyBytes keys(std::int64_t from, std::int64_t to);

// The last non-blank lines above the agent's empty input box (a separator, a lone "❯", a
// separator) at most `max` of them (a `max` below 1 counts as 1), trailing white space removed.
std::vector<std::string> tail(std::string_view screen, int max);
std::vector<std::string> tail(const ScreenText::Rows& rows, int max);

// Whether the line "Background work is running" shows below the last separator.
bool backgroundHeader(std::string_view screen);

// The keys that choose the "Exit and stop" option of the background-work dialog, or nothing.
std::optional<KeyBytes> stopTasksKeys(std::string_view screen);

// The keys that move the question picker's cursor to option `to` (0-based) and confirm, or
// nothing when the question picker does not show, has no option `to` (a negative `to`
// included) or its cursor stands on no list number of 1 or more.
std::optional<KeyBytes> previewAskKeys(std::string_view screen, std::int64_t to);

// Whether the question picker, or any picker with a cancel or select hint, still shows.
bool askPickerStillUp(std::string_view screen);

}  // namespace mox::ScreenPicker
