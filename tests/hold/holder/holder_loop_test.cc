#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "hold/holder/holder_loop.h"

namespace ovix {
namespace {

int status_of_child(void (*body)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(99);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(ExitCode, ExitStatusOrOneHundredTwentyEightPlusTheSignal) {
  EXPECT_EQ(exit_code_of(status_of_child([] { ::_exit(3); })), 3);
  EXPECT_EQ(exit_code_of(status_of_child([] { ::_exit(0); })), 0);
  EXPECT_EQ(exit_code_of(status_of_child([] { ::raise(SIGKILL); })), 137);
  EXPECT_EQ(exit_code_of(status_of_child([] {
              ::signal(SIGHUP, SIG_DFL);
              ::raise(SIGHUP);
            })),
            129);
}

TEST(SmoothedRate, ApproachesASteadyRate) {
  double rate = 0;
  for (const double expect : {5000.0, 7500.0, 8750.0, 9375.0}) {
    rate = smoothed_rate(rate, 10000, 1.0);
    EXPECT_DOUBLE_EQ(rate, expect);
  }
  EXPECT_DOUBLE_EQ(smoothed_rate(1000, 3000, 2.0), 1250.0);
  EXPECT_DOUBLE_EQ(smoothed_rate(1000, 3000, 0.0), 1000.0);
}

}  // namespace
}  // namespace ovix
