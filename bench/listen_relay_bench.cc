// The listener's attach bridge against its floor, a viewer connected to the holder's socket
// directly. One real held session serves both, one connection at a time:
//   - throughput: the session prints a large file; the bytes of output that reach a driver
//     attached through the bridge (over loopback TCP) against a driver on the holder's socket;
//   - capacity: the same with a stand-in holder that writes frames as fast as the socket takes
//     them, so that the bridge's own cost shows;
//   - round trip: one keystroke through the bridge to a program that echoes it, and its echo
//     back, against the same keystroke sent on the holder's socket (median and 99th percentile).
// The two take turns for several rounds and the medians are compared. Figures are reported as
// counters; nothing is judged.
//   OVIX_BENCH_MIB   size of the printed file in MiB (default 128)
//   OVIX_BENCH_HOLD  another ovix-hold to measure (default: the one beside this build)
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/unix_socket.h"
#include "core/access/term_rude.h"
#include "listen/listener_server.h"
#include "listen/log.h"
#include "pty_bench.h"
#include "rude/frame.h"

namespace {

using ovix::bench::Clock;
using ovix::bench::hold_program;
using ovix::bench::median;
using ovix::bench::percentile;
using ovix::bench::seconds_since;

struct Scratch : ovix::bench::Scratch {
  Scratch() : ovix::bench::Scratch("lr") {}
};

// One end of a stream of frames, read a batch at a time.
struct FrameReader {
  int fd = -1;
  ovix::FrameDecoder decoder;
  std::vector<char> buffer = std::vector<char>(1 << 20);

  explicit FrameReader(int fd) : fd(fd) {}
  FrameReader(const FrameReader&) = delete;
  ~FrameReader() {
    if (fd >= 0) ::close(fd);
  }
  // Reads one batch; the output bytes it completes are appended to `out`. False at the end.
  bool read(std::string& out) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) return false;
    for (const ovix::Frame& f :
         ovix::decoder_push(decoder, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      if (f.kind == ovix::kFrameOutput) out += f.payload;
    }
    return true;
  }
  // Reads until the output ends with `marker`; the output bytes read, or -1 at the end.
  long until(std::string_view marker) {
    std::string tail;
    long total = 0;
    while (tail.size() < marker.size() || tail.compare(tail.size() - marker.size(), marker.size(), marker) != 0) {
      std::string out;
      if (!read(out)) return -1;
      total += static_cast<long>(out.size());
      tail += out;
      if (tail.size() > 4096) tail.erase(0, tail.size() - 4096);
    }
    return total;
  }
  void type(std::string_view text) const { ovix::send_all(fd, ovix::encode_frame(ovix::kFrameInput, text).value()); }
};

// A held session in its own sessions folder.
struct Held {
  pid_t holder = -1;
  std::string sessions, id, socket;

  Held(const std::string& dir, const std::vector<std::string>& command)
      : sessions(dir + "/s"), id("0b1c2d3e"), socket(sessions + "/" + id + ".sock") {
    holder = ovix::bench::start_holder(sessions, id, command);
  }
  ~Held() {
    const int fd = ovix::connect_unix(socket);
    if (fd >= 0) {
      ovix::send_all(fd, ovix::json_frame({{"op", "kill"}}));
      ::close(fd);
    }
    ovix::bench::reap_holder(holder);
  }

  // A driver on the holder's socket, the session sized; -1 when the holder never answered.
  int direct() const {
    int fd = -1;
    for (int i = 0; i < 3000 && fd < 0; ++i) {
      fd = ovix::connect_unix(socket);
      if (fd < 0) ::usleep(1000);
    }
    if (fd < 0) return -1;
    ovix::send_all(fd, ovix::json_frame({{"op", "hello"}, {"mode", "driver"}, {"role", "driver"},
                                         {"actor", "driver:bench@here"}}));
    ovix::send_all(fd, ovix::json_frame({{"op", "resize"}, {"cols", 100}, {"rows", 30}}));
    return fd;
  }
};

// The listener's service, in this process, with its files in the scratch folder.
struct Service {
  std::unique_ptr<mox::ListenerServer> server;

  Service(const std::string& dir, const std::string& sessions) {
    mox::ListenerServer::Settings s;
    s.home = dir;
    s.sessionsDir = sessions;
    s.rosterPath = dir + "/people.toml";
    s.auditPath = dir + "/audit.jsonl";
    s.port = 0;
    s.log = std::make_shared<mox::ListenerLog>(dir + "/listener.log");
    s.end = [](int) {};
    server = std::make_unique<mox::ListenerServer>(s);
  }

