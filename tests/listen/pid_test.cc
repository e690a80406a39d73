#include "listen/pid.h"

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "listen/record_liveness.h"

namespace mox {
namespace {

// A child that waits to be killed.
pid_t sleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

// The pid of a process that has exited and been reaped.
pid_t gone() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(Pid, GuardsRefuseWithoutAsking) {
  const std::int64_t self = ::getpid();
  for (const std::int64_t pid : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-5},
                                 std::int64_t{2'147'483'648}, self, INT64_MIN, INT64_MAX}) {
    EXPECT_FALSE(Pid::isSession(pid)) << pid;
    EXPECT_FALSE(Pid::alive(pid)) << pid;
    EXPECT_FALSE(Pid::signal(pid, 0)) << pid;
  }
  EXPECT_TRUE(Pid::isSession(2));
  EXPECT_TRUE(Pid::isSession(Pid::kLargest));
}

TEST(Pid, AliveSignalAndGone) {
  const pid_t child = sleeper();
  EXPECT_TRUE(Pid::alive(child));
  EXPECT_TRUE(Pid::signal(child, SIGTERM));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(Pid::alive(child));
  EXPECT_FALSE(Pid::signal(child, 0));
  EXPECT_FALSE(Pid::alive(gone()));
}

// A process of another user may not be signalled, and still counts as alive. The check runs in a
// child that gives up its rights, about this test process (which it may then not signal).
TEST(Pid, AProcessOfAnotherUserIsAlive) {
  if (::geteuid() != 0) {
    // Without root, pid 1 belongs to another user but is refused by the guard; look for another.
    GTEST_SKIP() << "needs root to act as another user";
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const bool refused = ::kill(parent, 0) != 0 && errno == EPERM;
    ::_exit(refused && Pid::alive(parent) && !Pid::signal(parent, 0) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RecordLiveness, BootAndHolderPid) {
  const pid_t child = sleeper();
  const std::string boot = "boottime:1700000000.000000";
  using nlohmann::json;
  const std::pair<json, bool> cases[] = {
      {{{"holder_pid", child}, {"boot_id", boot}}, true},
      {{{"holder_pid", child}}, true},
      {{{"holder_pid", child}, {"boot_id", "boottime:1600000000.000000"}}, false},
      {{{"holder_pid", child}, {"boot_id", ""}}, true},
      {{{"holder_pid", child}, {"boot_id", 5}}, false},
      {{{"holder_pid", child}, {"boot_id", nullptr}}, false},
      {{{"holder_pid", std::to_string(child)}}, false},
      {{{"holder_pid", static_cast<double>(child)}}, false},
      {{{"holder_pid", gone()}}, false},
      {{{"holder_pid", 1}}, false},
      {{{"holder_pid", ::getpid()}}, false},
      {{{"holder_pid", 18446744073709551615ull}}, false},
      {{{"holder_pid", 2'147'483'648ll + child}}, false},
      {{{"pid", child}}, false},
      {json::array({child}), false},
  };
  for (const auto& [record, live] : cases) EXPECT_EQ(recordIsLive(record, boot), live) << record;
  // When this boot's identity is unknown, the pid decides.
  EXPECT_TRUE(recordIsLive(json{{"holder_pid", child}, {"boot_id", "boottime:1"}}, ""));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace mox
