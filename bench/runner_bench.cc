// The process runner draining a child's two output pipes at once, against `cat` moving the same
// bytes without the runner. The child writes one 200 MB file to standard output and, at the same
// time, to standard error (400 MB in all):
//   Floor/discard   two cats write straight to the null device (what producing the bytes costs)
//   Floor/pipes     each cat pipes into another cat that writes to the null device (the kernel
//                   moving the bytes through two pipes with a reader that does nothing else)
//   Runner/drain    the runner reads both pipes and keeps nothing (caps of 0): its own cost
//   Runner/capture  the runner reads both pipes and keeps every byte (caps raised to 256 MiB)
//   Runner/capped   the runner's default caps: 64 MiB kept of each stream, the rest read and dropped
// Keeping bytes costs what writing them to fresh memory costs on the machine (page faults),
// which can dwarf the draining itself; Runner/drain against Floor/pipes is the runner's share.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/common/runner.h"

namespace {

constexpr std::size_t kFileBytes = 200'000'000;

// The 200 MB source, made once per run of this program and removed at exit.
const std::string& source_file() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/runner-bench.XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) std::abort();
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    for (std::size_t done = 0; done < kFileBytes;) {
      const std::size_t n = std::min(block.size(), kFileBytes - done);
      if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
      done += n;
    }
    ::close(fd);
    static std::string keep = tmpl;
    std::atexit([] { ::unlink(keep.c_str()); });
    return std::string(tmpl);
  }();
  return path;
}

constexpr const char* kToBoth = "cat \"$1\" >&2 & cat \"$1\"; wait";

// The child runs `script` with the source file as $1; `kept` is what each stream may keep
// (nothing: neither stream is a pipe of the runner, the script sends them elsewhere).
// `check` tells whether a run did what the case measures.
void measure(benchmark::State& state, const char* script, std::optional<std::size_t> kept,
             bool (*check)(const mox::RunResult&)) {
  mox::RunRequest req;
  req.command.argv = {"/bin/sh", "-c", script, "sh", source_file()};
  req.timeout = 600;
  if (kept) {
    req.max_stdout = req.max_stderr = *kept;
  } else {
    req.stdout_mode = mox::Output::discard;
    req.stderr_mode = mox::ErrorOutput::discard;
  }
  for (auto _ : state) {
    const mox::RunResult r = mox::run(req);
    if (!r.ok() || !check(r)) {
      state.SkipWithError("the run did not do what this case measures");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kFileBytes);
}

bool anything(const mox::RunResult&) { return true; }

void BM_FloorDiscard(benchmark::State& state) {
  measure(state, "cat \"$1\" & cat \"$1\"; wait", std::nullopt, anything);
}

void BM_FloorPipes(benchmark::State& state) {
  measure(state, "cat \"$1\" | cat >/dev/null & cat \"$1\" | cat >/dev/null; wait",
          std::nullopt, anything);
}

void BM_RunnerDrain(benchmark::State& state) {
  measure(state, kToBoth, 0, [](const mox::RunResult& r) {
    return r.stdout_truncated && r.stderr_truncated && r.out.empty() && r.err.empty();
  });
}

void BM_RunnerCapture(benchmark::State& state) {
  measure(state, kToBoth, std::size_t{256} << 20, [](const mox::RunResult& r) {
    return r.out.size() == kFileBytes && r.err.size() == kFileBytes;
  });
}

void BM_RunnerCapped(benchmark::State& state) {
  measure(state, kToBoth, mox::kMaxRunOutput, [](const mox::RunResult& r) {
    return r.stdout_truncated && r.stderr_truncated && r.out.size() == mox::kMaxRunOutput;
  });
}

BENCHMARK(BM_FloorDiscard)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FloorPipes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_RunnerDrain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_RunnerCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_RunnerCapped)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
