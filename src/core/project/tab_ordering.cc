/*
 * Computes what the tab strip shows from the live tabs and a Config, keeping nothing between
 * calls. sorted always builds the manual order first and sorts that stably; slots takes its
 * result, applies a frozen order if there is one, and then gathers grouped tabs behind headers.
 * drawnOrder runs slots with the groups opened and keeps the tabs. moved and suggestion stand
 * apart and work on project keys alone.
 */
#include "core/project/tab_ordering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "base/text/case_map.h"
#include "base/text/collate.h"
#include "base/text/graphemes.h"

namespace mox::TabOrder {
namespace {

// Whether `text` begins with `prefix` as whole characters: "café" written with a combining
// accent does not begin with "cafe".
bool begins_with(std::string_view text, std::string_view prefix) {
  // A text shorter than the prefix already fails the comparison, so the boundary is never asked
  // for past its end. With a combining accent after "cafe", the bytes match but offset 4 lies
  // inside a character.
  return text.substr(0, prefix.size()) == prefix &&
         ovix::text::is_grapheme_boundary(text, prefix.size());
}

// A stable reordering of `tabs` by a key per tab.
template <typename Key>
std::vector<Tab> stable_by(std::vector<Tab> tabs, Key key) {
  // Each key is computed once and paired with the tab's old place, so the sort moves small pairs
  // instead of tabs. The comparison ignores the place; stability alone settles ties. decltype does
  // not evaluate tabs[0], so an empty list is fine here.
  std::vector<std::pair<decltype(key(tabs[0])), std::size_t>> keys;
  keys.reserve(tabs.size());
  for (std::size_t i = 0; i < tabs.size(); ++i) keys.emplace_back(key(tabs[i]), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Tab> out;
  out.reserve(tabs.size());
  for (const auto& k : keys) out.push_back(std::move(tabs[k.second]));
  return out;
}

}  // namespace

int stateRank(std::string_view state) {
  if (state == "waiting") return 0;
  if (state == "working") return 1;
  if (state == "shell") return 2;
  if (state == "idle") return 3;
  if (state == "exited") return 5;
  return 4;
}

std::vector<Tab> sorted(const std::vector<Tab>& tabs, const Config& config) {
  if (tabs.empty()) return {};
  // The views point into config.order, which outlives the map. emplace keeps the first position of
  // a repeated key.
  std::unordered_map<std::string_view, std::size_t> drag;
  for (std::size_t i = 0; i < config.order.size(); ++i) drag.emplace(config.order[i], i);
  // One past the last listed position, so unlisted projects sort last and keep the caller's order.
  // With order ["web", "api"], tabs of api, cli and web get 1, 2 and 0 and come out as web, api,
  // cli.
  const std::size_t unlisted = config.order.size();
  std::vector<Tab> manual = stable_by(tabs, [&](const Tab& t) {
    const auto it = drag.find(t.project);
    return it == drag.end() ? unlisted : it->second;
  });

  switch (config.sort) {
    case Sort::manual:
      return manual;
    case Sort::az:
      // The manual order is the input here, so a stable sort keeps it between equal names.
      std::stable_sort(manual.begin(), manual.end(), [](const Tab& a, const Tab& b) {
        return ovix::text::compare_ignoring_case(a.name, b.name) < 0;
      });
      return manual;
    case Sort::needs:
      return stable_by(std::move(manual), [](const Tab& t) { return stateRank(t.state); });
    case Sort::activity:
      return stable_by(std::move(manual), [](const Tab& t) {
        // Negated for most recent first; a NaN would break the ordering, so it counts as oldest.
        return std::isnan(t.lastActive) ? std::numeric_limits<double>::infinity() : -t.lastActive;
      });
  }
  return manual;
}

std::vector<Slot> slots(const std::vector<Tab>& tabs, const Config& config, std::int64_t current,
                        const std::optional<std::vector<std::int64_t>>& frozen) {
  std::vector<Tab> list = sorted(tabs, config);
  if (frozen && live(config.sort)) {
    std::unordered_map<std::int64_t, std::size_t> at;
    for (std::size_t i = 0; i < frozen->size(); ++i) at.emplace((*frozen)[i], i);
    // Tabs missing from `frozen` share the largest key, so they follow in the order the sort gave
    // them. Frozen [3, 1] over a sorted 1, 2, 3 gives 3, 1, 2.
    list = stable_by(std::move(list), [&](const Tab& t) {
      const auto it = at.find(t.index);
      return it == at.end() ? std::numeric_limits<std::size_t>::max() : it->second;
    });
  }

  // The group of each tab, by its place in the record.
  std::vector<std::optional<std::size_t>> group_of;
  group_of.reserve(list.size());
  for (const Tab& t : list) group_of.push_back(config.groupIndex(t.project));

  std::vector<Slot> out;
  std::set<std::size_t> drawn;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!group_of[i]) {
      out.push_back(Slot::tab(list[i].index));
      continue;
    }
    const std::size_t g = *group_of[i];
    // The group's first tab already drew the header and the members, so its later tabs add nothing
    // here.
    if (!drawn.insert(g).second) continue;
    const Group& group = config.groups[g];
    const std::set<std::string_view> keys(group.projects.begin(), group.projects.end());
    std::vector<std::size_t> members;
    for (std::size_t j = 0; j < list.size(); ++j) {
      if (keys.count(list[j].project) != 0) members.push_back(j);
    }
    std::string state;
    // Only a strictly lower rank replaces the state, so among equal ranks the first member's word
    // stays. Members idle, working and waiting give "waiting". The list is never empty, as the tab
    // at i belongs to it.
    int best = std::numeric_limits<int>::max();
    for (const std::size_t j : members) {
      const int rank = stateRank(list[j].state);
      if (rank < best) {
        best = rank;
        state = list[j].state;
      }
    }
    // The count covers all members, also those a folded group hides.
    out.push_back(Slot::group(group.name, static_cast<std::int64_t>(members.size()), state,
                              group.folded));
    for (const std::size_t j : members) {
      if (!group.folded || list[j].index == current) out.push_back(Slot::tab(list[j].index));
    }
  }
  return out;
}

