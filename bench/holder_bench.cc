// The holder against the physical limit of its pseudo-terminal, in one run:
//   - throughput: a viewer (a socket client reading frames) of a session that prints a large
//     file, against a plain reader of a pseudo-terminal running the same command;
//   - round trip: one keystroke through the holder and its echo back, against the same keystroke
//     written to a pseudo-terminal directly (median and 99th percentile of many samples);
//   - bells: the holder's own CPU time while a session prints 10 MiB of bells, against 10 MiB of
//     plain text (the escape reader finds a signal in every byte of the one, none in the other);
//   - greedy connections: the holder's resident size once 40 connections have each announced a
//     16 MiB input frame and sent as much of it as the holder would take;
//   - idle viewers: the status bytes per second that 200 read-only viewers of an idle session
//     (and its first viewer) receive together, and what their hellos cost while they arrive;
//   - replay on connect: the time from a new connection to the last byte of the kept output it
//     is replayed, once the session has printed more than the ring keeps (a day's mix of output
//     with editor queries, and output that is nothing but escapes).
// Both sides run the command the way the holder does (through the login shell), so the only
// difference measured is the holder itself. Figures are reported as counters; nothing is judged.
//   OVIX_BENCH_MIB   size of the printed file in MiB (default 256)
//   OVIX_BENCH_HOLD  another ovix-hold to measure (default: the one beside this build)
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/unix_socket.h"
#include "hold/holder/holder_flags.h"
#include "pty_bench.h"
#include "rude/frame.h"
#include "session_output.h"

