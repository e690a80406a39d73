// Other users of the daemon's own machine, against the real mox-listen in its private network.
// Every address of that network is on this machine's loopback, so `tailscale whois` of any of them
// names whoever the table says, the owner for the daemon's own address, as the real tool does for
// a machine's own node. Only the kernel can tell who made a connection that comes from here: one
// from another user is refused before whois, and the owner's own still works.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/owned_fd.h"
#include "e2e/holder_fixture.h"
#include "listen_e2e/daemon_fixture.h"
#include "listen_e2e/net_namespace.h"
#include "rude/frame.h"

namespace mox::e2e::local_user_test {
namespace {

using nlohmann::json;

// The unprivileged user of Debian ("nobody"), which the test plays as another user of the machine.
constexpr uid_t kOtherUid = 65534;

// Exit statuses of the other user's process besides 0.
constexpr int kCannotBecome = 3;
constexpr int kCannotConnect = 4;

// What another user's connection came to.
struct Visit {
  bool played = false;  // false: this machine does not let the test become that user
  std::string why;      // when not played
  std::string received;
};

// Plays another user of this machine: a child process drops to kOtherUid (and its group), connects
// to the daemon's address from `source` (the kernel chooses when it is empty, as for a program that
// just connects), sends `bytes` and reads until the daemon closes the connection or the test's
// deadline passes. The child makes only system calls between fork and exit: the test process has
// threads.
Visit asOtherUser(const std::string& source, const std::string& bytes) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (!source.empty()) ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(7475);
  ::inet_pton(AF_INET, kDaemonAddress, &remote.sin_addr);
  const int deadline_ms = static_cast<int>(kWait.count());

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {false, "pipe failed", ""};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (!becomeUser(kOtherUid)) ::_exit(kCannotBecome);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 ||
        (!source.empty() && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 ||
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size())) {
      ::_exit(kCannotConnect);
    }
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, deadline_ms) > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0 || ::write(out[1], buffer, static_cast<std::size_t>(n)) != n) break;
    }
    ::_exit(0);
  }
  ::close(out[1]);
  ovix::OwnedFd reading(out[0]);
  if (child < 0) return {false, "fork failed", ""};
  Visit visit{true, "", ""};
  char buffer[4096];
  for (ssize_t n; (n = ::read(reading.fd, buffer, sizeof buffer)) > 0;) {
    visit.received.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotBecome) {
    return {false, "this test cannot become uid 65534 here (it needs to run as root)", ""};
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return visit;
}

// The lines of the fake tool's calls file that ask whois about `address`.
std::size_t whoisRuns(const std::string& calls, const std::string& address) {
  const std::string line = "whois --json " + address + "\n";
  std::size_t n = 0;
  for (std::size_t at = calls.find(line); at != std::string::npos; at = calls.find(line, at + 1)) {
    ++n;
  }
  return n;
}

std::string input(std::string_view text) {
  return ovix::encode_frame(ovix::kFrameInput, text).value();
}

