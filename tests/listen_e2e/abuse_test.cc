// The daemon under abuse, against the real mox-listen in its private network: a roster that it
// may not trust, floods of connections that must not stall anybody else's admission, bad
// requests that must not push an earlier access out of the audit log, and a log folder that
// others could write to.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/whole_file.h"
#include "core/access/access.h"
#include "e2e/holder_fixture.h"
#include "listen_e2e/daemon_fixture.h"
#include "listen_e2e/net_namespace.h"

namespace mox::e2e {
namespace {

using nlohmann::json;

// The peak resident size of a process, in KiB; 0 when it cannot be read.
long peakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// A roster file that others could have written, or that could hold its reader, grants nothing:
// only the owner is admitted, and the log says why, once for each reason.
TEST(Abuse, AnUnsafeRosterIsIgnoredAndOnlyTheOwnerIsAdmitted) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  DaemonHome& home = s.home;
  const std::string path = Access::defaultPath(home.home());
  // What an attacker would write: the stranger as an answerer on every project.
  const std::string granting = home.castRoster() +
                               "\n[[people]]\nlogin = \"eve@example.com\"\nrole = \"answerer\"\n"
                               "projects = [\"*\"]\n";
  ASSERT_EQ(ask(kBo, {{"op", "list"}}).value_or(json())["role"], "viewer");

  // A file of another user, where this test may make one (as root); a file of ours otherwise.
  // Either way the roster is a link, and a link is never followed.
  const std::string elsewhere = home.sandbox.path("elsewhere.toml");
  ovix::files::write_whole(elsewhere, granting, {.mode = 0644});
  const bool foreign = ::chown(elsewhere.c_str(), 65534, 65534) == 0;

  const struct {
    const char* name;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"world-writable",
       [&] {
         home.roster(granting);
         ::chmod(path.c_str(), 0666);
       },
       path + " may be written by group or others"},
      {foreign ? "a link to another user's file" : "a link to a file",
       [&] {
         std::filesystem::remove(path);
         std::filesystem::create_symlink(elsewhere, path);
       },
       path + " is a symbolic link"},
      {"a link to /dev/zero",
       [&] {
         std::filesystem::remove(path);
         std::filesystem::create_symlink("/dev/zero", path);
       },
       path + " is a symbolic link"},
      {"too large",
       [&] { home.roster(granting + "\n#" + std::string(1 << 20, '#') + "\n"); },
       path + " is larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = home.log().size();
    c.make();
    for (int peer : {kStranger, kBo, kStranger}) {
      EXPECT_EQ(ask(peer, {{"op", "list"}}), (json{{"error", "not allowed"}})) << peer;
    }
    const auto owner = ask(kOwnerLaptop, {{"op", "list"}});
    ASSERT_TRUE(owner);
    EXPECT_EQ((*owner)["role"], "owner");
    // Once, however many connections met it (the log is written a moment later).
    const std::string ignored = " W roster ignored: " + c.why + "\n";
    EXPECT_TRUE(ovix::test::wait_until(
        [&] { return occurrences(home.log().substr(before), ignored) > 0; }))
        << home.log();
    EXPECT_EQ(occurrences(home.log().substr(before), ignored), 1u) << home.log();

    // A safe roster again: its people are back, and the same fault later is told again.
    std::filesystem::remove(path);
    home.roster(home.castRoster());
    EXPECT_EQ(ask(kBo, {{"op", "list"}}).value_or(json())["role"], "viewer");
  }
  // Reading /dev/zero would have held every admission and grown the daemon without bound.
  EXPECT_LT(peakKiB(s.daemon.pid()), 200 * 1024);
  for (const auto& e : home.audit()) EXPECT_NE(e.login, "eve@example.com");
}

// How long a list request of peer `n` takes to be answered, and the answer.
std::pair<std::chrono::milliseconds, std::optional<json>> timedList(int n) {
  const auto began = std::chrono::steady_clock::now();
  std::optional<json> answer = ask(n, {{"op", "list"}});
  return {std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                began),
          std::move(answer)};
}

// Far above the second these requests take, far below what admission one connection at a time
// took under these floods: the deadline tells the two apart without measuring anything finer.
constexpr auto kFloodDeadline = std::chrono::seconds(10);

