#include "core/comms/local_echo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <unordered_map>

#include "base/text/normalize.h"
#include "core/common/saturating.h"

namespace mox::MessagesProvider {

std::vector<Message> merge(const std::vector<Message>& held, const std::vector<Message>& received) {
  // The winning copy of each id, in the order ids were first seen; ids are views into the two
  // lists, so nothing is copied until the result is built.
  std::unordered_map<std::string_view, std::size_t> slot;
  std::vector<const Message*> winners;
  slot.reserve(held.size() + received.size());
  winners.reserve(held.size() + received.size());
  for (const Message& m : held) {
    if (slot.emplace(m.id, winners.size()).second) winners.push_back(&m);
  }
  for (const Message& m : received) {
    auto [it, added] = slot.emplace(m.id, winners.size());
    if (added) {
      winners.push_back(&m);
    } else {
      winners[it->second] = &m;
    }
  }

  // The sort keys are made once per message: the composed id is costly to make, and a time that
  // is not a number would break the order's rules (it sorts first).
  struct Key {
    double ts;
    std::string id;
    const Message* message;
  };
  std::vector<Key> keys;
  keys.reserve(winners.size());
  for (const Message* m : winners) {
    keys.push_back({std::isnan(m->ts) ? -std::numeric_limits<double>::infinity() : m->ts,
                    ovix::text::nfc(m->id), m});
  }
  // Stable, so ids that compose alike keep a repeatable order.
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.ts != b.ts) return a.ts < b.ts;
    return a.id < b.id;
  });

  std::vector<Message> out;
  out.reserve(keys.size());
  for (const Key& k : keys) out.push_back(*k.message);
  return out;
}

std::vector<Reaction> applyingMine(const std::optional<std::string>& choice,
                                   const std::vector<Reaction>& reactions) {
  std::vector<Reaction> out;
  out.reserve(reactions.size() + 1);
  for (const Reaction& r : reactions) {
    if (!r.mine) {
      out.push_back(r);
    } else if (r.count >= 2) {
      Reaction others = r;
      others.count -= 1;
      others.mine = false;
      out.push_back(std::move(others));
    }
  }
  if (!choice) return out;
  auto same = std::find_if(out.begin(), out.end(),
                           [&](const Reaction& r) { return r.emoji == *choice; });
  if (same != out.end()) {
    same->count = saturating_add(same->count, 1);
    same->mine = true;
  } else {
    out.push_back(Reaction{*choice, 1, true, {}});
  }
  return out;
}

bool reflects(const std::optional<std::string>& choice, const std::vector<Reaction>& reactions) {
  auto mine = std::find_if(reactions.begin(), reactions.end(),
                           [](const Reaction& r) { return r.mine; });
  if (mine == reactions.end()) return !choice;
  return choice && *choice == mine->emoji;
}

}  // namespace mox::MessagesProvider
