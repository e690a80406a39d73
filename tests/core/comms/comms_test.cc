/*
 * Accessibility trees built by hand stand in for the notification windows, so the reading of
 * banners can be tested without a live screen. The helpers below make the nodes, Comms::items
 * walks a whole tree, and Comms::item reads a single banner. The app name has no node of its own:
 * it has to be cut out of the banner's description with the help of the title and body found among
 * the children.
 */
#include "core/comms/comms.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using std::nullopt;

// Role and subrole stay unset, so a title, a body or the button must be recognised by its
// identifier alone.
AXNode text(const char* identifier, std::optional<std::string> value) {
  AXNode n;
  n.identifier = identifier;
  n.value = std::move(value);
  return n;
}

AXNode banner(std::optional<std::string> id, const char* subrole = "AXNotificationCenterBanner",
              std::optional<std::string> description = nullopt, std::vector<AXNode> children = {},
              std::vector<std::string> actions = {}, std::int64_t ref = 0) {
  AXNode n;
  n.role = "AXGroup";
  n.subrole = subrole;
  n.identifier = std::move(id);
  n.description = std::move(description);
  n.children = std::move(children);
  n.actions = std::move(actions);
  n.ref = ref;
  return n;
}

AXNode group(std::vector<AXNode> children) {
  AXNode n;
  n.role = "AXGroup";
  n.children = std::move(children);
  return n;
}

TEST(CommsItems, PreOrderNeverEnteringBanners) {
  // This alert is placed in four spots but may be reported once, at the very end. The children of
  // a banner are not walked, even if the banner itself is dropped for an empty or absent id. Only
  // "d" lets the walk through, because its subrole merely begins like a banner's.
  AXNode inner = banner("inner", "AXNotificationCenterAlert", "Inner");
  AXNode root = group({
      group({banner("a", "AXNotificationCenterBanner", "Mail, Hi, There",
                    {text("title", "Hi"), text("body", "There"), inner},
                    {"Show", "Close"}, 7)}),
      banner("", "AXNotificationCenterBanner", "Empty", {inner}),
      banner(nullopt, "AXNotificationCenterBanner", "None", {inner}),
      banner("b", "AXNotificationCenterAlert", "Calendar"),
      group({group({banner("c", "AXNotificationCenterBannerStack",
                           "Messages, Ann, Lunch?, stacked",
                           {text("title", "Ann"), text("body", "Lunch?")},
                           {"Name:Close\nTarget:0x0", "Name:Clear All\nTarget:0x0"}, 9)})}),
      banner("d", "AXNotificationCenterBannerX", "Not a banner", {inner}),
  });
  // The dismiss action keeps its raw text, "Name:Clear All\nTarget:0x0", rather than the display
  // name. The stack "c" has a Close action too, but takes Clear All.
  std::vector<CommsItem> got = Comms::items(root);
  std::vector<CommsItem> want = {
      {"a", "Mail", "Hi", "There", false, 7, "Close"},
      {"b", "Calendar", "", "", false, 0, nullopt},
      {"c", "Messages", "Ann", "Lunch?", true, 9, "Name:Clear All\nTarget:0x0"},
      {"inner", "Inner", "", "", false, 0, nullopt},
  };
  EXPECT_EQ(got, want);
  EXPECT_TRUE(Comms::items(AXNode{}).empty());
}

TEST(CommsItems, TitleBodyAndDismissAction) {
  // The first "title" child decides even without a value; deeper ones are not searched.
  AXNode b = banner("x", "AXNotificationCenterBanner", "App, , Body",
                    {text("title", nullopt), text("title", "Later"), group({text("body", "Deep")}),
                     AXNode{}, text("body", "Body")},
                    {"Name:Close", "Close"});
  // The empty title leaves "App, , Body" without a usable ending, so the app name falls back to
  // what stands before the first comma. Both actions mean Close, and the first in the list is
  // taken.
  std::optional<CommsItem> it = Comms::item(b);
  ASSERT_TRUE(it);
  EXPECT_EQ(it->title, "");
  EXPECT_EQ(it->body, "Body");
  EXPECT_EQ(it->app, "App");
  EXPECT_EQ(it->dismissAction, "Name:Close");

  // A stack closes with "Clear All" only.
  AXNode stack = banner("s", "AXNotificationCenterBannerStack", "App", {}, {"Close", "Name:Close"});
  EXPECT_EQ(Comms::item(stack)->dismissAction, nullopt);
  EXPECT_TRUE(Comms::item(stack)->stacked);
}

TEST(CommsAppName, KeepsCommasOnlyWhenTitleAndBodyEndTheDescription) {
  struct Case {
    const char* description;
    const char* title;
    const char* body;
    bool stacked;
    const char* want;
  } cases[] = {
      {"Foo, Inc., Hello, World", "Hello", "World", false, "Foo, Inc."},
      {"Foo, Inc., Hello, World, stacked", "Hello", "World", true, "Foo, Inc."},
      {"Foo, Inc., Hello, World, stacked", "Hello", "World", false, "Foo"},
      {"Foo, Inc., , World", "", "World", false, "Foo"},
      {"Foo, Inc., Other", "Hello", "World", false, "Foo"},
      {"Mail", "", "", false, "Mail"},
      {"", "", "", true, ""},
      {", stacked", "", "", true, ""},
      {"Notes, stacked", "", "", true, "Notes"},
  };
  // For "Foo, Inc., Hello, World" the ending ", Hello, World" is cut off and "Foo, Inc." remains.
  // The ", stacked" suffix is taken off first, but only for a stack: with the flag false it hides
  // the ending, and the name shrinks to "Foo". An empty title or a mismatch gives the same short
  // form.
  for (const Case& c : cases) {
    EXPECT_EQ(Comms::appName(c.description, c.title, c.body, c.stacked), c.want) << c.description;
  }
}

TEST(CommsActionName, NamePrefixGivesTheDisplayName) {
  // The name runs from the prefix to the first line break. The prefix is case-sensitive, and an
  // action without it is returned whole.
  EXPECT_EQ(Comms::actionName("Name:Close\nTarget:0x0\nSelector:(null)"), "Close");
  EXPECT_EQ(Comms::actionName("Name:Clear All"), "Clear All");
  EXPECT_EQ(Comms::actionName("Name:"), "");
  EXPECT_EQ(Comms::actionName("AXPress"), "AXPress");
  EXPECT_EQ(Comms::actionName("name:Close"), "name:Close");
}

TEST(CommsListIsOpen, FindsTheButtonAnywhere) {
  AXNode button = text("widget-editor-button", nullopt);
  EXPECT_TRUE(Comms::listIsOpen(button));
  // Unlike the walk for items, this search does enter banners: the button here lies inside "b".
  EXPECT_TRUE(Comms::listIsOpen(group({banner("a"), group({banner("b", "AXNotificationCenterBanner",
                                                                  nullopt, {group({button})})})})));
  EXPECT_FALSE(Comms::listIsOpen(group({banner("a"), text("widget-editor", nullopt)})));
}

TEST(CommsItems, DeepSnapshotIsWalkedWithoutRecursion) {
  AXNode root = banner("deep");
  // Each round wraps the tree in one more parent, which leaves the banner 5000 levels down; a walk
  // that called itself per level could exhaust the call stack. The moves avoid copying the growing
  // tree every time.
  for (int i = 0; i < 5000; ++i) {
    AXNode parent;
    parent.children.push_back(std::move(root));
    root = std::move(parent);
  }
  ASSERT_EQ(Comms::items(root).size(), 1u);
  EXPECT_FALSE(Comms::listIsOpen(root));
}

}  // namespace
}  // namespace mox
