// The bookkeeping of admission: which connections wait for `tailscale whois` to name their
// peer, which answers are still fresh, and which runs of the tool may start. The tool takes tens
// of milliseconds at best and up to its 3-second bound at worst, so it never runs on the remote
// queue: the caller runs it elsewhere and reports the answer back. Nothing here runs the tool,
// touches a socket or reads a clock; the caller passes the moment in.
//
//   - An answer (a peer, or none) is kept per address for `remember` seconds: a connection from
//     an address with a fresh answer is answered at once.
//   - Otherwise the connection waits, with every other connection of its address, for one run of
//     the tool for that address. At most `parallel` runs go at once; further addresses queue in
//     the order they came.
//   - At most `perAddress` connections of one address, and `overall` of all addresses, may wait;
//     one more is to be closed at once, with a word (the caller says it is busy). The caller logs
//     such closures at most once per `closedLogEvery` seconds for each address.
//   - Addresses admitted in the last `recent` seconds (the caller tells admitted()) share
//     `reserved` places beyond `overall`, so that a flood from elsewhere, or peers whose whois
//     hangs, do not shut out a viewer who was let in a moment ago. The cap of one address holds
//     for them as well.
//
// One thread (the remote queue). Moments are seconds on a clock that does not go back.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/access/remote_viewer.h"

namespace mox {

class Admission {
 public:
  struct Limits {
    std::size_t parallel = 8;
    double remember = 10;
    std::size_t perAddress = 16;
    std::size_t overall = 64;
    double recent = 600;
    std::size_t reserved = 8;
    double closedLogEvery = 60;
  };
  // What the tool said of an address: the peer, or nothing (it failed, hung or named nobody).
  using Answer = std::optional<RemoteViewer::Peer>;
  // Carries one waiting connection on once its address's answer is in.
  using Resume = std::function<void(const Answer&)>;

  Admission() = default;
  explicit Admission(Limits limits) : limits_(limits) {}

  enum class Kind { answered, waiting, closed };
  struct Arrival {
    Kind kind = Kind::waiting;
    Answer answer;                      // answered: the fresh answer of the address
    std::optional<std::string> lookUp;  // waiting: an address whose tool run to start now
    bool logClosed = false;             // closed: the first closure of this address this minute
  };
  // A new connection from `address`. Only a waiting connection keeps `resume`.
  Arrival arrive(const std::string& address, Resume resume, double now);

  // A connection from `address` was admitted (its peer has a grant) at `now`.
  void admitted(const std::string& address, double now);

  struct Answered {
    std::vector<Resume> resume;         // the connections that waited for it, oldest first
    std::optional<std::string> lookUp;  // the next address whose tool run to start now
  };
  // The tool's answer for `address`, from a run that arrive() or answered() asked for.
  Answered answered(const std::string& address, Answer answer, double now);

  std::size_t waiting() const { return waiting_; }
  std::size_t running() const { return running_; }

 private:
  struct Pending {
    std::vector<Resume> waiting;
    bool running = false;  // its tool run has started (else it is queued)
  };
  struct Remembered {
    double at = 0;
    Answer answer;
  };
  // Forgets what is stale once a table has grown past kPruneAbove entries.
  void prune(double now);
  // Whether one more connection of `address`, which has `ofAddress` waiting, may wait.
  bool hasPlace(const std::string& address, std::size_t ofAddress, double now) const;

  Limits limits_;
  std::map<std::string, Pending> pending_;  // addresses with waiting connections
  std::deque<std::string> queued_;          // addresses waiting for a run to start
  std::size_t running_ = 0;
  std::size_t waiting_ = 0;
  std::map<std::string, Remembered> remembered_;
  std::map<std::string, double> closedLogged_;
  std::map<std::string, double> admitted_;  // when each address was last admitted
};

}  // namespace mox
