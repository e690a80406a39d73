// Which of a lane holder's adopted children are holders of other sessions, to be spared: the
// decision from what was read of a child, and the reading of a real one.
#include "hold/holder/adopted_holders.h"

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/boot_id.h"
#include "base/spawn.h"
#include "temp_dir.h"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

TEST(AdoptedHolders, OnlyAHolderFormWithOurProgramOrItsLiveRecordIsSpared) {
  const ProgramFile ours{ExecutableKey{1, 100}, "/opt/ovix-hold"};
  const ProgramFile rebuilt{ExecutableKey{1, 101}, "/opt/ovix-hold"};
  const ProgramFile other{ExecutableKey{1, 200}, "/home/u/ovix-hold"};
  const ProgramFile same_file_moved{ExecutableKey{1, 100}, "/home/u/ovix-hold"};
  const ProgramFile unreadable{};
  constexpr ChildFate E = ChildFate::end, S = ChildFate::spare, N = ChildFate::not_yet;
  const std::vector<std::string> copy = {"ovix-hold", "--id", "5e55", "--", "sh"};
  const struct Case {
    const char* what;
    ProgramFile own, program;
    std::vector<std::string> argv;
    std::optional<std::chrono::milliseconds> age;
    const char* recorded;  // the session whose record names the child
    ChildFate fate;
    const char* asked;     // the session asked about
  } cases[] = {
      {"our holder", ours, ours, {"ovix-hold", "--id", "5e55"}, 5s, nullptr, S, nullptr},
      {"our lane's holder, just started", ours, ours, {"x", "--agent", "sorl"}, 1ms, nullptr, S, nullptr},
      {"a newer build in our place", ours, rebuilt, copy, 5s, nullptr, S, nullptr},
      {"our file under another name", ours, same_file_moved, copy, 5s, nullptr, S, nullptr},
      {"a copy's holder with its record", ours, other, copy, 5s, "5e55", S, "5e55"},
      {"a copy's holder, our own program unknown", unreadable, other, copy, 5s, "5e55", S, "5e55"},
      {"a copy's holder without a record", ours, other, copy, 5s, nullptr, E, "5e55"},
      {"another session's record", ours, other, copy, 5s, "77", E, "5e55"},
      {"holder form, program unreadable", ours, unreadable, copy, 5s, nullptr, E, "5e55"},
      {"holder form the holder refuses", ours, other, {"sh", "-c", "x"}, 5s, "5e55", E, nullptr},
      {"our program as a client", ours, ours, {"ovix-hold", "attach", "5e55"}, 5s, "5e55", E, nullptr},
      {"our program asked for help", ours, ours, {"ovix-hold", "--help"}, 5s, "5e55", E, nullptr},
      {"our program asked its version", ours, ours, {"ovix-hold", "-V"}, 5s, "5e55", E, nullptr},
      {"only a name", ours, ours, {"ovix-hold"}, 5s, "5e55", E, nullptr},
      {"no arguments read", ours, ours, {}, 5s, "5e55", E, nullptr},
      {"a young shell on its way", ours, other, {"sh", "-c", "x"}, 100ms, nullptr, N, nullptr},
      {"a young setsid", ours, other, {"setsid", "ovix-hold", "--id", "1"}, 249ms, nullptr, N, nullptr},
      {"a settled one", ours, other, {"setsid", "ovix-hold", "--id", "1"}, 250ms, nullptr, E, nullptr},
      {"an age unknown", ours, other, {"sleep", "600"}, std::nullopt, nullptr, E, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> asked;
    const ProcessLook look{c.program, c.argv, c.age};
    const RecordedHolder recorded = [&](const std::string& id) {
      asked = id;
      return c.recorded && id == c.recorded;
    };
    EXPECT_EQ(adopted_child_fate(look, c.own, recorded, 250ms), c.fate) << c.what;
    EXPECT_EQ(asked, c.asked ? std::optional<std::string>(c.asked) : std::nullopt) << c.what;
  }
}

// A real child: its program, its arguments and its age are read from /proc. It looks like holder
// form but runs another program than this one, and no record names it: it is ended.
TEST(AdoptedHolders, AJudgeReadsTheChild) {
  Result<SpawnedChild> shell = spawn_process({"/bin/sh", "-c", "read line", "--id"},
                                             SpawnOptions{.in = {StdStream::pipe}});
  ASSERT_TRUE(shell.ok());
  struct stat st {};
  ASSERT_EQ(::stat("/bin/sh", &st), 0);
  // Until the new process has executed the shell, it shows neither.
  ProcessLook look;
  for (int tries = 0; tries < 4000 && (look = look_at_process(shell->pid)).argv.size() != 4; ++tries) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(look.program.key, (ExecutableKey{st.st_dev, st.st_ino}));
  EXPECT_EQ(look.program.path, std::filesystem::canonical("/bin/sh").string());
  EXPECT_EQ(look.argv, (std::vector<std::string>{"/bin/sh", "-c", "read line", "--id"}));
  ASSERT_TRUE(look.age);
  EXPECT_LT(*look.age, 60s);
  const ProgramFile own = program_of("self");
  EXPECT_TRUE(own.key && own.path);
  EXPECT_TRUE(own.same_program(program_of(std::to_string(::getpid()))));
  EXPECT_FALSE(own.same_program(look.program));
  TempDir dir;
  EXPECT_EQ(adopted_holders_judge(dir.path(), boot_id(), 0ms)(shell->pid), ChildFate::end);
  EXPECT_EQ(adopted_holders_judge(dir.path(), boot_id(), 1h)(shell->pid), ChildFate::not_yet);
  ::kill(shell->pid, SIGKILL);
  reap_blocking(shell->pid);
  close_pipes(*shell);
}

// The record that spares a holder of another copy of the program: live in this boot, and naming
// the child as its holder.
TEST(AdoptedHolders, ARecordNamesItsLiveHolder) {
  TempDir dir;
  Result<SpawnedChild> child = spawn_process({"/bin/sleep", "600"}, SpawnOptions{});
  ASSERT_TRUE(child.ok());
  const std::string boot = boot_id();
  const auto put = [&](const std::string& id, const nlohmann::json& record) {
    std::ofstream(dir.path() + "/" + id + ".json") << record.dump();
  };
  put("a1", {{"holder_pid", child->pid}, {"boot_id", boot}});
  put("a2", {{"holder_pid", child->pid}, {"boot_id", "boottime:1.000000"}});
  put("a3", {{"holder_pid", child->pid + 1}, {"boot_id", boot}});
  put("a4", {{"holder_pid", std::to_string(child->pid)}, {"boot_id", boot}});
  const RecordedHolder recorded = recorded_holder(dir.path(), boot, child->pid);
  EXPECT_TRUE(recorded("a1"));
  for (const char* id : {"a2", "a3", "a4", "a5", "../a1"}) EXPECT_FALSE(recorded(id)) << id;
  ::kill(child->pid, SIGKILL);
  reap_blocking(child->pid);
  EXPECT_FALSE(recorded("a1")) << "a holder that has gone";
}

}  // namespace
}  // namespace ovix::test
