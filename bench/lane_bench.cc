// An agent lane against the floor of a plain pipe, in one run. A fake tool (tests/fakes/grok)
// prints 200,000 small text deltas and ends its turn:
//   - through the holder: `ovix-hold new --agent grok`, a viewer on the session's socket, and
//     one `say`; measured from the say until the viewer has the turn's last event, with every
//     event also in the event log (which the holder writes before any viewer);
//   - the floor: the same tool, started the same way, with its output piped into `cat`.
// Two ways of printing: each line in a write of its own (a tool that flushes every line), and
// the whole output in large writes. Reported per way: events (lines) per second through the
// holder and through the floor, their ratio, and the holder's CPU time for the turn.
//
// A third case weighs large events against the cost of reading them at all: the tool prints 200
// text events of 1 MiB each in large writes. Reported beside each other: the rate of a plain
// nlohmann parse of the same lines in this process (parse_MB_per_s), the rate at which they reach
// the viewer (viewer_MB_per_s), and the rate at which they reach the event log (log_MB_per_s: the
// bytes logged over the time to the log's last change; the log stops at its 64 MiB cap, so it
// holds the first events and the cap's marker). Both rates are taken over the events after the
// first large one, timed from its arrival at the viewer, so that the tool's own start-up is left
// out, as it is from the parse.
//   OVIX_BENCH_LINES        lines per turn (default 200000)
//   OVIX_BENCH_LARGE_LINES  events of the large case (default 200)
//   OVIX_BENCH_LARGE_KIB    size of each of them (default 1024)
//   OVIX_BENCH_LARGE_SHAPE  "text" (default: text events) or "call" (tool calls whose input is
//                           an object of many small members)
//   OVIX_BENCH_HOLD         another ovix-hold to measure (default: the one beside this build)
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/spawn.h"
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

std::size_t env_count(const char* name, std::size_t fallback) {
  if (const char* n = std::getenv(name)) return std::strtoul(n, nullptr, 10);
  return fallback;
}

// Small deltas as a tool streams them: a few words each.
void write_small_deltas(std::ofstream& out, std::size_t lines) {
  std::mt19937 rng(7);
  const char* words[] = {"the", "lane", "holds", "a", "tool", "that", "prints", "small", "deltas"};
  for (std::size_t i = 0; i < lines; ++i) {
    std::string text;
    for (std::size_t w = 0, n = 1 + rng() % 3; w < n; ++w) text += std::string(" ") + words[rng() % 9];
    out << R"({"type":"text","data":")" << text << "\"}\n";
  }
}

// Large events, `bytes` each. "text": prose with an escaped line feed, a quoted word and a
// non-ASCII letter now and then, as a tool's long answer or a file it quotes. "call": a tool call
// whose input is an object of many small members, as a tool's structured arguments.
void write_large_deltas(std::ofstream& out, std::size_t lines, std::size_t bytes,
                        const std::string& shape) {
  std::mt19937 rng(11);
  const char* words[] = {"the",   "lane",  "holds", "a",         "tool",    "that",
                         "prints", "large", "events", "\\\"quoted\\\"", "caf\u00e9", "\\n"};
  for (std::size_t i = 0; i < lines; ++i) {
    if (shape == "call") {
      std::string line = R"({"type":"tool_call","toolCallId":"c)" + std::to_string(i) +
                         R"(","toolName":"edit","rawInput":{)";
      for (std::size_t k = 0; line.size() + 40 < bytes; ++k) {
        line += "\"k" + std::to_string(k) + "\":[" + std::to_string(rng() % 1000) + ",\"" +
                words[rng() % 9] + "\",true],";
      }
      line.back() = '}';
      out << line << "}\n";
      continue;
    }
    std::string line = R"({"type":"text","data":")";
    while (line.size() + 3 < bytes) line += std::string(" ") + words[rng() % 12];
    line.resize(bytes - 3);
    // A cut may leave half an escape: the line ends on a plain letter instead.
    while (line.back() == '\\' || static_cast<unsigned char>(line.back()) >= 0x80) line.pop_back();
    out << line << "\"}\n";
  }
}

// A sandbox with the tool's output and the scripts that print it.
struct Setup {
  std::string dir;
  std::string deltas;
  std::size_t lines = 0;

