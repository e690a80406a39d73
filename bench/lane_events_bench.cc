// `events` on a busy lane. A grok lane (the fake of tests/fakes/) ends a turn that printed 200
// text deltas of 1 MiB each, so the lane keeps as many of those large events as its ring holds.
// Then, against that holder:
//   - BM_EventsSinceLastButOne: `ovix-hold events <id> --since <last-1>` (and the same with
//     --wait 5), from its start until it exits: the median seconds, and whether every run printed
//     the last event;
//   - BM_SixtyPollers: 60 `ovix-hold events <id> --since <last> --wait 2` started at once, as 60
//     viewers polling for what is new: the seconds until all have ended, how many ended as a
//     poller should (status 5: nothing new), the holder's CPU time over the burst and its peak
//     resident size during it (the peak is reset just before);
//   - BM_SixtyPollersOneNewEach: the same with --since <last-1>, so each has one large event to
//     get (and ends once it has it): how many printed it, and the same figures.
//   OVIX_BENCH_HOLD   another ovix-hold to measure (default: the one beside this build)
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/spawn.h"
#include "pty_bench.h"

namespace {

using ovix::bench::Clock;
using ovix::bench::cpu_seconds;
using ovix::bench::hold_program;
using ovix::bench::median;
using ovix::bench::seconds_since;
using Json = nlohmann::json;

constexpr std::size_t kEvents = 200;
constexpr std::size_t kEventBytes = 1 << 20;
constexpr int kPollers = 60;

std::string fake_grok() { return std::string(OVIX_SOURCE_DIR) + "/tests/fakes/grok"; }

// The kibibytes of a /proc/<pid>/status line ("VmHWM:", "VmRSS:"); 0 when unread.
long status_kib(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

// A lane whose holder keeps a ring of large events.
struct BusyLane {
  ovix::bench::Scratch scratch{"ovle"};
  std::string id;
  pid_t holder = 0;
  std::uint64_t last = 0;

  BusyLane() {
    const std::string& dir = scratch.dir;
    {
      std::ofstream out(dir + "/deltas.jsonl");
      const std::string data(kEventBytes, 'x');
      for (std::size_t i = 0; i < kEvents; ++i) out << R"({"type":"text","data":")" << data << "\"}\n";
      out << R"({"type":"end","sessionId":"bench","stopReason":"end_turn","num_turns":1})" << "\n";
    }
    std::ofstream(dir + "/turn.script") << "cat " << dir << "/deltas.jsonl\nexit 0\n";
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("MOX_SESSIONS_DIR", (dir + "/s").c_str(), 1);
    ::setenv("SHELL", "/bin/sh", 1);
    ::setenv("OVIX_GROK_BIN", fake_grok().c_str(), 1);
    ::setenv("OVIX_FAKE_SCRIPT", (dir + "/turn.script").c_str(), 1);
    const Json started = Json::parse(
        ovix::run_for_output({hold_program(), "new", "--agent", "grok", "--cwd", dir}, std::chrono::seconds(30))
            .value_or(""),
        nullptr, false);
    if (started.is_discarded() || !started.contains("id")) return;
    id = started["id"];
    holder = started["record"]["holder_pid"];
    ovix::run_for_output({hold_program(), "say", id, "go"}, std::chrono::seconds(30));
    // The turn is over once the record shows every event: user message, session start, the
    // deltas, the turn's end and the session's.
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < until) {
      std::ifstream in(dir + "/s/" + id + ".json");
      const Json record = Json::parse(in, nullptr, false);
      if (!record.is_discarded() && record["seq"].is_number() && record["seq"] >= kEvents + 4 &&
          record["agent_state"] == "IDLE") {
        last = record["seq"];
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~BusyLane() {
    if (!id.empty()) ovix::run_for_output({hold_program(), "end", id}, std::chrono::seconds(30));
  }
};

// Runs `events` with `args` to its end: seconds, status, and whether it printed event `seq`.
struct Polled {
  double seconds = 0;
  int status = -1;
  bool printed = false;
};

Polled run_events(const BusyLane& lane, std::vector<std::string> args, std::uint64_t seq) {
  std::vector<std::string> argv = {hold_program(), "events", lane.id};
  argv.insert(argv.end(), args.begin(), args.end());
  Polled out;
  const auto t0 = Clock::now();
  ovix::Result<ovix::SpawnedChild> child =
      ovix::spawn_process(argv, ovix::SpawnOptions{.out = {ovix::StdStream::pipe}});
  if (!child.ok()) return out;
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(child->stdout_fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(child->stdout_fd);
  const int status = ovix::reap_blocking(child->pid);
  out.seconds = seconds_since(t0);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  out.printed = text.find("\"seq\":" + std::to_string(seq) + "}") != std::string::npos ||
                text.find("\"seq\":" + std::to_string(seq) + ",") != std::string::npos;
  return out;
}

void since_last_but_one(benchmark::State& state, std::vector<std::string> extra) {
  BusyLane lane;
  if (lane.last == 0) {
    state.SkipWithError("the lane did not fill");
    return;
  }
  std::vector<double> seconds;
  int printed = 0;
  for (auto _ : state) {
    std::vector<std::string> args = {"--since", std::to_string(lane.last - 1)};
    args.insert(args.end(), extra.begin(), extra.end());
    const Polled p = run_events(lane, args, lane.last);
    seconds.push_back(p.seconds);
    printed += p.printed;
  }
  state.counters["median_s"] = median(seconds);
  state.counters["printed_last"] = printed;
  state.counters["runs"] = static_cast<double>(seconds.size());
  state.counters["ring_events"] = static_cast<double>(lane.last);
}

void BM_EventsSinceLastButOne(benchmark::State& state) { since_last_but_one(state, {}); }
void BM_EventsSinceLastButOneWaiting(benchmark::State& state) {
  since_last_but_one(state, {"--wait", "5"});
}

// 60 pollers at once against the busy lane, each asking for what came after `since_back` events
// before the last.
void sixty_pollers(benchmark::State& state, std::uint64_t since_back) {
  BusyLane lane;
  if (lane.last == 0) {
    state.SkipWithError("the lane did not fill");
    return;
  }
  for (auto _ : state) {
    // The peak resident size is counted from here (writing 5 to clear_refs resets it).
    std::ofstream("/proc/" + std::to_string(lane.holder) + "/clear_refs") << "5";
    const long rss_before = status_kib(lane.holder, "VmRSS:");
    const double cpu0 = cpu_seconds(lane.holder);
    const auto t0 = Clock::now();
    std::vector<std::thread> pollers;
    std::vector<Polled> results(kPollers);
    for (int i = 0; i < kPollers; ++i) {
      pollers.emplace_back([&, i] {
        results[i] = run_events(lane, {"--since", std::to_string(lane.last - since_back), "--wait", "2"}, lane.last);
      });
    }
    for (std::thread& t : pollers) t.join();
    state.counters["all_ended_s"] = seconds_since(t0);
    state.counters["holder_cpu_s"] = cpu_seconds(lane.holder) - cpu0;
    state.counters["holder_peak_mib"] = static_cast<double>(status_kib(lane.holder, "VmHWM:")) / 1024;
    state.counters["holder_rss_before_mib"] = static_cast<double>(rss_before) / 1024;
    int nothing_new = 0, printed_last = 0;
    double slowest = 0;
    for (const Polled& p : results) {
      nothing_new += p.status == 5;
      printed_last += p.status == 0 && p.printed;
      slowest = std::max(slowest, p.seconds);
    }
    state.counters["ended_nothing_new"] = nothing_new;
    state.counters["printed_last"] = printed_last;
    state.counters["slowest_poller_s"] = slowest;
  }
}

void BM_SixtyPollers(benchmark::State& state) { sixty_pollers(state, 0); }
void BM_SixtyPollersOneNewEach(benchmark::State& state) { sixty_pollers(state, 1); }

BENCHMARK(BM_EventsSinceLastButOne)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventsSinceLastButOneWaiting)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixtyPollers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixtyPollersOneNewEach)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
