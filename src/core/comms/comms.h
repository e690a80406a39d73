// Notification banners found in a snapshot of Notification Center's accessibility tree. The front
// end reads the live tree into `AXNode` values and performs dismiss actions itself; this turns
// the banners, banner stacks and alerts of a snapshot into `CommsItem` records and tells whether
// the notification list is open. Elements that cannot become items are passed over and missing
// texts become empty, so no snapshot fails.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

// One accessibility element as the front end saw it.
struct AXNode {
  std::string role;  // not consulted
  std::optional<std::string> subrole;  // decides which elements are banners
  std::optional<std::string> identifier;  // a banner's identity; "title"/"body" on text children
  std::optional<std::string> description;  // app name, title and body joined by ", "
  std::optional<std::string> value;  // text of a "title" or "body" child
  std::vector<std::string> actions;
  std::vector<AXNode> children;
  std::int64_t ref = 0;  // the producer's handle for the live element; copied, never read

  bool operator==(const AXNode&) const = default;
};

// One captured notification.
struct CommsItem {
  std::string id;  // the banner element's identifier, never empty
  std::string app;
  std::string title;
  std::string body;
  bool stacked = false;  // a banner stack: several notifications shown as one
  std::int64_t ref = 0;
  // The element's action that closes the banner ("Close") or clears the stack ("Clear All"),
  // as the element names it, so the front end can perform it.
  std::optional<std::string> dismissAction;

  bool operator==(const CommsItem&) const = default;
};

namespace Comms {

// Every banner element's item in depth-first pre-order. The walk never enters a banner
// element, whether or not it gave an item.
std::vector<CommsItem> items(const AXNode& root);
// Some node anywhere (banners included) has the identifier "widget-editor-button": the list
// with its widgets is open and its banners are the user's to look at.
bool listIsOpen(const AXNode& root);
// An action reported as "Name:<display name>\n<more>" gives the display name; any other text
// is its own display name.
std::string actionName(std::string_view action);

// One banner element's item; nothing without an identifier.
std::optional<CommsItem> item(const AXNode& element);
// The app name from the element's description "<app>, <title>, <body>[, stacked]", keeping an
// app name that itself holds ", " when the description ends with the title and body.
std::string appName(std::string_view description, std::string_view title, std::string_view body,
                    bool stacked);

}  // namespace Comms
}  // namespace mox
