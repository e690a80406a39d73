#include "listen/daemon.h"
#include "listen/exit_status.h"
#include "listen/listen_usage.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "temp_dir.h"

namespace mox {
namespace {

// What ensure() answers on each tick, and the log lines the ticks leave, in order; the lines
// told to the terminal are the same news.
struct TickCase {
  const char* name;
  std::vector<std::pair<bool, std::string>> answers;
  std::vector<std::string> logged;
  std::string lastWhy;
  std::vector<std::string> told;
};

// ensure()'s answer: what it serves on, or why it does not serve.
ovix::Result<std::string> ensureAnswer(const std::pair<bool, std::string>& answer) {
  if (answer.first) return answer.second;
  return ovix::Error{answer.second};
}

TEST(Ticker, LogsAndTellsEachNewReasonForNotServingOnce) {
  const std::string down = "no Tailscale IPv4 address (is Tailscale up?)";
  const std::string missing = "tailscale not found at /usr/bin/tailscale or /usr/local/bin/tailscale";
  const std::string whois = "tailscale whois could not name this machine's owner";
  const std::string serves = "serving on 100.64.0.1:7475 for ana@x";
  const std::pair<bool, std::string> serving{true, serves};
  // What ensure() says while the listener it started earlier still serves.
  const std::pair<bool, std::string> stillServing{true, "serving on 100.64.0.1:7475"};
  auto told = [](const std::string& why) { return "not serving: " + why + "; trying again every 30 s"; };
  const TickCase cases[] = {
      {"the same failure is logged once", {{false, down}, {false, down}, {false, down}},
       {"W not serving: " + down}, down, {told(down)}},
      {"failure, serving, the same failure: logged twice",
       {{false, down}, serving, stillServing, {false, down}},
       {"W not serving: " + down, "W not serving: " + down}, down,
       {told(down), serves, told(down)}},
      {"alternating failures: each change", {{false, down}, {false, whois}, {false, down}},
       {"W not serving: " + down, "W not serving: " + whois, "W not serving: " + down}, down,
       {told(down), told(whois), told(down)}},
      {"the tool appears, then Tailscale comes up", {{false, missing}, {false, missing}, {false, down}, serving},
       {"W not serving: " + missing, "W not serving: " + down}, "",
       {told(missing), told(down), serves}},
      {"serving logs nothing and forgets the reason", {serving, {false, whois}, serving},
       {"W not serving: " + whois}, "", {serves, told(whois), serves}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> logged;
    std::vector<std::string> toldLines;
    std::size_t next = 0;
    Daemon::Ticker ticker([&] { return ensureAnswer(c.answers[next++]); },
                          [&](std::string_view level, std::string_view message) {
                            logged.push_back(std::string(level) + " " + std::string(message));
                          },
                          [&](std::string_view line) { toldLines.emplace_back(line); });
    for (std::size_t i = 0; i < c.answers.size(); ++i) ticker.tick();
    EXPECT_EQ(logged, c.logged) << c.name;
    EXPECT_EQ(ticker.lastWhy(), c.lastWhy) << c.name;
    EXPECT_EQ(toldLines, c.told) << c.name;
  }
  // Without a terminal to tell, the log is all.
  Daemon::Ticker quiet([&] { return ensureAnswer({false, down}); }, [](auto, auto) {});
  quiet.tick();
  EXPECT_EQ(quiet.lastWhy(), down);
  // A tuned period is the one told.
  std::vector<std::string> tuned;
  Daemon::Ticker fast([&] { return ensureAnswer({false, down}); }, [](auto, auto) {},
                      [&](std::string_view line) { tuned.emplace_back(line); }, 2);
  fast.tick();
  EXPECT_EQ(tuned, std::vector<std::string>{"not serving: " + down + "; trying again every 2 s"});
}

// What a test may tune of the daemon it starts: only shorter waits, within bounds, each named
// once; anything else keeps the daemon from starting.
TEST(DaemonTuning, ShorterWaitsWithinBoundsOrARefusal) {
  using Daemon::Tuning;
  const struct {
    const char* text;
    std::optional<Tuning> tuned;  // nothing: refused
  } cases[] = {
      {"", Tuning{30, 10}},
      {"tick=1", Tuning{1, 10}},
      {"whois_cache=0", Tuning{30, 0}},
      {"tick=30,whois_cache=10", Tuning{30, 10}},
      {"whois_cache=3,tick=5", Tuning{5, 3}},
      {"tick=0", std::nullopt},
      {"tick=31", std::nullopt},
      {"tick=-1", std::nullopt},
      {"tick=1.5", std::nullopt},
      {"tick=", std::nullopt},
      {"tick", std::nullopt},
      {"whois_cache=11", std::nullopt},
      {"tick=1,tick=2", std::nullopt},
      {"roster=1", std::nullopt},
      {" tick=1", std::nullopt},
  };
  for (const auto& c : cases) {
    const ovix::Result<Tuning> tuned = Daemon::tuning(c.text);
    if (c.tuned) {
      ASSERT_TRUE(tuned.ok()) << c.text << ": " << tuned.error().message;
      EXPECT_EQ(*tuned, *c.tuned) << c.text;
    } else {
      ASSERT_FALSE(tuned.ok()) << c.text;
      EXPECT_EQ(tuned.error().code, ListenExit::kUsage) << c.text;
      EXPECT_TRUE(tuned.error().message.starts_with("MOX_LISTEN_TEST_TUNING: "))
          << tuned.error().message;
    }
  }
  EXPECT_EQ(Daemon::tuning("frob\x1b[2J").error().message,
            "MOX_LISTEN_TEST_TUNING: unknown or repeated setting \"frob\\x1b[2J\"");
}

TEST(Ticker, TerminalLineEscapesWhatTheToolSaid) {
  EXPECT_EQ(Daemon::terminalLine("not serving: x\x1b[2Jy\n"),
            "mox-listen: not serving: x\\x1b[2Jy\\n\n");
}

// The listener ends the daemon from its own queue; the main loop returns the first status posted,
// whichever thread posted it and whatever came after.
TEST(MainLoop, RunsUntilTheFirstStatusIsPosted) {
  Daemon::MainLoop loop;
  // Work of its own keeps the loop busy until the end comes.
  asio::steady_timer ticking(loop.context(), std::chrono::hours(1));
  ticking.async_wait([](const asio::error_code&) {});
  std::thread remote([&loop] {
    loop.end(ListenExit::kListenerFailed);
    loop.end(ListenExit::kOk);
  });
  EXPECT_EQ(loop.run(), ListenExit::kListenerFailed);
  remote.join();
  // A status posted before the loop runs is not lost either.
  Daemon::MainLoop early;
  early.end(ListenExit::kOk);
  EXPECT_EQ(early.run(), ListenExit::kOk);
}

TEST(ListenUsage, HelpOrRefusalNeverTheDaemon) {
  const std::string usage(ListenUsage::kText);
  EXPECT_TRUE(usage.starts_with("usage: mox-listen\n")) << usage;
  EXPECT_EQ(ListenUsage::answer({}), std::nullopt);
  using Answer = ListenUsage::Answer;
  EXPECT_EQ(ListenUsage::answer({"--help"}), (Answer{0, usage, ""}));
  EXPECT_EQ(ListenUsage::answer({"-h"}), (Answer{0, usage, ""}));
  // Help with anything beside it is refused, naming what is not the help flag.
  EXPECT_EQ(ListenUsage::answer({"--help", "x"}),
            (Answer{1, "", "mox-listen: unknown argument x\n" + usage}));
  EXPECT_EQ(ListenUsage::answer({"x", "--help"}),
            (Answer{1, "", "mox-listen: unknown argument x\n" + usage}));
  EXPECT_EQ(ListenUsage::answer({"-h", "--help"}),
            (Answer{1, "", "mox-listen: unknown argument --help\n" + usage}));
  EXPECT_EQ(ListenUsage::answer({"--foreground"}),
            (Answer{1, "", "mox-listen: unknown argument --foreground\n" + usage}));
  EXPECT_EQ(ListenUsage::answer({"a\x1b]0;x\x07"}),
            (Answer{1, "", "mox-listen: unknown argument a\\x1b]0;x\\x07\n" + usage}));
  EXPECT_EQ(ListenUsage::answer({""}), (Answer{1, "", "mox-listen: unknown argument \n" + usage}));
}

TEST(DaemonLock, OneHolderAtATime) {
  ovix::test::TempDir dir;
  const std::string path = dir / "listener.lock";
  const ovix::Result<int> first = Daemon::takeLock(path);
  ASSERT_TRUE(first.ok());
  // A lock belongs to its open file, so a second open in the same process is refused too.
  const ovix::Result<int> second = Daemon::takeLock(path);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), (ovix::Error{"another instance holds " + path, ListenExit::kRefused}));
  ::close(*first);
  const ovix::Result<int> again = Daemon::takeLock(path);
  ASSERT_TRUE(again.ok());
  ::close(*again);

  // A link at the lock's place is not followed.
  const std::string link = dir / "link.lock";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(Daemon::takeLock(link).ok());
  // A folder that does not exist cannot hold the lock either.
  EXPECT_FALSE(Daemon::takeLock(dir / "missing/listener.lock").ok());

  EXPECT_EQ(Daemon::lockMessage("/h/Library/Application Support/Mox/listener.lock"),
            "mox-listen: another instance holds /h/Library/Application Support/Mox/listener.lock\n");
  EXPECT_EQ(Daemon::lockPath("/h"), "/h/Library/Application Support/Mox/listener.lock");
}

}  // namespace
}  // namespace mox
