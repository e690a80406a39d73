// MailCards: what each lane shows. The provider hands over cards lane by lane and the front end
// shows each lane as a queue. This file decides which cards a lane shows and in which order,
// collapses the many mails about one package into one card, lets delivered packages drop off
// after a day, counts unseen cards for alerts, rebuilds the history of one package, files bills
// under their sender for the statements view, and picks the one-time codes that deserve a
// fresh alert.
//
// Nothing is cached and no function reads the clock: each rebuilds its result from the cards
// and the `now` it is given (seconds since the epoch). None fails. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/comms/mail_cards.h"

namespace mox::MailCards {

// A delivered package stays in the tracking queue for this long (seconds) after its delivery.
inline constexpr double deliveredRollOff = 86400;

// The package a card belongs to: nothing unless it is a tracking card (kind exactly "tracking",
// or mail lane tracking); then its tracking number in upper case, or "card:" and its id when it
// has none (a package of its own).
std::optional<std::string> packageKey(const Card& card);

// The cards a lane shows at `now`, in display order: those of the lane that are not hidden,
// newest first (by `at`, then by id). The tracking lane keeps the newest card of each package,
// drops delivered packages 86400 seconds or more after their delivery (`deliveredAt`, else the
// card's `at`), and orders the rest by phase (exception first, delivered last), then earliest
// readable eta first, a readable eta before none, then newest first.
std::vector<Card> queue(const std::vector<Card>& cards, Lane lane, double now);

// For people, codes and tracking (the lanes that alert): the cards of the lane's queue at `now`
// that are not seen. Exactly these three lanes, zero counts included.
std::map<Lane, int64_t> unseenCounts(const std::vector<Card>& cards, double now);

// The cards of `card`'s package in `cards`, oldest first (by `at`, then by id): every card with
// the same package key (for a card that is not a tracking card, every card that is not one),
// and the cards its `supersedes` chain names, each followed once (a loop ends).
std::vector<Card> timeline(const Card& card, const std::vector<Card>& cards);

// The merchant or biller of a card: its `vendor` when not empty, else its title trimmed of
// spaces and tabs and cut before the first " — ", else " - ", ": ", " · ", " | " (the first of
// these separators that occurs, in this order of preference).
std::string vendor(const Card& card);

enum class StatementSort { newest, vendor };
// "newest", "vendor".
std::string_view rawValue(StatementSort sort);
std::optional<StatementSort> statementSortFromRaw(std::string_view raw);

// The cards whose vendor, title and body (lower-cased) hold every word of `filter` (lower-cased,
// split at spaces; no words keeps all), in the given order (newest) or by lower-cased vendor,
// canonically equivalent texts equal, then newest first (vendor). The lane is not checked.
std::vector<Card> statements(const std::vector<Card>& cards, StatementSort sort,
                             std::string_view filter);

// The code cards that still need an alert, newest first (equal times keep their order): codes
// lane, id not in `handled`, a usable code with a `heldUntil` at least one whole second away.
std::vector<Card> newCodes(const std::vector<Card>& cards, const std::set<int64_t>& handled,
                           double now);

}  // namespace mox::MailCards
