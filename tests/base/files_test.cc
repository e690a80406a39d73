#include "base/files.h"

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "soft_limit.h"
#include "temp_dir.h"

namespace ovix {
namespace {

class FilesTest : public testing::Test {
 protected:
  test::TempDir tmp;
  std::string dir = tmp.path();
};

TEST_F(FilesTest, AppendLineCreatesPrivateFile) {
  const std::string path = dir + "/log";
  ASSERT_TRUE(files::append_line(path, "one\n"));
  ASSERT_TRUE(files::append_line(path, "two\n"));
  EXPECT_EQ(files::read_all(path), "one\ntwo\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(files::read_all(dir + "/none").has_value());
}

// A line that only fits in part (here: a file size limit; on a full disk the same) is taken back
// whole, so the next line does not run into a piece of it.
TEST_F(FilesTest, AppendLineLeavesNoHalfLine) {
  const std::string path = dir + "/log";
  ASSERT_TRUE(files::append_line(path, "one\n"));
  bool appended = true;
  test::with_soft_limit(RLIMIT_FSIZE, 10, [&] {
    appended = files::append_line(path, "a line too long to fit\n");
  });
  EXPECT_FALSE(appended);
  EXPECT_EQ(files::read_all(path), "one\n");
  ASSERT_TRUE(files::append_line(path, "two\n"));
  EXPECT_EQ(files::read_all(path), "one\ntwo\n");
}

TEST(UnixSocket, AddressNeverCutsAPath) {
  EXPECT_TRUE(unix_address(std::string(103, 'a')).has_value());
  EXPECT_FALSE(unix_address(std::string(104, 'a')).has_value());
  EXPECT_FALSE(unix_address("").has_value());
  EXPECT_FALSE(unix_address(std::string("a\0b", 3)).has_value());
  EXPECT_EQ(connect_unix(std::string(200, 'a')), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
}  // namespace ovix
