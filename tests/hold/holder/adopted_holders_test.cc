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

// Whether a process is this program's holder of a session, run straight or through a wrapper
// that has not yet executed it: `names_own` stands for the lookup of a word as that process
// would run it, and knows "ovix-hold" and "/opt/ovix-hold" as this program.
TEST(AdoptedHolders, AHolderOfASessionStraightOrThroughAWrapper) {
  const ProgramFile ours{ExecutableKey{1, 100}, "/opt/ovix-hold"};
  const ProgramFile setsid{ExecutableKey{1, 300}, "/usr/bin/setsid"};
  const ProgramFile other{ExecutableKey{1, 200}, "/home/u/ovix-hold"};
  std::vector<std::string> looked_up;
  const auto names_own = [&](const std::string& word) {
    looked_up.push_back(word);
    return word == "ovix-hold" || word == "/opt/ovix-hold";
  };
  const struct Case {
    const char* what;
    ProgramFile program;
    std::vector<std::string> argv;
    bool holds;
  } cases[] = {
      {"our holder", ours, {"ovix-hold", "--id", "5e", "--", "sh"}, true},
      {"our lane's holder", ours, {"/opt/ovix-hold", "--id", "5e", "--agent", "sorl"}, true},
      {"our holder of another session", ours, {"ovix-hold", "--id", "5e5", "--", "sh"}, false},
      {"ids differ in case", ours, {"ovix-hold", "--id", "5E", "--", "sh"}, false},
      {"a copy's holder", other, {"ovix-hold", "--id", "5e", "--", "sh"}, false},
      {"a holder form the holder refuses", ours, {"ovix-hold", "--id", "5e", "--cwd"}, false},
      {"our program as a client", ours, {"ovix-hold", "end", "5e"}, false},
      {"setsid on its way", setsid, {"setsid", "ovix-hold", "--id", "5e", "--", "sh"}, true},
      {"setsid -f on its way", setsid, {"setsid", "-f", "/opt/ovix-hold", "--id", "5e", "--", "sh"}, true},
      {"a wrapper of another program", setsid, {"setsid", "other", "--id", "5e", "--", "sh"}, false},
      {"a wrapper of a client", setsid, {"setsid", "ovix-hold", "end", "5e"}, false},
      {"the words as a wrapper's argument", setsid, {"sh", "-c", "ovix-hold --id 5e -- sh"}, false},
      {"nothing read", ours, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holds_session(ProcessLook{c.program, c.argv, 5s}, ours, "5e", names_own), c.holds)
        << c.what;
  }
  // A word is looked up only where the words after it are the holder form naming the session.
  for (const std::string& word : looked_up) {
    EXPECT_TRUE(word == "ovix-hold" || word == "/opt/ovix-hold" || word == "other") << word;
  }
}

TEST(AdoptedHolders, AVariableOfAnEnvironment) {
  using namespace std::string_literals;
  const std::string environ = "HOME=/home/u\0MOX_SESSIONS_DIR=/tmp/s\0EMPTY=\0PATHX=1\0LAST=x=y"s;
  EXPECT_EQ(environ_value(environ, "HOME"), "/home/u");
  EXPECT_EQ(environ_value(environ, "MOX_SESSIONS_DIR"), "/tmp/s");
  EXPECT_EQ(environ_value(environ, "EMPTY"), "");
  EXPECT_EQ(environ_value(environ, "LAST"), "x=y");
  EXPECT_EQ(environ_value(environ, "PATH"), std::nullopt);
  EXPECT_EQ(environ_value(environ, "HOM"), std::nullopt);
  EXPECT_EQ(environ_value("", "HOME"), std::nullopt);
}

// The file a word names for a process: a path from its folder, or the first match in its PATH.
TEST(AdoptedHolders, TheFileAWordRuns) {
  TempDir dir;
  const std::string bin1 = dir.path() + "/bin1", bin2 = dir.path() + "/bin2";
  std::filesystem::create_directories(bin1);
  std::filesystem::create_directories(bin2);
  std::filesystem::create_directories(dir.path() + "/tool");
  std::ofstream(bin2 + "/tool") << "2";
  std::ofstream(dir.path() + "/here") << "h";
  const auto key = [](const std::string& path) -> std::optional<ExecutableKey> {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return ExecutableKey{st.st_dev, st.st_ino};
  };
  const std::string path = bin1 + ":" + bin2;
  EXPECT_EQ(file_run_as("tool", "/", path), key(bin2 + "/tool"));
  EXPECT_EQ(file_run_as("./here", dir.path(), path), key(dir.path() + "/here"));
  EXPECT_EQ(file_run_as(bin2 + "/tool", "/", std::nullopt), key(bin2 + "/tool"));
  // A folder of that name is not what runs; an empty PATH entry is the process's folder.
  EXPECT_EQ(file_run_as("tool", dir.path(), ":" + bin2), key(bin2 + "/tool"));
  EXPECT_EQ(file_run_as("here", dir.path(), bin1 + "::" + bin2), key(dir.path() + "/here"));
  std::ofstream(bin1 + "/tool") << "1";
  EXPECT_EQ(file_run_as("tool", "/", path), key(bin1 + "/tool"));
  EXPECT_EQ(file_run_as("missing", "/", path), std::nullopt);
  EXPECT_EQ(file_run_as("", dir.path(), path), std::nullopt);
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