namespace {

using ovix::bench::Clock;
using ovix::bench::cpu_seconds;
using ovix::bench::hold_program;
using ovix::bench::make_text_file;
using ovix::bench::median;
using ovix::bench::percentile;
using ovix::bench::seconds_since;

struct Scratch : ovix::bench::Scratch {
  Scratch() : ovix::bench::Scratch("hb") {}
};

std::vector<std::string> shell_words(const std::vector<std::string>& command) {
  std::vector<std::string> words = {ovix::login_shell(), "-l", "-c", "exec \"$@\"", "sh"};
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

// A command in a new pseudo-terminal of 100 by 30, as the holder starts it.
pid_t start_in_pty(const std::vector<std::string>& command, int& master) {
  return ovix::bench::start_in_pty(shell_words(command), master);
}

// A held session in its own sessions folder, with its first viewer connected and sized.
struct Held {
  pid_t holder = -1;
  int viewer = -1;
  std::string socket;
  ovix::FrameDecoder decoder;

  Held(const std::string& sessions, const std::vector<std::string>& command) {
    const std::string id = "b" + std::to_string(::getpid() % 100000);
    holder = ovix::bench::start_holder(sessions, id, command);
    socket = sessions + "/" + id + ".sock";
    for (int i = 0; i < 2000 && viewer < 0; ++i) {
      viewer = ovix::connect_unix(socket);
      if (viewer < 0) ::usleep(1000);
    }
    ovix::send_all(viewer, ovix::json_frame({{"op", "resize"}, {"cols", 100}, {"rows", 30}}));
  }
  ~Held() {
    if (viewer >= 0) {
      ovix::send_all(viewer, ovix::json_frame({{"op", "kill"}}));
      char b[65536];
      while (::read(viewer, b, sizeof b) > 0) {
      }
      ::close(viewer);
    }
    // A holder that dropped this viewer never got the kill: it is ended by signal instead.
    ovix::bench::reap_holder(holder);
  }

  // Reads one batch of frames and returns the output bytes they carry (appended to `out` when
  // given); -1 when the connection ended.
  long read_output(std::string* out = nullptr) {
    static thread_local std::vector<char> buffer(1 << 20);
    const ssize_t n = ::read(viewer, buffer.data(), buffer.size());
    if (n <= 0) return -1;
    long bytes = 0;
    for (const ovix::Frame& f : ovix::decoder_push(decoder, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      if (f.kind != ovix::kFrameOutput) continue;
      bytes += static_cast<long>(f.payload.size());
      if (out) out->append(f.payload);
    }
    return bytes;
  }
};

// Bytes per second of a plain reader of the command's pseudo-terminal; `total` is what it read.
double plain_pty_rate(const std::vector<std::string>& command, std::size_t& total) {
  int master = -1;
  const auto t0 = Clock::now();
  const pid_t pid = start_in_pty(command, master);
  std::vector<char> buffer(64 << 10);
  total = 0;
  for (;;) {
    const ssize_t n = ::read(master, buffer.data(), buffer.size());
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  const double rate = static_cast<double>(total) / seconds_since(t0);
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return rate;
}

// Bytes per second reaching one viewer of the command held by the holder, until `total` bytes.
double held_rate(const std::string& sessions, const std::vector<std::string>& command,
                 std::size_t total, bool& complete) {
  const auto t0 = Clock::now();
  Held held(sessions, command);
  std::size_t seen = 0;
  while (seen < total) {
    const long n = held.read_output();
    if (n < 0) break;
    seen += static_cast<std::size_t>(n);
  }
  complete = seen == total;
  return static_cast<double>(seen) / seconds_since(t0);
}

// The pseudo-terminal's speed varies with the scheduler from run to run, so the two readers
// take turns, several rounds, and the medians are compared.
void BM_HolderThroughputAgainstPlainPty(benchmark::State& state) {
  const char* mib_text = std::getenv("OVIX_BENCH_MIB");
  const std::size_t mib = mib_text ? std::stoul(mib_text) : 256;
  constexpr int kRounds = 3;
  Scratch scratch;
  const std::string file = scratch.dir + "/big.txt";
  if (!make_text_file(file, mib << 20)) {
    state.SkipWithError("cannot write the file to print");
    return;
  }
  const std::vector<std::string> command = {"cat", file};
  std::vector<double> plain, held;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::size_t total = 0;
      plain.push_back(plain_pty_rate(command, total));
      bool complete = false;
      held.push_back(held_rate(scratch.dir + "/s", command, total, complete));
      if (!complete) state.SkipWithError("the viewer did not get every byte");
    }
  }
  state.counters["plain_MiB_per_s"] = median(plain) / (1 << 20);
  state.counters["holder_MiB_per_s"] = median(held) / (1 << 20);
  state.counters["ratio"] = median(held) / median(plain);
}
BENCHMARK(BM_HolderThroughputAgainstPlainPty)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HolderRoundTripAgainstDirectPty(benchmark::State& state) {
  constexpr int kSamples = 5000;
  constexpr int kWarmup = 200;
  // The program echoes every byte itself, as an editor or a shell's line editor would.
  const std::vector<std::string> command = {"sh", "-c", "stty raw -echo; echo ready; exec cat"};
  Scratch scratch;
  std::vector<double> direct, through;
  for (auto _ : state) {
    int master = -1;
    const pid_t pid = start_in_pty(command, master);
    std::string start;
    char c;
    while (start.find("ready") == std::string::npos && ::read(master, &c, 1) == 1) start += c;
    for (int i = 0; i < kSamples + kWarmup; ++i) {
      const auto t0 = Clock::now();
      ::write(master, "x", 1);
      while (::read(master, &c, 1) == 1 && c != 'x') {
      }
      if (i >= kWarmup) direct.push_back(seconds_since(t0) * 1e6);
    }
    ::close(master);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    Held held(scratch.dir + "/s", command);
    const std::string key = ovix::encode_frame(ovix::kFrameInput, "x").value();
    std::string ready;
    while (ready.find("ready") == std::string::npos && held.read_output(&ready) >= 0) {
    }
    for (int i = 0; i < kSamples + kWarmup; ++i) {
      const auto t0 = Clock::now();
      ovix::send_all(held.viewer, key);
      std::string out;
      while (out.find('x') == std::string::npos) {
        if (held.read_output(&out) < 0) break;
      }
      if (i >= kWarmup) through.push_back(seconds_since(t0) * 1e6);
    }
  }
  state.counters["direct_median_us"] = percentile(direct, 0.5);
  state.counters["direct_p99_us"] = percentile(direct, 0.99);
  state.counters["holder_median_us"] = percentile(through, 0.5);
  state.counters["holder_p99_us"] = percentile(through, 0.99);
}
BENCHMARK(BM_HolderRoundTripAgainstDirectPty)->Iterations(1)->Unit(benchmark::kMillisecond);

// The holder's CPU time (and the relay's wall time) from its first viewer's size to the end
// marker, while the session prints `file`.
struct Relayed {
  double cpu = 0;
  double wall = 0;
  bool complete = false;
};

Relayed relay_file(const std::string& sessions, const std::string& file) {
  constexpr std::string_view kEnd = "OVIX-BENCH-END";
  Relayed r;
  const auto t0 = Clock::now();
  Held held(sessions, {"sh", "-c", "cat \"$0\"; printf OVIX-BENCH-END; exec cat", file});
  const double cpu0 = cpu_seconds(held.holder);
  std::string tail;
  while (tail.find(kEnd) == std::string::npos) {
    std::string out;
    if (held.read_output(&out) < 0) return r;
    tail = tail.substr(tail.size() > kEnd.size() ? tail.size() - kEnd.size() : 0) + out;
  }
  r.cpu = cpu_seconds(held.holder) - cpu0;
  r.wall = seconds_since(t0);
  r.complete = true;
  return r;
}

void BM_HolderCpuBellsAgainstPlainText(benchmark::State& state) {
  constexpr std::size_t kBytes = 10u << 20;
  constexpr int kRounds = 5;
  Scratch scratch;
  const std::string plain = scratch.dir + "/plain.txt", bells = scratch.dir + "/bells";
  if (!make_text_file(plain, kBytes) || !(std::ofstream(bells) << std::string(kBytes, '\a'))) {
    state.SkipWithError("cannot write the files to print");
    return;
  }
  std::vector<double> plain_cpu, bells_cpu, plain_wall, bells_wall;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const Relayed p = relay_file(scratch.dir + "/s", plain);
      const Relayed b = relay_file(scratch.dir + "/s", bells);
      if (!p.complete || !b.complete) state.SkipWithError("the viewer did not get the end marker");
      plain_cpu.push_back(p.cpu);
      bells_cpu.push_back(b.cpu);
      plain_wall.push_back(p.wall);
      bells_wall.push_back(b.wall);
    }
  }
  state.counters["plain_cpu_ms"] = median(plain_cpu) * 1e3;
  state.counters["bells_cpu_ms"] = median(bells_cpu) * 1e3;
  state.counters["cpu_ratio"] = median(bells_cpu) / median(plain_cpu);
  state.counters["plain_relay_ms"] = median(plain_wall) * 1e3;
  state.counters["bells_relay_ms"] = median(bells_wall) * 1e3;
}
BENCHMARK(BM_HolderCpuBellsAgainstPlainText)->Iterations(1)->Unit(benchmark::kMillisecond);