// Connections from a peer that the roster does not know, held open and renewed while a rostered
// viewer asks for the list: the viewer does not wait behind them.
TEST(Abuse, AFloodFromAnUnrosteredAddressDoesNotHoldUpARosteredViewer) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  std::vector<Peer> flood;
  for (int i = 0; i < 500; ++i) {
    flood.emplace_back(kStranger);
    flood.back().sendLine({{"op", "list"}});
  }
  std::atomic<bool> done{false};
  std::thread renew([&] {
    // Each connection the daemon has answered or closed is opened again, until the test ends.
    for (std::size_t i = 0; !done; i = (i + 1) % flood.size()) {
      if (flood[i].readToEnd(std::chrono::milliseconds(1)) || !flood[i].connected()) {
        flood[i] = Peer(kStranger);
        flood[i].sendLine({{"op", "list"}});
      }
    }
  });
  const auto [took, listing] = timedList(kBo);
  done = true;
  renew.join();
  ASSERT_TRUE(listing) << s.home.log();
  EXPECT_EQ((*listing)["role"], "viewer");
  EXPECT_LT(took, kFloodDeadline);
  std::cout << "list under the flood answered in " << took.count() << " ms\n";
}

// Connections that trickle their request a byte at a time, from admitted peers, from a stranger
// and from a peer whose whois never answers: the owner's own list is answered all the same.
TEST(Abuse, TricklingConnectionsDoNotHoldUpTheOwner) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  // Their answers are fresh, so their connections are admitted (or refused) as they come.
  ASSERT_TRUE(ask(kBo, {{"op", "list"}}));
  ASSERT_TRUE(ask(kStranger, {{"op", "list"}}));
  std::vector<Peer> trickling;
  for (int i = 0; i < 300; ++i) trickling.emplace_back(i % 3 == 0 ? kBo : i % 3 == 1 ? kStranger : kHangs);
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string request = R"({"op":"list"})";
    for (std::size_t at = 0; !done && at < request.size(); ++at) {
      for (Peer& peer : trickling) peer.send(request.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  const auto [took, listing] = timedList(kOwnerLaptop);
  // The control socket is not held up either.
  const auto status = s.daemon.control(R"({"op":"status"})");
  done = true;
  trickle.join();
  ASSERT_TRUE(listing) << s.home.log();
  EXPECT_EQ((*listing)["role"], "owner");
  EXPECT_LT(took, kFloodDeadline);
  std::cout << "owner's list among trickling connections answered in " << took.count() << " ms\n";
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["serving"], true);
  // The peer whose whois hangs had 16 connections waiting for it; the rest were closed at once,
  // which the log says once.
  const std::string capped =
      " W remote: refused 100.64.0.7 — too many connections waiting for admission\n";
  EXPECT_TRUE(s.home.untilLog(capped)) << s.home.log();
  EXPECT_EQ(occurrences(s.home.log(), capped), 1u);
}

