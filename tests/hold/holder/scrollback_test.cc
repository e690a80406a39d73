// The scrollback ring, what a viewer that joins is replayed, and the expiry of gates.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hold/holder/holder_state.h"
#include "hold/holder/session.h"
#include "hold/holder/state_fixture.h"

namespace ovix::test {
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
  EXPECT_EQ(ring.contents(), "hello world");
  EXPECT_EQ(ring.replay(), "hello world");
}

// Reads of many sizes, with and without wrapping, always keep exactly the last 1 MiB, and the
// replay of output without queries is that, byte for byte.
TEST(Scrollback, KeepsExactlyTheLastMebibyteOldestFirst) {
  constexpr std::size_t kMiB = Scrollback::kSize;
  struct Case {
    std::size_t chunk;
    std::size_t total;
  };
  constexpr std::size_t kAll = kMiB + Scrollback::kContext;
  for (const Case c : {Case{65536, kMiB}, Case{65536, kMiB + kMiB / 2}, Case{1000, 3 * kMiB + 7},
                       Case{kMiB + 5, kMiB + 5}, Case{3 * kMiB, 3 * kMiB}, Case{4095, kMiB - 1},
                       Case{kAll, kAll}, Case{kAll + 1, kAll + 1}, Case{kAll - 1, 2 * kAll}}) {
    Scrollback ring;
    const std::string all = pattern(c.total);
    for (std::size_t at = 0; at < all.size(); at += c.chunk) {
      ring.append(std::string_view(all).substr(at, c.chunk));
    }
    const std::string kept = ring.contents();
    const std::size_t expect = std::min(c.total, kMiB);
    ASSERT_EQ(kept.size(), expect) << c.chunk << "/" << c.total;
    EXPECT_TRUE(kept == all.substr(all.size() - expect)) << c.chunk << "/" << c.total;
    EXPECT_TRUE(ring.replay() == kept) << c.chunk << "/" << c.total;
  }
}

// Once the ring has wrapped, the replay may begin anywhere inside a sequence: what is left of it
// goes, a query or not, and the replay holds the rest.
TEST(Scrollback, ASequenceCutByTheReplaysStartGoesWhole) {
  constexpr std::size_t kMiB = Scrollback::kSize;
  for (const std::string query : {"\x1b]11;?\x07", "\x1b[6n", "\x1bP+q544e\x1b\\"}) {
    for (std::size_t cut = 1; cut < query.size(); ++cut) {
      Scrollback ring;
      ring.append(pattern(kMiB + kMiB / 2));
      ring.append(query);
      const std::string after = "\x1b[0m" + pattern(kMiB - (query.size() - cut) - 4, 7);
      ring.append(after);
      ASSERT_EQ(ring.contents(), query.substr(cut) + after);
      EXPECT_TRUE(ring.replay() == after) << testing::PrintToString(query) << " cut at " << cut;
    }
  }
  const std::string colour = "\x1b]11;rgb:0000/0000/0000\x07";
  Scrollback ring;
  ring.append(pattern(kMiB));
  ring.append(colour);
  ring.append(pattern(kMiB - 5));
  ASSERT_TRUE(ring.contents().starts_with(colour.substr(colour.size() - 5)));
  EXPECT_TRUE(ring.replay() == ring.contents().substr(5));
}

using Replay = StateFixture;

// The program that asks is answered while it runs: every viewer gets the output as it was read.
// A viewer that joins later is replayed the output without the queries.
TEST_F(Replay, LiveOutputKeepsItsQueriesAndTheReplayLeavesThemOut) {
  int pty[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pty), 0);
  term().pty_fd = pty[0];
  term().pty_open = true;
  const auto watching = add_viewer();
  const std::string output =
      "vim\r\n\x1b[6n\x1b[>c\x1b]10;?\x07\x1b]11;?\x1b\\\x1b]52;c;?\x07\x1b[1mbold\x1b[0m";
  ASSERT_EQ(::write(pty[1], output.data(), output.size()), static_cast<ssize_t>(output.size()));
  std::vector<char> buffer(65536);
  terminal_ready(state, term(), pollfd{pty[0], POLLIN, POLLIN}, buffer);
  EXPECT_EQ(frames(watching), (std::vector<Frame>{{kFrameOutput, output}}));

  const auto joining = add_viewer();
  ASSERT_TRUE(session_replay(state, joining));
  EXPECT_EQ(frames(joining), (std::vector<Frame>{{kFrameOutput, "vim\r\n\x1b[1mbold\x1b[0m"}}));
  EXPECT_TRUE(frames(watching).empty());
  for (int fd : pty) ::close(fd);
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
}  // namespace ovix::test
