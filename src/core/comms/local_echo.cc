#include "core/comms/local_echo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>

#include "base/saturating.h"
#include "base/text/normalize.h"

namespace mox::MessagesProvider {

namespace {

// The messages that win, one per id, in the order their ids were first seen. An open-addressing
// table, since merging a long conversation is dominated by this lookup: a node-based map spends
// its time allocating nodes, and every probe that reads a message's id is a cache miss, so each
// slot keeps half of the id's hash beside the position and ids are compared only when it agrees.
class Winners {
 public:
  explicit Winners(std::size_t most) {
    std::size_t capacity = 16;
    while (capacity < most * 2) capacity <<= 1;
    table_.assign(capacity, 0);
    list_.reserve(most);
  }

  // Keeps `m` when its id is new; replaces the kept message of that id when `replace` is set.
  void offer(const Message& m, bool replace) {
    const std::size_t mask = table_.size() - 1;
    const uint64_t hash = std::hash<std::string_view>{}(m.id);
    const uint64_t tag = hash >> 32 << 32;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const uint64_t slot = table_[at];
      if (slot == 0) {
        list_.push_back(&m);
        // Positions fit 32 bits: a list of 2^32 messages would not fit in memory.
        table_[at] = tag | list_.size();
        return;
      }
      if ((slot >> 32 << 32) != tag) continue;
      const Message*& kept = list_[(slot & 0xFFFFFFFFu) - 1];
      if (kept->id == m.id) {
        if (replace) kept = &m;
        return;
      }
    }
  }

  const std::vector<const Message*>& list() const { return list_; }

 private:
  // 0 for a free slot, else the hash's upper half and, below it, a position in list_ plus 1.
  std::vector<uint64_t> table_;
  std::vector<const Message*> list_;
};

}  // namespace

std::vector<Message> merge(const std::vector<Message>& held, const std::vector<Message>& received) {
  // Nothing is copied until the result is built.
  Winners winners(held.size() + received.size());
  for (const Message& m : held) winners.offer(m, false);
  for (const Message& m : received) winners.offer(m, true);

  // The sort keys are made once per message, not inside the comparator: composing an id is
  // costly (and needed only for ids beyond ASCII, which are composed already), a time that is
  // not a number would break the order's rules (it sorts first), and the first bytes of the id
  // are kept in the key, so that most ties of time are settled without reaching the message.
  struct Key {
    double ts;
    uint64_t head;  // the id's first 8 bytes, big-endian, zero-padded
    std::string_view id;
    const Message* message;
  };
  std::deque<std::string> composed;  // stable addresses for the keys' views
  std::vector<Key> keys;
  keys.reserve(winners.list().size());
  for (const Message* m : winners.list()) {
    std::string_view id = m->id;
    if (!std::all_of(id.begin(), id.end(), [](char c) { return (c & 0x80) == 0; })) {
      id = composed.emplace_back(ovix::text::nfc(id));
    }
    uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      head = head << 8 | (i < id.size() ? static_cast<unsigned char>(id[i]) : 0u);
    }
    keys.push_back(
        {std::isnan(m->ts) ? -std::numeric_limits<double>::infinity() : m->ts, head, id, m});
  }
  // Stable, so ids that compose alike keep a repeatable order.
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.ts != b.ts) return a.ts < b.ts;
    if (a.head != b.head) return a.head < b.head;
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
    same->count = ovix::saturating_add(same->count, 1);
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
