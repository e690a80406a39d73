// No end-to-end test leaves a process behind. The test process is the reaper of everything it
// started (harness.h), detached holders and what they left included, so whatever still runs
// below it once a test is over is that test's leftover: it is named, killed so that the next
// test does not carry it, and the run fails. A run that leaves nothing pays one look at the
// process table per test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace ovix::test {
namespace {

// A test's processes may take a moment to go after it (a holder told to end exits once it has
// answered): they are given this long before they count as left behind.
constexpr std::chrono::milliseconds kSettle = 10s;

std::vector<std::string>& found() {
  static std::vector<std::string> lines;
  return lines;
}

class LeftoverWatch : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    for (const RunningProcess& process : end_leftovers(kSettle)) {
      found().push_back(std::string(test.test_suite_name()) + "." + test.name() + " left pid " +
                        std::to_string(process.pid) + ": " + process.command);
    }
  }
};

// Failures of a global environment's tear-down fail the run; a listener cannot fail a test.
class LeftoverVerdict : public testing::Environment {
  void TearDown() override {
    for (const std::string& line : found()) ADD_FAILURE() << line;
  }
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new LeftoverWatch);
  testing::AddGlobalTestEnvironment(new LeftoverVerdict);
  return true;
}();

}  // namespace
}  // namespace ovix::test
