// MessagesProvider, local echo: what the user does in a conversation shows at once, before the
// provider confirms it. Messages received are merged into those held by id; the user's own
// reaction is applied to a message locally and later checked against the provider's copy; the
// quick-reaction palette. Pending sends are timed by pending_send.h. Pure; any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/comms/message_replies.h"

namespace mox::MessagesProvider {

// Thumbs up, red heart (with the emoji variation selector), tears of joy, open mouth, crying,
// folded hands.
inline constexpr std::array<std::string_view, 6> quickReactions = {
    "\U0001F44D", "\u2764\uFE0F", "\U0001F602", "\U0001F62E", "\U0001F622", "\U0001F64F"};

// The messages held so far and those newly received, as one list: one message per id (the
// received copy wins; the first copy of an id within `held`, the last within `received`), sorted
// by time, oldest first, equal times by id in the order of the Unicode scalars of the ids'
// composed forms.
std::vector<Message> merge(const std::vector<Message>& held, const std::vector<Message>& received);

// The reactions with the user's choice applied: the user's previous reaction taken out (its
// count lowered, or the reaction dropped when it was the only one), then the chosen one added
// (counted into the first reaction with that emoji, or appended). Nothing chosen only takes out.
// A count at the largest value stays there.
std::vector<Reaction> applyingMine(const std::optional<std::string>& choice,
                                   const std::vector<Reaction>& reactions);

// Whether the reactions show the user's choice: the first reaction marked mine has the chosen
// emoji, or, with nothing chosen, none is marked mine.
bool reflects(const std::optional<std::string>& choice, const std::vector<Reaction>& reactions);

}  // namespace mox::MessagesProvider
