// Reading a fleet of peers that each take a second to answer, through the real runner and the
// fake ssh of tests/fakes (each peer a home folder of its own, its snapshot published there):
//   Fleet/1    one peer: the floor (a second, plus starting ssh and a shell)
//   Fleet/16   sixteen peers read at once: close to the floor, not sixteen seconds
//   Fleet/64   as many peers as one read starts workers for
// The fake is found beside the build folder (<source>/build/bench/ -> <source>/tests/fakes/ssh),
// or at $OVIX_FAKE_SSH.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "base/whole_file.h"
#include "core/common/runner.h"
#include "core/vendors/auth_fleet.h"

namespace {

std::string fake_ssh() {
  if (const char* p = std::getenv("OVIX_FAKE_SSH")) return p;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path().parent_path() / "tests/fakes/ssh").string();
}

void Fleet(benchmark::State& state) {
  const auto peers = static_cast<int>(state.range(0));
  char tmpl[] = "/tmp/fleet-bench.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  const std::string root = tmpl;
  std::vector<std::string> hosts;
  const mox::AuthWatch::Snapshot snap{"peer", 1741064767, {}};
  for (int i = 0; i < peers; ++i) {
    hosts.push_back("peer-" + std::to_string(i));
    const std::string home = root + "/" + hosts.back();
    std::filesystem::create_directories(home + "/.fake-ssh");
    if (!mox::AuthWatch::publish(snap, home + "/Library/Caches/Mox/auth.json")) std::abort();
    if (!ovix::files::write_whole(home + "/.fake-ssh/delay", "1")) std::abort();
  }
  mox::Environment env = mox::current_environment();
  env["OVIX_FAKE_SSH_ROOT"] = root;
  const std::string ssh = fake_ssh();
  const mox::AuthWatch::Runner runner = [&](const std::string&,
                                            const std::vector<std::string>& args) {
    mox::RunRequest req;
    req.command.argv = {ssh};
    req.command.argv.insert(req.command.argv.end(), args.begin(), args.end());
    req.command.env = env;
    req.stderr_mode = mox::ErrorOutput::discard;
    req.timeout = 30;
    mox::RunResult r = mox::run(req);
    return mox::AuthWatch::RunOutput{r.status(), std::move(r.out)};
  };
  for (auto _ : state) {
    const auto entries = mox::AuthWatch::readPeers(hosts, 1741064767, [&](const std::string& h) {
      return mox::AuthWatch::readPeer(h, runner);
    });
    for (const auto& e : entries) {
      if (e.value("ok", false) != true) state.SkipWithError("a peer was not read");
    }
  }
  std::filesystem::remove_all(root);
}

}  // namespace

BENCHMARK(Fleet)->Arg(1)->Arg(16)->Arg(64)->Iterations(3)->UseRealTime()->Unit(
    benchmark::kMillisecond);
