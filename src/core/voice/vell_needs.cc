/*
 * Derives what a front end shows from one radar snapshot: counts, sorted channel copies, a list of
 * things wanting a person, and one seat per actor. Each function reads the snapshot it is given
 * and returns fresh values, so nothing has to be called first and no result follows later changes.
 * Counts and seats cover channels that are not known as well, while needs leaves those out. Names
 * that decide an order are compared in NFC form, so two spellings of one accented letter sort
 * alike.
 */
#include "core/voice/vell_needs.h"

#include <algorithm>
#include <map>

#include "base/saturating.h"
#include "base/text/case_map.h"
#include "base/text/normalize.h"

namespace mox::Vell {
namespace {

const char* const kDot = " \u00B7 ";

// Sort key for seats, lower first. The test for no posts must come first: such a seat also has
// held() == 0 and would otherwise rank as fully deaf. With two posts of which one is held, the
// result is 1.
int rank(const Seat& s) {
  if (s.posts.empty()) return 3;
  if (s.held() == 0) return 0;
  if (s.deaf() == 0) return 2;
  return 1;
}

}  // namespace

std::int64_t Snapshot::held() const {
  std::int64_t n = 0;
  for (const Channel& c : channels)
    for (const Listener& l : c.listeners) n += l.held() ? 1 : 0;
  return n;
}

std::int64_t Snapshot::deaf() const {
  std::int64_t n = 0;
  for (const Channel& c : channels)
    for (const Listener& l : c.listeners) n += l.held() ? 0 : 1;
  return n;
}

std::int64_t Snapshot::requests() const {
  std::int64_t n = 0;
  for (const Channel& c : channels) n += static_cast<std::int64_t>(c.requests.size());
  return n;
}

std::string Snapshot::attentionLabel() const {
  return std::to_string(attentionCount) + (unknownChannels.empty() ? "" : "?");
}

bool Snapshot::blackout() const {
  // none_of is true for an empty list, so without the first test a snapshot with no channels would
  // count as a blackout.
  return !channels.empty() &&
         std::none_of(channels.begin(), channels.end(), [](const Channel& c) { return c.known; });
}

// The limit itself is still fresh: with asOf 100 and interval 10, 130 is not stale and 131 is.
bool Snapshot::stale(double now, double interval) const { return now - asOf > 3 * interval; }

std::optional<Channel> Snapshot::channel(std::string_view name) const {
  for (const Channel& c : channels)
    if (c.name == name) return c;
  return std::nullopt;
}

std::vector<Channel> Snapshot::byActivity() const {
  std::vector<Channel> out = channels;
  std::stable_sort(out.begin(), out.end(), [](const Channel& a, const Channel& b) {
    // Past this test at most one of the two times is absent, so once both absent cases have
    // returned, both can be dereferenced.
    if (a.lastAt != b.lastAt) {
      if (!a.lastAt) return false;
      if (!b.lastAt) return true;
      return *a.lastAt > *b.lastAt;
    }
    return ovix::text::nfc(a.name) < ovix::text::nfc(b.name);
  });
  return out;
}

std::optional<Need::Kind> Need::kindOf(std::int64_t raw) {
  // The cast accepts any number, so these bounds must be kept in step with the values of Kind.
  if (raw < 0 || raw > 4) return std::nullopt;
  return static_cast<Kind>(raw);
}

std::int64_t Seat::held() const {
  return std::count_if(posts.begin(), posts.end(), [](const Post& p) { return p.held; });
}

std::int64_t Seat::deaf() const { return static_cast<std::int64_t>(posts.size()) - held(); }

std::vector<Need> needs(const Snapshot& snapshot) {
  std::vector<Need> out;
  for (const Channel& c : snapshot.channels) {
    // Together with the three loops below this picks the same items that Channel::attention
    // counts.
    if (!c.known) continue;
    for (const Decision& d : c.decisions) {
      out.push_back({d.escalated ? Need::Kind::escalated : Need::Kind::decision, c.name, d.title,
                     d.authority ? "NEEDS " + ovix::text::to_upper(*d.authority)
                                 : std::string("ANYONE MAY ANSWER"),
                     d});
    }
    for (const Claim& k : c.claims) {
      if (!k.needsEyes()) continue;
      // For example "STALLED · bob · waiting", with the last part left out when the claim has no
      // note.
      std::string detail = ovix::text::to_upper(k.state) + kDot + k.holder;
      if (k.note) detail += kDot + *k.note;
      // needsEyes let only "conflict" and "stalled" through, so anything else here is stalled.
      out.push_back({k.state == "conflict" ? Need::Kind::conflict : Need::Kind::stalled, c.name,
                     k.claimId, std::move(detail), std::nullopt});
    }
    for (const SeatStatus& s : c.seats) {
      if (s.state != "blocked") continue;
      out.push_back({Need::Kind::blocked, c.name, s.actor + " is blocked", s.on.value_or(""),
                     std::nullopt});
    }
  }
  // Sorts by the raw enum values, so blocked seats (3) move ahead of stalled claims (4) although
  // claims were added first. Stability keeps channel and list order within a kind.
  std::stable_sort(out.begin(), out.end(),
                   [](const Need& a, const Need& b) { return a.kind < b.kind; });
  return out;
}

std::vector<Seat> seats(const Snapshot& snapshot) {
  std::map<std::string, Seat> by_actor;
  // Finds or creates the actor's seat. Listeners and statuses both go through it, so an actor with
  // a status alone still gets a seat, one without posts.
  auto seat_of = [&](const std::string& actor) -> Seat& {
    auto [it, fresh] = by_actor.try_emplace(actor);
    if (fresh) it->second.actor = actor;
    return it->second;
  };
  for (const Channel& c : snapshot.channels) {
    for (const Listener& l : c.listeners) {
      seat_of(l.actor).posts.push_back({c.name, l.held(), l.ageS, l.ttlS});
    }
    // A later status for the same actor replaces the earlier one, so the last in channel order
    // stays.
    for (const SeatStatus& s : c.seats) seat_of(s.actor).status = s;
  }
  std::vector<Seat> out;
  out.reserve(by_actor.size());
  for (auto& [actor, seat] : by_actor) out.push_back(std::move(seat));
  std::stable_sort(out.begin(), out.end(), [](const Seat& a, const Seat& b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return ovix::text::nfc(a.actor) < ovix::text::nfc(b.actor);
  });
  return out;
}

std::string who(std::string_view actor) {
  // Split at ":" into at most two non-empty pieces: leading colons start nothing.
  std::size_t start = actor.find_first_not_of(':');
  // Only colons, or an empty text: there is no piece to split off.
  if (start == std::string_view::npos) return std::string(actor);
  const std::size_t colon = actor.find(':', start);
  if (colon == std::string_view::npos) return std::string(actor);
  const std::string_view rest = actor.substr(colon + 1);
  // "agent:" has nothing after its colon and comes back whole; ":a:b" gives "b".
  return std::string(rest.empty() ? actor : rest);
}

std::string age(std::optional<std::int64_t> seconds) {
  if (!seconds) return "\u2014";
  const std::int64_t n = *seconds;
  // Divisions round down and each limit belongs to the next unit: 119 gives "1M", 172799 gives
  // "47H" and 172800 gives "2D".
  if (n < 60) return std::to_string(n) + "S";
  if (n < 3600) return std::to_string(n / 60) + "M";
  if (n < 172800) return std::to_string(n / 3600) + "H";
  return std::to_string(n / 86400) + "D";
}

}  // namespace mox::Vell
