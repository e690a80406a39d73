// Which of a lane holder's adopted children are holders of other sessions, to be spared: the
// decision from what was read of a child, and the reading of a real one.
#include "hold/holder/adopted_holders.h"

#include <signal.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/boot_id.h"
#include "base/proc_cmdline.h"
#include "base/spawn.h"
#include "temp_dir.h"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

TEST(AdoptedHolders, OnlyAHolderFormOfThisProgramOrWithItsLiveRecordIsSpared) {
  constexpr ChildFate E = ChildFate::end, S = ChildFate::spare, N = ChildFate::not_yet;
  constexpr bool ours = true, other = false;
  const std::vector<std::string> holder = {"/elsewhere/ovix-hold", "--id", "5e55", "--", "sh"};
  const struct Case {
    const char* what;
    bool runs_this_program;
    std::vector<std::string> argv;
    std::optional<std::chrono::milliseconds> age;
    const char* recorded;  // the session whose record names the child
    ChildFate fate;
    bool program_asked;
    const char* record_asked;  // the session asked about
  } cases[] = {
      {"a holder of this program", ours, holder, 5s, nullptr, S, true, nullptr},
      {"a lane's holder, just started", ours, {"x", "--agent", "sorl"}, 1ms, nullptr, S, true, nullptr},
      {"another program's holder form with its record", other, holder, 5s, "5e55", S, true, "5e55"},
      {"another program's holder form without a record", other, holder, 5s, nullptr, E, true, "5e55"},
      {"another session's record", other, holder, 5s, "77", E, true, "5e55"},
      {"holder form the holder refuses", other, {"sh", "-c", "x"}, 5s, "5e55", E, true, nullptr},
      {"this program as a client", ours, {"ovix-hold", "attach", "5e55"}, 5s, "5e55", E, false, nullptr},
      {"this program asked for help", ours, {"ovix-hold", "--help"}, 5s, "5e55", E, false, nullptr},
      {"this program asked its version", ours, {"ovix-hold", "-V"}, 5s, "5e55", E, false, nullptr},
      {"only a name", ours, {"ovix-hold"}, 5s, "5e55", E, false, nullptr},
      {"no arguments read", ours, {}, 5s, "5e55", E, false, nullptr},
      {"a young shell on its way", other, {"sh", "-c", "x"}, 100ms, nullptr, N, true, nullptr},
      {"a young setsid", other, {"setsid", "ovix-hold", "--id", "1"}, 249ms, nullptr, N, false, nullptr},
      {"a settled one", other, {"setsid", "ovix-hold", "--id", "1"}, 250ms, nullptr, E, false, nullptr},
      {"an age unknown", other, {"sleep", "600"}, std::nullopt, nullptr, E, false, nullptr},
  };
  for (const Case& c : cases) {
    bool program_asked = false;
    std::optional<std::string> record_asked;
    const AdoptedChild child{c.argv, c.age, [&] {
                               program_asked = true;
                               return c.runs_this_program;
                             }};
    const RecordedHolder recorded = [&](const std::string& id) {
      record_asked = id;
      return c.recorded && id == c.recorded;
    };
    EXPECT_EQ(adopted_child_fate(child, recorded, 250ms), c.fate) << c.what;
    EXPECT_EQ(program_asked, c.program_asked) << c.what;
    EXPECT_EQ(record_asked, c.record_asked ? std::optional<std::string>(c.record_asked) : std::nullopt)
        << c.what;
  }
}

// A real child: its arguments and its age are read from /proc. It looks like holder form but runs
// another program than this one, and no record names it: it is ended once it is settled.
TEST(AdoptedHolders, AJudgeReadsTheChild) {
  const std::vector<std::string> argv = {"/bin/sh", "-c", "read line", "--id"};
  Result<SpawnedChild> shell = spawn_process(argv, SpawnOptions{.in = {StdStream::pipe}});
  ASSERT_TRUE(shell.ok());
  // Until the new process has executed the shell, it shows the test's arguments.
  for (int tries = 0; tries < 4000 && read_cmdline(shell->pid) != argv; ++tries) {
    std::this_thread::sleep_for(5ms);
  }
  TempDir dir;
  EXPECT_EQ(adopted_holders_judge(dir.path(), boot_id(), 0ms)(shell->pid), ChildFate::end);
  EXPECT_EQ(adopted_holders_judge(dir.path(), boot_id(), 1h)(shell->pid), ChildFate::not_yet);
  ::kill(shell->pid, SIGKILL);
  reap_blocking(shell->pid);
  close_pipes(*shell);
}

// The record that spares a holder of a program without the mark: live in this boot, and naming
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
