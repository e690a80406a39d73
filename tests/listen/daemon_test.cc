#include "listen/daemon.h"

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace mox {
namespace {

// What ensure() answers on each tick, and the log lines the ticks leave, in order.
struct TickCase {
  const char* name;
  std::vector<std::pair<bool, std::string>> answers;
  std::vector<std::string> logged;
  std::string lastWhy;
};

TEST(Ticker, LogsEachNewReasonForNotServingOnce) {
  const std::string down = "no Tailscale IPv4 address (is Tailscale up?)";
  const std::string whois = "tailscale whois could not name this machine's owner";
  const std::pair<bool, std::string> serving{true, "serving on 100.64.0.1:7475 for ana@x"};
  const TickCase cases[] = {
      {"the same failure is logged once", {{false, down}, {false, down}, {false, down}},
       {"W not serving: " + down}, down},
      {"failure, serving, the same failure: logged twice", {{false, down}, serving, {false, down}},
       {"W not serving: " + down, "W not serving: " + down}, down},
      {"alternating failures: each change", {{false, down}, {false, whois}, {false, down}},
       {"W not serving: " + down, "W not serving: " + whois, "W not serving: " + down}, down},
      {"serving logs nothing and forgets the reason", {serving, {false, whois}, serving},
       {"W not serving: " + whois}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> logged;
    std::size_t next = 0;
    Daemon::Ticker ticker([&] { return c.answers[next++]; },
                          [&](std::string_view level, std::string_view message) {
                            logged.push_back(std::string(level) + " " + std::string(message));
                          });
    for (std::size_t i = 0; i < c.answers.size(); ++i) ticker.tick();
    EXPECT_EQ(logged, c.logged) << c.name;
    EXPECT_EQ(ticker.lastWhy(), c.lastWhy) << c.name;
  }
}

TEST(DaemonLock, OneHolderAtATime) {
  ovix::test::TempDir dir;
  const std::string path = dir / "listener.lock";
  const int first = Daemon::takeLock(path);
  ASSERT_GE(first, 0);
  // A lock belongs to its open file, so a second open in the same process is refused too.
  EXPECT_EQ(Daemon::takeLock(path), -1);
  ::close(first);
  const int again = Daemon::takeLock(path);
  EXPECT_GE(again, 0);
  ::close(again);

  // A link at the lock's place is not followed.
  const std::string link = dir / "link.lock";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(Daemon::takeLock(link), -1);
  // A folder that does not exist cannot hold the lock either.
  EXPECT_EQ(Daemon::takeLock(dir / "missing/listener.lock"), -1);

  EXPECT_EQ(Daemon::lockMessage("/h/Library/Application Support/Mox/listener.lock"),
            "mox-listen: another instance holds /h/Library/Application Support/Mox/listener.lock\n");
  EXPECT_EQ(Daemon::lockPath("/h"), "/h/Library/Application Support/Mox/listener.lock");
}

}  // namespace
}  // namespace mox