  // A remote driver attached through the bridge over loopback TCP: the remote's descriptor.
  int attach(const std::string& id) {
    using asio::ip::tcp;
    tcp::acceptor acceptor(server->q().context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(acceptor.local_endpoint().port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_shared<tcp::socket>(server->q().context());
    mox::Access::Grant grant;
    grant.login = "bench@example.com";
    grant.role = mox::LobbyRole::driver;
    grant.projects = {"*"};
    server->q().sync([&] {
      acceptor.accept(*conn);
      server->attach(conn, id, {"bench@example.com", "here", {}}, grant, "bench");
    });
    return fd;
  }
};

// Output bytes per second reaching `reader` while the session prints the file once.
double rate(FrameReader& reader, const std::string& round, bool& complete) {
  const std::string marker = "END-" + round;
  const auto t0 = Clock::now();
  reader.type("go " + round + "\n");
  const long bytes = reader.until(marker);
  complete = bytes > 0;
  return static_cast<double>(bytes) / seconds_since(t0);
}

void BM_RelayThroughputAgainstDirect(benchmark::State& state) {
  const char* mib_text = std::getenv("OVIX_BENCH_MIB");
  const std::size_t mib = mib_text ? std::stoul(mib_text) : 128;
  constexpr int kRounds = 5;
  Scratch scratch;
  const std::string file = scratch.dir + "/big.txt";
  if (!ovix::bench::make_text_file(file, mib << 20)) {
    state.SkipWithError("cannot write the file to print");
    return;
  }
  // Each line typed prints the file, then a marker naming the line.
  Held held(scratch.dir, {"sh", "-c", "stty -echo; while read go n; do cat \"$0\"; printf END-$n; done", file});
  Service service(scratch.dir, held.sessions);
  std::vector<double> direct, bridged;
  bool complete = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      bool ok = false;
      {
        FrameReader reader(held.direct());
        direct.push_back(rate(reader, "d" + std::to_string(round), ok));
        complete = complete && ok;
      }
      {
        FrameReader reader(service.attach(held.id));
        bridged.push_back(rate(reader, "b" + std::to_string(round), ok));
        complete = complete && ok;
      }
    }
  }
  if (!complete) state.SkipWithError("a reader did not get the end marker");
  state.counters["direct_MiB_per_s"] = median(direct) / (1 << 20);
  state.counters["bridge_MiB_per_s"] = median(bridged) / (1 << 20);
  state.counters["ratio"] = median(bridged) / median(direct);
}
BENCHMARK(BM_RelayThroughputAgainstDirect)->Iterations(1)->Unit(benchmark::kMillisecond);

// A stand-in for a holder that is never the bottleneck: every connection to its socket gets
// `bytes` of output frames as fast as it takes them, then the end of the stream. It measures
// what the bridge itself costs, which the pseudo-terminal's pace hides in the test above.
struct Firehose {
  int listener = -1;
  std::thread thread;

  Firehose(const std::string& socket, std::size_t bytes) {
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = ovix::unix_address(socket);
    ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::listen(listener, 4);
    thread = std::thread([this, bytes] {
      const std::string frame = ovix::encode_frame(ovix::kFrameOutput, std::string(65536, 'x')).value();
      for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        for (std::size_t sent = 0; sent < bytes && ovix::send_all(fd, frame); sent += 65536) {
        }
        ::close(fd);
      }
    });
  }
  ~Firehose() {
    ::shutdown(listener, SHUT_RDWR);
    thread.join();
    ::close(listener);
  }
};

// Output bytes per second from the first byte to the end of the stream.
double drain(FrameReader& reader, bool& complete, std::size_t expected) {
  const auto t0 = Clock::now();
  std::size_t total = 0;
  std::string out;
  while (reader.read(out)) {
    total += out.size();
    out.clear();
  }
  complete = total == expected;
  return static_cast<double>(total) / seconds_since(t0);
}

void BM_RelayCapacityAgainstDirectSocket(benchmark::State& state) {
  const std::size_t bytes = 1024u << 20;
  constexpr int kRounds = 5;
  Scratch scratch;
  const std::string sessions = scratch.dir + "/s";
  std::filesystem::create_directory(sessions);
  Firehose source(sessions + "/0c1d2e3f.sock", bytes);
  Service service(scratch.dir, sessions);
  std::vector<double> direct, bridged;
  bool complete = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      bool ok = false;
      {
        FrameReader reader(ovix::connect_unix(sessions + "/0c1d2e3f.sock"));
        direct.push_back(drain(reader, ok, bytes));
        complete = complete && ok;
      }
      {
        FrameReader reader(service.attach("0c1d2e3f"));
        bridged.push_back(drain(reader, ok, bytes));
        complete = complete && ok;
      }
    }
  }
  if (!complete) state.SkipWithError("a reader did not get every byte");
  state.counters["direct_MiB_per_s"] = median(direct) / (1 << 20);
  state.counters["bridge_MiB_per_s"] = median(bridged) / (1 << 20);
  state.counters["ratio"] = median(bridged) / median(direct);
}
BENCHMARK(BM_RelayCapacityAgainstDirectSocket)->Iterations(1)->Unit(benchmark::kMillisecond);

// Microseconds from sending one keystroke to reading its echo, `samples` times after a warm-up.
std::vector<double> roundTrips(FrameReader& reader, int samples) {
  constexpr int kWarmup = 200;
  std::vector<double> times;
  for (int i = 0; i < samples + kWarmup; ++i) {
    const std::string key(1, static_cast<char>('a' + i % 26));
    const auto t0 = Clock::now();
    reader.type(key);
    if (reader.until(key) < 0) break;
    if (i >= kWarmup) times.push_back(seconds_since(t0) * 1e6);
  }
  return times;
}

void BM_RelayRoundTripAgainstDirect(benchmark::State& state) {
  constexpr int kSamples = 3000;
  Scratch scratch;
  // The program echoes every byte itself, as an editor or a shell's line editor would.
  Held held(scratch.dir, {"sh", "-c", "stty raw -echo; exec cat"});
  Service service(scratch.dir, held.sessions);
  std::vector<double> direct, bridged;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      {
        FrameReader reader(held.direct());
        const auto t = roundTrips(reader, kSamples);
        direct.insert(direct.end(), t.begin(), t.end());
      }
      {
        FrameReader reader(service.attach(held.id));
        const auto t = roundTrips(reader, kSamples);
        bridged.insert(bridged.end(), t.begin(), t.end());
      }
    }
  }
  if (direct.size() != bridged.size()) state.SkipWithError("an echo did not come back");
  state.counters["direct_median_us"] = percentile(direct, 0.5);
  state.counters["direct_p99_us"] = percentile(direct, 0.99);
  state.counters["bridge_median_us"] = percentile(bridged, 0.5);
  state.counters["bridge_p99_us"] = percentile(bridged, 0.99);
}
BENCHMARK(BM_RelayRoundTripAgainstDirect)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