// The fault as it was found: another user of the machine connects to its own tailnet address,
// whois names the owner, and the connection gets the owner's role, attaches to the owner's shell
// and runs a command in it. Now it is refused before whois, from the daemon's own address as from
// any other address of this machine, and both logs name it.
TEST(LocalUser, AnotherUserOfThisMachineIsRefusedBeforeWhois) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  const std::string calls = s.home.sandbox.path("tailscale.calls");
  s.home.sandbox.env.set("FAKE_TAILSCALE_CALLS", calls);
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  ovix::test::Holder holder(s.home.sandbox, {"/bin/sh"}, {}, {}, "ab12cd34");
  ovix::test::Conn shell = holder.start_with_viewer();
  ASSERT_TRUE(holder.until_record([](const json& r) { return r.contains("pid"); }))
      << holder.stderr_text();
  const std::string pwned = s.home.sandbox.path("pwned");

  const struct {
    const char* name;
    std::string source;   // empty: the kernel chooses
    std::string address;  // the address the daemon sees
    bool added = false;   // put on this machine only now, after the daemon read its addresses
  } cases[] = {
      {"no source chosen", "", kDaemonAddress},
      // ana's address, which whois names as ana (a driver), is an address of this machine too.
      {"another address of this machine", peerAddress(kAna), peerAddress(kAna)},
      {"an address this machine has only just taken", "100.64.0.10", "100.64.0.10", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.added) {
      ASSERT_TRUE(addAddress(c.address));
    }
    const std::string before = ovix::test::read_file(calls).value_or("");
    const Visit visit =
        asOtherUser(c.source, json{{"op", "attach"}, {"id", "ab12cd34"}}.dump() + "\n" +
                                  input("touch " + pwned + "\n"));
    if (!visit.played) GTEST_SKIP() << visit.why;
    EXPECT_EQ(visit.received, "{\"error\":\"not allowed\"}\n");
    EXPECT_TRUE(
        s.home.untilLog(" W remote: refused " + c.address +
                        " \u2014 a local connection of uid 65534, not this daemon's user\n"))
        << s.home.log();
    const auto audited = s.home.untilAudit([&](const AccessAudit::Entry& e) {
      return e.ended.find(" from " + c.address) != std::string::npos;
    });
    ASSERT_TRUE(audited) << s.home.log();
    EXPECT_EQ(audited->op, "refused");
    EXPECT_EQ(audited->kind, "local");
    EXPECT_EQ(audited->actor, "local uid 65534");
    EXPECT_EQ(audited->ended, "local connection from " + c.address + " of uid 65534");
    // Refused before whois: the tool was not asked about the address since.
    const std::string since = ovix::test::read_file(calls).value_or("").substr(before.size());
    EXPECT_EQ(whoisRuns(since, c.address), 0u) << since;
  }

  // Nothing attached, nothing ran: the shell answers the owner's own viewer, and the file the
  // other user's input would have made is not there.
  shell.send_input("echo still_$((6*7))\n");
  EXPECT_TRUE(shell.until_output("still_42")) << shell.output();
  EXPECT_FALSE(std::filesystem::exists(pwned));
  EXPECT_EQ(s.daemon.control(R"({"op":"live"})"), (json{{"rows", json::array()}}));
  for (const auto& e : s.home.audit()) EXPECT_NE(e.op, "attach");
}

// The owner's own program on this machine (the daemon's user, connecting without choosing a
// source) is still who whois says: the owner.
TEST(LocalUser, TheOwnersOwnConnectionFromThisMachineIsTheOwner) {
  REQUIRE_PRIVATE_NETWORK();
  Served s;
  ASSERT_TRUE(s.start()) << s.home.log() << s.daemon.stderrText();
  const auto listing = ask(kThisMachine, {{"op", "list"}});
  ASSERT_TRUE(listing) << s.home.log();
  EXPECT_EQ((*listing)["role"], "owner");

  ovix::test::Holder holder(s.home.sandbox, {"/bin/sh"}, {}, {}, "ab12cd34");
  ovix::test::Conn shell = holder.start_with_viewer();
  ASSERT_TRUE(holder.until_record([](const json& r) { return r.contains("pid"); }));
  Peer owner(kThisMachine);
  owner.sendLine({{"op", "attach"}, {"id", "ab12cd34"}});
  const auto granted = owner.untilFrame([](const ovix::Frame& f) {
    const auto value = frameJson(f);
    return value && value->value("op", "") == "granted";
  });
  ASSERT_TRUE(granted) << owner.received() << s.home.log();
  EXPECT_EQ(frameJson(*granted).value_or(json())["role"], "owner");
  owner.send(input("echo mine_$((6*7))\n"));
  EXPECT_TRUE(shell.until_output("mine_42")) << shell.output();
  EXPECT_EQ(s.home.log().find("local connection"), std::string::npos) << s.home.log();
  EXPECT_TRUE(s.home.audit().empty());
}

}  // namespace
}  // namespace mox::e2e::local_user_test
