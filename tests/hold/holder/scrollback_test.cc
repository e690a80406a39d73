// The scrollback ring, what a viewer that joins is replayed, and the expiry of gates.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "hold/holder/holder_state.h"
#include "hold/holder/state_fixture.h"
#include "hold/holder/terminal_loop.h"
#include "hold/holder/viewers.h"
#include "rude/replay_filter.h"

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
// replay of output without sequences is that, byte for byte.
TEST(Scrollback, KeepsExactlyTheLastMebibyteOldestFirst) {
  constexpr std::size_t kMiB = Scrollback::kSize;
  struct Case {
    std::size_t chunk;
    std::size_t total;
  };
  for (const Case c : {Case{65536, kMiB}, Case{65536, kMiB + kMiB / 2}, Case{1000, 3 * kMiB + 7},
                       Case{kMiB + 5, kMiB + 5}, Case{3 * kMiB, 3 * kMiB}, Case{4095, kMiB - 1},
                       Case{kMiB - 1, 2 * kMiB}}) {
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

// The state in front of the replay is followed as bytes leave the ring: whatever the reads, the
// replay is that of the kept bytes with all the output before them read whole.
TEST(Scrollback, TheReplayIsTheOnesOfTheWholeOutputWhateverTheReads) {
  std::string output;
  for (int i = 0; i < 40; ++i) {
    output += "\x1b[?1049h\x1b[?1000;1006h\x1b]0;title " + std::to_string(i) +
              "\x07\x1b[2;20r\x1b[>1u\x1b=\x1b[12;40Htext \xc3\xa9\x1b[6n\x1bPq#0~~\x1b\\\x0e"
              "\x1b)0\x1b[?25l\x07\x1b[3J\x1b[<u\x1b[?1049l\x1b[1;31mred\x1b[m\x1b" "c\r\n";
  }
  std::mt19937 random(20261218);
  for (const std::size_t size : {std::size_t{64}, std::size_t{333}, std::size_t{1024}}) {
    for (int round = 0; round < 20; ++round) {
      Scrollback ring(size);
      for (std::size_t at = 0; at < output.size();) {
        const std::size_t n = random() % (round % 2 == 0 ? 16 : 2 * size);
        ring.append(std::string_view(output).substr(at, n));
        at += n;
      }
      const std::size_t from = output.size() - size;
      ASSERT_EQ(ring.contents(), output.substr(from));
      EXPECT_EQ(ring.replay(), filter_replay(output, from)) << size << " round " << round;
    }
  }
}

// A program that set its modes and then drew more than the ring holds comes back with them, in
// front of the first byte it drew.
TEST(Scrollback, AProgramLeftRunningKeepsItsModes) {
  Scrollback ring;
  ring.append("$ vim\r\n\x1b[?1049h\x1b[?1h\x1b=\x1b[?1000h\x1b[?1006h\x1b[?2004h\x1b[?25l");
  const std::string screen = "\x1b[H\x1b[2J\x1b[1;34m~\x1b[m" + pattern(2000) + "\r\n";
  for (std::size_t drawn = 0; drawn < Scrollback::kSize + 4096; drawn += screen.size()) {
    ring.append(screen);
  }
  const std::string modes =
      "\x1b[?1049h\x1b[?1h\x1b[?1000h\x1b[?1006h\x1b[?2004h\x1b[?25l\x1b=";
  const std::string replay = ring.replay();
  ASSERT_TRUE(replay.starts_with(modes)) << testing::PrintToString(replay.substr(0, 80));
  // Then what was drawn, but a sequence the window's start cut.
  const std::string drawn = replay.substr(modes.size());
  const std::string kept = ring.contents();
  EXPECT_TRUE(kept.ends_with(drawn));
  EXPECT_GT(drawn.size(), kept.size() - 16);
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
