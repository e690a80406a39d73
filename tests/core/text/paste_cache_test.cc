#include "core/text/paste_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "temp_dir.h"

namespace mox {
namespace {

namespace fs = std::filesystem;

constexpr double kNow = 1'700'000'000;

// Sets the modification time of an entry itself (a link's own time, not its target's).
void age(const std::string& path, double seconds_old) {
  const double when = kNow - seconds_old;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((when - static_cast<double>(static_cast<time_t>(when))) * 1e9);
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void touch(const std::string& path, double seconds_old) {
  std::ofstream(path) << "x";
  age(path, seconds_old);
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PasteCache, PruneRemovesOnlyOldPasteFilesAndLinks) {
  ovix::test::TempDir dir;
  const double day = 86400;
  touch(dir / "mox-paste-old.md", 8 * day);
  touch(dir / "mox-paste-new.txt", 1 * day);
  touch(dir / "mox-paste-edge.txt", PasteCache::keep);        // exactly keep: stays
  touch(dir / "mox-paste-past.txt", PasteCache::keep + 1);    // one second more: goes
  touch(dir / "notes.md", 30 * day);                          // not ours, any age
  // A folder with the prefix stays whole, however old.
  fs::create_directory(dir / "mox-paste-folder");
  touch(dir / "mox-paste-folder/mox-paste-inner.md", 30 * day);
  age(dir / "mox-paste-folder", 30 * day);
  // An old link goes; what it points to stays.
  touch(dir / "target.md", 30 * day);
  fs::create_symlink(dir / "target.md", dir / "mox-paste-link.md");
  age(dir / "mox-paste-link.md", 9 * day);
  // A link to a folder goes as a link; the folder stays.
  fs::create_symlink(dir / "mox-paste-folder", dir / "mox-paste-dirlink");
  age(dir / "mox-paste-dirlink", 9 * day);

  EXPECT_EQ(PasteCache::prune(dir.path(), PasteCache::keep, kNow), 4);
  EXPECT_EQ(names(dir.path()),
            (std::vector<std::string>{"mox-paste-edge.txt", "mox-paste-folder", "mox-paste-new.txt",
                                      "notes.md", "target.md"}));
  EXPECT_TRUE(fs::exists(dir / "mox-paste-folder/mox-paste-inner.md"));
  EXPECT_EQ(PasteCache::prune(dir.path(), PasteCache::keep, kNow), 0);
}

TEST(PasteCache, PruneOfAFolderItCannotListIsZero) {
  ovix::test::TempDir dir;
  EXPECT_EQ(PasteCache::prune(dir / "missing", PasteCache::keep, kNow), 0);
  // A link in place of the folder is not followed.
  fs::create_directory(dir / "real");
  touch(dir / "real/mox-paste-old.md", 30 * 86400);
  fs::create_directory_symlink(dir / "real", dir / "alias");
  EXPECT_EQ(PasteCache::prune(dir / "alias", PasteCache::keep, kNow), 0);
  EXPECT_TRUE(fs::exists(dir / "real/mox-paste-old.md"));
}

TEST(PasteCache, WriteMakesAPrivateFileInAPrivateFolder) {
  ovix::test::TempDir home;
  const std::string folder = PasteCache::folder(home.path());
  EXPECT_EQ(folder, home.path() + "/Library/Caches/Mox/pastes");
  const PasteDocument doc = PasteDocument::make("# Release notes\n- one\n- two\n- three\n- four");

  const auto first = PasteCache::write(folder, doc, kNow);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, folder + "/mox-paste-release-notes-1700000000.md");
  EXPECT_EQ(ovix::files::read_all(*first), doc.text);
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((home / "Library/Caches").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The same name in the same second: the next free number, never the file already there.
  const auto second = PasteCache::write(folder, doc, kNow);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, folder + "/mox-paste-release-notes-1700000000-2.md");
  EXPECT_EQ(ovix::files::read_all(*first), doc.text);
}

TEST(PasteCache, WriteRefusesWhatCouldLeadElsewhere) {
  ovix::test::TempDir home;
  // A folder that others may write to is not used.
  const std::string open_folder = home / "open";
  fs::create_directory(open_folder);
  ::chmod(open_folder.c_str(), 0777);
  const auto refused = PasteCache::write(open_folder, PasteDocument::make("x"), kNow);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "paste folder " + open_folder + ": not a private folder of yours");
  EXPECT_TRUE(fs::is_empty(open_folder));

  // A link already standing at the name is neither followed nor replaced.
  const std::string folder = home / "pastes";
  const PasteDocument doc{"secret text", "txt", "a", "A", 1};
  ASSERT_TRUE(PasteCache::write(folder, doc, kNow).ok());  // makes the folder
  fs::remove(folder + "/mox-paste-a-1700000000.txt");
  fs::create_symlink(home / "elsewhere", folder + "/mox-paste-a-1700000000.txt");
  const auto beside = PasteCache::write(folder, doc, kNow);
  ASSERT_TRUE(beside.ok());
  EXPECT_EQ(*beside, folder + "/mox-paste-a-1700000000-2.txt");
  EXPECT_FALSE(fs::exists(home / "elsewhere"));

  // A slug or extension made by hand that could leave the folder is not used as it is.
  const auto odd = PasteCache::write(folder, PasteDocument{"t", "/../x", "../../up", "T", 1}, kNow);
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(*odd, folder + "/mox-paste-paste-1700000000.txt");
  const auto line_feed =
      PasteCache::write(folder, PasteDocument{"t", "md", "a\nb", "T", 1}, kNow);
  ASSERT_TRUE(line_feed.ok());
  EXPECT_EQ(*line_feed, folder + "/mox-paste-paste-1700000000.md");
  // A very long slug is cut so the name stays within the system's limit.
  const auto longer =
      PasteCache::write(folder, PasteDocument{"t", "md", std::string(400, 'w'), "W", 1}, kNow);
  ASSERT_TRUE(longer.ok()) << longer.error().message;
  EXPECT_LT(fs::path(*longer).filename().string().size(), 255u);
}

}  // namespace
}  // namespace mox