  // `large_bytes` 0: small deltas; otherwise events of that size.
  explicit Setup(std::size_t large_bytes = 0) {
    char name[] = "/tmp/ovlbXXXXXX";
    dir = ::mkdtemp(name);
    deltas = dir + "/deltas.jsonl";
    std::ofstream out(deltas);
    if (large_bytes == 0) {
      lines = env_count("OVIX_BENCH_LINES", 200000);
      write_small_deltas(out, lines);
    } else {
      lines = env_count("OVIX_BENCH_LARGE_LINES", 200);
      const char* shape = std::getenv("OVIX_BENCH_LARGE_SHAPE");
      write_large_deltas(out, lines, large_bytes, shape ? shape : "text");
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
  ovix::Result<ovix::SpawnedChild> child = ovix::spawn_process(
      {"/bin/sh", "-c", "/bin/sh -l -c 'exec \"$@\"' sh \"$0\" --output-format streaming-json -p go | cat >/dev/null",
       fake_grok()},
      ovix::SpawnOptions{});
  if (!child.ok()) return -1;
  ovix::reap_blocking(child->pid);
  return seconds_since(t0);
}

struct Through {
  double seconds = 0;
  double holder_cpu = 0;
  std::size_t events = 0;
  std::size_t logged = 0;
  // After the first large event (the tool's first line, once the tool runs), from its arrival at
  // the viewer:
  std::size_t rest_bytes = 0;  // of the event lines the viewer received
  double rest_seconds = 0;     // ... to the last event's
  std::size_t log_bytes = 0;   // of the lines logged
  double log_seconds = 0;      // ... to the log's last change
};

// Larger than any event but the tool's large lines.
constexpr std::size_t kLargeEvent = 64u << 10;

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
  std::optional<Clock::time_point> first;
  std::chrono::system_clock::time_point first_wall;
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
      if (first) {
        out.rest_bytes += frame.payload.size();
      } else if (frame.payload.size() > kLargeEvent) {
        first = Clock::now();
        first_wall = std::chrono::system_clock::now();
      }
      // The last event of the turn; its own line is the only one that says so.
      if (frame.payload.find("\"session_end\"") != std::string::npos) done = true;
    }
  }
  out.seconds = seconds_since(t0);
  if (first) out.rest_seconds = seconds_since(*first);
  out.holder_cpu = cpu_seconds(holder) - cpu0;
  ::close(fd);
  const std::string log_path = setup.dir + "/s/" + id + ".events.jsonl";
  std::ifstream log(log_path);
  bool after_first = false;
  for (std::string line; std::getline(log, line);) {
    ++out.logged;
    if (after_first) out.log_bytes += line.size() + 1;
    if (line.size() > kLargeEvent) after_first = true;
  }
  struct stat st {};
  if (::stat(log_path.c_str(), &st) == 0) {
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    out.log_seconds = std::chrono::duration<double>(changed - first_wall).count();
  }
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

// MB/s of a plain nlohmann parse of every line of `path` (the physical limit of reading them).
double plain_parse_mb_per_s(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  for (std::string line; std::getline(in, line);) {
    bytes += line.size();
    lines.push_back(std::move(line));
  }
  const auto t0 = Clock::now();
  std::size_t objects = 0;
  for (const std::string& line : lines) objects += Json::parse(line).is_object() ? 1 : 0;
  benchmark::DoNotOptimize(objects);
  return static_cast<double>(bytes) / 1e6 / seconds_since(t0);
}

void BM_LaneLineByLine(benchmark::State& state) { run(state, "lines"); }
void BM_LaneBulk(benchmark::State& state) { run(state, "cat"); }

// Large events in large writes: each rate beside the plain parse of the same lines.
void BM_LaneLargeEvents(benchmark::State& state) {
  Setup setup(env_count("OVIX_BENCH_LARGE_KIB", 1024) << 10);
  setup.use_script("cat");
  double parse = 0, viewer_rate = 0, cpu = 0, log_rate = 0;
  Through last;
  for (auto _ : state) {
    parse += plain_parse_mb_per_s(setup.deltas);
    last = holder_turn(setup);
    cpu += last.holder_cpu;
    if (last.rest_seconds > 0) viewer_rate += static_cast<double>(last.rest_bytes) / 1e6 / last.rest_seconds;
    if (last.log_seconds > 0) log_rate += static_cast<double>(last.log_bytes) / 1e6 / last.log_seconds;
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["parse_MB_per_s"] = parse / rounds;
  state.counters["viewer_MB_per_s"] = viewer_rate / rounds;
  state.counters["log_MB_per_s"] = log_rate / rounds;
  // The target: each at least half the parse's rate.
  state.counters["viewer_to_parse"] = viewer_rate / parse;
  state.counters["log_to_parse"] = log_rate / parse;
  state.counters["holder_cpu_s"] = cpu / rounds;
  state.counters["viewer_events"] = static_cast<double>(last.events);
  state.counters["log_events"] = static_cast<double>(last.logged);
}

BENCHMARK(BM_LaneLineByLine)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneBulk)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneLargeEvents)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
