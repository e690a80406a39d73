// What the daemon's end-to-end tests share: a sandbox home in which the real mox-listen runs
// beside real holders (their sessions folder is the daemon's), the fake tailscale's table and the
// roster the test writes, the control socket, and peers on the private network that connect from
// an address of their own, each with an identity in the fake's whois table.
//
// The standard cast (peers()):
//   100.64.0.1  the daemon's own address: whois names the owner, owner@example.com on studio
//   100.64.0.2  the owner's laptop (owner@example.com)
//   100.64.0.3  ana@example.com on ana-mac: a person, driver in the roster
//   100.64.0.4  bo@example.com on bo-mac: a person, viewer in the roster
//   100.64.0.5  a tagged machine (tag:ci) on ci-box: an agent grant in the roster
//   100.64.0.6  eve@example.com on eve-pc: not in the roster
//   100.64.0.7  whois hangs
//   100.64.0.8  whois fails
// Every one of these addresses is on this machine's own loopback, so a connection from any of them
// is a local one; kThisMachine connects without choosing a source address (the kernel takes the
// daemon's own, as a program of this machine that just connects does).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/access/access_audit.h"
#include "e2e/harness.h"
#include "rude/frame.h"

namespace mox::e2e {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kWait = 30s;  // catches hangs, measures nothing

enum PeerId { kThisMachine = 0, kOwnerLaptop = 2, kAna = 3, kBo = 4, kAgent = 5, kStranger = 6, kHangs = 7, kFails = 8 };

class DaemonHome {
 public:
  DaemonHome();

  ovix::test::Sandbox sandbox;  // HOME; its sessions folder is the daemon's

  const std::string& home() const { return sandbox.home; }
  std::string sessionsDir() const { return sandbox.sessions; }
  // The project name of sessions whose folder is the home (its last component, lower case).
  std::string project() const;

  // The fake's table; the fake reads it afresh on every run.
  void table(const nlohmann::json& table);
  // The table of the standard cast, serving on 100.64.0.1 (or with `ip -4` failing).
  nlohmann::json castTable(bool tailscaleUp = true) const;
  // The roster file (people.toml).
  void roster(const std::string& text);
  // ana driver and bo viewer on project(), the agent tag:ci on project() from today.
  std::string castRoster() const;

  std::string log() const;
  bool untilLog(const std::string& text, std::chrono::milliseconds deadline = kWait) const;
  std::vector<AccessAudit::Entry> audit() const;
  // Waits until the audit log holds an entry that satisfies `match`; that entry.
  std::optional<AccessAudit::Entry> untilAudit(
      const std::function<bool(const AccessAudit::Entry&)>& match,
      std::chrono::milliseconds deadline = kWait) const;

  // A session record of a process that is not a holder (the test process stands in for one,
  // alive for the whole test), with `cwd` and any other keys.
  void fakeRecord(const std::string& id, nlohmann::json record) const;

  // The environment of the daemon (and of anything the test runs beside it).
  ovix::test::Env env() const;

 private:
  std::string tablePath_;
};

// The shipped mox-listen, run in the sandbox home.
class ListenDaemon {
 public:
  explicit ListenDaemon(DaemonHome& home);
  ~ListenDaemon();  // if it still runs: SIGTERM and waits for it, killed only if it does not go

  // Starts it and waits for its "starting, pid" line; with `serving`, also for the listener's
  // "remote: serving on" line. `through`, when given, is a program that runs the daemon's path
  // given to it in its own place (nohup), so the pid is still the daemon's.
  bool start(bool serving = true, const std::string& through = "");
  pid_t pid() const;
  // Its exit status once it has exited, or nothing at the deadline (or when a signal ended it).
  std::optional<int> waitExit(std::chrono::milliseconds deadline = kWait);
  std::string stderrText() const;

  // One control request; the parsed reply, or nothing when the daemon closed without one.
  std::optional<nlohmann::json> control(const std::string& request) const;

 private:
  DaemonHome& home_;
  std::optional<ovix::test::Process> process_;
  std::optional<int> status_;
};

std::string listenProgram();

// A daemon serving the standard cast, with ana, bo and the agent in the roster.
struct Served {
  DaemonHome home;
  ListenDaemon daemon{home};

  bool start() {
    home.table(home.castTable());
    home.roster(home.castRoster());
    return daemon.start();
  }
};

// A peer on the private network: a TCP connection from 100.64.0.<n> (from the address the kernel
// chooses for kThisMachine) to the daemon's port.
class Peer {
 public:
  explicit Peer(int n, int port = 7475);
  Peer(Peer&& other) noexcept;
  Peer& operator=(Peer&& other) noexcept;
  ~Peer();

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  bool sendLine(const nlohmann::json& request);
  // Shuts the sending side (the daemon sees the end of the peer's data).
  void shutdownSend();
  void close();

  // Reads until `done(received)` holds, the stream ends or the deadline passes; everything
  // received so far on this peer.
  const std::string& readUntil(const std::function<bool(const std::string&)>& done,
                               std::chrono::milliseconds deadline = kWait);
  // Reads until the daemon closes the connection; whether it did before the deadline.
  bool readToEnd(std::chrono::milliseconds deadline = kWait);
  bool ended() const { return ended_; }
  const std::string& received() const { return received_; }

  // The received bytes as JSON lines (a line that is not JSON becomes null).
  std::vector<nlohmann::json> lines() const;
  // Waits for a JSON line that satisfies `match`; that line.
  std::optional<nlohmann::json> untilLine(const std::function<bool(const nlohmann::json&)>& match,
                                          std::chrono::milliseconds deadline = kWait);
  // The received bytes as frames, and the bytes left over after the last whole frame.
  std::vector<ovix::Frame> frames(std::string* leftover = nullptr) const;
  // Waits for a frame that satisfies `match`; that frame.
  std::optional<ovix::Frame> untilFrame(const std::function<bool(const ovix::Frame&)>& match,
                                        std::chrono::milliseconds deadline = kWait);
  // Every 'o' payload received, joined.
  std::string output() const;

 private:
  int fd_ = -1;
  std::string received_;
  bool ended_ = false;
};

// One request on a fresh connection from peer `n`, read to the end: its single reply line.
std::optional<nlohmann::json> ask(int n, const nlohmann::json& request);

// Makes this process `uid`, with the group of the same number as its only group; whether it
// could (a test that does not run as root cannot). Only system calls: fit for a child between
// fork and exit of a test process that has threads.
bool becomeUser(uid_t uid);

// How many times `what` occurs in `text` (a log, what a terminal showed).
std::size_t occurrences(const std::string& text, const std::string& what);

// The JSON object of a 'j' frame, or nothing.
std::optional<nlohmann::json> frameJson(const ovix::Frame& frame);

}  // namespace mox::e2e
