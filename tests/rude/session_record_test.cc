#include "rude/session_record.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>

#include <gtest/gtest.h>

#include "base/boot_id.h"
#include "base/pid.h"
#include "child_processes.h"
#include "temp_dir.h"

namespace ovix::session_record_test {
namespace {

using nlohmann::json;

using test::reaped_pid;
using test::Sleeper;

// Each reader's judgement of the record, in the order verbs, daemon, library.
struct Judged {
  bool verbs, daemon, library;
  bool operator==(const Judged&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Judged& j) {
  return out << "{verbs " << j.verbs << ", daemon " << j.daemon << ", library " << j.library << "}";
}

Judged judge(const json& record, const std::string& this_boot) {
  return {record_is_live(record, this_boot), listener_record_is_live(record, this_boot),
          holder_may_live(record, boot_time_of(this_boot), pid_alive)};
}

// One table of live and dead records, as the holder's verbs, the listener daemon and the
// library's holder client each judge them: the three rules differ on purpose, and every
// difference shows here.
TEST(RecordLiveness, EachReaderJudgesEveryRecord) {
  const Sleeper holder;
  const std::int64_t pid = holder.pid();
  const std::int64_t me = ::getpid();
  const std::string boot = "boottime:1700000000.000000";
  constexpr Judged kLive{true, true, true};
  constexpr Judged kDead{false, false, false};
  constexpr Judged kOnlyTheLibrary{false, false, true};
  struct Case {
    const char* what;
    json record;
    std::string this_boot;
    Judged judged;
  } cases[] = {
      {"this boot, running holder", {{"boot_id", boot}, {"holder_pid", pid}}, boot, kLive},
      {"no boot_id", {{"holder_pid", pid}}, boot, kLive},
      {"empty boot_id skips the boot test", {{"boot_id", ""}, {"holder_pid", pid}}, boot, kLive},
      {"this boot unknown: the pid decides",
       {{"boot_id", "boottime:1600000000.000000"}, {"holder_pid", pid}}, "", kLive},
      {"another boot", {{"boot_id", "boottime:1600000000.000000"}, {"holder_pid", pid}}, boot,
       kDead},
      {"a boot half a second off is the same boot to the library",
       {{"boot_id", "boottime:1700000000.500000"}, {"holder_pid", pid}}, boot,
       kOnlyTheLibrary},
      {"boot_id not a string is another boot to the daemon",
       {{"boot_id", 5}, {"holder_pid", pid}}, boot, {true, false, true}},
      {"boot_id null", {{"boot_id", nullptr}, {"holder_pid", pid}}, boot, {true, false, true}},
      {"holder gone", {{"boot_id", boot}, {"holder_pid", reaped_pid()}}, boot, kDead},
      {"the reader's own process is no holder to the daemon", {{"holder_pid", me}}, boot,
       {true, false, true}},
      {"holder_pid 1", {{"holder_pid", 1}}, boot, kDead},
      {"holder_pid 0", {{"holder_pid", 0}}, boot, kDead},
      {"holder_pid -5", {{"holder_pid", -5}}, boot, kDead},
      // Narrowed to a process id, this would name the running holder.
      {"beyond process ids", {{"holder_pid", (std::int64_t{1} << 32) + pid}}, boot, kDead},
      // To the library, a record that names no usable holder tells nothing: alive.
      {"holder_pid written as a whole float", {{"holder_pid", static_cast<double>(pid)}}, boot,
       kOnlyTheLibrary},
      {"holder_pid 2.5", {{"holder_pid", 2.5}}, boot, kOnlyTheLibrary},
      {"holder_pid a string of digits", {{"holder_pid", std::to_string(pid)}}, boot,
       kOnlyTheLibrary},
      {"holder_pid null", {{"holder_pid", nullptr}}, boot, kOnlyTheLibrary},
      {"no holder_pid", {{"boot_id", boot}}, boot, kOnlyTheLibrary},
      {"pid is not holder_pid", {{"pid", pid}}, boot, kOnlyTheLibrary},
      {"beyond signed 64 bits", {{"holder_pid", std::uint64_t{1} << 63}}, boot, kOnlyTheLibrary},
      {"not an object", json::array({pid}), boot, kOnlyTheLibrary},
  };
  for (const Case& c : cases) EXPECT_EQ(judge(c.record, c.this_boot), c.judged) << c.what;
}

// A holder_pid that names another user's process (the null signal is refused with EPERM): the
// daemon counts it as live, the holder's verbs and the library do not take it for their holder.
// Judged in a child that gives up its rights, about this test process.
TEST(RecordLiveness, AHolderPidOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const json record = {{"holder_pid", ::getpid()}};
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(judge(record, "") == Judged{false, true, false} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(IsSessionId, OneToSixteenHexDigitsOfEitherCase) {
  for (const char* id : {"0", "ab12", "ABCDEF", "0123456789abcdef"}) EXPECT_TRUE(is_session_id(id)) << id;
  for (const char* id : {"", "0123456789abcdef0", "g", "ab/12", "..", "a b", "\xEF\xBC\x91"}) {
    EXPECT_FALSE(is_session_id(id)) << id;
  }
}

class Folder : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  test::TempDir tmp;
  std::string dir = tmp.path();
};

TEST_F(Folder, ReadsEveryRecordSortedById) {
  put("b.json", R"({"holder_pid":3})");
  put("a.json", " [1] \n");
  put(".json", "3");
  put("\xFF.json", "true");
  put("c.json", "{not json");
  put("d.json", "{} {}");
  put("d.json.tmp", "{}");
  put("e.events.jsonl", "{}");
  put("json", "{}");
  ASSERT_EQ(::mkdir((dir + "/f.json").c_str(), 0700), 0);
  put("g.json", "{}");
  ASSERT_EQ(::chmod((dir + "/g.json").c_str(), 0), 0);
  // A fifo under a record's name has no writer: reading it must neither wait nor count.
  ASSERT_EQ(::mkfifo((dir + "/h.json").c_str(), 0600), 0);

  std::vector<StoredRecord> want = {
      {"", json(3)},
      {"a", json::array({1})},
      {"b", {{"holder_pid", 3}}},
  };
  // A file we may not read is skipped; root may read it.
  if (::geteuid() == 0) want.push_back({"g", json::object()});
  want.push_back({"\xEF\xBF\xBD", json(true)});
  const std::vector<StoredRecord> got = read_session_records(dir);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id) << i;
    EXPECT_EQ(got[i].record, want[i].record) << i;
  }
}

TEST_F(Folder, MissingFolderHasNoRecords) {
  EXPECT_TRUE(read_session_records(dir + "/none").empty());
}

TEST_F(Folder, RemovesWhatADeadHolderLeft) {
  for (const char* name : {"ab.json", "ab.sock", "ab.events.jsonl", "ab.signals.log",
                           "ab.start.err", "abc.json"}) {
    put(name, "x");
  }
  ASSERT_EQ(::mkdir((dir + "/ab.marks").c_str(), 0700), 0);
  put("ab.marks/gate", "x");

  remove_dead_session_files(dir, "ab", false);
  auto exists = [&](const char* name) { return std::filesystem::exists(dir + "/" + name); };
  EXPECT_FALSE(exists("ab.json"));
  EXPECT_FALSE(exists("ab.sock"));
  EXPECT_FALSE(exists("ab.marks"));
  EXPECT_TRUE(exists("ab.events.jsonl"));
  EXPECT_TRUE(exists("ab.signals.log"));
  EXPECT_TRUE(exists("ab.start.err"));
  EXPECT_TRUE(exists("abc.json"));

  remove_dead_session_files(dir, "ab", true);
  EXPECT_FALSE(exists("ab.events.jsonl"));
  EXPECT_TRUE(exists("ab.signals.log"));
}

// One record by id: the folder is an argument, no environment is read, and no path is made from
// an id that breaks the id rule.
TEST_F(Folder, LoadsOneRecordById) {
  put("ab.json", R"({"holder_pid":3})");
  put("cd.json", "{broken");
  put("ef.json", "\"\xFF\"");
  put("..json", "{}");
  ASSERT_EQ(::mkfifo((dir + "/ff.json").c_str(), 0600), 0);
  EXPECT_EQ(load_record(dir, "ab"), json({{"holder_pid", 3}}));
  EXPECT_EQ(load_record(dir, "ff"), std::nullopt);     // a fifo: not waited on
  EXPECT_EQ(load_record(dir, "cd"), json(nullptr));     // not JSON: null
  EXPECT_EQ(load_record(dir, "ef"), std::nullopt);      // not UTF-8
  EXPECT_EQ(load_record(dir, "12"), std::nullopt);      // no file
  EXPECT_EQ(load_record(dir, "."), std::nullopt);       // breaks the id rule
  EXPECT_EQ(load_record(dir + "/none", "ab"), std::nullopt);
}

TEST(ParseRecordText, OneValueOrNull) {
  EXPECT_EQ(parse_record_text(" {\"a\":1}\n"), json({{"a", 1}}));
  EXPECT_EQ(parse_record_text("[1]"), json::array({1}));
  EXPECT_EQ(parse_record_text("{\"a\":1} x"), json(nullptr));
  EXPECT_EQ(parse_record_text(""), json(nullptr));
}

}  // namespace
}  // namespace ovix::session_record_test
