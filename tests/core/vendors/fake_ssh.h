// A fleet of fake peers for the fleet tests: each host is a folder under a temporary root that
// tests/fakes/ssh uses as that host's home folder, and a runner that runs the fake where the
// library asks for /usr/bin/ssh.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/runner.h"
#include "core/vendors/auth_watch_probe.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace mox::test {

class FakeFleet {
 public:
  static std::string fakeSsh() { return ovix::test::source_dir() + "/tests/fakes/ssh"; }

  // The home folder of `host`, made when missing.
  std::string home(const std::string& host) const {
    const std::string h = root_ / host;
    std::filesystem::create_directories(h);
    return h;
  }

  // Writes `bytes` at `relative` under the host's home folder.
  void write(const std::string& host, const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path p = home(host) + "/" + relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // How the fake answers for `host`: after `seconds`, or ending with `status`.
  void delay(const std::string& host, double seconds) const {
    write(host, ".fake-ssh/delay", std::to_string(seconds));
  }
  void exitWith(const std::string& host, int status) const {
    write(host, ".fake-ssh/exit", std::to_string(status));
  }

  // A runner for the library's readers: /usr/bin/ssh becomes the fake; anything else fails the
  // test. Counts the runs.
  AuthWatch::Runner runner() {
    return [this](const std::string& path, const std::vector<std::string>& args) {
      EXPECT_EQ(path, "/usr/bin/ssh");
      ++runs;
      RunRequest req;
      req.command.argv = {fakeSsh()};
      req.command.argv.insert(req.command.argv.end(), args.begin(), args.end());
      Environment env = current_environment();
      env["OVIX_FAKE_SSH_ROOT"] = root_.path();
      req.command.env = env;
      req.stderr_mode = ErrorOutput::discard;
      req.timeout = 60;
      RunResult r = run(req);
      return AuthWatch::RunOutput{r.status(), std::move(r.out)};
    };
  }

  std::atomic<int> runs{0};

 private:
  ovix::test::TempDir root_;
};

}  // namespace mox::test
