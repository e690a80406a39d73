#include "listen_e2e/nothing_left.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace mox::e2e {

namespace {

// Long enough for a holder or a daemon that is on its way out; a process left behind stays.
constexpr auto kGoneWithin = std::chrono::seconds(10);

struct Stat {
  char state = '?';
  pid_t ppid = 0;
};

// The state and parent of `pid` from /proc/<pid>/stat (the fields after the command's name).
std::optional<Stat> statOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  Stat stat;
  if (!(rest >> stat.state >> stat.ppid)) return std::nullopt;
  return stat;
}

std::string commandLine(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

}  // namespace

std::vector<Running> liveChildrenOf(pid_t parent) {
  if (parent == ::getpid()) ovix::test::reap_exited();
  std::vector<Running> out;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const std::optional<Stat> stat = statOf(pid);
    if (stat && stat->ppid == parent && stat->state != 'Z') out.push_back({pid, commandLine(pid)});
  }
  return out;
}

namespace {

class NothingLeftBehind : public testing::Environment {
 public:
  void SetUp() override { ovix::test::become_subreaper(); }

  void TearDown() override {
    std::vector<Running> left;
    ovix::test::wait_until([&] { return (left = liveChildrenOf(::getpid())).empty(); },
                           kGoneWithin);
    if (left.empty()) return;
    std::string named;
    for (const Running& child : left) {
      named += "\n  " + std::to_string(child.pid) + " " + child.commandLine;
    }
    ADD_FAILURE() << "processes left behind by this run:" << named;
    for (const Running& child : left) ovix::test::kill_and_reap(child.pid);
  }
};

}  // namespace

void checkNothingLeftBehind() { testing::AddGlobalTestEnvironment(new NothingLeftBehind); }

}  // namespace mox::e2e
