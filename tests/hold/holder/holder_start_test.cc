// The pure parts of start-up: the marks folder's absolute path.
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

}  // namespace
}  // namespace ovix
