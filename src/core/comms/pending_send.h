// PendingSend: the timing of a message the user sent that waits for the provider's own copy of
// it (its echo). The caller keeps each pending send (its text, thread, the time it was queued,
// the time its status settled, its last status word from the provider's send status reply, and
// whether its echo was seen) and asks here when to poll again, which provider messages are its
// echo by time, and when it may leave the conversation.
//
// A send is never dropped while the user could still lose its text: a "pending" status keeps it,
// a status beginning with "failed" (in any letter case) keeps it, and a send that has had no
// status reply yet and no echo is kept as pending until it has waited `giveUp` seconds.
//
// Times are seconds since the epoch (doubles). Pure; any thread.
#pragma once

#include <optional>
#include <string>

namespace mox::PendingSend {

// Allowance on both sides of a send's time window when matching its echo.
inline constexpr double slack = 120;
// How long a settled send stays in the list after it settled.
inline constexpr double keepSent = 180;
// Waiting time from which polling for the send stops.
inline constexpr double giveUp = 3600;

// The delay before the next status poll: 2 s for the first minute, 10 s until five minutes,
// 30 s until `giveUp`; nothing from then on (or when `waited` is not a number).
std::optional<double> nextPoll(double waited);

// Whether a provider message at `rowTS` falls in the send's echo window: later than
// queued - slack and earlier than (settled, else queued) + slack, both strictly.
bool echoes(double rowTS, double queued, std::optional<double> settled);

// Whether the send leaves the list now. It stays while its status is "pending" or begins with
// "failed" (any letter case), and while it has had neither a status nor an echo and has waited
// less than `giveUp` since `queued`. Otherwise an echoed or never-settled send leaves at once,
// and a settled one once more than `keepSent` seconds have passed since it settled.
bool retires(const std::optional<std::string>& status, std::optional<double> settled, bool echoed,
             double now, double queued);

}  // namespace mox::PendingSend
