// The project tree's two costs the user feels: the quick filter answers every keystroke over a
// large project (100,000 paths; goal under 10 ms, and within 3x of one memmem pass over the
// folded bytes, which is the floor of a search that looks at every path), and the walk of a
// project of 200,000 files (goal within 1.5x of `find` listing the same tree).
//
// BM_FilterKeystroke/n types the first n characters of a query; BM_MemmemPass/n is the floor for
// the same keystroke. BM_Walk and BM_Find share one tree, made once under /tmp and removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/runner.h"
#include "core/project/file_filter.h"
#include "core/project/ignore_rules.h"
#include "core/project/project_tree.h"

namespace {

// Paths shaped like a real project: nested folders, a few accented names, common extensions.
std::vector<std::string> project_paths(std::size_t n) {
  static const char* tops[] = {"src", "lib", "docs", "tests", "tools", "assets", "Sources", "web"};
  static const char* subs[] = {"core", "net", "ui", "parser", "store", "r\u00e9seau", "util",
                               "views"};
  static const char* stems[] = {"main", "reader", "Writer", "config", "index", "helpers",
                                "session", "caf\u00e9", "README", "layout", "model", "spread"};
  static const char* exts[] = {".cc", ".h", ".md", ".json", ".swift", ".ts", ".txt", ".py"};
  std::vector<std::string> out;
  out.reserve(n);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    std::string p = std::string(tops[x % 8]) + "/" + subs[(x >> 3) % 8] + "/part" +
                    std::to_string((x >> 6) % 200) + "/" + stems[(x >> 14) % 12] + "_" +
                    std::to_string(i) + exts[(x >> 18) % 8];
    out.push_back(std::move(p));
  }
  return out;
}

const mox::FileFilter::Index& index_100k() {
  static const mox::FileFilter::Index index(project_paths(100000));
  return index;
}

constexpr const char* kQuery = "core reader";

void BM_IndexBuild(benchmark::State& state) {
  const std::vector<std::string> paths = project_paths(100000);
  for (auto _ : state) benchmark::DoNotOptimize(mox::FileFilter::Index(paths));
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond);

void BM_FilterKeystroke(benchmark::State& state) {
  const auto& index = index_100k();
  const std::string query = std::string(kQuery).substr(0, static_cast<std::size_t>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    const auto result = mox::FileFilter::filter(index, query, 50);
    found = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel("\"" + query + "\" " + std::to_string(found) + " shown");
}
BENCHMARK(BM_FilterKeystroke)->DenseRange(1, 11, 1)->Unit(benchmark::kMicrosecond);

// The floor for the same keystroke: every occurrence of the query's longest word in the folded
// bytes, found by memmem, and nothing else.
void BM_MemmemPass(benchmark::State& state) {
  const auto& index = index_100k();
  const std::string query = std::string(kQuery).substr(0, static_cast<std::size_t>(state.range(0)));
  std::string word;
  for (std::size_t at = 0; at <= query.size();) {
    std::size_t end = query.find(' ', at);
    if (end == std::string::npos) end = query.size();
    if (end - at > word.size()) word = query.substr(at, end - at);
    at = end + 1;
  }
  const std::string_view bytes = index.buffer();
  for (auto _ : state) {
    std::size_t hits = 0;
    const char* p = bytes.data();
    const char* end = bytes.data() + bytes.size();
    while (p < end) {
      const void* hit = ::memmem(p, static_cast<std::size_t>(end - p), word.data(), word.size());
      if (hit == nullptr) break;
      ++hits;
      p = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel("\"" + word + "\"");
}
BENCHMARK(BM_MemmemPass)->DenseRange(1, 11, 1)->Unit(benchmark::kMicrosecond);

// A tree of 200,000 files: 500 folders of 400 files in two levels.
struct Tree {
  std::string root;
  Tree() {
    char tmpl[] = "/tmp/ov-walk.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    root = tmpl;
    for (int a = 0; a < 20; ++a) {
      for (int b = 0; b < 25; ++b) {
        const std::string dir = root + "/mod" + std::to_string(a) + "/pkg" + std::to_string(b);
        std::filesystem::create_directories(dir);
        for (int f = 0; f < 400; ++f) {
          const std::string path = dir + "/File_" + std::to_string(f) + ".txt";
          const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
          if (fd >= 0) ::close(fd);
        }
      }
    }
  }
  ~Tree() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

void BM_Walk(benchmark::State& state) {
  const Tree& t = tree();
  const mox::IgnoreRules rules = mox::IgnoreRules::load(t.root);
  std::size_t files = 0;
  for (auto _ : state) {
    const auto walk = mox::ProjectTree::walk(t.root, rules, false, 1000000);
    files = walk.files.size();
    benchmark::DoNotOptimize(walk);
  }
  state.SetLabel(std::to_string(files) + " files");
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Find(benchmark::State& state) {
  const Tree& t = tree();
  mox::RunRequest request;
  request.command.argv = {"/usr/bin/find", t.root, "-type", "f"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const mox::RunResult result = mox::run(request);
    bytes = result.out.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(std::to_string(bytes) + " bytes listed");
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