// A figure of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
double status_kib(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(key + ":")) continue;
    std::istringstream fields(line.substr(key.size() + 1));
    double kib = 0;
    fields >> kib;
    return kib;
  }
  return 0;
}

void BM_HolderGreedyConnections(benchmark::State& state) {
  constexpr int kConnections = 40;
  constexpr std::size_t kAnnounced = 16u << 20;
  Scratch scratch;
  for (auto _ : state) {
    Held held(scratch.dir + "/s", {"cat"});
    std::string ready;
    ovix::send_all(held.viewer, ovix::encode_frame(ovix::kFrameInput, "ready\n").value());
    while (ready.find("ready") == std::string::npos && held.read_output(&ready) >= 0) {
    }
    state.counters["idle_rss_mib"] = status_kib(held.holder, "VmRSS") / 1024;
    const std::string chunk(1u << 20, 'x');
    std::vector<int> greedy;
    std::size_t sent_total = 0;
    for (int i = 0; i < kConnections; ++i) {
      const int fd = ovix::connect_unix(held.socket);
      if (fd < 0) break;
      greedy.push_back(fd);
      // A holder that takes nothing more stops the sending after a second, not for ever.
      const timeval limit{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      const auto header = ovix::frame_header(ovix::kFrameInput, kAnnounced);
      if (!ovix::send_all(fd, std::string_view(header.data(), header.size()))) continue;
      // All but the frame's last byte: the holder keeps it as a partial frame, or closes.
      for (std::size_t sent = 0; sent + 1 < kAnnounced;) {
        const std::size_t n = std::min(chunk.size(), kAnnounced - 1 - sent);
        const ssize_t wrote = ::send(fd, chunk.data(), n, MSG_NOSIGNAL);
        if (wrote <= 0) break;
        sent += static_cast<std::size_t>(wrote);
        sent_total += static_cast<std::size_t>(wrote);
      }
    }
    // The session still answers, so the holder has read what it was going to read.
    ovix::send_all(held.viewer, ovix::encode_frame(ovix::kFrameInput, "after\n").value());
    std::string after;
    while (after.find("after") == std::string::npos && held.read_output(&after) >= 0) {
    }
    state.counters["greedy_rss_mib"] = status_kib(held.holder, "VmRSS") / 1024;
    state.counters["greedy_peak_mib"] = status_kib(held.holder, "VmHWM") / 1024;
    state.counters["greedy_sent_mib"] = static_cast<double>(sent_total) / (1u << 20);
    for (const int fd : greedy) ::close(fd);
  }
}
BENCHMARK(BM_HolderGreedyConnections)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reads what every connection has for `seconds` and returns the bytes read in all.
std::size_t drain_for(const std::vector<int>& fds, double seconds) {
  std::vector<pollfd> watch;
  for (const int fd : fds) watch.push_back({fd, POLLIN, 0});
  std::vector<char> buffer(1 << 16);
  std::size_t total = 0;
  const auto t0 = Clock::now();
  while (seconds_since(t0) < seconds) {
    if (::poll(watch.data(), watch.size(), 50) <= 0) continue;
    for (pollfd& p : watch) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
      if (n > 0) total += static_cast<std::size_t>(n);
      else p.fd = -1;  // gone: no longer watched
    }
  }
  return total;
}

