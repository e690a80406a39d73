/*
 * Follows background task notices from a transcript row to a result. notificationText picks the
 * notice text out of a JSON row, notifications parses its blocks into Notice values with a state,
 * an exit code and an output path, and outputTail reads the end of a file. The tests pin what is
 * skipped at each step, since malformed rows, incomplete blocks and unreadable files give an empty
 * result.
 */
#include "core/activity/task_notices.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace mox::AgentPipeline {
namespace {

using Json = nlohmann::json;

// Leaves the outer tag open on purpose of the format: a block is readable without a closing tag,
// and extra can be appended as further content.
std::string block(std::string id, std::string status, std::string extra = "") {
  return "<task-notification>\n<tool-use-id>" + id + "</tool-use-id>\n<status>" + status + "</status>\n" + extra;
}

TEST(TaskNotices, TextOfRows) {
  const std::string a = block("t1", "completed");
  const std::string b = block("t2", "failed");
  const Json blocks = {{"type", "user"},
                       {"message", {{"content", Json::array({{{"type", "text"}, {"text", a}},
                                                             {{"type", "text"}, {"text", "plain"}},
                                                             {{"type", "image"}},
                                                             {{"type", "text"}, {"text", b}}})}}}};
  // The plain text and the image are passed over, and the two remaining texts are joined by one
  // line feed, so both blocks can be parsed in a single call.
  EXPECT_EQ(notificationText(blocks), a + "\n" + b);
  const std::vector<Notice> both = notifications(*notificationText(blocks));
  // Ends the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].id, "t1");
  EXPECT_EQ(both[1].id, "t2");

  // An attachment is read whatever the row's type.
  EXPECT_EQ(notificationText(Json{{"type", "attachment"}, {"attachment", {{"prompt", a}}}}), a);
  EXPECT_EQ(notificationText(Json{{"type", "user"}, {"message", {{"content", a}}}}), a);

  // Besides the wrong row type and text without a notice, these rows have the wrong JSON shape: a
  // message that is a string, bare strings in the content array, a numeric prompt and a row that
  // is an array. They must give no text rather than throw.
  for (const Json& row : {Json{{"type", "assistant"}, {"message", {{"content", a}}}},
                          Json{{"type", "user"}, {"message", {{"content", "no notice"}}}},
                          Json{{"type", "user"}, {"message", a}},
                          Json{{"type", "user"}, {"message", {{"content", Json::array({a})}}}},
                          Json{{"attachment", {{"prompt", 3}}}}, Json::array()}) {
    EXPECT_EQ(notificationText(row), std::nullopt) << row.dump();
  }
}

TEST(TaskNotices, Blocks) {
  struct Case {
    std::string text;
    std::vector<Notice> want;
  };
  // A nonzero exit code overrides "completed" and makes the state failed. Status words match in
  // any case, but "exit code" must be lower case and followed by a number. A status such as
  // running, a missing status or a blank id yields no notice. Tags before the first opener are
  // ignored, and the output path is trimmed.
  const Case cases[] = {
      {block("a", "completed", "Command exited with exit code 1"), {{"a", State::failed, 1, std::nullopt}}},
      {block("a", "completed"), {{"a", State::passed, std::nullopt, std::nullopt}}},
      {block("a", "Completed", "exit code 0"), {{"a", State::passed, 0, std::nullopt}}},
      {block("a", "completed", "Exit code 3"), {{"a", State::passed, std::nullopt, std::nullopt}}},
      {block("a", "completed", "exit code x1"), {{"a", State::passed, std::nullopt, std::nullopt}}},
      {block("a", "failed"), {{"a", State::failed, std::nullopt, std::nullopt}}},
      {block("a", "KILLED"), {{"a", State::stopped, std::nullopt, std::nullopt}}},
      {block("a", "cancelled", "<output-file> /tmp/o.txt\n</output-file>"),
       {{"a", State::stopped, std::nullopt, "/tmp/o.txt"}}},
      {block("a", "running"), {}},
      {"<task-notification><tool-use-id>a</tool-use-id>", {}},
      {block("   ", "completed"), {}},
      {"<tool-use-id>x</tool-use-id><status>completed</status>" + block("b", "stopped"),
       {{"b", State::stopped, std::nullopt, std::nullopt}}},
      // Each block reads only its own tags: the second has no id of its own.
      {block("a", "failed") + "<task-notification><status>completed</status>",
       {{"a", State::failed, std::nullopt, std::nullopt}}},
      {"no opener at all", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(notifications(c.text), c.want) << c.text;
}

class OutputTail : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel from sharing, and then
    // deleting, one folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("output_tail_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(OutputTail, ReadsAtMostTheLastBytes) {
  EXPECT_EQ(outputTail(write("small", std::string(100, 'a'))), std::string(100, 'a'));

  // 4,464 bytes of x come before 65,536 of y, so a tail of 65,536 bytes starts exactly at the
  // first y.
  std::string big(70000 - 65536, 'x');
  big += std::string(65536, 'y');
  EXPECT_EQ(outputTail(write("big", big)), std::string(65536, 'y'));

  // A character cut at the start of the tail shows as replacement characters.
  std::string cut = "\u00e9";
  // The é takes two bytes, making 65,537 in all. The tail drops the first, and the lone second
  // byte becomes one U+FFFD.
  cut += std::string(65535, 'z');
  EXPECT_EQ(outputTail(write("cut", cut)), "\uFFFD" + std::string(65535, 'z'));

  EXPECT_EQ(outputTail((dir_ / "missing").string()), std::nullopt);
  // An empty file gives no value, not an empty string, just like a missing file or a folder.
  EXPECT_EQ(outputTail(write("empty", "")), std::nullopt);
  EXPECT_EQ(outputTail(dir_.string()), std::nullopt);
}

TEST_F(OutputTail, NeverWaitsOnAFifo) {
  const std::string path = (dir_ / "fifo").string();
  // No process ever opens this pipe for writing, so a blocking open or read would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(outputTail(path), std::nullopt);
}

}  // namespace
}  // namespace mox::AgentPipeline
