/*
 * Checks a ring of event lines that is bounded both by line count and by total bytes. Each push
 * takes the next sequence number, starting at 1, and drops the oldest lines when a bound is
 * passed. Numbers are never reused, so since(n) can return the kept lines after n.
 */
#include "hold/lanes/event_ring.h"

#include <gtest/gtest.h>

namespace ovix {
namespace {

std::string line(std::uint64_t seq) { return "{\"seq\":" + std::to_string(seq) + "}"; }

TEST(EventRing, KeepsTheLast2000LinesNumberedBySeq) {
  EventRing ring;
  for (std::uint64_t s = 1; s <= 2000; ++s) ring.push(line(s));
  EXPECT_EQ(ring.size(), 2000u);
  EXPECT_EQ(ring.since(0).front(), line(1));
  ring.push(line(2001));
  EXPECT_EQ(ring.size(), 2000u);
  EXPECT_EQ(ring.newest_seq(), 2001u);

  const auto all = ring.since(0);
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all.front(), line(2));
  EXPECT_EQ(all.back(), line(2001));
  EXPECT_EQ(ring.since(1), all);  // below the oldest kept: everything
  EXPECT_EQ(ring.since(1999), (std::vector<std::string>{line(2000), line(2001)}));
  EXPECT_TRUE(ring.since(2001).empty());
  EXPECT_TRUE(ring.since(5000).empty());
}

TEST(EventRing, AnEmptyRingAnswersNothing) {
  EventRing ring;
  // When the ring is empty, the oldest and next numbers are equal.
  EXPECT_EQ(ring.next_seq(), 1u);
  EXPECT_EQ(ring.oldest_seq(), 1u);
  EXPECT_TRUE(ring.since(0).empty());
  EXPECT_TRUE(ring.since(7).empty());
  EXPECT_EQ(ring.line(0), "");
  EXPECT_EQ(ring.line(1), "");
}

TEST(EventRing, OneLineIsFoundByItsNumber) {
  // The byte bound of 1 << 20 is far out of reach, so the count of 3 decides: after five pushes, 3
  // to 5 remain.
  EventRing ring(3, 1 << 20);
  for (std::uint64_t s = 1; s <= 5; ++s) ring.push(line(s));
  EXPECT_EQ(ring.oldest_seq(), 3u);
  EXPECT_EQ(ring.line(2), "");  // no longer kept
  EXPECT_EQ(ring.line(3), line(3));
  EXPECT_EQ(ring.line(5), line(5));
  EXPECT_EQ(ring.line(6), "");  // not yet made
}

TEST(EventRing, TheByteBoundDropsTheOldestAndKeepsTheNumbering) {
  EventRing ring(2000, 20);  // room for two of the 9-byte lines below
  for (std::uint64_t s = 1; s <= 5; ++s) ring.push(line(s));
  // Three lines would take 27 bytes, over the bound of 20, so two stay, at 18.
  EXPECT_EQ(ring.since(0), (std::vector<std::string>{line(4), line(5)}));
  EXPECT_EQ(ring.bytes(), 18u);
  EXPECT_EQ(ring.since(4), (std::vector<std::string>{line(5)}));
}

TEST(EventRing, LinesThatCannotBeKeptStillTakeTheirNumber) {
  EventRing ring(2000, 20);
  ring.push(line(1));
  ring.push("");                                // an event line that could not be written
  ring.push(std::string(21, 'x'));              // larger than the whole bound
  ring.push(line(4));
  EXPECT_EQ(ring.newest_seq(), 4u);
  EXPECT_LE(ring.bytes(), 20u);
  EXPECT_EQ(ring.since(0), (std::vector<std::string>{line(1), line(4)}));
  EXPECT_EQ(ring.since(1), (std::vector<std::string>{line(4)}));
  EXPECT_EQ(ring.since(3), (std::vector<std::string>{line(4)}));
}

}  // namespace
}  // namespace ovix