// A log folder of ours that others could write to is made private again, at start and whenever
// it is found open later, and not one audit line is lost to it.
TEST(Abuse, AnOpenLogFolderIsTightenedAndEveryAuditLineIsWritten) {
  REQUIRE_PRIVATE_NETWORK();
  DaemonHome home;
  home.table(home.castTable());
  home.roster(home.castRoster());
  const std::string logs = home.home() + "/Library/Logs/Mox";
  std::filesystem::create_directories(logs);
  ASSERT_EQ(::chmod(logs.c_str(), 0770), 0);
  ListenDaemon daemon(home);
  ASSERT_TRUE(daemon.start()) << home.log() << daemon.stderrText();
  auto mode = [&] {
    struct stat st {};
    return ::stat(logs.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  };
  EXPECT_EQ(mode(), 0700u);
  const std::string tightened = " W tightened " + logs + " to 0700: group or others could write to it\n";
  EXPECT_TRUE(home.untilLog(tightened)) << home.log();
  EXPECT_EQ(occurrences(home.log(), tightened), 1u) << home.log();

  auto refused = [](int peer, const std::string& op) {
    Peer p(peer);
    p.sendLine({{"op", op}});
    return p.readToEnd();
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(refused(kAna, "first" + std::to_string(i)));
  ASSERT_EQ(::chmod(logs.c_str(), 0777), 0);  // opened again while the daemon runs
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(refused(kBo, "second" + std::to_string(i)));
  ASSERT_TRUE(home.untilAudit([](const AccessAudit::Entry& e) { return e.ended == "bad request: second2"; }))
      << home.log();
  EXPECT_EQ(mode(), 0700u);
  std::vector<std::string> ended;
  for (const auto& e : home.audit()) ended.push_back(e.ended);
  EXPECT_EQ(ended, (std::vector<std::string>{"bad request: first0", "bad request: first1",
                                             "bad request: first2", "bad request: second0",
                                             "bad request: second1", "bad request: second2"}));
  EXPECT_TRUE(ovix::test::wait_until([&] { return occurrences(home.log(), tightened) == 2; }))
      << home.log();
  EXPECT_EQ(home.log().find("not written"), std::string::npos) << home.log();
}

// A log folder that is not a private folder of ours (a link here; another user's, where the
// test may make one) would let someone else rewrite or withhold the trail: the daemon refuses to
// start.
TEST(Abuse, ALogFolderThatIsNotOursKeepsTheDaemonFromStarting) {
  REQUIRE_PRIVATE_NETWORK();
  DaemonHome home;
  home.table(home.castTable());
  const std::string logs = home.home() + "/Library/Logs/Mox";
  const std::string real = home.sandbox.path("real-logs");
  std::filesystem::create_directories(real);
  std::filesystem::create_directories(home.home() + "/Library/Logs");
  std::filesystem::create_symlink(real, logs);
  std::vector<std::string> setups = {"a link"};
  const std::string theirs = home.sandbox.path("theirs");
  std::filesystem::create_directories(theirs);
  if (::chown(theirs.c_str(), 65534, 65534) == 0) setups.push_back("another user's folder");
  for (const std::string& setup : setups) {
    SCOPED_TRACE(setup);
    if (setup != "a link") {
      std::filesystem::remove(logs);
      std::filesystem::rename(theirs, logs);
    }
    ovix::test::RunOptions options;
    options.env = home.env();
    const auto run = ovix::test::run(listenProgram(), options);
    EXPECT_EQ(run.exit_code, 3) << run.describe();
    EXPECT_EQ(run.err, "mox-listen: " + logs + " is not a private folder of yours\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(real + "/listener.log"));
  }
}

// A peer the roster does not know is refused with a log line for every connection, and the log
// keeps only its newest two megabytes: a flood of refusals must not push out the daemon's own
// start line, nor the owner's attach, which only the log records. What is folded is counted.
TEST(Abuse, AFloodOfRefusalsLeavesTheStartLineAndTheOwnersAttachInTheLog) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  ovix::test::Holder holder(s.home.sandbox, {"/bin/sh"}, {}, {}, "ab12cd34");
  ovix::test::Conn local = holder.start_with_viewer();
  ASSERT_TRUE(local.connected()) << holder.stderr_text();
  ASSERT_TRUE(holder.until_record([](const json& r) { return r.contains("pid"); }));
  const std::string started = " I starting, pid " + std::to_string(s.daemon.pid()) + "\n";
  const std::string attached =
      " I remote: owner:owner@laptop attached to ab12cd34 as owner (can type)\n";
  {
    Peer owner(kOwnerLaptop);
    owner.sendLine({{"op", "attach"}, {"id", "ab12cd34"}});
    ASSERT_TRUE(s.home.untilLog(attached)) << s.home.log();
  }

  constexpr int kFlood = 150'000;
  std::atomic<int> next{0};
  std::atomic<int> notAllowed{0};
  std::atomic<int> otherwise{0};  // busy, or closed without a word
  std::vector<std::thread> flooders;
  for (int t = 0; t < 8; ++t) {
    flooders.emplace_back([&] {
      while (next.fetch_add(1) < kFlood) {
        Peer stranger(kStranger);
        stranger.readToEnd();
        if (stranger.received() == "{\"error\":\"not allowed\"}\n") {
          ++notAllowed;
        } else {
          ++otherwise;
        }
      }
    });
  }
  for (auto& flooder : flooders) flooder.join();
  EXPECT_EQ(notAllowed + otherwise, kFlood);
  EXPECT_GT(notAllowed.load(), kFlood / 2);
  const std::string log = s.home.log();
  EXPECT_NE(log.find(started), std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find(attached), std::string::npos) << log.substr(0, 2000);

  // The quit writes what is still folded: every refusal is in the log, one by one or counted.
  EXPECT_EQ(s.daemon.control(R"({"op":"quit"})"), json::parse(R"({"ok":true})"));
  EXPECT_EQ(s.daemon.waitExit(), 0);
  const std::string after = s.home.log();
  const std::string refused = " W remote: refused 100.64.0.6 \u2014 ";
  const std::string one = refused + "not owner@example.com by tailscale whois\n";
  const std::string folded = refused + "folded: ";
  std::int64_t counted = static_cast<std::int64_t>(occurrences(after, one));
  std::size_t foldedLines = 0;
  for (std::size_t at = after.find(folded); at != std::string::npos;
       at = after.find(folded, at + 1)) {
    ++foldedLines;
    counted += std::atoll(after.c_str() + at + folded.size());
    EXPECT_EQ(after.substr(after.find_first_not_of("0123456789", at + folded.size()),
                           std::string(" more refusals this minute\n").size()),
              " more refusals this minute\n");
  }
  EXPECT_GE(foldedLines, 1u);
  EXPECT_EQ(counted, notAllowed.load());
  EXPECT_FALSE(std::filesystem::exists(s.home.home() + "/Library/Logs/Mox/listener.log.1"));
}

// While the places of connections waiting for admission are full (whois hangs for four
// addresses, sixteen connections each), one more connection is told why it is closed, and a
// viewer admitted a moment ago still gets in: recently admitted addresses have places of their
// own.
TEST(Abuse, OverTheCapsAConnectionHearsBusyAndARecentViewerStillGetsIn) {
  REQUIRE_PRIVATE_NETWORK();
  DaemonHome home;
  json table = home.castTable();
  for (int n : {int{kAna}, int{kAgent}, int{kStranger}, int{kHangs}, int{kFails}, 9}) {
    table["whois"][peerAddress(n)] = "hang";
  }
  home.table(table);
  home.roster(home.castRoster());
  const std::string calls = home.sandbox.path("tailscale-calls");
  // Whois answers are not kept, so bo's next connection waits for whois like any other.
  home.sandbox.env.set("FAKE_TAILSCALE_CALLS", calls)
      .set("MOX_LISTEN_TEST_TUNING", "whois_cache=0");
  ListenDaemon daemon(home);
  ASSERT_TRUE(daemon.start()) << home.log() << daemon.stderrText();
  const json list{{"op", "list"}};
  ASSERT_EQ(ask(kBo, list).value_or(json())["role"], "viewer");

  std::vector<Peer> waiting;
  for (int n : {int{kStranger}, int{kHangs}, int{kFails}, 9}) {
    for (int i = 0; i < 16; ++i) {
      waiting.emplace_back(n);
      waiting.back().sendLine(list);
    }
  }
  // Over the cap of one address (a seventeenth of 100.64.0.7), and over the cap of all.
  const json busy{{"error", "busy: too many connections waiting for admission"}};
  for (int n : {kHangs, kAna}) EXPECT_EQ(ask(n, list), busy) << n;
  const auto listing = ask(kBo, list);
  ASSERT_TRUE(listing) << home.log();
  EXPECT_EQ((*listing)["role"], "viewer");
  // His connection did wait for whois: the tool was asked about him again.
  const std::string asked = ovix::files::read_all(calls).value_or("");
  EXPECT_EQ(occurrences(asked, "whois --json 100.64.0.4\n"), 2u) << asked;
  // The connections that waited are refused in words when their whois gives up.
  for (Peer& peer : waiting) {
    peer.readToEnd();
    EXPECT_EQ(peer.received(), "{\"error\":\"not allowed\"}\n");
  }
}

}  // namespace
}  // namespace mox::e2e
