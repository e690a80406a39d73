// Many followers of one growing transcript through the listener's follow stream, in process but
// over real loopback TCP: a writer appends one line every 20 ms, as an agent tool does, and 50
// followers read the stream. Reported:
//   - p50_s, p99_s, max_s: from the append of a line to its arrival at a follower, over every
//     line at every follower (the stream polls the file twice a second, so about 0.25 s and
//     0.5 s are the expected median and tail);
//   - server_cpu_s and server_cpu_pct: CPU time of the listener's queue thread, where all of
//     the follow work runs, and its share of the wall time;
//   - process_cpu_s: the whole process (getrusage), the bench's writer and readers included;
//   - missing: lines some follower never received (should be 0).
// Figures are reported as counters; nothing is judged.
//   OVIX_BENCH_SECONDS   how long the transcript grows (default 10)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/whole_file.h"
#include "core/access/access.h"
#include "core/access/remote_viewer.h"
#include "core/transcript/context_gauge.h"
#include "listen/listener_server.h"
#include "listen/log.h"
#include "pty_bench.h"

// Stays at global scope on purpose: inside the unnamed namespace below, this declaration would
// name a separate variable with internal linkage, not the C library's environment that
// posix_spawnp is given.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using ovix::bench::percentile;
using nlohmann::json;

constexpr int kFollowers = 50;
constexpr auto kEvery = std::chrono::milliseconds(20);
// The record file is named after kId and carries kSid as its agent_session_id, while the
// transcript file is named after kSid, so the paths and the record must keep using the same two
// values.
const std::string kId = "0a1b2c3d";
const std::string kSid = "5f0c1e2a-0000-4000-8000-0000000000be";

// The first field of schedstat is the thread's time on the CPU in nanoseconds. An unreadable file
// gives 0, so a tid that is not a thread of this process reads as no CPU time, not as an error.
double threadCpu(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return static_cast<double>(ns) / 1e9;
}

double processCpu() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The number has to directly follow the first "line " in the dumped row, because seqOf finds it
// there. The closing newline is what the reader splits on.
std::string lineOf(int seq) {
  return json{{"type", "user"},
              {"timestamp", "2025-03-01T11:00:00Z"},
              {"message",
               {{"content", "line " + std::to_string(seq) +
                                " of the session: reading the parser, then running the tests in "
                                "the app folder and looking at what they print"}}}}
             .dump() +
         "\n";
}

// The sequence number of a line that carries one ("line <n> "), or -1.
int seqOf(const std::string& line) {
  auto at = line.find("line ");
  if (at == std::string::npos) return -1;
  return std::atoi(line.c_str() + at + 5);
}

