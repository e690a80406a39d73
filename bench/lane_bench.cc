// An agent lane against the floor of a plain pipe, in one run. A fake tool (tests/fakes/grok)
// prints 200,000 small text deltas and ends its turn:
//   - through the holder: `ovix-hold new --agent grok`, a viewer on the session's socket, and
//     one `say`; measured from the say until the viewer has the turn's last event, with every
//     event also in the event log (which the holder writes before any viewer);
//   - the floor: the same tool, started the same way, with its output piped into `cat`.
// Two ways of printing: each line in a write of its own (a tool that flushes every line), and
// the whole output in large writes. Reported per way: events (lines) per second through the
// holder and through the floor, their ratio, and the holder's CPU time for the turn.
//   OVIX_BENCH_LINES  lines per turn (default 200000)
//   OVIX_BENCH_HOLD   another ovix-hold to measure (default: the one beside this build)
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/piped_child.h"
#include "base/unix_socket.h"
#include "pty_bench.h"
#include "rude/frame.h"

namespace {

using ovix::bench::Clock;
using ovix::bench::cpu_seconds;
using ovix::bench::hold_program;
using ovix::bench::seconds_since;
using Json = nlohmann::json;

std::string fake_grok() { return std::string(OVIX_SOURCE_DIR) + "/tests/fakes/grok"; }

std::size_t lines_per_turn() {
  if (const char* n = std::getenv("OVIX_BENCH_LINES")) return std::strtoul(n, nullptr, 10);
  return 200000;
}

// A sandbox with the tool's output and the scripts that print it.
struct Setup {
  std::string dir;
  std::string deltas;
  std::size_t lines = lines_per_turn();

  Setup() {
    char name[] = "/tmp/ovlbXXXXXX";
    dir = ::mkdtemp(name);
    deltas = dir + "/deltas.jsonl";
    std::ofstream out(deltas);
    std::mt19937 rng(7);
    const char* words[] = {"the", "lane", "holds", "a", "tool", "that", "prints", "small", "deltas"};
    for (std::size_t i = 0; i < lines; ++i) {
      std::string text;
      for (std::size_t w = 0, n = 1 + rng() % 3; w < n; ++w) text += std::string(" ") + words[rng() % 9];
      out << R"({"type":"text","data":")" << text << "\"}\n";
    }
    out << R"({"type":"end","sessionId":"bench","stopReason":"end_turn","num_turns":1})" << "\n";
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("MOX_SESSIONS_DIR", (dir + "/s").c_str(), 1);
    ::setenv("SHELL", "/bin/sh", 1);
    ::setenv("OVIX_GROK_BIN", fake_grok().c_str(), 1);
  }
  ~Setup() { std::filesystem::remove_all(dir); }

  void use_script(const std::string& how) {
    const std::string path = dir + "/" + how + ".script";
    std::ofstream(path) << how << " " << deltas << "\nexit 0\n";
    ::setenv("OVIX_FAKE_SCRIPT", path.c_str(), 1);
  }
};

// Seconds for the tool's output to go through `cat`, the tool started through the login shell as
// a lane starts it.
double floor_seconds() {
  const auto t0 = Clock::now();
  ovix::Result<ovix::PipedChild> child = ovix::spawn_child(
      {"/bin/sh", "-c", "/bin/sh -l -c 'exec \"$@\"' sh \"$0\" --output-format streaming-json -p go | cat >/dev/null",
       fake_grok()},
      ovix::ChildStdio{false, false, -1, false, {}});
  if (!child.ok()) return -1;
  ovix::reap_blocking(child->pid);
  return seconds_since(t0);
}

struct Through {
  double seconds = 0;
  double holder_cpu = 0;
  std::size_t events = 0;
  std::size_t logged = 0;
};

// One turn through a holder: from the say until the viewer has the turn's session_end.
Through holder_turn(Setup& setup) {
  Through out;
  const std::optional<std::string> answer = ovix::run_for_output(
      {hold_program(), "new", "--agent", "grok", "--cwd", setup.dir}, std::chrono::seconds(30));
  const Json started = Json::parse(answer.value_or(""), nullptr, false);
  if (started.is_discarded() || !started.contains("id")) return out;
  const std::string id = started["id"];
  const pid_t holder = started["record"]["holder_pid"];
  const int fd = ovix::connect_unix(setup.dir + "/s/" + id + ".sock");
  const double cpu0 = cpu_seconds(holder);
  const auto t0 = Clock::now();
  ovix::send_all(fd, ovix::json_frame({{"op", "say"}, {"text", "go"}}));
  ovix::FrameDecoder decoder;
  std::vector<char> buf(1 << 20);
  bool done = false;
  while (!done) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    for (const ovix::Frame& frame : ovix::decoder_push(decoder, std::string_view(buf.data(), n))) {
      if (frame.kind != ovix::kFrameEvent) continue;
      ++out.events;
      // The last event of the turn; its own line is the only one that says so.
      if (frame.payload.find("\"session_end\"") != std::string::npos) done = true;
    }
  }
  out.seconds = seconds_since(t0);
  out.holder_cpu = cpu_seconds(holder) - cpu0;
  ::close(fd);
  std::ifstream log(setup.dir + "/s/" + id + ".events.jsonl");
  for (std::string line; std::getline(log, line);) ++out.logged;
  ovix::run_for_output({hold_program(), "end", id}, std::chrono::seconds(30));
  return out;
}

void run(benchmark::State& state, const std::string& how) {
  Setup setup;
  setup.use_script(how);
  double floor = 0, through = 0, cpu = 0;
  std::size_t events = 0, logged = 0;
  for (auto _ : state) {
    floor += floor_seconds();
    const Through t = holder_turn(setup);
    through += t.seconds;
    cpu += t.holder_cpu;
    events = t.events;
    logged = t.logged;
  }
  const double rounds = static_cast<double>(state.iterations());
  const double lines = static_cast<double>(setup.lines);
  state.counters["floor_lines_per_s"] = lines / (floor / rounds);
  state.counters["viewer_events_per_s"] = lines / (through / rounds);
  state.counters["ratio_to_floor"] = (floor / rounds) / (through / rounds);
  state.counters["holder_cpu_s"] = cpu / rounds;
  state.counters["viewer_events"] = static_cast<double>(events);
  state.counters["log_events"] = static_cast<double>(logged);
}

void BM_LaneLineByLine(benchmark::State& state) { run(state, "lines"); }
void BM_LaneBulk(benchmark::State& state) { run(state, "cat"); }

BENCHMARK(BM_LaneLineByLine)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneBulk)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
