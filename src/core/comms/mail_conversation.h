// MailCards: conversations behind cards, and replies into them. With protocol version 3 the
// provider can show the thread behind a people or statements card (Args::thread, passing the
// last cursor back as "--since") and send a reply into it (Args::say, the reply text on the
// run's standard input, as UTF-8). This file decides whether a card may be talked to at all,
// checks a reply before it is sent, decodes the thread reply into turns and pending sends, and
// tells a pending send that is stuck.
//
// Times are seconds since the epoch as doubles. The library keeps nothing between reads.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comms/mail_cards.h"
#include "core/comms/mail_replies.h"

namespace mox::MailCards {

// The most characters (grapheme clusters) a reply may have.
inline constexpr std::size_t maxSay = 4000;

// One message of the thread.
struct Turn {
  int64_t id = 0;
  double at = 0;
  bool fromDreb = false;  // the user's own turn: "who" is exactly "dreb"
  std::string text;       // untrimmed
  std::string source;     // where the message came from, as the provider words it
  std::optional<std::string> sayID;  // the reply that produced this turn
  friend bool operator==(const Turn&, const Turn&) = default;
};

// A reply the provider has accepted but not yet delivered into the thread.
struct Pending {
  std::string sayID;
  std::string state = "queued";  // only "queued" means anything here; others kept as given
  std::optional<double> queuedAt;
  std::optional<double> startedAt;

  // Still "queued" more than 10 seconds after queuedAt (never without queuedAt).
  bool stalled(double now) const;
  // Whole seconds since startedAt, else queuedAt, else 0; never negative; saturating.
  int64_t elapsed(double now) const;
  friend bool operator==(const Pending&, const Pending&) = default;
};

struct Conversation {
  std::optional<std::string> cursor;  // pass back as "--since" for the next read
  std::vector<Turn> turns;            // in the provider's order
  std::vector<Pending> pending;       // in the provider's order
  friend bool operator==(const Conversation&, const Conversation&) = default;
};

// Whether the front end may offer to talk to `card`: a status with both "v3:say" and
// "v3:thread", a people or statements card, delivered nowhere or to "slack".
bool canTalk(const Card& card, const std::optional<Status>& status);

// The reply to send: the text trimmed of white space and line breaks; nothing (send nothing)
// when that is empty or longer than maxSay characters.
std::optional<std::string> sayable(std::string_view text);

// {"v":3,"cursor":...,"turns":[...],"pending":[...]}: the version check, "turns" as a list of
// objects (missing("turns")); a turn without a readable "id" or a text "text" and a pending
// send without a usable "say_id" are skipped; a "pending" that is no list of objects gives none.
Decoded<Conversation> conversation(std::string_view bytes);

}  // namespace mox::MailCards
