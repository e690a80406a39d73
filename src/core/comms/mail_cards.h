// MailCards: the card record and its decoding. A card is the provider's digest of one mail:
// who or what it is about, a title and a short body, the lane it belongs in, what the user has
// done with it, and, by kind, a one-time code or a shipment's tracking data. This file decodes
// one card and one page of the provider's `cards` reply, and reads a shipment's phase from the
// tracking hub's phase word or, failing that, from the carrier's status words.
//
// Cards are values. Their changeable fields (`state`, `delivered`, `vendor`, a tracking's
// `vossaPhase` and `deliveredAt`) may be set by callers on their own copies; nothing here sends
// such changes anywhere. Times are seconds since the epoch as doubles. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/comms/mail_provider.h"
#include "core/comms/mail_replies.h"

namespace mox::MailCards {

// What the user has done with a card.
struct State {
  std::optional<double> seenAt;
  std::optional<double> snoozedUntil;
  std::optional<double> deletedAt;
  friend bool operator==(const State&, const State&) = default;
};

// The one-time code of a code card.
struct Code {
  std::string value;
  std::optional<std::string> service;  // who sent it
  std::optional<double> heldUntil;     // until when the provider holds it

  // heldUntil − now rounded down to whole seconds, 0 when negative; nothing without heldUntil.
  // Saturates for differences beyond the 64-bit range.
  std::optional<int64_t> secondsLeft(double now) const;
  friend bool operator==(const Code&, const Code&) = default;
};

// A shipment's phase. The order is the display order (exception first); phases compare by it.
enum class Phase { exception = 0, outForDelivery, inTransit, label, unknown, delivered };
inline constexpr std::array<Phase, 6> allPhases = {Phase::exception, Phase::outForDelivery,
                                                   Phase::inTransit, Phase::label,
                                                   Phase::unknown,   Phase::delivered};

// "NEEDS ATTENTION", "OUT FOR DELIVERY", "IN TRANSIT", "LABEL CREATED", "TRACKING", "DELIVERED".
std::string_view title(Phase phase);
// The phase of a raw integer 0...5.
std::optional<Phase> phaseFromRaw(int64_t raw);
// The tracking hub's phase word, case ignored: "exception", "out_for_delivery", "in_transit",
// "label", "delivered". "unknown" and every other word give nothing.
std::optional<Phase> phaseFromVossa(std::string_view word);
// The carrier's status words (case ignored; absent counts as empty) matched against phrase
// lists in the order exception, out for delivery, delivered, in transit, label; the first list
// with a phrase anywhere in the text wins ("not delivered" is an exception; "arriving today" is
// out for delivery). Empty text or no match: unknown.
Phase readPhase(const std::optional<std::string>& status);

// The shipment data of a tracking card.
struct Tracking {
  std::optional<std::string> carrier;
  std::optional<std::string> number;      // the package's identity (mail_queues.h)
  std::optional<std::string> status;      // the carrier's latest status in free words
  std::optional<std::string> eta;         // expected delivery, an internet date-time
  std::optional<int64_t> supersedes;      // id of an older card this one replaces
  std::optional<std::string> vossaPhase;  // the tracking hub's phase word
  std::optional<double> deliveredAt;

  // The hub's phase when it names one, else the phase read from `status`.
  Phase phase() const;
  friend bool operator==(const Tracking&, const Tracking&) = default;
};

struct Card {
  int64_t id = 0;  // used in every verb's arguments
  double at = 0;
  std::string kind;  // as given: "human", "reply", "code", "tracking", "billing", ...
  std::string lane;  // as given: "people", "codes", "shipping", "bills", "trips", ...
  std::optional<std::string> emoji;
  std::string title;
  std::string body;
  std::optional<std::string> emailID;  // for the show-email verb
  std::vector<std::string> linkLabels;
  std::vector<std::string> withheldHosts;  // hosts of links the provider held back
  State state;
  std::optional<Code> code;
  bool codeExpired = false;  // the reply had a code entry but no usable code in it
  std::optional<std::string> service;
  std::optional<Tracking> tracking;
  std::optional<std::string> delivered;  // where the card was delivered; only "slack" means anything
  std::optional<std::string> vendor;

  // MailCards::lane of kind and lane.
  std::optional<Lane> mailLane() const;
  bool isSeen() const { return state.seenAt.has_value(); }
  // Deleted, or snoozed until a time after `now` (a snooze whose time has come hides nothing).
  bool isHidden(double now) const;
  friend bool operator==(const Card&, const Card&) = default;
};

// One `cards` reply: the provider's paging cursor, kept for the caller, and its cards in its
// order.
struct Page {
  std::optional<std::string> cursor;
  std::vector<Card> cards;
  friend bool operator==(const Page&, const Page&) = default;
};

// One card object; nothing when "id" (read with `integer`), "kind" or "lane" (text) is missing
// or unreadable. A "code" key whose value is not an object with a usable "value" keeps the card
// with codeExpired set. Tracking data only for kind exactly "tracking" with a "meta" object.
std::optional<Card> card(const nlohmann::json& object);

// {"v":3,"cursor":...,"cards":[...]}: the version check, then "cards" as a list of objects
// (missing("cards")); objects that give no card, and cards without a mail lane, are dropped.
Decoded<Page> page(std::string_view bytes);

// The cards of a list of card objects, dropping those that give no card or no mail lane (the
// page and the search reply share it).
std::vector<Card> cardsOf(const nlohmann::json::array_t& objects);

}  // namespace mox::MailCards
