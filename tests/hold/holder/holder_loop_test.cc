// The loop's own decisions: the output rate, what it watches, when it wakes, how it backs off
// from a listening socket that cannot be served, and when a viewer that left is served.
#include "hold/holder/holder_loop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/unix_socket.h"
#include "base/whole_file.h"
#include "hold/holder/lane_session.h"
#include "hold/holder/session_log.h"
#include "hold/holder/state_fixture.h"
#include "hold/lanes/lane_test_support.h"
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

// A viewer over the high-water mark holds the session's output back, but its own requests are
// still read: a kill from a connection that has not taken its replay yet is served at once.
TEST_F(Loop, AViewerOverTheMarkIsStillReadWhileTheSessionWaits) {
  int pty[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pty), 0);
  term().pty_fd = pty[0];
  term().pty_open = true;
  const auto number = add_viewer();
  Viewer* viewer = state.find_viewer(number);
  viewer->out.chunks.push_back({std::string(kViewerHighWater + 1, 'x'), 0, WritePurpose::replay});
  viewer->out.queued = kViewerHighWater + 1;
  std::vector<pollfd> fds;
  std::vector<Watched> watched;
  watch_list(state, state.now.mono, fds, watched);
  ASSERT_EQ(fds.size(), 2u);  // the listening socket and the viewer; not the terminal
  EXPECT_EQ(watched[1].viewer, number);
  EXPECT_EQ(fds[1].events, POLLIN | POLLOUT);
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

// What viewers send is bounded (the bounds set small here): a frame announcing more than the
// cap closes its connection; past the total of partial frames the largest one's connection is
// closed; past the number of connections a new one is closed at once.
TEST_F(Loop, ViewerBounds) {
  state.bounds.frame_cap = 100;
  state.bounds.partial_total = 3000;
  std::vector<char> buffer(65536);
  const auto send_partial = [&](std::uint32_t number, std::size_t announced, std::size_t sent) {
    const auto header = frame_header(kFrameInput, announced);
    std::string bytes(header.begin(), header.end());
    bytes.append(sent, 'x');
    ASSERT_EQ(::write(peers[number], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    read_viewer(state, number, buffer);
  };
  const std::uint32_t big = add_viewer();
  send_partial(big, 101, 0);
  EXPECT_EQ(state.find_viewer(big), nullptr);

  state.bounds.frame_cap = 1u << 20;
  const std::uint32_t a = add_viewer(), b = add_viewer(), c = add_viewer();
  send_partial(a, 10000, 500);
  send_partial(b, 10000, 2000);
  ASSERT_NE(state.find_viewer(b), nullptr);
  send_partial(c, 10000, 1000);
  EXPECT_EQ(state.find_viewer(b), nullptr);
  EXPECT_NE(state.find_viewer(a), nullptr);
  EXPECT_NE(state.find_viewer(c), nullptr);

  state.bounds.max_connections = state.viewers.size() + 1;
  const int first = connect_unix(state.socket_path), second = connect_unix(state.socket_path);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  accept_viewer(state);
  accept_viewer(state);
  EXPECT_EQ(state.viewers.size(), state.bounds.max_connections);
  // The one past the bound was closed at once: it reads the end and nothing before it.
  char byte = 0;
  EXPECT_EQ(::recv(second, &byte, 1, MSG_DONTWAIT), 0);
  ::close(first);
  ::close(second);
}

// Connections that come and go in a loop cannot grow the session log faster than the program's
// own signal lines may: attach lines share their budget of a hundred a second.
TEST_F(Loop, AttachLinesAreRationed) {
  std::vector<int> clients;
  for (int i = 0; i < 150; ++i) {
    clients.push_back(connect_unix(state.socket_path));
    ASSERT_GE(clients.back(), 0);
    accept_viewer(state);
  }
  ASSERT_EQ(state.viewers.size(), 150u);
  std::size_t attach_lines = 0;
  for (const std::string& line : log_lines()) attach_lines += line.find(" attached; ") != std::string::npos;
  EXPECT_EQ(attach_lines, kSignalLinesPerSecond);
  for (const int fd : clients) ::close(fd);
}

// A client that sent a kill and hung up is found gone while the holder sends a lane's events to
// every viewer, and before another viewer's request has been read. Its kill waits for the end
// of the pass: the other request is carried out and answered first, then the holder shuts down,
// and nothing is written after that (the record stays removed).
TEST_F(Loop, AKillFromAViewerThatLeftIsServedAfterThePass) {
  // The lane's tool: a process that leads a group of its own, holds none of the test's
  // descriptors and ends with the test; the test writes its output.
  const pid_t tool = ::fork();
  if (tool == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setpgid(0, 0);
    ::close_range(0, ~0U, 0);
    for (;;) ::pause();
  }
  ASSERT_GT(tool, 0);
  ::setpgid(tool, tool);
  // Ended here when the holder did not end it (a failing run); never signalled once reaped.
  const struct EndTool {
    pid_t pid;
    ~EndTool() {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } end_tool{tool};
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
  LaneSession session{fixed_lane(Vendor::Claude, "/w", dir + "/ab12.agent.log"), {}, {}};
  session.world.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  session.world.shell = "/bin/sh";
  session.world.clock = fixed_time;
  state.session = std::move(session);
  AgentLane& lane = std::get<LaneSession>(state.session).lane;
  lane.child = LaneProcess{tool, std::nullopt};
  lane.stdout_fd = out[0];
  StdinPipe tool_input(lane);
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    lines += R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"x"}}})"
             "\n";
  }
  ASSERT_EQ(::write(out[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ASSERT_TRUE(files::write_whole(state.record_path, "{}"));
  state.rate_tick = Monotonic::now();

  const auto asker = add_viewer();
  const auto leaver = add_viewer();
  ASSERT_TRUE(send_all(peers[asker], json_frame({{"confirm", true}, {"op", "say"}, {"text", "hi"}})));
  ASSERT_TRUE(send_all(peers[leaver], json_frame({{"op", "kill"}})));
  ::close(peers[leaver]);
  peers.erase(leaver);

  holder_loop(state);

  EXPECT_TRUE(state.finished);
  EXPECT_FALSE(std::filesystem::exists(state.record_path));
  EXPECT_NE(tool_input.take().find("\"hi\""), std::string::npos);
  std::size_t events = 0;
  bool accepted = false;
  for (const Frame& frame : frames(asker)) {
    events += frame.kind == kFrameEvent;
    accepted = accepted || (frame.kind == kFrameJson &&
                            nlohmann::json::parse(frame.payload) == nlohmann::json{{"of", "say"}, {"op", "accepted"}});
  }
  EXPECT_EQ(events, 200u);
  EXPECT_TRUE(accepted);
  const std::vector<std::string> log = log_lines();
  const auto at = [&log](const char* line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
  EXPECT_LT(at("viewer 1 op say"), at("kill requested by viewer 2"));
  EXPECT_LT(at("kill requested by viewer 2"), std::ssize(log));
  ::close(out[1]);
  ::close(state.child_exits_fd);
}

TEST(AcceptFailure, OnlyWantOfDescriptorsOrMemoryPauses) {
  for (int err : {EMFILE, ENFILE, ENOBUFS, ENOMEM}) EXPECT_TRUE(accept_failure_pauses(err)) << err;
  for (int err : {EAGAIN, ECONNABORTED, EINTR, EPROTO}) EXPECT_FALSE(accept_failure_pauses(err)) << err;
}

}  // namespace
}  // namespace ovix::test
