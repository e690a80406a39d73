#include "core/sessions/claude_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "../../temp_dir.h"
#include "core/common/runner.h"
#include "core/common/user_folders.h"

namespace mox {
namespace {

namespace fs = std::filesystem;

// A home folder with the agent tool installed the way its installer does it: one executable per
// version under ~/.local/share/claude/versions, and ~/.local/bin/claude a symbolic link to the
// current one. Each fake version prints its own number.
class FakeInstall {
 public:
  FakeInstall() {
    fs::create_directories(home_ / ".local/bin");
    fs::create_directories(home_ / ".local/share/claude/versions");
  }

  void add(const std::string& version) {
    const std::string path = this->version(version);
    { std::ofstream(path) << "#!/bin/sh\necho " << version << "\n"; }
    ::chmod(path.c_str(), 0755);
  }

  // Points ~/.local/bin/claude at a version, replacing the link in one step as an updater does.
  void point_at(const std::string& version) {
    const std::string next = installed() + ".next";
    fs::remove(next);
    fs::create_symlink("../share/claude/versions/" + version, next);
    fs::rename(next, installed());
  }

  std::string version(const std::string& v) const { return home_ / (".local/share/claude/versions/" + v); }
  std::string installed() const { return home_ / ".local/bin/claude"; }
  std::string dir() const { return home_ / "Library/Application Support/Mox/bin"; }
  std::string link() const { return dir() + "/claude"; }
  const ovix::test::TempDir& home() const { return home_; }

