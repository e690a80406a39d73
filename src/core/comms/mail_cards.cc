/*
 * Decodes replies holding mail cards and works out what a card shows at a given moment. page takes
 * the list from the reply, cardsOf drops entries that cannot be read or have no lane, and card
 * fills one record, failing only without an id, kind or lane. Phase and lane are derived from the
 * stored words at each call, not kept. Times are compared with a `now` the caller passes, which
 * must be on the same clock as the times in the reply.
 */
#include "core/comms/mail_cards.h"

#include <cmath>

#include "base/saturating.h"
#include "base/text/case_map.h"

namespace mox::MailCards {

using nlohmann::json;
using ProviderJSON::field;
using ProviderJSON::objectValue;
using ProviderJSON::text;

// ---- Codes, phases, cards ---------------------------------------------------------------------

std::optional<int64_t> Code::secondsLeft(double now) const {
  if (!heldUntil) return std::nullopt;
  // Rounded down, so a partial second is not counted: held until 100.5 at 98.0 gives 2. Past the
  // end the difference is negative and reads as 0, while a code without an end time gives nothing
  // at all.
  const int64_t left = ovix::saturating_int(std::floor(*heldUntil - now));
  return left < 0 ? 0 : left;
}

std::string_view title(Phase phase) {
  switch (phase) {
    case Phase::exception: return "NEEDS ATTENTION";
    case Phase::outForDelivery: return "OUT FOR DELIVERY";
    case Phase::inTransit: return "IN TRANSIT";
    case Phase::label: return "LABEL CREATED";
    case Phase::unknown: return "TRACKING";
    case Phase::delivered: return "DELIVERED";
  }
  // Reached only by a value outside the enumerators, which is titled like unknown.
  return "TRACKING";
}

std::optional<Phase> phaseFromRaw(int64_t raw) {
  // Keeps the cast within the accepted numbers. This bound has to move along with the enumerators,
  // or a phase added above 5 would be refused.
  if (raw < 0 || raw > 5) return std::nullopt;
  return static_cast<Phase>(raw);
}

// Whole words only, in any letter case. There is no entry for an unknown phase, so such a word
// gives nothing and Tracking::phase goes on to the status text.
std::optional<Phase> phaseFromVossa(std::string_view word) {
  const std::string w = ovix::text::to_lower(word);
  if (w == "exception") return Phase::exception;
  if (w == "out_for_delivery") return Phase::outForDelivery;
  if (w == "in_transit") return Phase::inTransit;
  if (w == "label") return Phase::label;
  if (w == "delivered") return Phase::delivered;
  return std::nullopt;
}

Phase readPhase(const std::optional<std::string>& status) {
  struct Phrases {
    Phase phase;
    std::initializer_list<std::string_view> phrases;
  };
  // Tried in this order: an exception beats every other list ("not delivered"), and out for
  // delivery beats in transit ("arriving today").
  static const Phrases kLists[] = {
      {Phase::exception,
       {"exception", "delay", "unable to deliver", "not delivered", "delivery attempt",
        "attempted", "action required", "held at", "returned to sender", "problem", "failed",
        "lost"}},
      {Phase::outForDelivery, {"out for delivery", "arriving today", "arrives today"}},
      {Phase::delivered, {"delivered"}},
      {Phase::inTransit,
       {"shipped", "in transit", "on the way", "on its way", "arriving", "departed",
        "arrived at", "picked up", "in route", "en route"}},
      {Phase::label,
       {"label created", "ordered", "order confirmed", "preparing", "processing",
        "shipment created"}},
  };
  if (!status || status->empty()) return Phase::unknown;
  // The phrases are written in lower case and compared byte by byte, so the status has to be
  // lowered first.
  const std::string s = ovix::text::to_lower(*status);
  for (const Phrases& list : kLists) {
    for (std::string_view phrase : list.phrases) {
      // A phrase counts anywhere in the text, and the earliest list with a hit wins, not the
      // earliest phrase in the status. "Order confirmed, shipped today" is in transit, because
      // "shipped" is tried before the label list's "order confirmed".
      if (s.find(phrase) != std::string::npos) return list.phase;
    }
  }
  return Phase::unknown;
}

Phase Tracking::phase() const {
  // A recognised phase word overrides the status text, even when the two disagree.
  if (vossaPhase) {
    if (auto p = phaseFromVossa(*vossaPhase)) return *p;
  }
  return readPhase(status);
}

std::optional<Lane> Card::mailLane() const { return MailCards::lane(kind, lane); }

bool Card::isHidden(double now) const {
  // Any deletion time hides the card, without comparing it with now. A snooze ends at its exact
  // time: snoozed until 500, the card is hidden at 499 and back at 500.
  if (state.deletedAt) return true;
  return state.snoozedUntil && now < *state.snoozedUntil;
}

// ---- Decoding ---------------------------------------------------------------------------------

namespace {

// Every field may be missing. An empty meta object still gives a Tracking, whose phase then reads
// as unknown.
Tracking tracking_of(const json& meta) {
  Tracking t;
  t.carrier = str(field(meta, "carrier"));
  t.number = str(field(meta, "number"));
  t.status = str(field(meta, "status"));
  t.eta = str(field(meta, "eta"));
  t.supersedes = integer(field(meta, "supersedes"));
  t.vossaPhase = str(field(meta, "phase"));
  t.deliveredAt = num(field(meta, "delivered_at"));
  return t;
}

}  // namespace

std::optional<Card> card(const json& o) {
  std::optional<int64_t> id = integer(field(o, "id"));
  std::optional<std::string> kind = text(field(o, "kind"));
  std::optional<std::string> laneWord = text(field(o, "lane"));
  // Checked before the moves below, which take the strings out of these optionals. The lane word
  // need not be a known one here; cardsOf checks that later.
  if (!id || !kind || !laneWord) return std::nullopt;

  Card c;
  c.id = *id;
  c.kind = std::move(*kind);
  c.lane = std::move(*laneWord);
  c.at = num(field(o, "at")).value_or(0);
  c.emoji = str(field(o, "emoji"));
  c.title = text(field(o, "title")).value_or("");
  c.body = text(field(o, "body")).value_or("");
  c.emailID = str(field(o, "email_id"));
  c.linkLabels = ProviderJSON::textList(field(o, "link_labels")).value_or(std::vector<std::string>{});
  c.withheldHosts =
      ProviderJSON::textList(field(o, "withheld_hosts")).value_or(std::vector<std::string>{});
  if (const json* state = objectValue(field(o, "state"))) {
    c.state.seenAt = num(field(*state, "seen_at"));
    c.state.snoozedUntil = num(field(*state, "snoozed_until"));
    c.state.deletedAt = num(field(*state, "deleted_at"));
  }

  // A code entry that is there but unusable keeps the card, marked expired, so the front end
  // can show that the code has gone.
  if (const json* code = field(o, "code")) {
    // Null when the field is not an object, so it is tested before use. A card without a code
    // field gets neither a code nor the expired mark.
    const json* entry = objectValue(code);
    std::optional<std::string> value = entry ? str(field(*entry, "value")) : std::nullopt;
    if (value) {
      c.code = Code{std::move(*value), str(field(*entry, "service")),
                    num(field(*entry, "held_until"))};
    } else {
      c.codeExpired = true;
    }
  }

  const json* meta = objectValue(field(o, "meta"));
  if (meta != nullptr) {
    // Only this exact kind gets tracking data, while service and vendor are read from the meta of
    // any kind.
    if (c.kind == "tracking") c.tracking = tracking_of(*meta);
    c.service = str(field(*meta, "service"));
    c.vendor = str(field(*meta, "vendor"));
  }
  // Has to follow both the code and meta blocks: the service named in meta wins, and the code's
  // own only fills the gap.
  if (!c.service && c.code) c.service = c.code->service;
  c.delivered = str(field(o, "delivered"));
  return c;
}

std::vector<Card> cardsOf(const json::array_t& objects) {
  std::vector<Card> out;
  out.reserve(objects.size());
  for (const json& o : objects) {
    std::optional<Card> c = card(o);
    // A card that fails is left out without an error, so one bad entry does not cost the rest of
    // the page.
    if (c && c->mailLane()) out.push_back(std::move(*c));
  }
  return out;
}

Decoded<Page> page(std::string_view bytes) {
  Decoded<json> reply = versioned(bytes);
  if (!reply.ok()) return reply.error();
  const json::array_t* cards = ProviderJSON::objectList(field(reply.value(), "cards"));
  // Without a usable list the whole page fails, unlike a single bad card. This keeps a broken
  // reply distinct from a page with no cards.
  if (cards == nullptr) return ParseError::missing("cards");
  return Page{cursor(field(reply.value(), "cursor")), cardsOf(*cards)};
}

}  // namespace mox::MailCards
