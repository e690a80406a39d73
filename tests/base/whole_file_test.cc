#include "base/whole_file.h"

#include <cerrno>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/owned_fd.h"
#include "concurrent_writers.h"
#include "temp_dir.h"

namespace ovix {
namespace {

class WholeFile : public testing::Test {
 protected:
  test::TempDir tmp;
  std::string dir = tmp.path();

  // The names in the folder.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) out.insert(entry.path().filename());
    return out;
  }
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Sets the modification time of `path` (not following a link) `seconds` into the past.
  static void age(const std::string& path, int seconds) {
    const timespec then[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), then, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
};

// Suffixes handed out in order, as a test's own source of temporary names.
std::function<std::string()> suffixes(std::vector<std::string> list) {
  auto next = std::make_shared<std::size_t>(0);
  return [list = std::move(list), next] {
    const std::string& name = list[std::min(*next, list.size() - 1)];
    ++*next;
    return name;
  };
}

TEST_F(WholeFile, ReplacesWithANewFileOfExactlyTheModeAndLeavesNothingElse) {
  const std::string path = dir + "/r.json";
  const mode_t old_mask = ::umask(077);  // a narrow umask does not narrow the mode asked for
  ASSERT_TRUE(files::write_whole(path, "{\"a\":1}", {.mode = 0644}));
  struct stat first {};
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  ASSERT_TRUE(files::write_whole(path, "{}"));
  ::umask(old_mask);
  EXPECT_EQ(files::read_all(path), "{}");
  struct stat second {};
  ASSERT_EQ(::stat(path.c_str(), &second), 0);
  EXPECT_EQ(first.st_mode & 07777, 0644u);
  EXPECT_EQ(second.st_mode & 07777, 0600u);
  EXPECT_NE(first.st_ino, second.st_ino) << "a new file moved into place, not the old one rewritten";
  EXPECT_EQ(names(), std::set<std::string>{"r.json"});
}

// Whatever stands at a name the writer tries, a leftover file of another mode or a link to a file
// of someone's, is passed over: never written through, never lending its mode.
TEST_F(WholeFile, LeftoversAtTemporaryNamesNeitherLendTheirModeNorTakeTheWrite) {
  const std::string path = dir + "/secret.json";
  const std::string victim = dir + "/victim";
  ASSERT_TRUE(files::write_whole(victim, "keep me", {.mode = 0644}));
  // The fixed name of earlier versions, and the first two names this writer will try.
  const std::string legacy = path + ".tmp";
  const std::string taken = path + ".0000000000000001.tmp";
  const std::string linked = path + ".0000000000000002.tmp";
  ASSERT_TRUE(files::write_whole(legacy, "half", {.mode = 0644}));
  ASSERT_TRUE(files::write_whole(taken, "half", {.mode = 0644}));
  ASSERT_EQ(::symlink(victim.c_str(), linked.c_str()), 0);

  const auto names_from = suffixes({"0000000000000001", "0000000000000002", "0000000000000003"});
  ASSERT_TRUE(files::write_whole(path, "secret", {.mode = 0600, .suffix = names_from}));
  EXPECT_EQ(files::read_all(path), "secret");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(files::read_all(victim), "keep me");
  EXPECT_EQ(mode_of(victim), 0644u);
  // Young leftovers may be a live writer's: they stay.
  EXPECT_EQ(names(), (std::set<std::string>{"secret.json", "secret.json.tmp", "secret.json.0000000000000001.tmp",
                                            "secret.json.0000000000000002.tmp", "victim"}));
}

// A later write of the same target removes what dead writers left once it is older than a minute
// (links removed, never followed); nothing else in the folder is taken for a temporary, and no
// temporary whose writer still holds it, however old.
TEST_F(WholeFile, StaleTemporariesGoOnceTheyAreAMinuteOld) {
  const std::string path = dir + "/doc.json";
  const std::string victim = dir + "/victim";
  ASSERT_TRUE(files::write_whole(victim, "keep me"));
  const std::string live = "doc.json.4444444444444444.tmp";
  const std::set<std::string> kept = {
      "doc.json.backup.tmp",               // the user's own
      "doc.json.0123456789ABCDEF.tmp",     // not a name this writer makes
      "doc.json.0123456789abcde.tmp",      // 15 digits: not one either
      "other.json.0123456789abcdef.tmp",   // another target's
      "doc.json.fedcba9876543210.tmp",     // young: a live writer's
      live,                                // locked: a live writer's that has been slow
  };
  for (const std::string& name : kept) ASSERT_TRUE(files::write_whole(dir + "/" + name, "x"));
  const std::set<std::string> stale = {"doc.json.tmp", "doc.json.0123456789abcdef.tmp", "doc.json.1111111111111111.tmp"};
  for (const std::string& name : stale) ASSERT_TRUE(files::write_whole(dir + "/" + name, "x"));
  ASSERT_EQ(::symlink(victim.c_str(), (dir + "/doc.json.2222222222222222.tmp").c_str()), 0);
  for (const std::string& name : kept) {
    if (name != "doc.json.fedcba9876543210.tmp") age(dir + "/" + name, 120);
  }
  for (const std::string& name : stale) age(dir + "/" + name, 3600);
  age(dir + "/doc.json.2222222222222222.tmp", 61);
  const OwnedFd writer(::open((dir + "/" + live).c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.fd, LOCK_EX), 0);

  ASSERT_TRUE(files::write_whole(path, "new"));
  std::set<std::string> left = kept;
  left.insert({"doc.json", "victim"});
  EXPECT_EQ(names(), left);
  EXPECT_EQ(files::read_all(victim), "keep me");

  // The cleaner of a session whose writer is gone does the same at once.
  const std::string record = dir + "/ab12.json";
  ASSERT_TRUE(files::write_whole(record + ".3333333333333333.tmp", "x"));
  age(record + ".3333333333333333.tmp", 61);
  ASSERT_TRUE(files::write_whole(record + ".5555555555555555.tmp", "x"));
  age(record + ".5555555555555555.tmp", 120);
  const OwnedFd held(::open((record + ".5555555555555555.tmp").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);
  files::remove_stale_temporaries(record);
  EXPECT_FALSE(std::filesystem::exists(record + ".3333333333333333.tmp"));
  EXPECT_TRUE(std::filesystem::exists(record + ".5555555555555555.tmp"));
}

// Beside a file of the user's project, "<name>.tmp" may be a file of the user's: however old, it is
// never taken for a leftover of ours, whether the project's file is new or rewritten in its mode.
TEST_F(WholeFile, TheUsersTmpFileBesideAProjectFileStays) {
  const std::pair<std::string, files::WholeFile> writes[] = {
      {"notes.md", {.mode = 0666, .umask_applies = true}},
      {"IDEAS.md", {.mode = 0640, .in_project = true}},
  };
  for (const auto& [name, how] : writes) {
    const std::string path = dir + "/" + name;
    SCOPED_TRACE(name);
    ASSERT_TRUE(files::write_whole(path + ".tmp", "the user's draft"));
    age(path + ".tmp", 3600);
    ASSERT_TRUE(files::write_whole(path, "notes", how));
    EXPECT_EQ(files::read_all(path), "notes");
    EXPECT_EQ(files::read_all(path + ".tmp"), "the user's draft");
  }
}

TEST_F(WholeFile, AFailureLeavesTheTargetAsItWasAndNoTemporary) {
  const std::string path = dir + "/r.json";
  ASSERT_TRUE(files::write_whole(path, "old"));
  // A target that is a folder cannot be replaced by a file.
  ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);
  EXPECT_FALSE(files::write_whole(dir + "/folder", "new"));
  EXPECT_EQ(errno, EISDIR);
  // A folder that is missing.
  EXPECT_FALSE(files::write_whole(dir + "/missing/r.json", "new"));
  EXPECT_EQ(errno, ENOENT);
  // Every name the writer tries is taken: it gives up rather than write through any of them.
  ASSERT_TRUE(files::write_whole(path + ".0000000000000009.tmp", "taken"));
  EXPECT_FALSE(files::write_whole(path, "new", {.suffix = suffixes({"0000000000000009"})}));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(files::read_all(path), "old");
  EXPECT_EQ(names(), (std::set<std::string>{"r.json", "r.json.0000000000000009.tmp", "folder"}));
}

TEST_F(WholeFile, ANewFileUnderANameOfItsOwn) {
  const std::string path = dir + "/notes.md";
  const mode_t old_mask = ::umask(022);
  EXPECT_TRUE(files::write_whole(path, "first", {.mode = 0666, .umask_applies = true, .keep_existing = true}));
  EXPECT_FALSE(files::write_whole(path, "second", {.mode = 0666, .umask_applies = true, .keep_existing = true}));
  const int err = errno;
  ::umask(old_mask);
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(files::read_all(path), "first");
  EXPECT_EQ(mode_of(path), 0644u);
  // A link standing at the name counts as taken, and is not followed.
  ASSERT_EQ(::symlink((dir + "/elsewhere").c_str(), (dir + "/linked").c_str()), 0);
  EXPECT_FALSE(files::write_whole(dir + "/linked", "x", {.keep_existing = true}));
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));
  EXPECT_EQ(names(), (std::set<std::string>{"notes.md", "linked"}));
}

// Two processes saving one file 300 times each while a third reads it: every read finds one whole
// version, written by the writer of a path or of a name in a folder held open.
TEST_F(WholeFile, ReadersSeeOnlyWholeVersionsWhileTwoProcessesWrite) {
  const std::string path = dir + "/doc.json";
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const std::vector<std::pair<std::string, std::function<bool(int, int)>>> writers = {
      {"by path", [&](int w, int n) { return files::write_whole(path, test::race_document(w, n)); }},
      {"in a folder held open",
       [&](int w, int n) { return files::write_whole_at(folder, "doc.json", test::race_document(w, n)); }},
  };
  for (const auto& [name, save] : writers) {
    SCOPED_TRACE(name);
    ::unlink(path.c_str());
    const test::RaceOutcome race = test::race_writers(path, save, test::race_document_whole);
    EXPECT_TRUE(race.writers_ok);
    EXPECT_GT(race.reads, 0);
    EXPECT_EQ(race.faults, 0) << race.first_fault;
    EXPECT_FALSE(race.vanished);
    EXPECT_EQ(names(), std::set<std::string>{"doc.json"});
  }
  ::close(folder);
}

}  // namespace
}  // namespace ovix
