#include "base/piped_child.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace ovix {
namespace {

using namespace std::chrono_literals;

// Whether `pid` no longer runs: gone, or a zombie that its new parent has not reaped yet.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// A child in a group of its own that started a member ignoring the hang-up: both are ended,
// the member by the SIGKILL that follows the grace.
TEST(EndGroup, EndsTheChildAndWhatItStarted) {
  Result<PipedChild> started =
      spawn_child({"/bin/sh", "-c", "(trap '' HUP; exec sleep 600) & echo $!; wait"},
                  ChildStdio{false, true, -1, false, {}, true});
  ASSERT_TRUE(started.ok()) << started.error().message;
  const pid_t pid = started->pid;
  std::string line;
  char c = 0;
  while (::read(started->stdout_fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  const pid_t member = static_cast<pid_t>(std::stol(line));
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_EQ(::getpgid(member), pid);

  const int status = end_group(pid, 300ms);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ended(member) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended(member));
  close_pipes(*started);
}

// Without the option the child stays in its parent's group.
TEST(EndGroup, OwnGroupOnlyWhenAsked) {
  Result<PipedChild> started = spawn_child({"/bin/sleep", "600"}, ChildStdio{false, false, -1, false, {}});
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(::getpgid(started->pid), ::getpgrp());
  ::kill(started->pid, SIGKILL);
  reap_blocking(started->pid);
}

}  // namespace
}  // namespace ovix
