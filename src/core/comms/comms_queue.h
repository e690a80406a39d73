// The notifications the workspace has taken over from Notification Center. The front end offers
// each captured banner; the queue files it (plainly or quietly) or leaves it alone by the route
// the user set for its app, and serves the filed items newest first, grouped by app. Every id
// offered or baselined is remembered, so a banner is filed at most once, even after removal.
//
// No lock: the owner makes every call from one thread. Nothing here has effects of its own.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/comms/comms.h"

namespace mox {

// The user's route for one app: "route" files, "mute" files quietly, "pass" leaves it alone.
enum class CommsRoute { route, mute, pass };

inline constexpr CommsRoute kAllCommsRoutes[] = {CommsRoute::route, CommsRoute::mute,
                                                 CommsRoute::pass};
std::string_view rawValue(CommsRoute route);
// Exactly "route", "mute" or "pass"; nothing for any other text.
std::optional<CommsRoute> commsRoute(std::string_view raw);

class CommsQueue {
 public:
  struct Decision {
    enum class Kind { file, ignore };
    Kind kind = Kind::ignore;
    bool dismiss = false;  // the item has a dismiss action the front end can perform
    bool quiet = false;  // the app is muted

    static Decision file(bool dismiss, bool quiet) { return {Kind::file, dismiss, quiet}; }
    static Decision ignore() { return {}; }
    bool operator==(const Decision&) const = default;
  };

  struct Group {
    std::string app;
    std::vector<CommsItem> items;
    bool operator==(const Group&) const = default;
  };

  // The user's route per app; an app without entry is not filed.
  std::map<std::string, CommsRoute> routes;

  // Learns the app, then ignores an id already seen, anything offered while the list is open
  // (the id stays seen) and apps not routed; otherwise files the item at the front.
  Decision offer(const CommsItem& item, bool listOpen);
  // The app's route, "pass" when it has none.
  CommsRoute route(std::string_view app) const;

  // Filed items, newest first.
  const std::vector<CommsItem>& items() const { return items_; }
  const std::set<std::string>& knownApps() const { return knownApps_; }
  std::size_t unread() const { return items_.size(); }
  // One group per app in the order of each app's newest item, its items newest first.
  std::vector<Group> grouped() const;

  // Removes the item with that id; it stays seen and is not filed again.
  void remove(std::string_view id);
  // Removes every item of the app, or every item when no app is given.
  void clear(const std::optional<std::string>& app);
  // Marks the banners already on screen as seen without filing them.
  void baseline(const std::vector<CommsItem>& onScreen);
  void learn(const std::vector<std::string>& apps);

 private:
  std::vector<CommsItem> items_;
  std::set<std::string> knownApps_;
  std::set<std::string> seen_;
};

}  // namespace mox
