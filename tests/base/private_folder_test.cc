/*
 * Checks three ways to vet a folder that share one rule: a real directory, owned by the user, with
 * no write bit for group or others. check_private_folder reports, ensure_private_folder also makes
 * missing levels but refuses an open folder, and keep_private_folder tightens such a folder
 * instead. Most tests use real folders in a temporary directory; the last one fills in a status by
 * hand, so another owner can be tried without root.
 */
#include "base/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_text.h"
#include "temp_dir.h"

namespace ovix::private_folder_test {
namespace {

using test::mode_of;

// Every way a folder can be ours or not, as each of the three entry points judges it.
TEST(PrivateFolder, EachShapeAsEveryEntryPointJudgesIt) {
  test::TempDir tmp;
  struct Case {
    const char* what;
    std::string path;
    bool checked;              // check_private_folder
    bool ensured;              // ensure_private_folder
    KeptFolder kept;           // keep_private_folder
  };
  const std::string mine = tmp / "mine";
  ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
  const std::string readable = tmp / "readable";
  ASSERT_EQ(::mkdir(readable.c_str(), 0755), 0);
  const std::string link = tmp / "link";
  // The target passes by itself, so a refusal of the link shows that the link is judged and not
  // followed.
  ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
  const std::string file = tmp / "file";
  // If creat fails it returns -1 and closing that fails too, so one assertion covers both calls.
  ASSERT_EQ(::close(::creat(file.c_str(), 0600)), 0);
  const std::vector<Case> cases = {
      {"0700 and ours", mine, true, true, KeptFolder::ready},
      {"others may read, not write", readable, true, true, KeptFolder::ready},
      {"a link to a private folder", link, false, false, KeptFolder::unusable},
      {"a file", file, false, false, KeptFolder::unusable},
      {"below a file", file + "/sub", false, false, KeptFolder::unusable},
  };
  for (const Case& c : cases) {
    // The call that can change a folder's mode comes last, so the other two judge the folder as it
    // was set up.
    EXPECT_EQ(check_private_folder("test folder", c.path).ok(), c.checked) << c.what;
    EXPECT_EQ(ensure_private_folder(c.path), c.ensured) << c.what;
    EXPECT_EQ(keep_private_folder(c.path), c.kept) << c.what;
  }
  EXPECT_FALSE(ensure_private_folder(""));
  EXPECT_EQ(keep_private_folder(""), KeptFolder::unusable);
}

// Group or other write bits: refused by the check and by ensure, tightened by keep.
TEST(PrivateFolder, WritableByOthersIsRefusedOrTightened) {
  test::TempDir tmp;
  // 0770 opens writing to the group, 0702 to others and 0777 to both, so each bit is tried alone
  // and together.
  for (const mode_t open_mode : {mode_t{0770}, mode_t{0702}, mode_t{0777}}) {
    // The mode is printed in decimal, 0770 as "open504"; the name only has to differ in each
    // round.
    const std::string dir = tmp / ("open" + std::to_string(open_mode));
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // chmod sets the bits exactly, while mkdir would lose those in the umask: with 022, 0777 would
    // become 0755 and no longer be writable by others.
    ASSERT_EQ(::chmod(dir.c_str(), open_mode), 0);
    const Result<void> checked = check_private_folder("sessions folder", dir);
    ASSERT_FALSE(checked.ok()) << open_mode;
    EXPECT_EQ(checked.error().message, "sessions folder " + dir + ": not a private folder of yours");
    EXPECT_FALSE(ensure_private_folder(dir)) << open_mode;
    EXPECT_EQ(mode_of(dir), open_mode) << "ensure changes nothing";
    EXPECT_EQ(keep_private_folder(dir), KeptFolder::tightened) << open_mode;
    // Read and search bits go along with the write bits: 0770 and 0777 both end as 0700.
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_TRUE(check_private_folder("sessions folder", dir).ok());
  }
}

TEST(PrivateFolder, MissingLevelsAreMadePrivate) {
  test::TempDir tmp;
  const std::string deep = tmp / "a/b/c";
  EXPECT_FALSE(check_private_folder("x", deep).ok());
  EXPECT_TRUE(check_private_folder("x", deep, /*missing_ok=*/true).ok());
  // The umask belongs to the whole process, so it is put back before the modes are checked.
  const mode_t old_mask = ::umask(0077);
  EXPECT_TRUE(ensure_private_folder(deep));
  ::umask(old_mask);
  for (const char* level : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(tmp / level), 0700u) << level;
  // This runs under the original umask again, and the level made on the way must be just as
  // private as the last.
  EXPECT_EQ(keep_private_folder(tmp / "d/e"), KeptFolder::ready);
  EXPECT_EQ(mode_of(tmp / "d"), 0700u);
}

TEST(PrivateFolder, TheRuleOnAStatus) {
  struct stat st {};
  st.st_mode = S_IFDIR | 0700;
  st.st_uid = 1000;
  EXPECT_TRUE(is_private_folder(st, 1000));
  EXPECT_FALSE(is_private_folder(st, 1001)) << "another user's";
  // 0720 adds only the group's write bit, which is enough to fail.
  st.st_mode = S_IFDIR | 0720;
  EXPECT_FALSE(is_private_folder(st, 1000));
  // Owner and permission bits would pass here; the file type alone decides.
  st.st_mode = S_IFLNK | 0700;
  EXPECT_FALSE(is_private_folder(st, 1000));
}

}  // namespace
}  // namespace ovix::private_folder_test
