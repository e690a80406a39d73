// Clicks on the desk's overlay. The workspace draws its desk as a transparent overlay above the
// user's windows, and every click that reaches it is either the overlay's own (its bars and
// controls) or belongs to what lies below (a tiled window, the Dock, the desktop). `route`
// decides; the backdrop tests tell the desktop's own windows and the controls on them, and
// `SystemOverlay` names the system windows that keep the mouse.
//
// Points and rectangles are screen points, y growing downwards; a point on a rectangle's edge
// lies in it. Pure; any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/geometry.h"

namespace mox {

namespace OverlayClick {

// The verdict on one click.
enum class Verdict { passThrough, consume };

// Owner names whose windows form the desktop backdrop.
const std::set<std::string, std::less<>>& backdropOwners();
// Accessibility roles that count as empty backdrop rather than a control.
const std::set<std::string, std::less<>>& backdropEmptyRoles();

// The first rule that applies: a click on a tiled window passes through; with the Dock revealed
// a click in its strip (`pass`) passes through; a click on the overlay's chrome is consumed; a
// click on another drawn area (`visible`) is consumed unless another app's window lies above it
// there (`foreign`); anything else passes through.
Verdict route(Point point, const std::vector<Rect>& tiles, const std::vector<Rect>& chrome,
              const std::vector<Rect>& visible, const std::vector<Rect>& foreign,
              const std::vector<Rect>& pass, bool dockRevealed);

bool isBackdrop(std::string_view owner);
// A click on a backdrop window hit an island (a real control, such as a widget) when the role
// hit is known and is not an empty-backdrop role; the second form also needs a frame of
// positive size that holds the point.
bool isBackdropIsland(const std::optional<std::string>& hitRole);
bool isBackdropIsland(const std::optional<std::string>& hitRole, const Rect& frame, Point point);

}  // namespace OverlayClick

namespace SystemOverlay {

// A system window that keeps the mouse: System Settings, System Preferences or System
// Information by bundle identifier, or by a title that (lower-cased) holds "about this mac",
// "about my mac" or "install", or begins with "force quit".
bool matches(const std::optional<std::string>& title, const std::optional<std::string>& bundle);
// `matches`, or the owner's name is one of those three apps' in any letter case.
bool blocksMouseFocus(const std::optional<std::string>& owner,
                      const std::optional<std::string>& title,
                      const std::optional<std::string>& bundle);

}  // namespace SystemOverlay

}  // namespace mox
