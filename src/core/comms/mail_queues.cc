/*
 * Turns the flat list of cards it is given into the lists a reader sees, by filtering, sorting and
 * copying, with the input left untouched. queue picks the cards of one lane and, for tracking,
 * also runs them through packageKey, rolled_off and tracking_order. unseenCounts calls queue for
 * each alerting lane, so a count agrees with what the lane shows. packageKey settles what one
 * package is for both queue and timeline, statements leans on vendor for matching and for its
 * vendor order, and newCodes works from the raw cards alone.
 */
#include "core/comms/mail_queues.h"

#include <algorithm>
#include <tuple>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/normalize.h"
#include "core/vendors/ai_logins.h"

namespace mox::MailCards {

std::optional<std::string> packageKey(const Card& card) {
  if (card.kind != "tracking" && card.mailLane() != Lane::tracking) return std::nullopt;
  if (card.tracking && card.tracking->number) return ovix::text::to_upper(*card.tracking->number);
  // The lower-case prefix cannot equal an upper-cased tracking number, so a card without a number
  // never merges with a numbered package.
  return "card:" + std::to_string(card.id);
}

namespace {

bool newer(const Card& a, const Card& b) {
  // Equal times fall to the higher id, so the result does not depend on the input order unless ids
  // repeat.
  if (a.at != b.at) return a.at > b.at;
  return a.id > b.id;
}

Phase phase_of(const Card& c) { return c.tracking ? c.tracking->phase() : Phase::unknown; }

// A delivered package whose day in the queue is over.
bool rolled_off(const Card& c, double now) {
  if (!c.tracking || c.tracking->phase() != Phase::delivered) return false;
  // Without a delivery time, the card's own time starts the day. For a delivery at 1000 the card
  // still shows at 87399 and is gone from 87400 on.
  const double delivered = c.tracking->deliveredAt.value_or(c.at);
  return now - delivered >= deliveredRollOff;
}

// The tracking lane's display order as one sort key: phase, then a readable eta (earliest
// first) before none, then newest first. Ties keep the newest-first order they come in.
std::vector<Card> tracking_order(std::vector<Card> cards) {
  struct Keyed {
    Phase phase;
    bool noEta;
    double eta;
    double negAt;
    Card card;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(cards.size());
  for (Card& c : cards) {
    std::optional<double> eta;
    if (c.tracking && c.tracking->eta) eta = AILogins::date(*c.tracking->eta);
    // Braced values are evaluated left to right, so phase and time are read before the card is
    // moved away. A missing eta sets noEta to true, which sorts after false, and the filler 0
    // makes such cards equal on eta so that time decides. Negating the time puts the newest first
    // in an ascending sort.
    keyed.push_back({phase_of(c), !eta, eta.value_or(0), -c.at, std::move(c)});
  }
  // Phases compare by their enum values, so reordering Phase would reorder the tracking lane.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.phase, a.noEta, a.eta, a.negAt) < std::tie(b.phase, b.noEta, b.eta, b.negAt);
  });
  std::vector<Card> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) out.push_back(std::move(k.card));
  return out;
}

}  // namespace

std::vector<Card> queue(const std::vector<Card>& cards, Lane lane, double now) {
  std::vector<Card> shown;
  for (const Card& c : cards) {
    if (c.mailLane() == lane && !c.isHidden(now)) shown.push_back(c);
  }
  // This order matters beyond display: the tracking pass below keeps the first card it meets of
  // each package, which must be the newest.
  std::stable_sort(shown.begin(), shown.end(), newer);
  if (lane != Lane::tracking) return shown;

  std::set<std::string> seen;
  std::vector<Card> packages;
  for (Card& c : shown) {
    // Every card of the tracking lane has a package key.
    if (!seen.insert(packageKey(c).value_or("")).second) continue;
    // Tested only after the key is recorded. Once the newest card's delivery day is over, older
    // cards of that package are skipped as duplicates; testing first would bring an older "in
    // transit" card back.
    if (rolled_off(c, now)) continue;
    packages.push_back(std::move(c));
  }
  return tracking_order(std::move(packages));
}

std::map<Lane, int64_t> unseenCounts(const std::vector<Card>& cards, double now) {
  std::map<Lane, int64_t> counts;
  for (Lane lane : allLanes) {
    if (!alerts(lane)) continue;
    const std::vector<Card> q = queue(cards, lane, now);
    counts[lane] = std::count_if(q.begin(), q.end(), [](const Card& c) { return !c.isSeen(); });
  }
  return counts;
}

