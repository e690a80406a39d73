/*
 * These tests drive CommsQueue through its whole life: an item is offered, judged by the route of
 * its app, and then listed, grouped, removed or cleared. Each test sets the public routes map
 * directly and reads the outcome from the returned Decision and from the queue's lists. Two
 * memories outlive the filed items: the apps the queue has met and the ids it has already judged.
 * Many expectations therefore depend on the order of the calls before them.
 */
#include "core/comms/comms_queue.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using Decision = CommsQueue::Decision;
using Apps = std::set<std::string>;

// Title, body, stacked flag and ref are fixed, so that id, app and dismiss action are what tells
// two items apart.
CommsItem item(const char* id, const char* app, std::optional<std::string> dismiss = "Close") {
  return CommsItem{id, app, "t", "b", false, 0, std::move(dismiss)};
}

std::vector<std::string> ids(const std::vector<CommsItem>& items) {
  std::vector<std::string> out;
  for (const CommsItem& i : items) out.push_back(i.id);
  return out;
}

TEST(CommsRouteWords, ExactWordsOnly) {
  // Each route must survive the trip to its word and back, so a new route needs its word in both
  // directions.
  for (CommsRoute r : kAllCommsRoutes) EXPECT_EQ(commsRoute(rawValue(r)), r);
  EXPECT_EQ(rawValue(CommsRoute::mute), "mute");
  EXPECT_EQ(commsRoute("Route"), std::nullopt);
  EXPECT_EQ(commsRoute(""), std::nullopt);
  EXPECT_EQ(commsRoute("pass "), std::nullopt);
}

TEST(CommsQueueOffer, UnroutedAppsAreLearnedButNotFiled) {
  CommsQueue q;
  EXPECT_EQ(q.offer(item("1", "Mail"), false), Decision::ignore());
  EXPECT_EQ(q.offer(item("2", "Slack"), false), Decision::ignore());
  EXPECT_EQ(q.unread(), 0u);
  EXPECT_EQ(q.knownApps(), (Apps{"Mail", "Slack"}));
  // An app without an entry in routes reads as pass, which is why both offers above were ignored;
  // the explicit entry below behaves the same.
  EXPECT_EQ(q.route("Mail"), CommsRoute::pass);

  q.routes["Mail"] = CommsRoute::pass;
  EXPECT_EQ(q.offer(item("3", "Mail"), false), Decision::ignore());
  EXPECT_EQ(q.unread(), 0u);
}

TEST(CommsQueueOffer, RoutesFileOnceAndNeverWhileTheListIsOpen) {
  CommsQueue q;
  q.routes["Mail"] = CommsRoute::route;
  q.routes["Chat"] = CommsRoute::mute;

  EXPECT_EQ(q.offer(item("m1", "Mail"), false), Decision::file(true, false));
  EXPECT_EQ(q.offer(item("m1", "Mail"), false), Decision::ignore());
  // Chat differs from Mail in its route and in having no dismiss action, and both flags of the
  // decision flip. A muted item is still filed and counts as unread.
  EXPECT_EQ(q.offer(item("c1", "Chat", std::nullopt), false), Decision::file(false, true));
  EXPECT_EQ(ids(q.items()), (std::vector<std::string>{"c1", "m1"}));

  // Seen while the list was open: never filed, also once it has closed.
  EXPECT_EQ(q.offer(item("m2", "Mail"), true), Decision::ignore());
  // The offer made while the list was open already used up the id m2, so closing the list does not
  // bring it back.
  EXPECT_EQ(q.offer(item("m2", "Mail"), false), Decision::ignore());
  EXPECT_EQ(q.unread(), 2u);

  // A changed route affects later offers only.
  q.routes["Chat"] = CommsRoute::pass;
  EXPECT_EQ(q.offer(item("c2", "Chat"), false), Decision::ignore());
  EXPECT_EQ(ids(q.items()), (std::vector<std::string>{"c1", "m1"}));
}

TEST(CommsQueueItems, GroupedRemovedAndCleared) {
  CommsQueue q;
  q.routes["A"] = CommsRoute::route;
  q.routes["B"] = CommsRoute::route;
  q.routes["C"] = CommsRoute::mute;
  for (const CommsItem& i : {item("a1", "A"), item("b1", "B"), item("a2", "A"), item("c1", "C")}) {
    q.offer(i, false);
  }
  EXPECT_EQ(ids(q.items()), (std::vector<std::string>{"c1", "a2", "b1", "a1"}));
  // Groups follow their newest item: c1 is newest, then a2, then b1, which gives C, A, B. Group A
  // also takes in the older a1, although b1 lies between the two in the flat list.
  std::vector<CommsQueue::Group> groups = q.grouped();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].app, "C");
  EXPECT_EQ(groups[1].app, "A");
  EXPECT_EQ(ids(groups[1].items), (std::vector<std::string>{"a2", "a1"}));
  EXPECT_EQ(groups[2].app, "B");

  q.remove("nope");
  EXPECT_EQ(q.unread(), 4u);
  q.remove("a2");
  EXPECT_EQ(ids(q.items()), (std::vector<std::string>{"c1", "b1", "a1"}));
  // Removing an item does not forget its id; otherwise a banner still on screen would be filed
  // again at the next offer.
  EXPECT_EQ(q.offer(item("a2", "A"), false), Decision::ignore());

  q.clear(std::string("B"));
  EXPECT_EQ(ids(q.items()), (std::vector<std::string>{"c1", "a1"}));
  q.clear(std::nullopt);
  EXPECT_TRUE(q.items().empty());
  EXPECT_TRUE(q.grouped().empty());
  EXPECT_EQ(q.knownApps(), (Apps{"A", "B", "C"}));
  EXPECT_EQ(q.offer(item("b1", "B"), false), Decision::ignore());
}

TEST(CommsQueueItems, BaselineAndLearn) {
  CommsQueue q;
  q.routes["Mail"] = CommsRoute::route;
  // A baseline marks its items as seen and learns their apps without filing them, so on1 is
  // ignored below even though Mail is routed.
  q.baseline({item("on1", "Mail"), item("on2", "Notes")});
  q.learn({"Calendar"});
  EXPECT_EQ(q.knownApps(), (Apps{"Calendar", "Mail", "Notes"}));
  EXPECT_EQ(q.offer(item("on1", "Mail"), false), Decision::ignore());
  EXPECT_EQ(q.offer(item("new", "Mail"), false), Decision::file(true, false));
  EXPECT_EQ(q.unread(), 1u);
}

}  // namespace
}  // namespace mox