void BM_HolderIdleViewersStatus(benchmark::State& state) {
  constexpr int kViewers = 200;
  constexpr double kWindow = 5;
  Scratch scratch;
  for (auto _ : state) {
    Held held(scratch.dir + "/s", {"cat"});
    std::vector<int> viewers;
    const auto t0 = Clock::now();
    for (int i = 0; i < kViewers; ++i) {
      const int fd = ovix::connect_unix(held.socket);
      if (fd < 0) break;
      ovix::send_all(fd, ovix::json_frame({{"op", "hello"}, {"role", "viewer"}, {"mode", "read_only"}}));
      viewers.push_back(fd);
    }
    // The first viewer is read as well, as the others are: one that never reads is dropped.
    viewers.push_back(held.viewer);
    // What the arrivals cost: everything read until a second after the last hello.
    const std::size_t joining = drain_for(viewers, 1.0);
    state.counters["join_mib"] = static_cast<double>(joining) / (1u << 20);
    state.counters["join_s"] = seconds_since(t0);
    const std::size_t idle = drain_for(viewers, kWindow);
    state.counters["viewers"] = static_cast<double>(viewers.size());
    state.counters["idle_status_bytes_per_s"] = static_cast<double>(idle) / kWindow;
    viewers.pop_back();
    for (const int fd : viewers) ::close(fd);
  }
}
BENCHMARK(BM_HolderIdleViewersStatus)->Iterations(1)->Unit(benchmark::kMillisecond);

// Connects to the session and reads until the replay's 'o' frame is whole; the seconds that
// took, and the frame's size in `bytes` (0 when the connection ended first).
double replay_seconds(const std::string& socket, std::size_t& bytes) {
  const auto t0 = Clock::now();
  const int fd = ovix::connect_unix(socket);
  bytes = 0;
  if (fd < 0) return 0;
  ovix::FrameDecoder decoder;
  std::vector<char> buffer(1 << 20);
  while (bytes == 0) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    for (const ovix::Frame& f :
         ovix::decoder_push(decoder, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      if (f.kind == ovix::kFrameOutput) bytes = f.payload.size();
    }
  }
  const double seconds = seconds_since(t0);
  ::close(fd);
  return seconds;
}

template <std::string (*Make)(std::size_t)>
void BM_HolderReplayOnConnect(benchmark::State& state) {
  constexpr int kConnections = 40;
  Scratch scratch;
  const std::string file = scratch.dir + "/printed";
  if (!(std::ofstream(file) << Make(3u << 19))) {  // 1.5 MiB: the ring has wrapped
    state.SkipWithError("cannot write the file to print");
    return;
  }
  for (auto _ : state) {
    Held held(scratch.dir + "/s", {"sh", "-c", "cat \"$0\"; printf OVIX-BENCH-END; exec cat", file});
    std::string seen;
    while (seen.find("OVIX-BENCH-END") == std::string::npos && held.read_output(&seen) >= 0) {
    }
    std::vector<double> samples;
    std::size_t bytes = 0;
    for (int i = 0; i < kConnections; ++i) {
      samples.push_back(replay_seconds(held.socket, bytes));
      if (bytes == 0) state.SkipWithError("no replay");
    }
    state.counters["replay_bytes"] = static_cast<double>(bytes);
    state.counters["connect_to_last_byte_ms_p50"] = median(samples) * 1e3;
    state.counters["connect_to_last_byte_ms_p90"] = percentile(samples, 0.9) * 1e3;
  }
}
BENCHMARK(BM_HolderReplayOnConnect<ovix::bench::session_output>)
    ->Name("BM_HolderReplayOnConnectSessionOutput")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HolderReplayOnConnect<ovix::bench::dense_escapes>)
    ->Name("BM_HolderReplayOnConnectDenseEscapes")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
