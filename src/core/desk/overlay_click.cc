/*
 * Decides who gets a click, by rectangle tests and set lookups. Routing returns at the first
 * rectangle list that settles it, so the order of its tests is the policy. The system-window tests
 * lower-case titles and owner names before comparing, while bundle identifiers, backdrop owners
 * and roles must match exactly. Nothing is kept between calls but constant sets, each built on
 * first use.
 */
#include "core/desk/overlay_click.h"

#include <algorithm>

#include "base/text/case_map.h"

namespace mox {

namespace OverlayClick {

const std::set<std::string, std::less<>>& backdropOwners() {
  static const std::set<std::string, std::less<>> owners{"Dock", "Notification Center"};
  return owners;
}

const std::set<std::string, std::less<>>& backdropEmptyRoles() {
  static const std::set<std::string, std::less<>> roles{
      "AXMenuBar", "AXMenuBarItem", "AXMenu", "AXMenuItem", "AXWindow", "AXApplication"};
  return roles;
}

namespace {
bool inAny(Point p, const std::vector<Rect>& rects) {
  return std::any_of(rects.begin(), rects.end(), [p](const Rect& r) { return r.contains(p); });
}
}  // namespace

Verdict route(Point point, const std::vector<Rect>& tiles, const std::vector<Rect>& chrome,
              const std::vector<Rect>& visible, const std::vector<Rect>& foreign,
              const std::vector<Rect>& pass, bool dockRevealed) {
  if (inAny(point, tiles)) return Verdict::passThrough;
  // This has to come before the chrome test: a point in both `pass` and `chrome` passes through
  // while the Dock is revealed and is consumed otherwise.
  if (dockRevealed && inAny(point, pass)) return Verdict::passThrough;
  if (inAny(point, chrome)) return Verdict::consume;
  // `foreign` counts only inside `visible`; chrome has already consumed its clicks, even under a
  // foreign window.
  if (inAny(point, visible)) return inAny(point, foreign) ? Verdict::passThrough : Verdict::consume;
  return Verdict::passThrough;
}

bool isBackdrop(std::string_view owner) { return backdropOwners().contains(owner); }

bool isBackdropIsland(const std::optional<std::string>& hitRole) {
  return hitRole && !backdropEmptyRoles().contains(*hitRole);
}

bool isBackdropIsland(const std::optional<std::string>& hitRole, const Rect& frame, Point point) {
  // Edges count as inside, so without the size tests an empty frame would still hold its own
  // corner.
  return isBackdropIsland(hitRole) && frame.w > 0 && frame.h > 0 && frame.contains(point);
}

}  // namespace OverlayClick

namespace SystemOverlay {

namespace {

bool isSystemBundle(const std::optional<std::string>& bundle) {
  static const std::set<std::string, std::less<>> bundles{
      "com.apple.SystemSettings", "com.apple.systempreferences", "com.apple.SystemInformation"};
  return bundle && bundles.contains(*bundle);
}

bool isSystemOwner(const std::optional<std::string>& owner) {
  static const std::set<std::string, std::less<>> owners{
      "system settings", "system preferences", "system information"};
  // The entries must stay in lower case, since the owner is lower-cased before the lookup.
  return owner && owners.contains(ovix::text::to_lower(*owner));
}

}  // namespace

bool matches(const std::optional<std::string>& title, const std::optional<std::string>& bundle) {
  // The bundle is tested first so that a known system app matches even when its window has no
  // title.
  if (isSystemBundle(bundle)) return true;
  if (!title) return false;
  const std::string t = ovix::text::to_lower(*title);
  return t.find("about this mac") != std::string::npos ||
         t.find("about my mac") != std::string::npos || t.starts_with("force quit") ||
         t.find("install") != std::string::npos;
}

bool blocksMouseFocus(const std::optional<std::string>& owner,
                      const std::optional<std::string>& title,
                      const std::optional<std::string>& bundle) {
  return matches(title, bundle) || isSystemOwner(owner);
}

}  // namespace SystemOverlay

}  // namespace mox