std::vector<Card> timeline(const Card& card, const std::vector<Card>& cards) {
  const std::optional<std::string> key = packageKey(card);
  std::vector<Card> collected;
  for (const Card& c : cards) {
    if (packageKey(c) == key) collected.push_back(c);
  }

  // Holds the card's own id from the start, so a chain leading back to it stops. If 9 supersedes 7
  // and 7 supersedes 9, then 7 is collected, inserting 9 fails and the loop ends.
  std::set<int64_t> visited = {card.id};
  std::optional<int64_t> next = card.tracking ? card.tracking->supersedes : std::nullopt;
  while (next && visited.insert(*next).second) {
    const auto found =
        std::find_if(cards.begin(), cards.end(), [&](const Card& c) { return c.id == *next; });
    if (found == cards.end()) break;
    collected.push_back(*found);
    next = found->tracking ? found->tracking->supersedes : std::nullopt;
  }

  // The key pass and the chain can both collect the same card; the first copy of an id stays.
  std::set<int64_t> ids;
  std::vector<Card> out;
  for (Card& c : collected) {
    if (ids.insert(c.id).second) out.push_back(std::move(c));
  }
  std::stable_sort(out.begin(), out.end(), [](const Card& a, const Card& b) {
    if (a.at != b.at) return a.at < b.at;
    return a.id < b.id;
  });
  return out;
}

std::string vendor(const Card& card) {
  if (card.vendor && !card.vendor->empty()) return *card.vendor;
  const std::string_view title = ovix::text::trim(card.title, ovix::text::Trim::white_space);
  // By preference, not by position: an em dash wins over an earlier colon.
  for (std::string_view sep : {" \u2014 ", " - ", ": ", " \u00B7 ", " | "}) {
    // Each separator includes its spaces, so the hyphen in "e-bill" does not cut a title. "Acme:
    // May - June" gives "Acme: May", because " - " is tried before ": ".
    const std::size_t at = title.find(sep);
    if (at != std::string_view::npos) return std::string(title.substr(0, at));
  }
  return std::string(title);
}

// The words must match those in statementSortFromRaw, which compares exactly, or a sort written as
// text would not read back.
std::string_view rawValue(StatementSort sort) {
  return sort == StatementSort::vendor ? "vendor" : "newest";
}

std::optional<StatementSort> statementSortFromRaw(std::string_view raw) {
  if (raw == "newest") return StatementSort::newest;
  if (raw == "vendor") return StatementSort::vendor;
  return std::nullopt;
}

std::vector<Card> statements(const std::vector<Card>& cards, StatementSort sort,
                             std::string_view filter) {
  std::vector<std::string> words;
  const std::string lowered = ovix::text::to_lower(filter);
  // An empty filter gets one pass that adds no word, and all_of over no words is true, so every
  // card stays. Repeated spaces give empty pieces, which are skipped.
  for (std::size_t start = 0; start <= lowered.size();) {
    std::size_t end = lowered.find(' ', start);
    if (end == std::string::npos) end = lowered.size();
    if (end > start) words.push_back(lowered.substr(start, end - start));
    start = end + 1;
  }

  struct Kept {
    std::string vendor;  // lower-cased, for the vendor order
    // Points into the caller's list, which does not change during the call; cards are copied only
    // once the order is settled.
    const Card* card;
  };
  std::vector<Kept> kept;
  for (const Card& c : cards) {
    const std::string name = vendor(c);
    // A filter word holds no space, so it cannot match across the joins between name, title and
    // body.
    const std::string match = ovix::text::to_lower(name + " " + c.title + " " + c.body);
    const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
      return match.find(w) != std::string::npos;
    });
    if (all) kept.push_back({ovix::text::to_lower(name), &c});
  }
  if (sort == StatementSort::vendor) {
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
      const int order = ovix::text::compare_canonical(a.vendor, b.vendor);
      if (order != 0) return order < 0;
      return a.card->at > b.card->at;
    });
  }
  std::vector<Card> out;
  out.reserve(kept.size());
  for (const Kept& k : kept) out.push_back(*k.card);
  return out;
}

std::vector<Card> newCodes(const std::vector<Card>& cards, const std::set<int64_t>& handled,
                           double now) {
  std::vector<Card> out;
  for (const Card& c : cards) {
    // The handled set is only read here; until the caller adds an id to it, later calls can return
    // the same code again.
    if (c.mailLane() != Lane::codes || handled.count(c.id) != 0) continue;
    if (!c.code || c.codeExpired || !c.code->heldUntil) continue;
    if (c.code->secondsLeft(now).value_or(0) < 1) continue;
    out.push_back(c);
  }
  std::stable_sort(out.begin(), out.end(), [](const Card& a, const Card& b) { return a.at > b.at; });
  return out;
}

}  // namespace mox::MailCards
