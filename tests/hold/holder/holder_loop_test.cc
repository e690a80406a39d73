// The loop's own decisions: the output rate, what it watches, when it wakes, and how it backs off
// from a listening socket that cannot be served.
#include "hold/holder/holder_loop.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/unix_socket.h"
#include "hold/holder/state_fixture.h"
#include "soft_limit.h"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

TEST(SmoothedRate, ApproachesASteadyRate) {
  double rate = 0;
  for (const double expect : {5000.0, 7500.0, 8750.0, 9375.0}) {
    rate = smoothed_rate(rate, 10000, 1.0);
    EXPECT_DOUBLE_EQ(rate, expect);
  }
  EXPECT_DOUBLE_EQ(smoothed_rate(1000, 3000, 2.0), 1250.0);
  EXPECT_DOUBLE_EQ(smoothed_rate(1000, 3000, 0.0), 1000.0);
}

class Loop : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    state.listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const auto address = unix_address(state.socket_path);
    ASSERT_TRUE(address);
    ASSERT_EQ(::bind(state.listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    ASSERT_EQ(::listen(state.listen_fd, 4), 0);
  }
  void TearDown() override {
    ::close(state.listen_fd);
    StateFixture::TearDown();
  }
};

// The three kinds of source, in this order: the listening socket, the session, the viewers.
TEST_F(Loop, WatchesTheSocketTheSessionAndTheViewers) {
  int pty[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pty), 0);
  term().pty_fd = pty[0];
  term().pty_open = true;
  const auto a = add_viewer();
  const auto b = add_viewer(Role::driver);
  std::vector<pollfd> fds;
  std::vector<Watched> watched;
  watch_list(state, state.now.mono, fds, watched);
  ASSERT_EQ(fds.size(), 4u);
  EXPECT_EQ(fds[0].fd, state.listen_fd);
  EXPECT_EQ(watched[0].kind, Watched::Kind::listen);
  EXPECT_EQ(fds[1].fd, pty[0]);
  EXPECT_EQ(fds[1].events, POLLIN);
  EXPECT_EQ(watched[1].kind, Watched::Kind::session);
  EXPECT_EQ(watched[2].viewer, a);
  EXPECT_EQ(watched[3].viewer, b);
  EXPECT_EQ(fds[3].events, POLLIN);

  // A closed terminal is not watched, nor is anything in a lane that has nothing to watch.
  term().pty_open = false;
  watch_list(state, state.now.mono, fds, watched);
  EXPECT_EQ(fds.size(), 3u);
  for (int fd : pty) ::close(fd);
}

// Out of descriptors, accept fails while the listening socket stays readable: instead of polling
// it again at once (a whole core spent spinning), the loop leaves it alone for a second.
TEST_F(Loop, OutOfDescriptorsAcceptingPausesForASecond) {
  const int client = connect_unix(state.socket_path);
  ASSERT_GE(client, 0);
  // The lowest free descriptor is the limit: no descriptor can be had.
  const int probe = ::dup(0);
  ASSERT_GE(probe, 0);
  ::close(probe);
  with_soft_limit(RLIMIT_NOFILE, static_cast<rlim_t>(probe), [&] { accept_viewer(state); });
  EXPECT_TRUE(state.viewers.empty());
  EXPECT_EQ(state.accept_paused_until, state.now.mono + kAcceptPause);
  std::vector<pollfd> fds;
  std::vector<Watched> watched;
  watch_list(state, state.now.mono + 999ms, fds, watched);
  for (const pollfd& p : fds) EXPECT_NE(p.fd, state.listen_fd);
  // The loop wakes when the pause ends, not later.
  EXPECT_EQ(next_wake(state, state.accept_paused_until - 100ms), state.accept_paused_until);

  // A second later the socket is watched again, and the waiting connection is served.
  state.now.mono += kAcceptPause;
  watch_list(state, state.now.mono, fds, watched);
  ASSERT_FALSE(fds.empty());
  EXPECT_EQ(fds[0].fd, state.listen_fd);
  accept_viewer(state);
  ASSERT_EQ(state.viewers.size(), 1u);
  EXPECT_EQ(log_lines().back(), "viewer 1 attached; 1 now");
  ::close(client);
}

TEST(AcceptFailure, OnlyWantOfDescriptorsOrMemoryPauses) {
  for (int err : {EMFILE, ENFILE, ENOBUFS, ENOMEM}) EXPECT_TRUE(accept_failure_pauses(err)) << err;
  for (int err : {EAGAIN, ECONNABORTED, EINTR, EPROTO}) EXPECT_FALSE(accept_failure_pauses(err)) << err;
}

}  // namespace
}  // namespace ovix::test
