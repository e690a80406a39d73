#include "base/file_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/whole_file.h"
#include "file_text.h"
#include "held_lock.h"
#include "temp_dir.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using files::FileLock;

constexpr uid_t kNobody = 65534;

// In a folder that others may write to, whatever they put at the lock file's name could hold our
// saves up for as long as they like: only a regular file of ours is locked, and nothing is made
// or written through in its place.
TEST(FileLock, ALockFileThatIsNotOursIsRefused) {
  test::TempDir dir;
  const std::string doc = dir / "doc.json";
  const std::string lock = doc + ".lock";
  const std::string ours = dir / "ours";
  ASSERT_TRUE(files::write_whole(ours, "keep"));
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: this user cannot make the case
  };
  const Case cases[] = {
      {"another user's file",
       [&] { return files::write_whole(lock, "") && ::chown(lock.c_str(), kNobody, kNobody) == 0; }},
      {"a link to a file of ours", [&] { return ::symlink(ours.c_str(), lock.c_str()) == 0; }},
      {"a link to nowhere", [&] { return ::symlink((dir / "nowhere").c_str(), lock.c_str()) == 0; }},
      {"a pipe", [&] { return ::mkfifo(lock.c_str(), 0600) == 0; }},
      {"a folder", [&] { return ::mkdir(lock.c_str(), 0700) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(lock);
    if (!c.make()) {
      ADD_FAILURE() << "cannot make the case (chown needs root)";
      continue;
    }
    const Result<FileLock> taken = FileLock::take(doc, 200ms);
    ASSERT_FALSE(taken.ok()) << "taken";
    EXPECT_EQ(taken.error().message, "cannot lock " + doc + ": the lock file is not ours");
  }
  EXPECT_EQ(test::file_text(ours), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_FALSE(std::filesystem::exists(doc));
}

// The lock file holds nothing, and anyone who can open it can hold it: it is 0600 whatever the
// umask, and one of ours that others may read (as earlier versions made them) is narrowed.
TEST(FileLock, OnlyThisUserCanOpenTheLockFile) {
  test::TempDir dir;
  const std::string doc = dir / "doc.json";
  const mode_t old_mask = ::umask(0);
  ASSERT_TRUE(FileLock::take(doc).ok());
  ::umask(old_mask);
  EXPECT_EQ(test::mode_of(doc + ".lock"), 0600u);
  ASSERT_EQ(::chmod((doc + ".lock").c_str(), 0644), 0);
  ASSERT_TRUE(FileLock::take(doc).ok());
  EXPECT_EQ(test::mode_of(doc + ".lock"), 0600u);
}

// A lock another process holds is waited for, but only so long; once it is let go, the next take
// has it at once.
TEST(FileLock, AHeldLockIsWaitedForUpToTheBound) {
  test::TempDir dir;
  const std::string doc = dir / "doc.json";
  {
    const test::HeldLock elsewhere(doc);
    ASSERT_TRUE(elsewhere.held());
    for (const auto& [patience, text] : {std::pair{200ms, "0.2"}, std::pair{1000ms, "1"}}) {
      const Result<FileLock> taken = FileLock::take(doc, patience);
      ASSERT_FALSE(taken.ok());
      EXPECT_EQ(taken.error().message, "cannot lock " + doc + ": held by another process for " + text + " s");
    }
  }
  EXPECT_TRUE(FileLock::take(doc, 60s).ok());
  // Two values in one process exclude each other too.
  Result<FileLock> first = FileLock::take(doc);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(FileLock::take(doc, 100ms).ok());
  { const FileLock gone = std::move(*first); }
  EXPECT_TRUE(FileLock::take(doc, 100ms).ok());
}

}  // namespace
}  // namespace ovix
