// SessionControls, the screen half: what the agent tool (`claude`) shows of its state in its
// full-screen interface, read from a pane's screen text (see screen_text.h), and the keys that
// change it.
//   - The permission mode, from the status line's phrase ("accept edits on", "plan mode on",
//     ...), lowest on the screen winning; Shift-Tab cycles the modes in the order of `modes`.
//   - A permission prompt: a question line ending in "?", followed by answers numbered 1, 2, 3
//     ... without gaps (an answer may wrap onto lines indented deeper than its number), with
//     the reason in the box lines just above the question.
//   - The spinner while the agent works: a glyph of "✢✳✶✻✽*·⏺", a capitalised word of letters
//     and "-" (at most 24 characters), then "…".
// The settings half (models, efforts, the settings file) is session_settings.h.
//
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/screen/screen_text.h"

namespace mox::SessionControls {

struct Permission {
  std::string question;              // trimmed, ends with "?"
  std::vector<std::string> options;  // at least two, numbers and cursor marks removed
  std::string reason;                // the box text above the question, unwrapped; "" if none
  bool operator==(const Permission&) const = default;
};

// The permission modes in the order of the agent's Shift-Tab cycle.
inline constexpr std::array<std::string_view, 4> modes = {"manual", "acceptEdits", "plan", "auto"};

// One Shift-Tab (back-tab) key press.
inline constexpr std::array<std::uint8_t, 3> shiftTab = {0x1B, '[', 'Z'};

// The mode whose phrase shows lowest on the screen (in any letter case; line breaks and other
// white space between its words count as spaces), or nothing.
std::optional<std::string> mode(std::string_view screen);

// The short upper-case label of a mode: "ACCEPT EDITS", "BYPASS", "DON'T ASK", else the name in
// upper case.
std::string label(std::string_view mode);

// The Shift-Tab presses (0 to 3) from mode `from` to mode `to`; nothing when either is not one of
// `modes` (compared exactly).
std::optional<int> presses(std::string_view from, std::string_view to);

// The permission prompt lowest on the screen, or nothing.
std::optional<Permission> permission(std::string_view screen);
std::optional<Permission> permission(const ScreenText::Rows& rows);

// The spinner word of the lowest spinner line followed by "…", or nothing.
std::optional<std::string> spinner(std::string_view screen);

}  // namespace mox::SessionControls
