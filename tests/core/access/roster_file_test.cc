/*
 * Checks that readRoster returns a roster's text only when the file and its folder pass its
 * checks, and otherwise an empty text with a reason that begins with the offending path. Each test
 * that touches the disk builds its own Home, spoils one thing in it and reads the roster back.
 * Ownership is checked through untrustedFile and untrustedFolder with a stat record filled in by
 * hand.
 */
#include "core/access/roster_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "../../temp_dir.h"
#include "base/files.h"
#include "base/whole_file.h"

namespace mox::Access {
namespace {

const std::string kRoster = "[[people]]\nlogin = \"eve@example.com\"\nrole = \"answerer\"\n"
                            "projects = [\"*\"]\n";

// A home with ~/.config/mox private, as the daemon expects it.
struct Home {
  // This must stay the first member: folder is initialised from dir, and path from folder, in the
  // order of declaration.
  ovix::test::TempDir dir;
  std::string folder = dir / ".config/mox";
  std::string path = folder + "/people.toml";
  Home() {
    // The mode of a new folder depends on the umask, so chmod sets 0700 outright; a folder the
    // group may write would be refused in every case.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
  }
  // The mode is set again by chmod because a umask can remove bits at creation: under 022, 0666
  // would become 0644, which readRoster accepts, and the world-writable case would fail.
  void write(const std::string& text, mode_t mode = 0600) const {
    ASSERT_TRUE(ovix::files::write_whole(path, text, {.mode = mode}));
    ::chmod(path.c_str(), mode);
  }
};

TEST(RosterFile, ATrustedRosterIsReadAndAMissingOneIsNone) {
  Home home;
  // A missing file and a missing folder both give an empty text and an empty reason, so having no
  // roster is not reported as a fault.
  EXPECT_EQ(readRoster(home.path), (RosterText{}));
  EXPECT_EQ(readRoster(home.dir / "nowhere/people.toml"), (RosterText{}));
  home.write(kRoster);
  EXPECT_EQ(readRoster(home.path), (RosterText{kRoster, ""}));
  // Others may read it; only writing is theirs to lack.
  home.write(kRoster, 0644);
  EXPECT_EQ(readRoster(home.path), (RosterText{kRoster, ""}));
  // The bound is inclusive.
  home.write(std::string(maxRosterBytes, '#'));
  EXPECT_EQ(readRoster(home.path).text.size(), maxRosterBytes);
}

// Every file that another user could have written, or that could hold the reader, is ignored
// and the reason names the check.
TEST(RosterFile, AnUntrustedRosterIsIgnoredWithItsReason) {
  const struct {
    const char* name;
    std::function<void(const Home&)> make;
    std::string why;  // after the path
    // Chooses the path the reason starts with: the folder's if true, otherwise the file's.
    bool folder = false;
  } cases[] = {
      {"world-writable", [](const Home& h) { h.write(kRoster, 0666); },
       " may be written by group or others"},
      {"group-writable", [](const Home& h) { h.write(kRoster, 0620); },
       " may be written by group or others"},
      {"a link to a file of ours",
       [](const Home& h) {
         // The target is an ordinary file with good text, which leaves the link as the only ground
         // for refusal.
         const std::string target = h.dir / "elsewhere.toml";
         ovix::files::write_whole(target, kRoster);
         std::filesystem::create_symlink(target, h.path);
       },
       " is a symbolic link"},
      {"a link to /dev/zero",
       [](const Home& h) { std::filesystem::create_symlink("/dev/zero", h.path); },
       " is a symbolic link"},
      {"a fifo, which must not hold the reader",
       [](const Home& h) { ASSERT_EQ(::mkfifo(h.path.c_str(), 0600), 0); },
       " is not a regular file"},
      {"a folder", [](const Home& h) { std::filesystem::create_directory(h.path); },
       " is not a regular file"},
      {"one byte too large", [](const Home& h) { h.write(std::string(maxRosterBytes + 1, '#')); },
       " is larger than 1 MiB"},
      {"its folder is group-writable",
       [](const Home& h) {
         // The roster itself is good, so the reason can only come from the folder's 0770.
         h.write(kRoster);
         ::chmod(h.folder.c_str(), 0770);
       },
       " is not a private folder of yours", true},
      {"its folder is a link",
       [](const Home& h) {
         // The real folder keeps its 0700 through the rename and the roster is written through the
         // link, so only the link is at fault.
         const std::string real = h.dir / "real";
         std::filesystem::rename(h.folder, real);
         std::filesystem::create_symlink(real, h.folder);
         h.write(kRoster);
       },
       " is not a private folder of yours", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    c.make(home);
    EXPECT_EQ(readRoster(home.path),
              (RosterText{"", (c.folder ? home.folder : home.path) + c.why}));
  }
}

// Giving a file to another user takes privileges a test run usually lacks, so the stat fields are
// set by hand and the path serves only as text for the reason.
TEST(RosterFile, AFileOrFolderOfAnotherUserIsNotTrusted) {
  struct stat st {};
  st.st_mode = S_IFREG | 0600;
  st.st_uid = 1000;
  st.st_size = 10;
  EXPECT_EQ(untrustedFile(st, 1000, "/h/p"), std::nullopt);
  EXPECT_EQ(untrustedFile(st, 1001, "/h/p"), "/h/p belongs to another user");
  st.st_mode = S_IFDIR | 0700;
  EXPECT_EQ(untrustedFolder(st, 1000, "/h"), std::nullopt);
  // User 0 gets no exception: a folder owned by user 1000 is refused for it as well.
  EXPECT_EQ(untrustedFolder(st, 0, "/h"), "/h is not a private folder of yours");
}

}  // namespace
}  // namespace mox::Access
