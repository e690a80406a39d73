// The queue of bytes waiting for one viewer, over a real socket pair whose buffers are small, so
// that sends are partial: what the socket does not take waits in order, the stall limit is a
// matter of the time each call is given (no real seconds pass), and a socket that fails says so.
#include "hold/holder/output_queue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "hold/holder/broadcast.h"
#include "hold/holder/state_fixture.h"
#include "hold/holder/terminal_loop.h"
#include "hold/holder/viewers.h"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    holder_ = sv[0];
    viewer_ = sv[1];
    const int small = 4096;
    ::setsockopt(holder_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(viewer_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  void TearDown() override {
    if (holder_ >= 0) ::close(holder_);
    if (viewer_ >= 0) ::close(viewer_);
  }

  // What the viewer can read now (at most `limit` bytes).
  std::string read_some(std::size_t limit = SIZE_MAX) {
    std::string got;
    char buf[4096];
    while (got.size() < limit) {
      const ssize_t n = ::read(viewer_, buf, std::min(sizeof buf, limit - got.size()));
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  int holder_ = -1, viewer_ = -1;
  OutputQueue queue_;
  const Monotonic::time_point t0_ = Monotonic::now();
};

std::string pattern(char first, std::size_t size) {
  std::string text(size, first);
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

// A send larger than the socket takes is partly sent at once; the rest waits, and comes out
// whole and in order as the viewer reads and the queue is flushed, behind it what was sent later.
TEST_F(Queue, PartialSendsKeepEveryByteInOrder) {
  const std::string a = pattern('a', 200000), b = pattern('A', 3), c = pattern('0', 70000);
  ASSERT_TRUE(queue_send(holder_, queue_, a.substr(0, 5), a.substr(5), WritePurpose::replay, t0_));
  EXPECT_GT(queue_.queued, 0u);
  EXPECT_LT(queue_.queued, a.size());
  ASSERT_TRUE(queue_send(holder_, queue_, b, {}, WritePurpose::write, t0_));
  ASSERT_TRUE(queue_send(holder_, queue_, c, {}, WritePurpose::write, t0_));
  EXPECT_EQ(queue_head_reason(queue_), "replay failed");

  std::string got;
  for (int round = 0; round < 100000 && !queue_.empty(); ++round) {
    got += read_some();
    ASSERT_TRUE(queue_flush(holder_, queue_, t0_));
  }
  got += read_some();
  EXPECT_TRUE(queue_.empty());
  EXPECT_EQ(got, a + b + c);
  EXPECT_EQ(queue_head_reason(queue_), "write failed");
}

// Only time without progress counts: a queue that moves bytes is never stalled, one that
// moves none for the limit is, whatever the clock of the machine says meanwhile.
TEST_F(Queue, StallLimitCountsFromTheLastProgress) {
  const std::string big = pattern('x', 100000);
  ASSERT_TRUE(queue_send(holder_, queue_, big, {}, WritePurpose::reply, t0_));
  ASSERT_FALSE(queue_.empty());
  EXPECT_EQ(stall_deadline(queue_), t0_ + kViewerStallLimit);
  EXPECT_FALSE(queue_stalled(queue_, t0_ + kViewerStallLimit - 1ns));
  EXPECT_TRUE(queue_stalled(queue_, t0_ + kViewerStallLimit));
  EXPECT_EQ(queue_head_reason(queue_), "reply failed");

  // The viewer reads what it has; the flush at t0 + 1.5 s moves bytes and so starts the count
  // anew.
  ASSERT_FALSE(read_some().empty());
  ASSERT_TRUE(queue_flush(holder_, queue_, t0_ + 1500ms));
  EXPECT_FALSE(queue_stalled(queue_, t0_ + kViewerStallLimit + 1s));
  EXPECT_TRUE(queue_stalled(queue_, t0_ + 1500ms + kViewerStallLimit));

  // A flush that moves nothing is no progress.
  ASSERT_TRUE(queue_flush(holder_, queue_, t0_ + 3s));
  EXPECT_TRUE(queue_stalled(queue_, t0_ + 1500ms + kViewerStallLimit));

  // Empty, nothing can stall.
  OutputQueue empty;
  EXPECT_FALSE(queue_stalled(empty, t0_ + 1h));
  EXPECT_EQ(stall_deadline(empty), std::nullopt);
}

TEST_F(Queue, AClosedViewerFailsTheSendOrTheFlush) {
  const std::string big = pattern('x', 100000);
  ASSERT_TRUE(queue_send(holder_, queue_, big, {}, WritePurpose::write, t0_));
  ::close(viewer_);
  viewer_ = -1;
  EXPECT_FALSE(queue_flush(holder_, queue_, t0_));
  OutputQueue fresh;
  EXPECT_FALSE(queue_send(holder_, fresh, "x", {}, WritePurpose::write, t0_));
}

// A viewer's requests are read however full its queue is; what it asks for is bounded instead.
TEST_F(Queue, RepliesToAQueuePastItsCapFail) {
  const std::string big = pattern('x', kReplyQueueCap + (1u << 20));  // more than the socket takes
  ASSERT_TRUE(queue_send(holder_, queue_, big, {}, WritePurpose::replay, t0_));
  ASSERT_GT(queue_.queued, kReplyQueueCap);
  const std::size_t before = queue_.queued;
  EXPECT_FALSE(queue_send(holder_, queue_, "reply", {}, WritePurpose::reply, t0_));
  EXPECT_EQ(queue_.queued, before);
  // Output for every viewer is not a reply: it waits like any other (the stall rules bound it).
  EXPECT_TRUE(queue_send(holder_, queue_, "output", {}, WritePurpose::write, t0_));
}

TEST_F(Queue, HighWaterMark) {
  const std::string big = pattern('x', kViewerHighWater + 100000);
  ASSERT_TRUE(queue_send(holder_, queue_, big, {}, WritePurpose::write, t0_));
  EXPECT_TRUE(over_high_water(queue_));
  while (over_high_water(queue_)) {
    ASSERT_FALSE(read_some().empty());
    ASSERT_TRUE(queue_flush(holder_, queue_, t0_));
  }
  EXPECT_GT(queue_.queued, kViewerHighWater - 100000);
}

// A terminal that trails a program printing faster than it shows (a long `cat`) keeps its queue
// at the mark too, but takes a whole mark's worth within the limit: the time starts again, and it
// is not dropped.
TEST_F(Queue, TakingAMarksWorthStartsTheTimeAgain) {
  ASSERT_TRUE(queue_send(holder_, queue_, pattern('x', kViewerHighWater + 300000), {}, WritePurpose::write, t0_));
  std::size_t taken = 0;
  auto at = t0_;
  while (taken < kViewerHighWater) {
    at += std::chrono::microseconds(100);
    const std::string got = read_some();
    ASSERT_FALSE(got.empty());
    taken += got.size();
    ASSERT_TRUE(queue_flush(holder_, queue_, at));
    // The program refills the queue as fast as the terminal drains it.
    ASSERT_TRUE(queue_send(holder_, queue_, pattern('y', got.size()), {}, WritePurpose::write, at));
    ASSERT_TRUE(over_high_water(queue_));
  }
  ASSERT_LT(at, t0_ + kViewerStallLimit);
  EXPECT_FALSE(queue_stalled(queue_, t0_ + kViewerStallLimit));
}

// A viewer that still reads, but too slowly to bring its queue below the mark, holds every
// viewer back: after the stall limit above the mark its queue counts as stalled.
TEST_F(Queue, HeldAboveHighWaterCountsAsStalled) {
  const std::string big = pattern('x', kViewerHighWater + 300000);
  ASSERT_TRUE(queue_send(holder_, queue_, big, {}, WritePurpose::write, t0_));
  ASSERT_TRUE(over_high_water(queue_));
  EXPECT_EQ(stall_deadline(queue_), t0_ + kViewerStallLimit);
  // Progress every 500 ms, the queue still above the mark.
  for (auto at = t0_ + 500ms; at < t0_ + kViewerStallLimit; at += 500ms) {
    ASSERT_FALSE(read_some(32768).empty());
    ASSERT_TRUE(queue_flush(holder_, queue_, at));
    ASSERT_TRUE(over_high_water(queue_));
    EXPECT_FALSE(queue_stalled(queue_, at));
  }
  EXPECT_TRUE(queue_stalled(queue_, t0_ + kViewerStallLimit));
  EXPECT_EQ(queue_stall_reason(queue_, t0_ + kViewerStallLimit), "write failed");
  // Just below the mark the time goes on (the session's output is read again, which fills the
  // queue back up); down at half the mark it starts again.
  while (over_high_water(queue_)) {
    ASSERT_FALSE(read_some(32768).empty());
    ASSERT_TRUE(queue_flush(holder_, queue_, t0_ + kViewerStallLimit));
  }
  EXPECT_TRUE(queue_stalled(queue_, t0_ + kViewerStallLimit));
  while (queue_.queued > kViewerHighWater / 2) {
    ASSERT_FALSE(read_some().empty());
    ASSERT_TRUE(queue_flush(holder_, queue_, t0_ + kViewerStallLimit));
  }
  EXPECT_FALSE(queue_stalled(queue_, t0_ + kViewerStallLimit + 1s));
}

using Broadcast = StateFixture;

// Held output, in an owner-only session: the status reaches a held viewer, output does not,
// until its output is released, which sends it everything kept so far first.
TEST_F(Broadcast, HeldOutputWaitsForTheRelease) {
  state.options.owner_only = true;
  const auto held = add_viewer();
  const auto shown = add_viewer();
  state.find_viewer(held)->held = true;
  term().scrollback.append("kept ");
  broadcast_frame(state, kFrameOutput, "live");
  broadcast_frame(state, kFrameJson, R"({"state":"idle"})");
  EXPECT_EQ(frames(held), (std::vector<Frame>{{kFrameJson, R"({"state":"idle"})"}}));
  EXPECT_EQ(frames(shown), (std::vector<Frame>{{kFrameOutput, "live"}, {kFrameJson, R"({"state":"idle"})"}}));

  release_held_output(state, held);
  broadcast_frame(state, kFrameOutput, "more");
  EXPECT_EQ(frames(held), (std::vector<Frame>{{kFrameOutput, "kept "}, {kFrameOutput, "more"}}));
  release_held_output(state, held);  // once only
  EXPECT_TRUE(frames(held).empty());
}

// While any viewer's queue is over the high-water mark, the terminal's output waits.
TEST_F(Broadcast, AViewerOverHighWaterHoldsTheTerminalBack) {
  int pty[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pty), 0);
  term().pty_fd = pty[0];
  term().pty_open = true;
  const auto slow = add_viewer();
  std::vector<pollfd> fds;
  terminal_watch(state, term(), fds);
  EXPECT_EQ(fds.size(), 1u);
  Viewer& viewer = *state.find_viewer(slow);
  viewer.out.chunks.push_back({std::string(kViewerHighWater + 1, 'x'), 0, WritePurpose::write});
  viewer.out.queued = kViewerHighWater + 1;
  fds.clear();
  terminal_watch(state, term(), fds);
  EXPECT_TRUE(fds.empty());
  for (int fd : pty) ::close(fd);
}

}  // namespace
}  // namespace ovix::test
