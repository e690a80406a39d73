/*
 * Runs the ignore rules and the project tree against real temporary folders. Rule lines become
 * patterns, children() lists one folder and marks what the patterns match, and walk() goes through
 * the whole tree up to a limit. The last tests cover naming and creating files, where an existing
 * file must never be overwritten, even by creates running at the same time. Most tests build their
 * tree with write(), then compare names or relative paths in exact order.
 */
#include "core/project/project_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/project/ignore_rules.h"
#include "temp_dir.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Parent folders are made on the way, so a single call such as write(dir / ".git/HEAD") also
// creates the folder ".git". An existing file is overwritten.
void write(const std::string& path, std::string_view text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a check against "" does not prove by
// itself that the file exists.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(IgnoreRules, LinesBecomePatterns) {
  const IgnoreRules r = IgnoreRules::fromLines(
      {"  # comment", "", "!keep.log", "build/", "/root-only", "docs/*.md", "  name \t", "/", "/x/"});
  using P = IgnoreRules::Pattern;
  EXPECT_EQ(r.patterns, (std::vector<P>{P{"build", true, false}, P{"root-only", false, true},
                                        P{"docs/*.md", false, true}, P{"name", false, false},
                                        P{"x", true, true}}));
}

TEST(IgnoreRules, MatchingEveryRuleForm) {
  struct Case {
    const char* line;
    const char* rel;
    bool isDir;
    bool ignored;
  };
  const Case cases[] = {
      {"!keep.log", "keep.log", false, false},
      {"build/", "build", true, true},
      {"build/", "a/b/build", true, true},
      {"build/", "build", false, false},  // a file named build stays
      {"/build", "build", false, true},
      {"/build", "src/build", false, false},
      {"build", "src/build", false, true},
      {"docs/*.md", "docs/a.md", false, true},
      {"docs/*.md", "docs/sub/b.md", false, true},  // "*" crosses "/"
      {"docs/*.md", "other/docs/a.md", false, false},
      {"**/x", "a/x", false, true},
      {"**/x", "a/b/x", false, true},
      {"**/x", "x", false, false},
      {"*.LOG", "a.log", false, false},
      {"*.log", "deep/a.log", false, true},
      {"*", ".hidden", false, true},  // no special case for a leading dot
      {"[ab].txt", "b.txt", false, true},
      {"\\*.txt", "*.txt", false, true},
      {"\\*.txt", "a.txt", false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(IgnoreRules::fromLines({k.line}).ignored(k.rel, k.isDir), k.ignored)
        << k.line << " on " << k.rel;
  }
}

TEST(IgnoreRules, LoadReadsDefaultsThenBothFiles) {
  ovix::test::TempDir dir;
  write(dir / ".gitignore", "*.tmp\r\n\r\n/out\u2028# c\n");
  write(dir / ".qivignore", "secret\n");
  const IgnoreRules r = IgnoreRules::load(dir.path());
  // Six built-in patterns come first, then "*.tmp" and "out" from the first file and "secret" from
  // the second: 6 + 2 + 1 = 9. The line separator character ends a line just as a newline does, so
  // "# c" is read as a comment of its own.
  ASSERT_EQ(r.patterns.size(), 9U);
  EXPECT_EQ(r.patterns[0].glob, "node_modules");
  EXPECT_EQ(r.patterns[6].glob, "*.tmp");
  EXPECT_EQ(r.patterns[7].glob, "out");
  EXPECT_EQ(r.patterns[8].glob, "secret");
  // A file that is not UTF-8 adds nothing; a folder in place of the file adds nothing.
  write(dir / ".gitignore", "a\xff\n");
  fs::create_directory(dir / ".qivignore2");
  // The six defaults and "secret" remain, which makes 7. A bad byte rejects the whole file it is
  // in and leaves the other file's patterns alone.
  EXPECT_EQ(IgnoreRules::load(dir.path()).patterns.size(), 7U);
  EXPECT_EQ(IgnoreRules::load(dir / "missing").patterns.size(), 6U);
}

// Paths are tidied as text, without looking at the disk. A ".." at the root is dropped, while one
// that climbs above a relative start has to stay, since its target is unknown.
TEST(ProjectTree, StandardizedIsLexical) {
  EXPECT_EQ(ProjectTree::standardized("/a/./b/../c//d/"), "/a/c/d");
  EXPECT_EQ(ProjectTree::standardized("/../a"), "/a");
  EXPECT_EQ(ProjectTree::standardized("/"), "/");
  EXPECT_EQ(ProjectTree::standardized("a/../../b"), "../b");
}

// A link to a folder sorts and counts as a folder; a broken link counts as a file. ".git" and
// ".DS_Store" are left out even with no rules and ignored entries shown.
TEST(ProjectTree, ChildrenSortFoldersFirstIgnoringCase) {
  ovix::test::TempDir dir;
  fs::create_directory(dir / "b");
  fs::create_directory(dir / "A");
  write(dir / "c.txt");
  write(dir / "B.txt");
  write(dir / ".git/HEAD");
  write(dir / ".DS_Store");
  ::symlink("b", (dir / "link").c_str());
  ::symlink("nowhere", (dir / "broken").c_str());
  const auto entries = ProjectTree::children(dir.path(), dir.path(), IgnoreRules{}, true);
  Strings names;
  for (const auto& e : entries) names.push_back(e.name + (e.isDir ? "/" : ""));
  EXPECT_EQ(names, (Strings{"A/", "b/", "link/", "B.txt", "broken", "c.txt"}));
  EXPECT_EQ(entries[0].url, dir / "A");
  EXPECT_TRUE(ProjectTree::children(dir / "missing", dir.path(), IgnoreRules{}, true).empty());
}

// The "ignored" mark is worked out for each entry by itself and is not inherited: index.js is
// unmarked although it lies under node_modules. Hiding it in the last check therefore depends on
// walk() not entering the ignored folder.
TEST(ProjectTree, ShownIgnoredFoldersAreWalkedAndTheirFilesJudgedAlone) {
  ovix::test::TempDir dir;
  write(dir / "node_modules/pkg/index.js");
  write(dir / "main.c");
  const IgnoreRules rules = IgnoreRules::load(dir.path());
  const auto top = ProjectTree::children(dir.path(), dir.path(), rules, true);
  ASSERT_EQ(top.size(), 2U);
  EXPECT_EQ(top[0].name, "node_modules");
  EXPECT_TRUE(top[0].ignored);
  const auto inside = ProjectTree::children(dir / "node_modules/pkg", dir.path(), rules, true);
  ASSERT_EQ(inside.size(), 1U);
  EXPECT_FALSE(inside[0].ignored);
  EXPECT_EQ(ProjectTree::walk(dir.path(), rules, true, 100).files,
            (Strings{"main.c", "node_modules/pkg/index.js"}));
  EXPECT_EQ(ProjectTree::walk(dir.path(), rules, false, 100).files, (Strings{"main.c"}));
}

// A folder's files come before the contents of its subfolders, and later subfolders are visited
// first, so "b/b1" precedes "a/a1". The flag tells whether files were left out: a limit of 3 with
// exactly three files gives false, and a limit of 2 gives true.
TEST(ProjectTree, WalkOrderLimitsAndLinkCycles) {
  ovix::test::TempDir dir;
  const std::string root = dir / "p";
  write(root + "/z.txt");
  write(root + "/a/a1");
  write(root + "/b/b1");
  EXPECT_EQ(ProjectTree::walk(root, IgnoreRules{}, false, 10),
            (ProjectTree::Walk{{"z.txt", "b/b1", "a/a1"}, false}));
  EXPECT_EQ(ProjectTree::walk(root, IgnoreRules{}, false, 3),
            (ProjectTree::Walk{{"z.txt", "b/b1", "a/a1"}, false}));
  EXPECT_EQ(ProjectTree::walk(root, IgnoreRules{}, false, 2),
            (ProjectTree::Walk{{"z.txt", "b/b1"}, true}));
  EXPECT_EQ(ProjectTree::walk(root, IgnoreRules{}, false, 0), (ProjectTree::Walk{{}, true}));
  // With nothing to list, a limit of 0 cuts nothing off, so the flag stays false.
  EXPECT_EQ(ProjectTree::walk(dir / "missing", IgnoreRules{}, false, 0), (ProjectTree::Walk{}));

  // The project: ignore rules, node_modules, .git and a link back to the root.
  write(root + "/.gitignore", "*.log\nbuild/\n");
  write(root + "/.git/config");
  write(root + "/node_modules/m/x.js");
  write(root + "/build/out.o");
  write(root + "/a/debug.log");
  write(root + "/a/readme.md");
  ::symlink("..", (root + "/a/up").c_str());
  ::symlink(root.c_str(), (root + "/self").c_str());
  // The extra "/./" must not leak into the relative paths. Both links lead back to the root, and
  // following them without remembering visited folders would list files again or never end.
  const auto walked = ProjectTree::walk(root + "/./", IgnoreRules::load(root), false, 1000);
  EXPECT_EQ(walked, (ProjectTree::Walk{{".gitignore", "z.txt", "b/b1", "a/a1", "a/readme.md"},
                                       false}));
  // Shown ignored entries are listed too; still every folder once.
  const auto all = ProjectTree::walk(root, IgnoreRules::load(root), true, 1000);
  // The five files above, plus "a/debug.log", "build/out.o" and "node_modules/m/x.js".
  // ".git/config" stays out even here.
  EXPECT_EQ(all.files.size(), 8U);
}

// The byte e9 before a dot is not valid UTF-8. It must come back unchanged, because a replaced
// byte would name a different file.
TEST(ProjectTree, NamesThatAreNotUtf8AreKept) {
  ovix::test::TempDir dir;
  write(dir / "caf\xe9.txt");
  write(dir / "ok.txt");
  EXPECT_EQ(ProjectTree::walk(dir.path(), IgnoreRules{}, false, 10).files,
            (Strings{"caf\xe9.txt", "ok.txt"}));
}

// Numbering starts at 2 and takes the first free number. The number goes before the last
// extension, so "a.tar.gz" becomes "a.tar 2.gz". A leading dot does not start an extension, which
// is why ".env" becomes ".env 2".
TEST(ProjectTree, UntitledAndFreeNames) {
  EXPECT_EQ(ProjectTree::untitled("md", {"untitled.md"}), "untitled 2.md");
  EXPECT_EQ(ProjectTree::untitled("md", {"untitled.md", "untitled 2.md"}), "untitled 3.md");
  EXPECT_EQ(ProjectTree::untitled("", {}), "untitled");
  EXPECT_EQ(ProjectTree::freeName("notes.md", {"notes.md", "notes 2.md"}), "notes 3.md");
  EXPECT_EQ(ProjectTree::freeName("Makefile", {"Makefile"}), "Makefile 2");
  EXPECT_EQ(ProjectTree::freeName(".env", {".env"}), ".env 2");
  EXPECT_EQ(ProjectTree::freeName("a.tar.gz", {"a.tar.gz"}), "a.tar 2.gz");
  EXPECT_EQ(ProjectTree::freeName("new.md", {"notes.md"}), "new.md");
}

TEST(ProjectTree, CreateWritesTheScaffoldWithItsMode) {
  ovix::test::TempDir dir;
  // The mask decides the final permission bits, so it is fixed at 022 for the two mode checks and
  // then put back. It belongs to the whole process.
  const mode_t mask = ::umask(022);
  auto sh = ProjectTree::create(dir.path(), "sh", std::nullopt, std::nullopt);
  ASSERT_TRUE(sh.ok()) << sh.error().message;
  EXPECT_EQ(*sh, dir / "untitled.sh");
  EXPECT_EQ(read(*sh), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(::stat(sh->c_str(), &st), 0);
  // A shell script is created executable, unlike the Markdown file below, which gets 0644.
  EXPECT_EQ(st.st_mode & 0777, 0755U);

  auto md = ProjectTree::create(dir.path(), "md", std::nullopt, std::nullopt);
  ASSERT_TRUE(md.ok());
  EXPECT_EQ(read(*md), "# Untitled\n");
  ASSERT_EQ(::stat(md->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644U);
  ::umask(mask);

  // An extension with no text scaffold falls back to an empty ".txt" file instead of a broken
  // document.
  auto pdf = ProjectTree::create(dir.path(), "pdf", std::nullopt, std::nullopt);
  ASSERT_TRUE(pdf.ok());
  EXPECT_EQ(*pdf, dir / "untitled.txt");
  EXPECT_EQ(read(*pdf), "");

  write(dir / "notes.md", "mine");
  auto notes = ProjectTree::create(dir.path(), "md", std::string("notes.md"), std::string("new"));
  ASSERT_TRUE(notes.ok());
  EXPECT_EQ(*notes, dir / "notes 2.md");
  EXPECT_EQ(read(*notes), "new");
  EXPECT_EQ(read(dir / "notes.md"), "mine");  // never replaced
  // "notes.md" and "notes 2.md" are both taken by now, so the search goes on to 3.
  auto third = ProjectTree::create(dir.path(), "md", std::string("notes.md"), std::nullopt);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*third, dir / "notes 3.md");
}

TEST(ProjectTree, CreatesAtOnceNeverReplaceEachOther) {
  // Creates racing for one name each see a listing without the others' files; every one must
  // still end in a file of its own with its own content.
  ovix::test::TempDir dir;
  constexpr int kWriters = 8;
  // The vector has its full size before any thread starts, and each thread writes just its own
  // element, so no lock is needed. The index is captured by value because the loop goes on
  // changing it.
  std::vector<std::string> made(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      auto r = ProjectTree::create(dir.path(), "md", std::string("n.md"), std::to_string(i));
      if (r.ok()) made[i] = *r;
    });
  }
  for (auto& w : writers) w.join();
  const std::set<std::string> distinct(made.begin(), made.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters));
  // This also catches a failed create: its path stays empty, reads as "" and cannot equal the
  // writer's number.
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(read(made[i]), std::to_string(i)) << made[i];
}

// A requested name must be a single path component. Slashes, the empty string and the two dot
// names are refused rather than cleaned up.
TEST(ProjectTree, CreateRefusesPathsAndMissingFolders) {
  ovix::test::TempDir dir;
  for (const char* bad : {"../escape.md", "a/b", "", ".", ".."}) {
    EXPECT_FALSE(ProjectTree::create(dir.path(), "md", std::string(bad), std::nullopt).ok()) << bad;
  }
  EXPECT_FALSE(fs::exists(dir.path() + "/../escape.md"));
  EXPECT_FALSE(ProjectTree::create(dir / "missing", "md", std::nullopt, std::nullopt).ok());
  // A dangling link in the way is a taken name, never followed.
  ::symlink((dir / "target").c_str(), (dir / "untitled.md").c_str());
  auto made = ProjectTree::create(dir.path(), "md", std::nullopt, std::nullopt);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(*made, dir / "untitled 2.md");
  // exists() follows links, so this would be true if the new file had been written through the
  // dangling link.
  EXPECT_FALSE(fs::exists(dir / "target"));
}

}  // namespace
}  // namespace mox
