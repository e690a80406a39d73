#include "rude/session_record.h"
#include "temp_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace ovix {
namespace {

using nlohmann::json;

// A process id that named a process of ours which has ended and been reaped.
pid_t reaped_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(RecordIsLive, BootAndHolderPid) {
  const std::string boot = "boottime:100.000000";
  const std::int64_t me = ::getpid();
  struct Case {
    const char* what;
    json record;
    std::string this_boot;
    bool live;
  } cases[] = {
      {"this boot, running holder", {{"boot_id", boot}, {"holder_pid", me}}, boot, true},
      {"another boot", {{"boot_id", "boottime:99.000000"}, {"holder_pid", me}}, boot, false},
      {"empty boot_id skips the boot test", {{"boot_id", ""}, {"holder_pid", me}}, boot, true},
      {"no boot_id", {{"holder_pid", me}}, boot, true},
      {"boot_id not a string", {{"boot_id", 5}, {"holder_pid", me}}, boot, true},
      {"this boot unknown", {{"boot_id", "boottime:99.000000"}, {"holder_pid", me}}, "", true},
      {"holder gone", {{"boot_id", boot}, {"holder_pid", reaped_pid()}}, boot, false},
      {"holder_pid 1", {{"holder_pid", 1}}, boot, false},
      {"holder_pid 0", {{"holder_pid", 0}}, boot, false},
      {"holder_pid -5", {{"holder_pid", -5}}, boot, false},
      {"holder_pid 2.5", {{"holder_pid", 2.5}}, boot, false},
      {"holder_pid a string of digits", {{"holder_pid", std::to_string(me)}}, boot, false},
      {"holder_pid null", {{"holder_pid", nullptr}}, boot, false},
      {"no holder_pid", {{"boot_id", boot}}, boot, false},
      // Narrowed to a process id, these would name our own process.
      {"beyond process ids", {{"holder_pid", (std::int64_t{1} << 32) + me}}, boot, false},
      {"beyond signed 64 bits", {{"holder_pid", std::uint64_t{1} << 63}}, boot, false},
      {"not an object", json::array({me}), boot, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record_is_live(c.record, c.this_boot), c.live) << c.what;
  }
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
  EXPECT_EQ(load_record(dir, "ab"), json({{"holder_pid", 3}}));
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
}  // namespace ovix
