/*
 * Checks that the program file of a running process is identified in two ways, by device and inode
 * and by path, and that a process that has gone yields neither.
 */
#include "base/proc_exe.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/spawn.h"
#include "child_processes.h"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

// stat follows links, so a path and a link to it give the same key; /proc/self/exe therefore
// stands for the test program's own file.
std::optional<ExecutableKey> key_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return ExecutableKey{st.st_dev, st.st_ino};
}

// The file a child runs, by inode and by the path it was started from; once it has executed its
// program, not the test's.
TEST(ProcExe, TheFileAChildRuns) {
  Result<SpawnedChild> child = spawn_process({"/bin/sleep", "600"}, SpawnOptions{});
  ASSERT_TRUE(child.ok());
  const std::optional<ExecutableKey> sleep = key_of("/bin/sleep");
  ASSERT_TRUE(sleep);
  for (int tries = 0; tries < 4000 && executable_key(child->pid) != sleep; ++tries) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(executable_key(child->pid), sleep);
  // The path comes back with links resolved, so the expected one is made canonical too: /bin is
  // itself a link on many systems.
  EXPECT_EQ(executable_path(child->pid), std::filesystem::canonical("/bin/sleep").string());
  EXPECT_EQ(executable_key(::getpid()), key_of("/proc/self/exe"));
  EXPECT_NE(executable_key(::getpid()), sleep);
  ::kill(child->pid, SIGKILL);
  reap_blocking(child->pid);
  const pid_t gone = reaped_pid();
  // The link's name is built from the number alone and so exists even for a process that has gone.
  EXPECT_EQ(executable_link(gone), "/proc/" + std::to_string(gone) + "/exe");
  EXPECT_EQ(executable_key(gone), std::nullopt);
  EXPECT_EQ(executable_path(gone), std::nullopt);
}

}  // namespace
}  // namespace ovix::test
