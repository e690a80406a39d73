// The pure parts of start-up: the marks folder's absolute path, and whether a record names a
// live holder (a second holder on a live id is refused).
#include <gtest/gtest.h>

#include <unistd.h>

#include "hold/holder/holder_start.h"

namespace ovix {
namespace {

TEST(AbsolutePath, JoinsRelativePathsAndRemovesDotsAndRepeatedSlashes) {
  const struct {
    std::string path, cwd, out;
  } cases[] = {
      {"/s/ab.marks", "/home", "/s/ab.marks"},
      {"s/ab.marks", "/home/u", "/home/u/s/ab.marks"},
      {"./s//./ab.marks", "/home/u/", "/home/u/s/ab.marks"},
      {"../s/ab.marks", "/home/u", "/home/u/../s/ab.marks"},
      {"//a///b/.", "/", "/a/b"},
      {".", "/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(absolute_path(c.path, c.cwd), c.out) << c.path;
}

TEST(RecordNamesLiveHolder, JudgesBootAndProcess) {
  const std::string parent = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  const struct {
    std::string record;
    bool live;
  } cases[] = {
      {R"({"holder_pid":)" + parent + "}", true},
      {R"({"boot_id":"b1","holder_pid":)" + parent + "}", true},
      {R"({"boot_id":"","holder_pid":)" + parent + "}", true},
      {R"({"boot_id":"b0","holder_pid":)" + parent + "}", false},  // another boot
      {R"({"holder_pid":)" + self + "}", false},                   // this very process
      {R"({"holder_pid":1})", false},
      {R"({"holder_pid":0})", false},
      {R"({"holder_pid":-5})", false},
      {R"({"holder_pid":2.5})", false},
      {R"({"holder_pid":")" + parent + R"("})", false},
      {R"({"holder_pid":99999999999})", false},
      {R"({"holder_pid":18446744073709551615})", false},
      {R"([1,2])", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_names_live_holder(c.record, "b1", ::getpid()), c.live) << c.record;
  }
  // With no boot identity of our own, the boot test is skipped.
  EXPECT_TRUE(record_names_live_holder(R"({"boot_id":"b0","holder_pid":)" + parent + "}", "",
                                       ::getpid()));
}

}  // namespace
}  // namespace ovix
