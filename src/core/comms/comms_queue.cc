/*
 * Decides what becomes of each offered notification by a chain of checks that records before it
 * refuses. offer writes the app and id first, then looks at the open list and the route. baseline
 * fills the same two sets without filing, so it has to run before banners already on screen are
 * offered. remove and clear touch only the filed items, which grouped copies out.
 */
#include "core/comms/comms_queue.h"

#include <algorithm>

namespace mox {

std::string_view rawValue(CommsRoute route) {
  switch (route) {
    case CommsRoute::route:
      return "route";
    case CommsRoute::mute:
      return "mute";
    case CommsRoute::pass:
      break;
  }
  return "pass";
}

std::optional<CommsRoute> commsRoute(std::string_view raw) {
  for (CommsRoute r : kAllCommsRoutes) {
    if (rawValue(r) == raw) return r;
  }
  return std::nullopt;
}

CommsQueue::Decision CommsQueue::offer(const CommsItem& item, bool listOpen) {
  knownApps_.insert(item.app);
  // The id is spent even when a later check refuses the item, so changing the app's route
  // afterwards does not bring that banner back.
  if (!seen_.insert(item.id).second) return Decision::ignore();
  if (listOpen) return Decision::ignore();
  auto found = routes.find(item.app);
  if (found == routes.end() || found->second == CommsRoute::pass) return Decision::ignore();
  items_.insert(items_.begin(), item);
  return Decision::file(item.dismissAction.has_value(), found->second == CommsRoute::mute);
}

CommsRoute CommsQueue::route(std::string_view app) const {
  auto found = routes.find(std::string(app));
  return found == routes.end() ? CommsRoute::pass : found->second;
}

std::vector<CommsQueue::Group> CommsQueue::grouped() const {
  std::vector<Group> out;
  // Keys view the strings in items_, which stay put here; views into out would dangle when it
  // grows. Apps A, B, A give A index 0 with two items and B index 1 with one.
  std::map<std::string_view, std::size_t> index;
  for (const CommsItem& item : items_) {
    auto [at, fresh] = index.try_emplace(item.app, out.size());
    if (fresh) out.push_back({item.app, {}});
    out[at->second].items.push_back(item);
  }
  return out;
}

void CommsQueue::remove(std::string_view id) {
  std::erase_if(items_, [&](const CommsItem& item) { return item.id == id; });
}

// An empty string is still a given app: it removes only items whose app name is empty.
void CommsQueue::clear(const std::optional<std::string>& app) {
  if (!app) {
    items_.clear();
    return;
  }
  std::erase_if(items_, [&](const CommsItem& item) { return item.app == *app; });
}

void CommsQueue::baseline(const std::vector<CommsItem>& onScreen) {
  for (const CommsItem& item : onScreen) {
    seen_.insert(item.id);
    knownApps_.insert(item.app);
  }
}

void CommsQueue::learn(const std::vector<std::string>& apps) {
  knownApps_.insert(apps.begin(), apps.end());
}

}  // namespace mox
