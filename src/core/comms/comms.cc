/*
 * Gathers notification records from a snapshot tree by one shared walk. items stops that walk at
 * each banner it meets, while listIsOpen lets it go inside banners and ends it at the first match.
 * Each banner goes through item, which reads title and body from direct children before appName
 * needs them to split the description. Nothing is kept between calls.
 */
#include "core/comms/comms.h"

namespace mox::Comms {
namespace {

constexpr std::string_view kBanner = "AXNotificationCenterBanner";
constexpr std::string_view kStack = "AXNotificationCenterBannerStack";
constexpr std::string_view kAlert = "AXNotificationCenterAlert";

bool isBanner(const AXNode& node) {
  return node.subrole && (*node.subrole == kBanner || *node.subrole == kStack ||
                          *node.subrole == kAlert);
}

// Pre-order with an explicit stack, so a deep snapshot does not deepen the call stack.
template <typename Visit>
void preOrder(const AXNode& root, bool enterBanners, Visit visit) {
  // Holds pointers into the caller's tree, so a visitor must not change it during the walk.
  std::vector<const AXNode*> pending{&root};
  while (!pending.empty()) {
    const AXNode* node = pending.back();
    pending.pop_back();
    if (!visit(*node)) return;
    if (!enterBanners && isBanner(*node)) continue;
    // Pushed last to first, so the first child is popped next and its whole subtree comes before
    // its siblings.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      pending.push_back(&*it);
    }
  }
}

std::string childText(const AXNode& element, std::string_view identifier) {
  for (const AXNode& child : element.children) {
    // The first child with the identifier settles it, even when it has no value; deeper
    // descendants are not searched.
    if (child.identifier && *child.identifier == identifier) return child.value.value_or("");
  }
  return "";
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::vector<CommsItem> items(const AXNode& root) {
  std::vector<CommsItem> out;
  preOrder(root, false, [&](const AXNode& node) {
    if (isBanner(node)) {
      if (std::optional<CommsItem> found = item(node)) out.push_back(std::move(*found));
    }
    return true;
  });
  return out;
}

bool listIsOpen(const AXNode& root) {
  bool open = false;
  preOrder(root, true, [&](const AXNode& node) {
    open = node.identifier && *node.identifier == "widget-editor-button";
    return !open;
  });
  return open;
}

std::string actionName(std::string_view action) {
  constexpr std::string_view prefix = "Name:";
  if (action.substr(0, prefix.size()) != prefix) return std::string(action);
  std::string_view rest = action.substr(prefix.size());
  // Without a line break, find gives npos and the whole rest is taken. "Name:Close\nmore" gives
  // "Close".
  return std::string(rest.substr(0, rest.find('\n')));
}

std::optional<CommsItem> item(const AXNode& element) {
  if (!element.identifier || element.identifier->empty()) return std::nullopt;
  CommsItem out;
  out.id = *element.identifier;
  out.title = childText(element, "title");
  out.body = childText(element, "body");
  out.stacked = element.subrole && *element.subrole == kStack;
  out.app = appName(element.description.value_or(""), out.title, out.body, out.stacked);
  out.ref = element.ref;
  const std::string_view closeName = out.stacked ? "Clear All" : "Close";
  for (const std::string& action : element.actions) {
    if (actionName(action) == closeName) {
      out.dismissAction = action;
      break;
    }
  }
  return out;
}

std::string appName(std::string_view description, std::string_view title, std::string_view body,
                    bool stacked) {
  constexpr std::string_view stackMark = ", stacked";
  // The mark follows the body, so it must go before the tail is compared.
  if (stacked && endsWith(description, stackMark)) {
    description.remove_suffix(stackMark.size());
  }
  const std::string tail = ", " + std::string(title) + ", " + std::string(body);
  // With title "Hi" and body "Yo", "Foo, Inc, Hi, Yo" loses ", Hi, Yo" and leaves "Foo, Inc"; the
  // cut at the first ", " below would leave only "Foo".
  if (!title.empty() && endsWith(description, tail)) {
    return std::string(description.substr(0, description.size() - tail.size()));
  }
  return std::string(description.substr(0, description.find(", ")));
}

}  // namespace mox::Comms
