// The README's lines about mox-listen, run as written in the private network: the daemon started
// as the README starts it, asked from the network with bash alone, and answered on its control
// socket. (tests/e2e's ReadmeExamples checks that every README line has its entry.)
#include <sys/wait.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/access/remote_viewer.h"
#include "e2e/readme_examples.h"
#include "listen_e2e/daemon_fixture.h"
#include "listen_e2e/net_namespace.h"
#include "test_paths.h"

namespace mox::e2e {
namespace {

using ovix::test::Proof;
using ovix::test::ReadmeExample;

TEST(ReadmeExamples, DaemonLinesRunAsWritten) {
  REQUIRE_PRIVATE_NETWORK();
  DaemonHome home;
  home.table(home.castTable());
  home.roster(home.castRoster());
  const std::string work = home.sandbox.path("checkout");
  std::filesystem::create_directories(work);
  std::filesystem::create_directory_symlink(ovix::test::build_dir(), work + "/build");

  for (const ReadmeExample& e : ovix::test::readme_examples()) {
    if (e.program != "listen_e2e") continue;
    SCOPED_TRACE(std::string(e.line));
    if (e.proof == Proof::kTest) {
      EXPECT_TRUE(ovix::test::test_exists(e.shows)) << e.shows;
      continue;
    }
    ovix::test::RunOptions options;
    // The example address of the private network is the daemon's own here.
    options.args = {"-c", ovix::test::replaced(std::string(e.line), "100.101.102.103", kDaemonAddress)};
    options.env = home.env();
    options.cwd = work;
    const auto r = ovix::test::run("/bin/bash", options);
    EXPECT_EQ(r.exit_code, e.status) << r.describe() << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(e.shows), std::string::npos) << r.out << r.err;
    if (!e.logged.empty()) {
      EXPECT_TRUE(home.untilLog(std::string(e.logged))) << home.log();
    }
  }

  // The daemon the README started in the background: told to quit, it goes, socket and all.
  ListenDaemon control(home);
  const auto status = control.control(R"({"op":"status"})");
  ASSERT_TRUE(status);
  const pid_t pid = (*status)["pid"].get<pid_t>();
  EXPECT_EQ(control.control(R"({"op":"quit"})"), nlohmann::json::parse(R"({"ok":true})"));
  // Orphaned by the shell that started it, it is this test's to reap.
  const auto ended = ovix::test::wait_status(pid);
  ASSERT_TRUE(ended) << home.log();
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended;
  EXPECT_FALSE(std::filesystem::exists(RemoteViewer::controlSocket(home.home())));
}

}  // namespace
}  // namespace mox::e2e
