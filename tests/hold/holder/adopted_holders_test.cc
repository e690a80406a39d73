// Which of a lane holder's adopted children are holders of other sessions, to be spared: the
// decision from what was read of a child, and the reading of a real one.
#include "hold/holder/adopted_holders.h"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/boot_id.h"
#include "base/spawn.h"
#include "temp_dir.h"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

TEST(AdoptedHolders, OnlyAHolderFormWithOurProgramOrALiveRecordIsSpared) {
  const ExecutableKey ours{1, 100}, other{1, 200};
  constexpr ChildFate E = ChildFate::end, S = ChildFate::spare, N = ChildFate::not_yet;
  const struct Case {
    const char* what;
    std::optional<ExecutableKey> own, executable;
    std::vector<std::string> argv;
    std::optional<std::chrono::milliseconds> age;
    bool recorded;
    ChildFate fate;
    bool asks_records;
  } cases[] = {
      {"our holder", ours, ours, {"ovix-hold", "--id", "5e55"}, 5s, false, S, false},
      {"our holder, just started", ours, ours, {"x", "--agent", "sorl"}, 1ms, false, S, false},
      {"a copy's holder with a record", ours, other, {"ovix-hold", "--id", "5e55"}, 5s, true, S, true},
      {"a copy's holder, our own program unknown", std::nullopt, other, {"h", "--id", "1"}, 5s, true, S, true},
      {"holder form without a record", ours, other, {"ovix-hold", "--id", "5e55"}, 5s, false, E, true},
      {"holder form, unreadable program", ours, std::nullopt, {"ovix-hold", "--id", "1"}, 5s, false, E, true},
      {"our program as a client", ours, ours, {"ovix-hold", "attach", "5e55"}, 5s, true, E, false},
      {"our program asked for help", ours, ours, {"ovix-hold", "--help"}, 5s, true, E, false},
      {"our program asked its version", ours, ours, {"ovix-hold", "-V"}, 5s, true, E, false},
      {"only a name", ours, ours, {"ovix-hold"}, 5s, true, E, false},
      {"no arguments read", ours, ours, {}, 5s, true, E, false},
      {"a young shell on its way", ours, other, {"sh", "-c", "x"}, 100ms, false, N, true},
      {"a young setsid", ours, other, {"setsid", "ovix-hold", "--id", "1"}, 249ms, false, N, false},
      {"a settled one", ours, other, {"setsid", "ovix-hold", "--id", "1"}, 250ms, false, E, false},
      {"an age unknown", ours, other, {"sleep", "600"}, std::nullopt, false, E, false},
  };
  for (const Case& c : cases) {
    int asked = 0;
    const ProcessLook look{c.executable, c.argv, c.age};
    const ChildFate fate =
        adopted_child_fate(look, c.own, [&] { ++asked; return c.recorded; }, 250ms);
    EXPECT_EQ(fate, c.fate) << c.what;
    EXPECT_EQ(asked > 0, c.asks_records) << c.what;
  }
}

// Real children: the program, the arguments and the age are read from /proc. One in holder form
// running another program than this one is spared only while a live record of this boot names
// it; one not in holder form is not spared by a record.
TEST(AdoptedHolders, AJudgeReadsTheChildAndTheRecords) {
  // A shell whose first argument looks like the holder's flags; it waits on its input.
  Result<SpawnedChild> holder =
      spawn_process({"/bin/sh", "-c", "read line", "--id"}, SpawnOptions{.in = {StdStream::pipe}});
  Result<SpawnedChild> other = spawn_process({"/bin/sleep", "600"}, SpawnOptions{});
  ASSERT_TRUE(holder.ok() && other.ok());
  struct stat st {};
  ASSERT_EQ(::stat("/bin/sh", &st), 0);
  const ProcessLook look = look_at_process(holder->pid);
  EXPECT_EQ(look.executable, (ExecutableKey{st.st_dev, st.st_ino}));
  EXPECT_EQ(look.argv, (std::vector<std::string>{"/bin/sh", "-c", "read line", "--id"}));
  ASSERT_TRUE(look.age);
  EXPECT_LT(*look.age, 60s);
  EXPECT_EQ(executable_of("self"), executable_of(std::to_string(::getpid())));

  TempDir dir;
  const std::function<ChildFate(pid_t)> judge = adopted_holders_judge(dir.path(), boot_id(), 0ms);
  const auto record = [&](const std::string& id, pid_t pid, const std::string& boot) {
    std::ofstream(dir.path() + "/" + id + ".json")
        << nlohmann::json{{"holder_pid", pid}, {"boot_id", boot}}.dump();
  };
  EXPECT_EQ(judge(holder->pid), ChildFate::end) << "no record names it";
  record("cd", holder->pid, "boottime:1.000000");
  EXPECT_EQ(judge(holder->pid), ChildFate::end) << "its record is of another boot";
  record("cd", holder->pid, boot_id());
  EXPECT_EQ(judge(holder->pid), ChildFate::spare);
  record("ab", other->pid, boot_id());
  EXPECT_EQ(judge(other->pid), ChildFate::end) << "not in holder form";

  for (SpawnedChild* child : {&*holder, &*other}) {
    ::kill(child->pid, SIGKILL);
    reap_blocking(child->pid);
    close_pipes(*child);
  }
}

}  // namespace
}  // namespace ovix::test
