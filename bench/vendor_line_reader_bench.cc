// The vendor line reader against a raw pipe: a child writes 100 MB of 1 KiB lines and then a
// JSON-RPC reply stamped with the monotonic clock at its write. "raw" reads the same stream to
// its end without splitting; "line_reader" waits for the reply through the reader. Counters:
// bytes per second, and for the reader the time from the reply's write to `reply` returning.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "base/json_fields.h"
#include "core/common/runner.h"
#include "core/vendors/vendor_usage.h"

namespace {

constexpr long kBytes = 100L * 1000 * 1000;

const char* kWriter = R"(
import os, time
line = b'{"jsonrpc":"2.0","method":"log","params":"' + b'x' * 980 + b'"}'
line = line + b'z' * (1023 - len(line)) + b'\n'
chunk = line * 1024
total = 0
while total < int(os.environ['BYTES']):
    os.write(1, chunk); total += len(chunk)
os.write(1, b'{"jsonrpc":"2.0","id":2,"result":{"t":%d}}\n' % time.monotonic_ns())
)";

mox::Child start() {
  mox::Command c;
  c.argv = {"/usr/bin/python3", "-c", kWriter};
  c.env = mox::Environment{{"BYTES", std::to_string(kBytes)}};
  return mox::Child::start(c, mox::Input::null_device, mox::Output::capture,
                           mox::ErrorOutput::discard);
}

double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void BM_RawPipe(benchmark::State& state) {
  std::string buf(1 << 16, '\0');
  for (auto _ : state) {
    mox::Child child = start();
    long total = 0;
    for (;;) {
      const ssize_t n = ::read(child.stdout_fd(), buf.data(), buf.size());
      if (n <= 0) break;
      total += n;
    }
    benchmark::DoNotOptimize(total);
    child.wait();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_LineReaderReply(benchmark::State& state) {
  double latency_sum = 0;
  double latency_min = 1e300;
  for (auto _ : state) {
    mox::Child child = start();
    std::optional<std::string> reply;
    int64_t returned = 0;
    {
      mox::VendorUsage::LineReader reader(child.release_stdout());
      reply = reader.reply(2, wall_now() + 120);
      timespec ts{};
      ::clock_gettime(CLOCK_MONOTONIC, &ts);
      returned = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
      child.wait();
    }
    if (!reply) {
      state.SkipWithError("no reply");
      break;
    }
    const auto doc = ovix::json::parse_object(*reply);
    const int64_t written = (*doc)["result"]["t"].get<int64_t>();
    const double us = static_cast<double>(returned - written) / 1e3;
    latency_sum += us;
    latency_min = std::min(latency_min, us);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
  state.counters["reply_latency_us"] =
      benchmark::Counter(latency_sum, benchmark::Counter::kAvgIterations);
  state.counters["reply_latency_min_us"] = latency_min;
}

BENCHMARK(BM_RawPipe)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LineReaderReply)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
