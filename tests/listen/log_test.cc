/*
 * Checks the log from the text of a single line up to the shared logger, reading real files in
 * temporary folders. Log::line formats and escapes, while Log::appendLine looks after folder
 * permissions and rotation around each append. ListenerLog takes lines from several threads, and
 * its tests call flush before they read the file.
 */
#include "listen/log.h"

#include <regex>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/whole_file.h"
#include "file_text.h"
#include "temp_dir.h"

namespace mox {
namespace {

using ovix::test::lines_of;

std::string read(const std::string& path) { return ovix::test::file_text(path); }

TEST(LogLine, StampLevelMessage) {
  const std::string line = Log::line(1'700'000'000.9, "I", "starting, pid 12");
  // Matches only the shape, as the time zone is not yet set and the hour could be anything.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d I starting, pid 12\n)")))
      << line;
  // The stamp is the local time, whole seconds.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The fraction .9 is cut off, not rounded: rounding would give 22:13:21.
  EXPECT_EQ(Log::line(1'700'000'000.9, "W", "x"), "2023-11-14 22:13:20 W x\n");
  // The dash is several bytes in UTF-8 and comes through unchanged; escaping is for control
  // characters.
  EXPECT_EQ(Log::line(0, "I", "remote: refused 100.1.2.3 \u2014 not the owner by tailscale whois"),
            "1970-01-01 00:00:00 I remote: refused 100.1.2.3 \u2014 not the owner by tailscale whois\n");
  // Outside text cannot start a line of its own or hide in terminal controls.
  EXPECT_EQ(Log::line(0, "I", "remote: evil\n2024-01-01 00:00:00 W forged\x1b[2J\t\x7f"),
            "1970-01-01 00:00:00 I remote: evil\\n2024-01-01 00:00:00 W forged\\x1b[2J\\t\\x7f\n");
}

TEST(LogAppend, MissingFolderIsMadePrivate) {
  ovix::test::TempDir dir;
  const std::string path = Log::defaultPath(dir.path());
  EXPECT_EQ(path, dir.path() + "/Library/Logs/Mox/listener.log");
  // None of the folders under the temporary one exists yet, so this one call has to create the
  // path as well as the file.
  Log::appendLine(path, "one\n");
  EXPECT_EQ(read(path), "one\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/Library/Logs/Mox").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogAppend, AnOpenFolderOfOursIsTightenedAndSaysSo) {
  ovix::test::TempDir dir;
  const std::string folder = dir / "logs";
  const std::string path = folder + "/listener.log";
  ASSERT_TRUE(Log::appendLine(path, "one\n"));
  // Loosens the folder the first append made, so the next append finds it open to its group and
  // others.
  ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
  ASSERT_TRUE(Log::appendLine(path, "two\n"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The warning goes into the same log, ahead of the line whose append found the open folder.
  const auto lines = lines_of(read(path));
  ASSERT_EQ(lines.size(), 3u) << read(path);
  EXPECT_EQ(lines[0], "one");
  EXPECT_NE(lines[1].find(" W " + Log::tightenedMessage(folder)), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "two");

  // A folder that is a link is not written through: the caller hears of it.
  ASSERT_EQ(::symlink(folder.c_str(), (dir / "linked").c_str()), 0);
  // The link leads to a folder that took lines a moment ago, so the failure is due to the link
  // alone.
  EXPECT_FALSE(Log::appendLine(dir / "linked/listener.log", "three\n"));
  EXPECT_EQ(lines_of(read(path)).size(), 3u);
}

TEST(LogAppend, RotatesAboveOneMebibyte) {
  ovix::test::TempDir dir;
  const std::string path = dir / "listener.log";
  const std::string older = path + ".1";

  // Exactly at the limit is not above it. The size is judged before the append, so the file may
  // end up past the limit by the new line, here 5 bytes.
  const std::string exact(Log::kRotateAbove, 'x');
  ASSERT_TRUE(ovix::files::write_whole(path, exact));
  Log::appendLine(path, "next\n");
  EXPECT_EQ(read(path), exact + "next\n");
  // The helper gives this text for a file that does not exist.
  EXPECT_EQ(read(older), "<none>");

  const std::string over(Log::kRotateAbove + 1, 'y');
  ASSERT_TRUE(ovix::files::write_whole(path, over));
  // Only one older generation is kept: rotation replaces this file with the current one.
  ASSERT_TRUE(ovix::files::write_whole(older, "earlier generation"));
  Log::appendLine(path, "fresh\n");
  EXPECT_EQ(read(path), "fresh\n");
  EXPECT_EQ(read(older), over);
}

TEST(ListenerLog, LinesFromManyThreadsStayWholeAndInCallOrderPerThread) {
  ovix::test::TempDir dir;
  const std::string path = dir / "logs/listener.log";
  ListenerLog log(path);
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) log.write("I", "t" + std::to_string(t) + " " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  log.flush();
  // The next number expected from each thread. Threads may interleave freely, but each one's lines
  // must count 0, 1, 2 and so on without gaps.
  std::vector<int> next(kThreads, 0);
  // One digit for the thread, so kThreads can be at most 10 with this pattern.
  const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d I t(\d) (\d+))");
  const auto lines = lines_of(read(path));
  // 4 threads of 500 lines make 2000; a lost or doubled line shows here, a torn one in the match
  // below.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[static_cast<std::size_t>(t)]++) << l;
  }
}

TEST(ListenerLog, CallsOneAfterAnotherFromTwoThreadsKeepTheirOrder) {
  ovix::test::TempDir dir;
  const std::string path = dir / "listener.log";
  ListenerLog log(path);
  // Joined before the second thread starts, so the order of the two calls is certain and the file
  // must show it.
  std::thread([&log] { log.write("I", "first"); }).join();
  std::thread([&log] { log.write("W", "second"); }).join();
  log.flush();
  const auto lines = lines_of(read(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" I first"));
  EXPECT_TRUE(lines[1].ends_with(" W second"));
}

TEST(ListenerLog, AFileThatCannotBeWrittenLosesTheLineQuietly) {
  ovix::test::TempDir dir;
  ASSERT_TRUE(ovix::files::write_whole(dir / "file", "x"));
  ListenerLog log(dir / "file/listener.log");  // a file where the folder should be
  // Nothing is returned to check: the test passes if neither call throws or hangs and the blocking
  // file keeps its content.
  log.write("I", "lost");
  log.flush();
  EXPECT_EQ(read(dir / "file"), "x");
}

}  // namespace
}  // namespace mox
