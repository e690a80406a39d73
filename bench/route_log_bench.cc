// The routing log on a log of 1,000,000 lines (rows of 1,000 sessions, a tenth of them not
// "sent"): RouteLog::read, and read followed by chosen for one session, which is what a front
// end does to look one session up, against the floor of reading the same file and splitting it
// into lines. In milliseconds per lookup. chosen alone on rows already read is in microseconds.
//
// Claimed dispatch on an idle serial queue against calling the same work directly, in
// microseconds per call: the cost of the hand-over to the queue's thread and back.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "base/files.h"
#include "core/common/serial_queue.h"
#include "core/sessions/claimed_dispatch.h"
#include "core/sessions/route_log.h"

namespace {

using mox::RouteLog::Row;

constexpr int kLines = 1000000;
constexpr int kSessions = 1000;

// The log, written once per run of the program and removed at exit.
class LogFile {
 public:
  LogFile() {
    char tmpl[] = "/tmp/routes.XXXXXX";
    const int fd = ::mkstemp(tmpl);
    path_ = tmpl;
    std::string text;
    text.reserve(std::size_t{kLines} * 240);
    for (int i = 0; i < kLines; ++i) {
      const Row row{1777627800.0 + i * 0.5,
                    "mbp",
                    "019a" + std::to_string(1000000 + i % kSessions) + "-5c1e-7d2f-b3a4",
                    40000 + i % 5000,
                    "tab/" + std::to_string(i % 12),
                    i % 2 ? "lane/claude" : "term",
                    i % 3 ? mox::RouteLog::Dial::model : mox::RouteLog::Dial::effort,
                    i % 3 ? "claude-opus-4-1" : "high",
                    i % 4 ? std::optional<std::string>("sonnet") : std::nullopt,
                    "picker",
                    i % 10 ? "sent" : "failed"};
      text += mox::RouteLog::line(row);
      text += '\n';
    }
    if (fd < 0 || !ovix::files::write_all(fd, text)) path_.clear();
    if (fd >= 0) ::close(fd);
  }
  ~LogFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const LogFile& routeLog() {
  static const LogFile file;
  return file;
}

const std::string kSession = "019a1000501-5c1e-7d2f-b3a4";

void BM_FloorReadAndSplitLines(benchmark::State& state) {
  if (routeLog().path().empty()) return state.SkipWithError("no log file");
  for (auto _ : state) {
    const auto text = ovix::files::read_all(routeLog().path());
    std::vector<std::string_view> lines;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::size_t len = end == std::string_view::npos ? rest.size() : end;
      if (len > 0) lines.push_back(rest.substr(0, len));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    benchmark::DoNotOptimize(lines);
    if (lines.size() != kLines) state.SkipWithError("lines went missing");
  }
}
BENCHMARK(BM_FloorReadAndSplitLines)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
  if (routeLog().path().empty()) return state.SkipWithError("no log file");
  for (auto _ : state) {
    const auto rows = mox::RouteLog::read(routeLog().path());
    benchmark::DoNotOptimize(rows);
    if (rows.size() != kLines) state.SkipWithError("rows went missing");
  }
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

void BM_ReadThenChosen(benchmark::State& state) {
  if (routeLog().path().empty()) return state.SkipWithError("no log file");
  for (auto _ : state) {
    const auto chosen = mox::RouteLog::chosen(mox::RouteLog::read(routeLog().path()), kSession);
    benchmark::DoNotOptimize(chosen);
    if (!chosen.model || !chosen.effort) state.SkipWithError("nothing chosen");
  }
}
BENCHMARK(BM_ReadThenChosen)->Unit(benchmark::kMillisecond);

void BM_ChosenOnRowsRead(benchmark::State& state) {
  const auto rows = mox::RouteLog::read(routeLog().path());
  if (rows.size() != kLines) return state.SkipWithError("rows went missing");
  for (auto _ : state) {
    const auto chosen = mox::RouteLog::chosen(rows, kSession);
    benchmark::DoNotOptimize(chosen);
  }
}
BENCHMARK(BM_ChosenOnRowsRead)->Unit(benchmark::kMicrosecond);

int work(int x) { return x * 3 + 1; }

void BM_DirectCall(benchmark::State& state) {
  int x = 0;
  for (auto _ : state) {
    auto call = [&x] { return work(x); };
    benchmark::DoNotOptimize(x = call());
  }
}
BENCHMARK(BM_DirectCall)->Unit(benchmark::kMicrosecond);

void BM_ClaimedDispatchIdleQueue(benchmark::State& state) {
  mox::SerialQueue queue("mox.bench");
  int x = 0;
  for (auto _ : state) {
    const auto out = mox::ClaimedDispatch::run(queue, 5.0, 5.0, [] {}, [x] { return work(x); });
    const auto* done = std::get_if<mox::ClaimedDispatch::Done<int>>(&out);
    if (done == nullptr) return state.SkipWithError("the idle queue did not run the work");
    benchmark::DoNotOptimize(x = done->value);
  }
}
BENCHMARK(BM_ClaimedDispatchIdleQueue)->Unit(benchmark::kMicrosecond);

}  // namespace
