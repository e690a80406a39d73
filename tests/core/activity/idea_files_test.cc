/*
 * Runs the idea queue against real files in a temporary project: update loads the queue, applies a
 * change and writes it back, promote also gives an idea a spec file, and the message functions
 * turn a loaded idea into text. Tests set up a queue, make a change and compare the file byte for
 * byte, so the written layout is part of what they fix. Modification times, folder listings and an
 * inotify watch show what must stay untouched. The fixture holds the paths that its tests share.
 */
#include "core/activity/idea_files.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "base/text/zoned_time.h"
#include "core/activity/idea_messages.h"
#include "temp_dir.h"

namespace mox::Ideas {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends and stray bytes as they are. A file that cannot be opened gives an
// empty string, just like an empty file.
std::string content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Missing parent folders are made first. The stream is a temporary, so the file is flushed and
// closed by the end of the statement and the next read sees all the text.
void put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The modification time, to the nanosecond.
std::int64_t mtime(const std::string& path) {
  // lstat reports on a link itself and not its target, which matters where the queue is a symbolic
  // link. A path that cannot be examined gives -1.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// Sets the modification time back to 2001, so that any rewrite shows.
void age_file(const std::string& path) {
  // A fixed old time makes the check independent of the file clock's resolution, since a rewrite
  // within the same tick as the setup could otherwise go unseen. The ASSERT below returns from
  // this helper, which is why it must return void.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Lists what lies below the folder as sorted relative paths, one per line. Directory iteration has
// no fixed order, so the set is what makes the result comparable with a literal.
std::string entries_of(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(e.path(), folder).string());
  }
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

class IdeaFilesTest : public ::testing::Test {
 protected:
  // Must stay declared before root and queue, whose initialisers use it: members are initialised
  // in order of declaration.
  ovix::test::TempDir dir;
  std::string root = dir / "proj";
  std::string queue = root + "/.sorl/IDEAS.md";

  // The .git folder is what makes root a project. The .sorl folder is left out, so tests can check
  // when it gets made.
  void SetUp() override { fs::create_directories(root + "/.git"); }
};

TEST_F(IdeaFilesTest, AddSetPromoteAndHandOff) {
  fs::create_directories(root + "/src/deep");
  ASSERT_EQ(projectRoot(root + "/src/deep/"), root);

  const auto utc = ovix::text::TimeZone::utc();
  // The third text mixes accented letters and punctuation, to see them kept in the queue and the
  // spec heading but dropped from the file name.
  const char* texts[] = {"Make the sidebar narrower", "Fix the flaky login test",
                         "R\u00E9sum\u00E9 export: PDF & Markdown!"};
  for (int i = 0; i < 3; ++i) {
    // Whatever the change returns comes back in value, here the number that add gave the idea. The
    // stamps are a minute apart, 10:05:09 to 10:07:09, so each line can be traced to its call.
    const auto added = update(root, [&](Doc& doc) {
      return doc.add(texts[i], stamp(1740823509 + 60 * i, utc));
    });
    ASSERT_TRUE(added.ok()) << added.error;
    EXPECT_EQ(*added.value, i + 1);
  }
  // Two separate answers: ok() says the queue was read and any needed write succeeded, while value
  // holds the bool from set, true because idea 2 exists.
  const auto set = update(root, [](Doc& doc) { return doc.set(2, Status::done); });
  ASSERT_TRUE(set.ok() && *set.value);

  const auto promoted = promote(root, 3, "2025-03-01");
  ASSERT_TRUE(promoted.ok()) << promoted.error;
  // Each run of characters other than ASCII letters and digits becomes one dash, so "Résumé"
  // splits into "r" and "sum", and the closing "!" leaves nothing behind.
  const std::string spec = "specs/3-r-sum-export-pdf-markdown.md";
  EXPECT_EQ(*promoted.value, (PromoteResult{PromoteResult::Kind::promoted, spec}));

  // Ideas are grouped under a heading for their status, and a status with no ideas gets no
  // heading, so Dropped is absent. Promoted ideas are ticked like done ones and carry the spec
  // path in the hidden comment.
  EXPECT_EQ(content(queue),
            "## Inbox\n"
            "- [ ] Make the sidebar narrower  <!--id:1 ts:2025-03-01T10:05:09Z-->\n"
            "\n"
            "## Promoted\n"
            "- [x] R\u00E9sum\u00E9 export: PDF & Markdown!  "
            "<!--id:3 ts:2025-03-01T10:07:09Z spec:specs/3-r-sum-export-pdf-markdown.md-->\n"
            "\n"
            "## Done\n"
            "- [x] Fix the flaky login test  <!--id:2 ts:2025-03-01T10:06:09Z-->\n");
  EXPECT_EQ(content(root + "/.sorl/" + spec),
            "# R\u00E9sum\u00E9 export: PDF & Markdown!\n"
            "\n"
            "**Promoted from:** idea #3 \u00B7 2025-03-01\n"
            "**Status:** draft spec \u2014 fill in the sections below, then refine into a plan.\n"
            "\n"
            "## Goal\n"
            "\n"
            "## Background / what exists\n"
            "\n"
            "## Approaches\n"
            "\n"
            "## Design\n"
            "\n"
            "## Non-goals\n");
  // The lock file stays after the updates, while no temporary file is left. The spec is the only
  // file in its folder.
  EXPECT_EQ(entries_of(root + "/.sorl"),
            "IDEAS.md\nIDEAS.md.lock\nspecs\nspecs/3-r-sum-export-pdf-markdown.md\n");

  const Doc doc = load(root);
  EXPECT_EQ(handMessage(*doc.idea(3), root, "next"),
            "THOUGHT #3 (from the idea queue, " + root +
                "/.sorl/IDEAS.md): \"R\u00E9sum\u00E9 export: PDF & Markdown!\". The worked-up "
                "spec: " + root + "/.sorl/" + spec +
                " \u2014 read it first. Take this up once your current work is done; confirm the "
                "plan with me before building.");
  EXPECT_EQ(handMessage(*doc.idea(1), root, "now"),
            "THOUGHT #1 (from the idea queue, " + root +
                "/.sorl/IDEAS.md): \"Make the sidebar narrower\". Context for what you're doing "
                "now, not a new task: fold it in where it fits and ask before acting on it.");
  EXPECT_EQ(partnerKickoff(*doc.idea(3), root),
            "Idea #3: \"R\u00E9sum\u00E9 export: PDF & Markdown!\". Its spec is " + root +
                "/.sorl/" + spec +
                " (a scaffold if nobody has worked it yet). Read it and the code it touches, "
                "draft what you can into the spec, then tell me in a few lines what you drafted "
                "and the questions you need answered.");
}

TEST_F(IdeaFilesTest, ProjectRoot) {
  fs::create_directories(root + "/inner/.sorl");
  fs::create_directories(root + "/inner/a/b");
  fs::create_directories(dir / "plain/x");
  put(dir / "linked/.git", "gitdir: elsewhere\n");  // a linked work tree's ".git" is a file
  fs::create_directories(dir / "linked/sub");
  struct Case {
    std::string path;
    std::string want;
  };
  // The nearest folder upwards that holds .sorl or .git wins, so inner stops the climb before
  // root. The path need not exist: no src folder is made here, yet "inner/../src//" still leads to
  // root. The plain/x row relies on no folder above the temporary one being a project.
  const Case cases[] = {
      {"/", "/"},
      {"/..", "/"},
      {root + "/inner/a/b", root + "/inner"},
      {root + "/inner/a/./b/../b/", root + "/inner"},
      {root + "/inner/../src//", root},
      {dir / "plain/x", dir / "plain/x"},  // no project: the folder itself
      {dir / "linked/sub", dir / "linked"},
      {dir / "no/such/folder", dir / "no/such/folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(projectRoot(c.path), c.want) << c.path;

  // Relative and empty paths start from the working folder, which belongs to the whole process. It
  // is put back afterwards, and the checks between are EXPECTs so that a failure cannot skip that
  // step.
  const fs::path before = fs::current_path();
  fs::current_path(root + "/inner/a");
  EXPECT_EQ(projectRoot("b/.."), root + "/inner");
  EXPECT_EQ(projectRoot(""), root + "/inner");
  fs::current_path(before);
  EXPECT_EQ(file(root), root + "/.sorl/IDEAS.md");
}

TEST(IdeaSlugs, SlugsAndSpecPaths) {
  struct Case {
    const char* text;
    const char* slug;
  };
  // Slugs stop at 50 characters, so sixty letters become fifty. The second text would become 49
  // letters, a dash and "cdef"; the cut leaves the dash last, and it is then dropped, giving 49.
  // Both strings must outlive the table, which keeps only their pointers.
  const std::string sixty(60, 'a');
  const std::string dash_at_50 = std::string(49, 'b') + " cdef";
  const Case cases[] = {
      {"  Make THE Sidebar -- narrower!  ", "make-the-sidebar-narrower"},
      {"caf\u00E9 au lait", "caf-au-lait"},
      {"na\u0131ve", "na-ve"},
      {"\u65E5\u672C\u8A9E\u306E\u30A2\u30A4\u30C7\u30A2", ""},
      {"\U0001F680 launch 2.0", "launch-2-0"},
      {"e\u0301t\u00C9", "t"},  // "é" as e and a combining mark is one character, not a letter
      {sixty.c_str(), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {dash_at_50.c_str(), "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(slugify(c.text), c.slug) << c.text;
  // With an empty slug the dash goes too, and the number alone names the file.
  EXPECT_EQ(specPath(12, "Dark mode"), "specs/12-dark-mode.md");
  EXPECT_EQ(specPath(12, "\u6697\u3044"), "specs/12.md");
}

TEST(IdeaSlugs, OnlyTheLibrarysOwnSpecPathsAreTrusted) {
  // The accepted shape is the one specPath writes: a number, which may be negative, then optional
  // lower-case words joined by single dashes, then .md.
  for (const char* own : {"specs/3-dark-mode.md", "specs/3.md", "specs/-2-x.md", "specs/10-a-b-c.md"}) {
    EXPECT_TRUE(isOwnSpecPath(own)) << own;
  }
  // Near misses: a capital, a doubled or trailing dash, no number, a further path part, or a
  // character after .md, even a space or newline. The whole string has to match, not just its
  // beginning.
  for (const char* other :
       {"../../.ssh/config", "specs/../../x.md", "/etc/passwd", "specs/3-Dark.md", "specs/3--a.md",
        "specs/3-a-.md", "specs/x.md", "specs/3.md/..", "specs/3-a/b.md", "specs/3.md\n", "",
        "specs/3-a.md ", "specs\\3.md"}) {
    EXPECT_FALSE(isOwnSpecPath(other)) << other;
  }
}

TEST_F(IdeaFilesTest, AChangeThatIsNoChangeLeavesTheFileAlone) {
  // Written by hand: odd spacing, no numbers, a blank line the layout would drop.
  const std::string by_hand =
      "My ideas\n\n## Inbox\n-  [ ]  spaced out\n- [ ] second <!--id:4-->\n\n\n- [ ] third\n";
  put(queue, by_hand);
  age_file(queue);
  // Taken after the ageing, so it holds the old time that any later write would replace.
  const std::int64_t before = mtime(queue);

  const Doc doc = load(root);
  ASSERT_EQ(doc.ideas.size(), 3u);
  EXPECT_EQ(doc.ideas[0].id, 5);  // numbered after the largest number, in file order
  EXPECT_EQ(doc.ideas[1].id, 4);
  EXPECT_EQ(doc.ideas[2].id, 6);

  // Neither an unknown number nor a status the idea already has counts as a change, and a second
  // round must not write either. The numbers 5 and 6 given on loading are not by themselves a
  // reason to save.
  for (int i = 0; i < 2; ++i) {
    const auto nothing = update(root, [](Doc& d) { return d.set(42, Status::done); });
    ASSERT_TRUE(nothing.ok()) << nothing.error;
    EXPECT_FALSE(*nothing.value);
    const auto same = update(root, [](Doc& d) { d.set(4, Status::inbox); });
    ASSERT_TRUE(same.ok()) << same.error;
  }
  EXPECT_EQ(content(queue), by_hand);
  EXPECT_EQ(mtime(queue), before);

  // A real change writes the whole layout, with the numbers given on loading.
  ::chmod(queue.c_str(), 0600);
  ASSERT_TRUE(update(root, [](Doc& d) { d.set(6, Status::dropped); }).ok());
  // Within a heading ideas are ordered by number, so "second" with 4 now comes before "spaced out"
  // with 5. The free text above the first heading is kept.
  EXPECT_EQ(content(queue),
            "My ideas\n\n## Inbox\n- [ ] second  <!--id:4-->\n- [ ] spaced out  <!--id:5-->\n\n"
            "## Dropped\n- [x] third  <!--id:6-->\n");
  struct stat st {};
  ASSERT_EQ(::stat(queue.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a rewrite keeps the file's permissions";
}

TEST_F(IdeaFilesTest, DuplicateNumbersAreSeparatedNotLost) {
  // The first holder of a number keeps it and later ones get the next numbers above the largest: a
  // stays 2, b becomes 3, c becomes 4. That is why set(4) reaches c and moves it from Done to
  // Dropped.
  put(queue, "## Inbox\n- [ ] a <!--id:2-->\n- [ ] b <!--id:2-->\n## Done\n- [x] c <!--id:2-->\n");
  ASSERT_TRUE(update(root, [](Doc& d) { EXPECT_TRUE(d.set(4, Status::dropped)); }).ok());
  EXPECT_EQ(content(queue),
            "## Inbox\n- [ ] a  <!--id:2-->\n- [ ] b  <!--id:3-->\n\n"
            "## Dropped\n- [x] c  <!--id:4-->\n");
}

TEST_F(IdeaFilesTest, AnUpdateMakesTheFolderAndTheFile) {
  // A change that does nothing still creates a missing queue, and an empty document is written as
  // a single newline.
  const auto made = update(root, [](Doc&) {});
  ASSERT_TRUE(made.ok()) << made.error;
  EXPECT_EQ(content(queue), "\n");

  // A plain file occupies the name .sorl, so the folder cannot be made and update reports that
  // instead of throwing.
  put(dir / "blocked/.sorl", "a file where the folder should be");
  const auto refused = update(dir / "blocked", [](Doc& d) { d.add("x", ""); });
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.error.find("cannot create " + (dir / "blocked/.sorl")), std::string::npos)
      << refused.error;
}

TEST_F(IdeaFilesTest, PromoteCases) {
  // No queue file: missing, and nothing is made.
  EXPECT_EQ(promote(root, 1, "d").value, (PromoteResult{PromoteResult::Kind::missing, ""}));
  EXPECT_FALSE(fs::exists(root + "/.sorl"));

  // Ideas 2 and 4 already carry a spec, so promoting them only reports it, whatever their status.
  // Idea 3 is done but has none, so it can still be promoted.
  put(queue,
      "## Inbox\n- [ ] taken  <!--id:1-->\n"
      "## Done\n- [x] finished  <!--id:2 spec:specs/2-old.md-->\n- [x] redo it  <!--id:3-->\n"
      "## Dropped\n- [x] abandoned  <!--id:4 spec:specs/4.md-->\n");
  // This is the very path that promoting idea 1 leads to. An existing file there is adopted as the
  // spec without being written, which the text and the time checked below both show.
  put(root + "/.sorl/specs/1-taken.md", "my own notes\n");
  age_file(root + "/.sorl/specs/1-taken.md");
  const std::int64_t notes_time = mtime(root + "/.sorl/specs/1-taken.md");

  EXPECT_EQ(promote(root, 9, "d").value, (PromoteResult{PromoteResult::Kind::missing, ""}));
  EXPECT_EQ(promote(root, 2, "d").value,
            (PromoteResult{PromoteResult::Kind::already, "specs/2-old.md"}));
  EXPECT_EQ(promote(root, 4, "d").value, (PromoteResult{PromoteResult::Kind::already, "specs/4.md"}));
  EXPECT_EQ(promote(root, 1, "d").value,
            (PromoteResult{PromoteResult::Kind::promoted, "specs/1-taken.md"}));
  EXPECT_EQ(content(root + "/.sorl/specs/1-taken.md"), "my own notes\n");
  EXPECT_EQ(mtime(root + "/.sorl/specs/1-taken.md"), notes_time);
  EXPECT_EQ(promote(root, 3, "d").value,
            (PromoteResult{PromoteResult::Kind::promoted, "specs/3-redo-it.md"}));
  // The first promotion of idea 3 stored its path in the queue, so the repeat finds it there and
  // returns already with the same path.
  EXPECT_EQ(promote(root, 3, "d").value,
            (PromoteResult{PromoteResult::Kind::already, "specs/3-redo-it.md"}));
  // Only the two promoted ideas have moved. Inbox is now empty and loses its heading, while ideas
  // 2 and 4 stay where they were.
  EXPECT_EQ(content(queue),
            "## Promoted\n"
            "- [x] taken  <!--id:1 spec:specs/1-taken.md-->\n"
            "- [x] redo it  <!--id:3 spec:specs/3-redo-it.md-->\n"
            "\n"
            "## Done\n"
            "- [x] finished  <!--id:2 spec:specs/2-old.md-->\n"
            "\n"
            "## Dropped\n"
            "- [x] abandoned  <!--id:4 spec:specs/4.md-->\n");
}

// Watches a folder for any opening, reading or change of what is in it.
class Watch {
 public:
  explicit Watch(const std::string& folder) {
    // Non-blocking, because touched() has to return at once when nothing happened; a blocking read
    // would hang the test on exactly the result it hopes for.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Events cover the folder and its direct entries, not deeper levels. If the line above failed,
    // this call fails too, and armed() reports both cases.
    wd_ = ::inotify_add_watch(fd_, folder.c_str(), IN_ALL_EVENTS);
  }
  ~Watch() { ::close(fd_); }
  bool armed() const { return fd_ >= 0 && wd_ >= 0; }
  // Whether anything happened in the folder since the watch began.
  bool touched() const {
    char buf[4096];
    return ::read(fd_, buf, sizeof buf) > 0;
  }

 private:
  int fd_ = -1;
  int wd_ = -1;
};

TEST_F(IdeaFilesTest, AHostileSpecPathIsNeverOpened) {
  // "<root>/.sorl/../../.ssh/config" is a file beside the project.
  const std::string secret = dir / ".ssh/config";
  put(secret, "Host *\n");
  put(queue, "## Inbox\n- [ ] innocent  <!--id:1 spec:../../.ssh/config-->\n"
             "- [ ] also  <!--id:2 spec:specs/../../../.ssh/config-->\n");
  // Started after the files are written, or the test's own writing would count as a touch.
  const Watch watch(dir / ".ssh");
  ASSERT_TRUE(watch.armed());

  const Doc doc = load(root);
  // A spec path of the wrong shape is left out altogether: the text goes straight from the idea to
  // "Take this up". The kickoff for idea 2 names just the .sorl folder in its place.
  const std::string hand = handMessage(*doc.idea(1), root, "next");
  EXPECT_EQ(hand.find("ssh"), std::string::npos) << hand;
  EXPECT_NE(hand.find("\"innocent\". Take this up"), std::string::npos) << hand;
  const std::string kickoff = partnerKickoff(*doc.idea(2), root);
  EXPECT_NE(kickoff.find("Its spec is " + root + "/.sorl/ (a scaffold"), std::string::npos)
      << kickoff;

  // Promotion treats it as no spec: the idea gets a spec of its own.
  EXPECT_EQ(promote(root, 1, "d").value,
            (PromoteResult{PromoteResult::Kind::promoted, "specs/1-innocent.md"}));
  EXPECT_EQ(promote(root, 2, "d").value,
            (PromoteResult{PromoteResult::Kind::promoted, "specs/2-also.md"}));
  EXPECT_TRUE(fs::exists(root + "/.sorl/specs/1-innocent.md"));

  // Has to come before the next line, whose own read raises events. The final check then proves
  // that silence here meant no access and not a dead watch.
  EXPECT_FALSE(watch.touched()) << "something opened or changed " << secret;
  EXPECT_EQ(content(secret), "Host *\n");
  EXPECT_TRUE(watch.touched()) << "the watch sees the test's own reading";
}

TEST_F(IdeaFilesTest, ASpecsFolderLinkedElsewhereIsNotWrittenThrough) {
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(root + "/.sorl");
  // A promotion that followed this link would put the spec outside the project. The refusal comes
  // before the queue is changed, so the idea stays in Inbox.
  fs::create_directory_symlink(dir / "elsewhere", root + "/.sorl/specs");
  put(queue, "## Inbox\n- [ ] idea  <!--id:1-->\n");
  const auto refused = promote(root, 1, "d");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error, root + "/.sorl/specs is not a folder");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_EQ(content(queue), "## Inbox\n- [ ] idea  <!--id:1-->\n");
}

TEST_F(IdeaFilesTest, AnUnreadableQueueIsRefusedNeverOverwritten) {
  put(dir / "other.md", "## Inbox\n- [ ] someone else's file <!--id:1-->\n");
  // Each make puts a different obstacle at the queue's path, starting from an empty .sorl folder,
  // and error is the exact message that both update and promote must give.
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string error;
  };
  const Case cases[] = {
      {"not UTF-8", [&] { put(queue, "## Inbox\n- [ ] caf\xE9 <!--id:1-->\n"); },
       queue + " is not UTF-8 text; it is left as it is"},
      {"a link", [&] { fs::create_symlink(dir / "other.md", queue); },
       queue + " is a symbolic link; it is left as it is"},
      {"a folder", [&] { fs::create_directories(queue); },
       queue + " is not a regular file; it is left as it is"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(queue.c_str(), 0600), 0); },
       queue + " is not a regular file; it is left as it is"},
      {"not permitted",
       [&] {
         put(queue, "## Inbox\n- [ ] secret <!--id:1-->\n");
         ::chmod(queue.c_str(), 0);
       },
       "cannot read " + queue + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root + "/.sorl");
    fs::create_directories(root + "/.sorl");
    c.make();
    // Root can read a file whatever its mode, so the row would not produce the error it expects.
    if (std::string(c.name) == "not permitted" && ::access(queue.c_str(), R_OK) == 0) {
      continue;  // permissions do not bind this user (root)
    }
    // Only a regular file is read here, since opening a pipe with no writer would block for good.
    // For the folder, the link, the pipe and the unreadable file, before is empty and the
    // modification time alone is compared.
    const std::string before = fs::is_regular_file(fs::symlink_status(queue)) ? content(queue) : "";
    const std::int64_t time = mtime(queue);

    // load has no way to report the trouble and gives an empty document. update must therefore
    // refuse by itself, or saving that empty document would wipe out the queue.
    EXPECT_TRUE(load(root).ideas.empty());
    bool ran = false;
    const auto refused = update(root, [&](Doc& d) {
      ran = true;
      d.add("new", "");
    });
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error, c.error);
    EXPECT_FALSE(ran) << "the change runs only on a queue that was read";
    const auto not_promoted = promote(root, 1, "d");
    EXPECT_FALSE(not_promoted.ok());
    EXPECT_EQ(not_promoted.error, c.error);

    EXPECT_EQ(mtime(queue), time);
    if (!before.empty()) {
      EXPECT_EQ(content(queue), before);
    }
    EXPECT_FALSE(fs::exists(root + "/.sorl/specs"));
    EXPECT_FALSE(fs::exists(queue + ".tmp"));
    ::chmod(queue.c_str(), 0600);
  }
  EXPECT_EQ(content(dir / "other.md"), "## Inbox\n- [ ] someone else's file <!--id:1-->\n");
}

// A project's .sorl folder may be one others can write to: a lock file of someone else's there is
// refused at once, never waited on, and the queue is left as it is.
TEST_F(IdeaFilesTest, AnotherUsersLockFileIsRefused) {
  const std::string text = "## Inbox\n- [ ] mine <!--id:1-->\n";
  put(queue, text);
  // Nothing holds a lock on this file, so the refusal can only come from who owns it.
  put(queue + ".lock", "");
  ASSERT_EQ(::chown((queue + ".lock").c_str(), 65534, 65534), 0) << "needs root";
  const auto refused = update(root, [](Doc& d) { d.add("x", ""); });
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error, "cannot lock " + queue + ": the lock file is not ours");
  EXPECT_EQ(content(queue), text);
}

TEST_F(IdeaFilesTest, TwoProcessesAddingAtOnceLoseNothing) {
  constexpr int kEach = 200;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    // The child shares the test program's state and must leave through _exit; returning would run
    // the remaining tests a second time. Its failures reach the parent only as exit status 1,
    // which is checked below.
    if (children[p] == 0) {
      for (int i = 0; i < kEach; ++i) {
        const std::string text = "process " + std::to_string(p) + " idea " + std::to_string(i);
        if (!update(root, [&](Doc& d) { d.add(text, ""); }).ok()) ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const Doc doc = parse(content(queue));
  ASSERT_EQ(doc.ideas.size(), 2u * kEach);
  std::set<std::int64_t> ids;
  std::set<std::string> texts;
  for (const Idea& idea : doc.ideas) {
    ids.insert(idea.id);
    texts.insert(idea.text);
  }
  // With 400 ideas, 400 distinct numbers running from 1 to 400 leave no gap and no repeat. A
  // process that wrote back a queue it had read before the other's save would lose ideas or give a
  // number twice.
  EXPECT_EQ(ids.size(), 2u * kEach);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 2 * kEach);
  EXPECT_EQ(texts.size(), 2u * kEach);
  EXPECT_FALSE(fs::exists(queue + ".tmp"));
}

TEST_F(IdeaFilesTest, AHiddenCommentInATextKeepsItsNumberThroughTheFile) {
  ASSERT_TRUE(update(root, [](Doc& d) { d.add("first", ""); }).ok());
  // Left as typed, "<!--" would open a hidden comment like the one holding the idea's number. add
  // puts an invisible word joiner between the dashes, so the text looks the same but no longer
  // starts a comment.
  const auto added = update(root, [](Doc& d) { return d.add("explain <!-- comments --> here", ""); });
  ASSERT_TRUE(added.ok());
  // Adding another idea makes the second one pass through reading and writing again, which is
  // where its number could get lost.
  ASSERT_TRUE(update(root, [](Doc& d) { d.add("third", ""); }).ok());
  const Doc doc = load(root);
  ASSERT_EQ(doc.ideas.size(), 3u);
  const std::optional<Idea> idea = doc.idea(*added.value);
  ASSERT_TRUE(idea);
  EXPECT_EQ(idea->text, "explain <!-\u2060- comments --> here");
  ASSERT_TRUE(update(root, [&](Doc& d) { EXPECT_TRUE(d.set(*added.value, Status::done)); }).ok());
  EXPECT_EQ(load(root).idea(*added.value)->status, Status::done);
}

}  // namespace
}  // namespace mox::Ideas
