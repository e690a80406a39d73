#include "listen_e2e/nothing_left.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace mox::e2e {

namespace {

// Long enough for a holder or a daemon that is on its way out; a process left behind stays.
constexpr auto kGoneWithin = std::chrono::seconds(10);

class NothingLeftBehind : public testing::Environment {
 public:
  void SetUp() override { ovix::test::become_subreaper(); }

  void TearDown() override {
    const std::vector<ovix::test::RunningProcess> left = ovix::test::end_leftovers(kGoneWithin);
    if (left.empty()) return;
    std::string named;
    for (const ovix::test::RunningProcess& process : left) {
      named += "\n  " + std::to_string(process.pid) + " " + process.command;
    }
    ADD_FAILURE() << "processes left behind by this run:" << named;
  }
};

}  // namespace

void checkNothingLeftBehind() { testing::AddGlobalTestEnvironment(new NothingLeftBehind); }

}  // namespace mox::e2e
