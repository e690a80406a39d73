// The seed of an agent's ask about one board row: the text a front end hands an agent tool when
// the person presses ASK on a row. Fixed instructions come first (read the tool's own answer,
// verify the fix, ask before changing the machine), then a "mox.vesk-ask/1" JSON seed describing
// the row, pretty-printed with sorted keys and "/" left unescaped. The permission patterns go to
// the agent tool with it, unchanged: plain reads through the advisory tool and brew are allowed,
// sudo, pushes and the tool's fleet-wide commands denied.
//
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/advisories/vesk_board.h"

namespace mox::Vesk {

inline constexpr std::string_view askSchema = "mox.vesk-ask/1";

inline constexpr std::array<std::string_view, 13> askAllowedTools = {
    "Read",
    "Bash(vesk --version)",
    "Bash(vesk status:*)",
    "Bash(vesk watch --json)",
    "Bash(vesk posture --last:*)",
    "Bash(vesk posture diff:*)",
    "Bash(vesk inventory:*)",
    "Bash(vesk lookup:*)",
    "Bash(vesk fix:*)",
    "Bash(vesk decline --list:*)",
    "Bash(brew list:*)",
    "Bash(brew info:*)",
    "Bash(brew uses:*)",
};

inline constexpr std::array<std::string_view, 5> askDeniedTools = {
    "Bash(sudo:*)",
    "Bash(vesk advisories:*)",
    "Bash(vesk intel:*)",
    "Bash(vesk posture --push:*)",
    "Bash(vesk fleet:*)",
};

// The seed object alone: schema, the row under "vesk", the view ("posture" for a "FINDINGS" row,
// else "advisories") and empty words.
Json askSeedObject(const Row& row, const std::optional<std::string>& veskVersion,
                   const std::string& machine, std::optional<std::int64_t> takenAt);

// The whole text handed to the agent: the instructions, a blank line, and the seed. Text that
// is not valid UTF-8 is carried with U+FFFD in place of each bad sequence.
std::string askSeed(const Row& row, const std::optional<std::string>& veskVersion,
                    const std::string& machine, std::optional<std::int64_t> takenAt);

}  // namespace mox::Vesk
