/*
 * Checks the lookup of one variable in NUL-separated environment text, and the reading of that
 * text from a live child. The lookup wants the full name followed by "=", takes the first match
 * and tells an empty value from a missing variable.
 */
#include "base/proc_environ.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/spawn.h"
#include "child_processes.h"

namespace ovix::test {
namespace {

using namespace std::string_literals;

TEST(ProcEnviron, AVariable) {
  // The s suffix keeps the whole length; a plain literal converted to a string would end at the
  // first NUL.
  const std::string environ = "HOME=/home/u\0MOX_SESSIONS_DIR=/tmp/s\0EMPTY=\0PATHX=1\0LAST=x=y\0HOME=/2"s;
  EXPECT_EQ(environ_value(environ, "HOME"), "/home/u") << "the first of two";
  EXPECT_EQ(environ_value(environ, "MOX_SESSIONS_DIR"), "/tmp/s");
  EXPECT_EQ(environ_value(environ, "EMPTY"), "");
  // Only the first "=" separates name from value, so later ones belong to the value.
  EXPECT_EQ(environ_value(environ, "LAST"), "x=y");
  EXPECT_EQ(environ_value(environ, "PATH"), std::nullopt) << "only a longer name begins so";
  EXPECT_EQ(environ_value(environ, "HOM"), std::nullopt);
  EXPECT_EQ(environ_value("NOVALUE\0A=1"s, "NOVALUE"), std::nullopt);
  EXPECT_EQ(environ_value("", "HOME"), std::nullopt);
}

TEST(ProcEnviron, TheEnvironmentOfAChild) {
  using namespace std::chrono_literals;
  // The options hold a pointer to this vector, so it must outlive the spawn call.
  const std::vector<std::string> env = {"MOX_SESSIONS_DIR=/tmp/s", "HOME=/home/u"};
  Result<SpawnedChild> child =
      spawn_process({"/bin/sleep", "600"}, SpawnOptions{.env = &env});
  ASSERT_TRUE(child.ok());
  // Until the new process has executed its program, it shows the test's environment.
  std::optional<std::string> text;
  // The whole text is compared, order and final NUL included, so the loop ends only once the child
  // shows exactly these two variables.
  for (int tries = 0; tries < 4000 && (text = read_environ(child->pid)) != "MOX_SESSIONS_DIR=/tmp/s\0HOME=/home/u\0"s;
       ++tries) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(text);
  EXPECT_EQ(environ_value(*text, "HOME"), "/home/u");
  ::kill(child->pid, SIGKILL);
  reap_blocking(child->pid);
  EXPECT_EQ(read_environ(reaped_pid()), std::nullopt) << "a process that has gone";
}

}  // namespace
}  // namespace ovix::test
