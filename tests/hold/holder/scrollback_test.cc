// The scrollback ring and the expiry of gates.
#include <gtest/gtest.h>

#include <string>

#include "hold/holder/holder_state.h"

namespace ovix {
namespace {

std::string pattern(std::size_t n, std::size_t offset = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i + offset) % 26);
  return s;
}

TEST(Scrollback, StartsEmptyAndKeepsWhatWasWritten) {
  Scrollback ring = scrollback_new();
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.contents(), "");
  ring.append("hello ");
  ring.append("");
  ring.append("world");
  EXPECT_FALSE(ring.empty());
  EXPECT_FALSE(ring.wrapped());
  EXPECT_EQ(ring.write_position(), 11u);
  EXPECT_EQ(ring.contents(), "hello world");
}

// Reads of many sizes, with and without wrapping, always keep exactly the last 1 MiB.
TEST(Scrollback, KeepsExactlyTheLastMebibyteOldestFirst) {
  constexpr std::size_t kMiB = Scrollback::kSize;
  struct Case {
    std::size_t chunk;
    std::size_t total;
  };
  for (const Case c : {Case{65536, kMiB}, Case{65536, kMiB + kMiB / 2}, Case{1000, 3 * kMiB + 7},
                       Case{kMiB + 5, kMiB + 5}, Case{3 * kMiB, 3 * kMiB}, Case{4095, kMiB - 1}}) {
    Scrollback ring;
    const std::string all = pattern(c.total);
    for (std::size_t at = 0; at < all.size(); at += c.chunk) {
      ring.append(std::string_view(all).substr(at, c.chunk));
    }
    const std::string kept = ring.contents();
    const std::size_t expect = std::min(c.total, kMiB);
    ASSERT_EQ(kept.size(), expect) << c.chunk << "/" << c.total;
    EXPECT_TRUE(kept == all.substr(all.size() - expect)) << c.chunk << "/" << c.total;
    EXPECT_EQ(ring.wrapped(), c.total >= kMiB);
    EXPECT_EQ(ring.write_position(), c.total % kMiB);
  }
}

TEST(PruneExpired, RemovesGatesWhoseDeadlineIsNotLaterThanNow) {
  const auto now = Monotonic::now();
  std::vector<Gate> gates = {
      {{{"id", "a"}}, now + std::chrono::seconds(5)},
      {{{"id", "b"}}, now},
      {{{"id", "c"}}, now - std::chrono::seconds(1)},
      {{{"id", "d"}}, now + std::chrono::milliseconds(1)},
  };
  prune_expired(gates, now);
  ASSERT_EQ(gates.size(), 2u);
  EXPECT_EQ(gates[0].mark["id"], "a");
  EXPECT_EQ(gates[1].mark["id"], "d");
}

}  // namespace
}  // namespace ovix