 private:
  ovix::test::TempDir home_;
};

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

bool same_file(const std::string& a, const std::string& b) {
  const struct stat x = stat_of(a), y = stat_of(b);
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// What the program at `path` prints.
std::string run_output(const std::string& path) {
  RunRequest request;
  request.command.argv = {path};
  request.timeout = 30;
  const RunResult result = run(request);
  EXPECT_TRUE(result.ok()) << result.start_error << " " << result.err;
  return result.out;
}

TEST(ClaudeLink, FollowsTheInstalledVersion) {
  FakeInstall tool;
  tool.add("2.0.9");
  tool.add("2.0.10");
  tool.point_at("2.0.9");

  ASSERT_EQ(ClaudeLink::refresh(tool.installed(), tool.link()), tool.link());
  EXPECT_TRUE(same_file(tool.link(), tool.version("2.0.9")));
  EXPECT_EQ(run_output(tool.link()), "2.0.9\n");
  EXPECT_EQ(stat_of(tool.dir()).st_mode & 0777, 0700u) << "the workspace's own folder is private";

  // Current already: nothing is touched, not even the link's change time.
  const struct stat before = stat_of(tool.link());
  ASSERT_EQ(ClaudeLink::refresh(tool.installed(), tool.link()), tool.link());
  const struct stat after = stat_of(tool.link());
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);

  // The tool updated itself: the link moves to the new file and the old one is let go.
  tool.point_at("2.0.10");
  EXPECT_EQ(run_output(tool.link()), "2.0.9\n") << "an agent started before the update keeps its file";
  ASSERT_EQ(ClaudeLink::refresh(tool.installed(), tool.link()), tool.link());
  EXPECT_TRUE(same_file(tool.link(), tool.version("2.0.10")));
  EXPECT_EQ(run_output(tool.link()), "2.0.10\n");
  EXPECT_EQ(stat_of(tool.version("2.0.9")).st_nlink, 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(tool.dir()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST(ClaudeLink, AMissingToolMakesNothing) {
  FakeInstall tool;
  EXPECT_EQ(ClaudeLink::refresh(tool.installed(), tool.link()), std::nullopt) << "no link at all";
  tool.point_at("2.0.9");  // a link to a version that is not there
  EXPECT_EQ(ClaudeLink::refresh(tool.installed(), tool.link()), std::nullopt);
  fs::remove(tool.installed());
  fs::create_symlink("claude", tool.installed());  // a link into a loop
  EXPECT_EQ(ClaudeLink::refresh(tool.installed(), tool.link()), std::nullopt);
  EXPECT_FALSE(fs::exists(tool.home() / "Library")) << "the folder is made only for a real file";
}

// A temporary that a dead refresh left behind is cleaned up once it is old, and a symbolic link
// where the hard link goes is replaced.
TEST(ClaudeLink, WhatStandsInTheWayIsReplaced) {
  FakeInstall tool;
  tool.add("2.0.9");
  tool.point_at("2.0.9");
  fs::create_directories(tool.dir());
  ::chmod(tool.dir().c_str(), 0700);
  const std::string stale = tool.link() + ".0123456789abcdef.tmp";
  { std::ofstream(stale) << "left over"; }
  const timespec two_minutes_ago[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), two_minutes_ago, AT_SYMLINK_NOFOLLOW), 0);
  fs::create_symlink(tool.version("2.0.9"), tool.link());

  ASSERT_EQ(ClaudeLink::refresh(tool.installed(), tool.link()), tool.link());
  EXPECT_TRUE(S_ISREG(stat_of(tool.link()).st_mode));
  EXPECT_TRUE(same_file(tool.link(), tool.version("2.0.9")));
  EXPECT_FALSE(fs::exists(stale));
}

TEST(ClaudeLink, AFolderOthersMayWriteIsNotUsed) {
  FakeInstall tool;
  tool.add("2.0.9");
  tool.add("2.0.10");
  tool.point_at("2.0.9");
  ASSERT_EQ(ClaudeLink::refresh(tool.installed(), tool.link()), tool.link());

  ::chmod(tool.dir().c_str(), 0777);
  tool.point_at("2.0.10");
  EXPECT_EQ(ClaudeLink::refresh(tool.installed(), tool.link()), std::nullopt);
  EXPECT_TRUE(same_file(tool.link(), tool.version("2.0.9"))) << "the old link stays as it was";
}

TEST(ClaudeLink, ThereIsNeverAMomentWithoutALink) {
  FakeInstall tool;
  tool.add("2.0.9");
  tool.add("2.0.10");
  tool.point_at("2.0.9");
  ASSERT_EQ(ClaudeLink::refresh(tool.installed(), tool.link()), tool.link());

  std::atomic<bool> done{false};
  std::atomic<int> looks{0}, misses{0};
  std::thread reader([&] {
    while (!done.load()) {
      struct stat st {};
      if (::lstat(tool.link().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) misses.fetch_add(1);
      looks.fetch_add(1);
    }
  });
  int failed = 0;
  for (int i = 0; i < 400; ++i) {
    tool.point_at(i % 2 == 0 ? "2.0.10" : "2.0.9");
    if (ClaudeLink::refresh(tool.installed(), tool.link()) != tool.link()) ++failed;
  }
  // Let the reader look at least once after the last swap as well.
  const int seen = looks.load();
  while (looks.load() < seen + 2) std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(misses.load(), 0);
  EXPECT_GT(looks.load(), 2);
  EXPECT_TRUE(same_file(tool.link(), tool.version("2.0.9")));
}

TEST(ClaudeLink, CommandLines) {
  int calls = 0;
  const ClaudeLink::LinkPath link = [&]() -> std::optional<std::string> {
    ++calls;
    return "/home/u/Library/Application Support/Mox/bin/claude";
  };
  const ClaudeLink::LinkPath none = [&]() -> std::optional<std::string> {
    ++calls;
    return std::nullopt;
  };
  using Words = std::vector<std::string>;

  EXPECT_EQ(ClaudeLink::command({"claude", "--resume=abc", "-p"}, link),
            (Words{"/home/u/Library/Application Support/Mox/bin/claude", "--resume=abc", "-p"}));
  EXPECT_EQ(ClaudeLink::command({"claude"}, none), (Words{"claude"}));
  EXPECT_EQ(calls, 2);
  for (const Words& unchanged : {Words{}, Words{"claude-code", "x"}, Words{"/usr/bin/claude"}, Words{"Claude"}}) {
    EXPECT_EQ(ClaudeLink::command(unchanged, link), unchanged);
  }
  EXPECT_EQ(calls, 2) << "the link is asked for only for a command line that starts with claude";
}

TEST(ClaudeLink, PlacesUnderTheHomeFolder) {
  EXPECT_TRUE(ClaudeLink::dir().ends_with("/Library/Application Support/Mox/bin"));
  EXPECT_TRUE(ClaudeLink::installed().ends_with("/.local/bin/claude"));
  EXPECT_TRUE(ClaudeLink::dir().starts_with(home_folder() + "/"));
}

}  // namespace
}  // namespace mox