std::vector<std::int64_t> drawnOrder(const std::vector<Tab>& tabs, const Config& config,
                                     std::int64_t current,
                                     const std::optional<std::vector<std::int64_t>>& frozen) {
  // Works on a copy, so the caller's folds stay as they are. With no group folded, `current` has
  // no effect on the result.
  Config open = config;
  for (Group& group : open.groups) group.folded = false;
  std::vector<std::int64_t> out;
  for (const Slot& slot : slots(tabs, open, current, frozen)) {
    if (slot.kind == Slot::Kind::tab) out.push_back(slot.index);
  }
  return out;
}

// For example, moving [d, a] before c with drawn [a, b, c, d] and saved [a, x, c] leaves [b, c],
// inserts at 1 to give [b, d, a, c], and ends as [b, d, a, c, x].
std::vector<std::string> moved(const std::vector<std::string>& moving,
                               const std::optional<std::string>& before,
                               const std::vector<std::string>& drawn,
                               const std::vector<std::string>& saved) {
  const std::set<std::string_view> moving_set(moving.begin(), moving.end());
  const std::set<std::string_view> drawn_set(drawn.begin(), drawn.end());
  std::vector<std::string> rest;
  for (const std::string& p : drawn) {
    if (moving_set.count(p) == 0) rest.push_back(p);
  }
  // The position is looked up after the moving projects are taken out, so it needs no shift. A
  // `before` that is itself moving is not found and means the end.
  std::size_t at = rest.size();
  if (before) {
    const auto it = std::find(rest.begin(), rest.end(), *before);
    if (it != rest.end()) at = static_cast<std::size_t>(it - rest.begin());
  }
  std::vector<std::string> inserted;
  for (const std::string& p : moving) {
    if (drawn_set.count(p) != 0) inserted.push_back(p);
  }
  rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
  // Saved projects go last so that the pass below, which keeps first occurrences, lets the drawn
  // positions win.
  rest.insert(rest.end(), saved.begin(), saved.end());

  std::vector<std::string> out;
  std::set<std::string_view> seen;
  for (const std::string& p : rest) {
    if (seen.insert(p).second) out.push_back(p);
  }
  return out;
}

std::optional<Suggestion> suggestion(std::string_view project, const std::vector<std::string>& live,
                                     const Config& config) {
  // `project` is added in case it is not live, and the set removes repeats that would otherwise
  // count as extra members.
  std::set<std::string> unique(live.begin(), live.end());
  unique.emplace(project);
  const std::vector<std::string> names(unique.begin(), unique.end());  // byte order

  // Points into `names`, which must not change while the stem is in use. For "mesh-api" beside
  // "mesh" and "meshwork", the stem is "mesh", all three are offered, and the title is "MESH".
  const std::string* stem = nullptr;
  std::size_t stem_length = 0;
  for (const std::string& name : names) {
    if (!ovix::text::has_graphemes(name, 4) || !begins_with(project, name)) continue;
    const std::size_t length = ovix::text::grapheme_count(name);
    if (stem == nullptr || length < stem_length) {
      stem = &name;
      stem_length = length;
    }
  }
  if (stem == nullptr) return std::nullopt;

  Suggestion offer;
  for (const std::string& name : names) {
    if (begins_with(name, *stem)) offer.projects.push_back(name);
  }
  // A stem other than `project` already brings two members, so this ends the case where the stem
  // is `project` itself and no other name begins with it.
  if (offer.projects.size() < 2) return std::nullopt;
  bool loose = false;
  for (const std::string& member : offer.projects) loose = loose || config.group(member) == nullptr;
  if (!loose) return std::nullopt;
  offer.name = ovix::text::to_upper(*stem);
  return offer;
}

}  // namespace mox::TabOrder
