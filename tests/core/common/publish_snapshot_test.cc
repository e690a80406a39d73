/*
 * Publishes small texts into a temporary folder and checks what is left on disk: the content, the
 * mode and whether a temporary remains. The tests rely on the temporary being named after the
 * target with ".tmp" added, and plant a link, a stale file or a folder there to steer the call.
 * When publishing fails, the earlier text must still be readable at the target.
 */
#include "core/common/publish_snapshot.h"

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace mox {
namespace {

// A file that cannot be opened reads as "", so the texts expected of it here are never empty.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// lstat looks at the name itself, so a link left behind counts even when its target is gone.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(PublishSnapshot, ReplacesTheFileWithExactlyTheModeAndLeavesNoTemporary) {
  ovix::test::TempDir dir;
  const std::string path = dir / "auth.json";
  // Under this mask a plain create with 0644 would end as 0600.
  const mode_t old_mask = ::umask(077);  // a narrow umask must not narrow the published mode
  ASSERT_TRUE(publish_snapshot(path, "first", 0644));
  ASSERT_TRUE(publish_snapshot(path, "second", 0644));
  ::umask(old_mask);
  EXPECT_EQ(slurp(path), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits with set-id and sticky, so a stray
  // one of those fails too.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_FALSE(exists(path + ".tmp"));

  // With no mode given the file is private to its owner.
  ASSERT_TRUE(publish_snapshot(dir / "usage.json", "u"));
  ASSERT_EQ(::stat((dir / "usage.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(PublishSnapshot, ALeftoverTemporaryIsRemovedWithoutFollowingIt) {
  ovix::test::TempDir dir;
  const std::string path = dir / "auth.json";
  const std::string victim = dir / "victim";
  std::ofstream(victim) << "keep me";
  // Opening the leftover for writing would go through the link and overwrite `victim`.
  ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  ASSERT_TRUE(publish_snapshot(path, "snapshot", 0644));
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_EQ(slurp(path), "snapshot");
  EXPECT_FALSE(exists(path + ".tmp"));

  std::ofstream(path + ".tmp") << "a stale half-written file";
  ASSERT_TRUE(publish_snapshot(path, "again", 0644));
  EXPECT_EQ(slurp(path), "again");
  EXPECT_FALSE(exists(path + ".tmp"));
}

TEST(PublishSnapshot, FailuresLeaveThePublishedFileAsItWas) {
  ovix::test::TempDir dir;
  const std::string path = dir / "auth.json";
  ASSERT_TRUE(publish_snapshot(path, "good", 0644));
  ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0700), 0);  // cannot be removed as a file
  EXPECT_FALSE(publish_snapshot(path, "bad", 0644));
  EXPECT_EQ(slurp(path), "good");
  // A missing parent folder is a failure, and is not created on the way.
  EXPECT_FALSE(publish_snapshot(dir / "missing/auth.json", "x", 0644));
  EXPECT_FALSE(exists(dir / "missing"));
}

}  // namespace
}  // namespace mox