// A throwaway home directory plus a sleeping child whose pid goes into the session record as
// holder_pid, so that the record names a live process for the whole run. The destructor kills and
// reaps the child before it deletes the tree.
struct Home {
  std::string dir;
  pid_t holder = -1;
  Home() {
    char tmpl[] = "/tmp/lfb.XXXXXX";
    dir = ::mkdtemp(tmpl);
    std::filesystem::create_directories(mox::RemoteViewer::sessionsDir(dir));
    std::filesystem::create_directories(dir + "/Library/Logs/Mox");
    char sleep[] = "sleep";
    char forever[] = "3600";
    char* argv[] = {sleep, forever, nullptr};
    ::posix_spawnp(&holder, "sleep", nullptr, nullptr, argv, environ);
  }
  ~Home() {
    if (holder > 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    std::filesystem::remove_all(dir);
  }
};

void BM_FiftyFollowers(benchmark::State& state) {
  const bool digest = state.range(0) != 0;
  double seconds = 10;
  if (const char* s = std::getenv("OVIX_BENCH_SECONDS")) seconds = std::atof(s);
  // One append per kEvery: the default 10 s gives 10 * 1000 / 20 = 500 lines, hence 500 * 50 =
  // 25,000 expected arrivals.
  const int total = static_cast<int>(seconds * 1000 / kEvery.count());

  for (auto _ : state) {
    Home home;
    // The folder is derived from the same path that the record below gives as cwd; changing one
    // means changing the other.
    std::string folder =
        home.dir + "/.claude/projects/" + mox::ContextGauge::projectSlug("/src/app");
    std::filesystem::create_directories(folder);
    std::string transcript = folder + "/" + kSid + ".jsonl";
    // Gives the transcript a row before anyone follows it. Its number is -1, which the reading
    // loop skips, so it never counts as a received line.
    ovix::files::write_whole(transcript, lineOf(-1));
    json record{{"id", kId},     {"lane", "agent"}, {"source", "claude"},
                {"cwd", "/src/app"}, {"agent_session_id", kSid}, {"holder_pid", home.holder}};
    std::string recordPath = mox::RemoteViewer::sessionsDir(home.dir) + "/" + kId + ".json";
    ovix::files::write_whole(recordPath, record.dump());

    mox::ListenerServer::Settings settings = mox::ListenerServer::defaults();
    settings.home = home.dir;
    settings.sessionsDir = mox::RemoteViewer::sessionsDir(home.dir);
    settings.rosterPath = mox::Access::defaultPath(home.dir);
    settings.auditPath = home.dir + "/Library/Logs/Mox/access-audit.jsonl";
    settings.tailscaleLocations = {};
    settings.port = 0;
    settings.log = std::make_shared<mox::ListenerLog>(home.dir + "/Library/Logs/Mox/listener.log");
    settings.end = [](int) {};
    auto server = std::make_unique<mox::ListenerServer>(settings);

    mox::Access::Grant grant;
    // The digest argument switches the login and role as well as the flag passed to follow: 0 runs
    // as an owner, 1 as an answerer.
    grant.login = digest ? "bo@example.com" : "ana@example.com";
    grant.role = digest ? mox::LobbyRole::answerer : mox::LobbyRole::owner;
    grant.projects = {"*"};
    mox::RemoteViewer::Peer peer{grant.login, "laptop", {}};

    using asio::ip::tcp;
    // Followers reach the server through this acceptor, not through its own listening port. It and
    // the accepted sockets live on the server's context, so they are used on the queue thread.
    auto acceptor = std::make_unique<tcp::acceptor>(
        server->q().context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // The followers' ends are plain blocking sockets read with poll() by this thread.
    asio::io_context followers;
    std::vector<tcp::socket> ends;
    std::vector<int> clients;
    for (int i = 0; i < kFollowers; ++i) {
      ends.emplace_back(followers);
      // Connecting comes first: the kernel completes the handshake from the backlog, so the
      // blocking accept below finds a connection waiting and does not stall the queue thread.
      ends.back().connect(acceptor->local_endpoint());
      clients.push_back(ends.back().native_handle());
      auto conn = std::make_shared<tcp::socket>(server->q().context());
      server->q().sync([&] {
        acceptor->accept(*conn);
        server->follow(conn, kId, std::nullopt, std::nullopt, 400, digest, false, peer, grant,
                       "app");
      });
    }
    pid_t qTid = 0;
    // The thread id can only be learned on the queue thread itself; threadCpu needs it to read
    // that thread's time alone.
    server->q().sync([&] { qTid = static_cast<pid_t>(::syscall(SYS_gettid)); });

    // Sized up front, so the writer fills slots without ever reallocating while the main thread
    // reads others.
    std::vector<Clock::time_point> appended(static_cast<std::size_t>(total));
    std::atomic<int> written{0};
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(total) * kFollowers);
    std::vector<int> received(kFollowers, 0);

    // The baselines are taken once all followers are attached, which keeps setup out of the CPU
    // figures.
    double cpu0 = threadCpu(qTid);
    double proc0 = processCpu();
    auto wall0 = Clock::now();

    std::thread writer([&] {
      int fd = ::open(transcript.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      // Sleeping until fixed points in time, not for a fixed span, keeps the cost of each write
      // from slowing the pace; a late append is caught up by the next ones.
      auto next = Clock::now();
      for (int seq = 0; seq < total; ++seq) {
        std::this_thread::sleep_until(next);
        next += kEvery;
        std::string line = lineOf(seq);
        appended[static_cast<std::size_t>(seq)] = Clock::now();
        // Published after the timestamp and before the write: the release pairs with the reader's
        // acquire, so a line that arrives always finds its append time already set.
        written.store(seq + 1, std::memory_order_release);
        (void)::write(fd, line.data(), line.size());
      }
      ::close(fd);
    });

    std::vector<std::string> partial(kFollowers);
    // Leaves 5 s after the planned end for the last lines to arrive, so a lost line shows up as
    // missing and does not hang the run.
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds + 5);
    char buffer[65536];
    bool all = false;
    while (!all && Clock::now() < deadline) {
      std::vector<pollfd> fds;
      for (int fd : clients) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
      // Read once per wakeup, so the time spent parsing earlier followers' data is not added to
      // the latency of later ones.
      auto now = Clock::now();
      for (int i = 0; i < kFollowers; ++i) {
        if (!(fds[static_cast<std::size_t>(i)].revents & (POLLIN | POLLHUP))) continue;
        ssize_t n = ::read(clients[static_cast<std::size_t>(i)], buffer, sizeof buffer);
        if (n <= 0) continue;
        std::string& p = partial[static_cast<std::size_t>(i)];
        p.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = p.find('\n', start)) != std::string::npos; start = nl + 1) {
          int seq = seqOf(p.substr(start, nl - start));
          // Drops rows without a usable number and also bounds the index into appended, since
          // written never exceeds total.
          if (seq < 0 || seq >= written.load(std::memory_order_acquire)) continue;
          latencies.push_back(
              std::chrono::duration<double>(now - appended[static_cast<std::size_t>(seq)])
                  .count());
          ++received[static_cast<std::size_t>(i)];
        }
        // Keeps the unfinished tail for the next read: from "ab\ncd" the loop handles "ab", start
        // becomes 3 and "cd" remains.
        p.erase(0, start);
      }
      all = true;
      for (int r : received) all = all && r >= total;
    }
    writer.join();
    double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    double cpu = threadCpu(qTid) - cpu0;
    double proc = processCpu() - proc0;

    std::int64_t missing = 0;
    // Clamped per follower, so extra arrivals at one cannot hide lines lacking at another.
    for (int r : received) missing += std::max(0, total - r);
    state.counters["p50_s"] = percentile(latencies, 0.5);
    state.counters["p99_s"] = percentile(latencies, 0.99);
    state.counters["max_s"] = percentile(latencies, 1.0);
    state.counters["server_cpu_s"] = cpu;
    // The wall time runs until the last follower is done or the deadline passes, so it includes
    // the tail after the last append.
    state.counters["server_cpu_pct"] = 100 * cpu / wall;
    state.counters["process_cpu_s"] = proc;
    state.counters["lines"] = static_cast<double>(latencies.size());
    state.counters["missing"] = static_cast<double>(missing);

    // The acceptor belongs to the server's context, so it has to be closed on the queue thread and
    // before the server goes away.
    server->q().sync([&] { acceptor.reset(); });
    server.reset();
  }
}
// One iteration already lasts the whole growth period, and a further one would overwrite the
// counters. Real time is used because this thread spends much of the run waiting in poll.
BENCHMARK(BM_FiftyFollowers)->Arg(0)->Arg(1)->ArgName("digest")->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
