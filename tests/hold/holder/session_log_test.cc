// The session log's line: local time of day with milliseconds, and no control character from
// outside text surviving into it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "base/files.h"
#include "hold/holder/session_log.h"
#include "temp_dir.h"

namespace ovix {
namespace {

TEST(FormatLogLine, LocalTimeOfDayWithTruncatedMilliseconds) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2024-01-02 09:05:07 UTC and 999,999,999 ns: milliseconds truncated, never rounded up.
  EXPECT_EQ(format_log_line("bell", timespec{1704186307, 999999999}), "09:05:07.999 bell\n");
  EXPECT_EQ(format_log_line("x", timespec{1704186307, 7000000}), "09:05:07.007 x\n");
  EXPECT_EQ(format_log_line("midnight", timespec{1704153600, 0}), "00:00:00.000 midnight\n");
  EXPECT_EQ(format_log_line("before", timespec{-5, 0}), "00:00:00.000 before\n");
  // A notification text cannot start a line of its own.
  EXPECT_EQ(format_log_line("notify osc=9 text=a\n09:00:00.000 kill requested by viewer 1",
                            timespec{1704186307, 0}),
            "09:05:07.000 notify osc=9 text=a\\n09:00:00.000 kill requested by viewer 1\n");
  ::setenv("TZ", "Asia/Kolkata", 1);  // +05:30
  ::tzset();
  EXPECT_EQ(format_log_line("x", timespec{1704186307, 0}), "14:35:07.000 x\n");
  ::unsetenv("TZ");
  ::tzset();
}

TEST(HolderLog, AppendsPrivateLinesAndRecreatesARemovedLog) {
  test::TempDir tmp;
  const std::string path = tmp / "ab.signals.log";
  holder_log(path, "one");
  holder_log(path, "two");
  auto text = files::read_all(path);
  ASSERT_TRUE(text);
  ASSERT_EQ(text->size(), 2 * 13 + 8u);
  EXPECT_EQ(text->substr(12, 5), " one\n");
  EXPECT_EQ(text->substr(29), " two\n");
  ::unlink(path.c_str());
  holder_log(path, "three");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(files::read_all(path)->ends_with(" three\n"));
  // A log that cannot be opened loses the line quietly.
  holder_log(tmp / "missing/x.log", "lost");
}

// The log stays within its bound (set small here): past it the file moves to "<log>.1", one older
// generation kept, and a new one starts; no line is cut.
TEST(HolderLog, MovesAsideAtTheBound) {
  test::TempDir tmp;
  const std::string path = tmp / "ab.signals.log";
  constexpr std::uint64_t kCap = 100;  // four lines of 22 bytes fit, five do not
  for (int i = 0; i < 23; ++i) holder_log(path, "line " + std::to_string(100 + i), kCap);
  const std::string now = files::read_all(path).value_or("");
  const std::string older = files::read_all(path + ".1").value_or("");
  EXPECT_LE(now.size(), kCap);
  EXPECT_EQ(older.size(), 4 * 22u);
  EXPECT_TRUE(now.ends_with(" line 122\n")) << now;
  EXPECT_TRUE(older.ends_with(" line 119\n")) << older;
  EXPECT_FALSE(std::filesystem::exists(path + ".1.1"));
}

// Signal lines: a hundred in a window of a second, the rest counted and handed out once, when
// the window is over (or at once when forced).
TEST(SignalLineBudget, AHundredASecondAndACountOfTheRest) {
  using std::chrono::milliseconds;
  SignalLineBudget budget;
  const Monotonic::time_point t0 = Monotonic::now();
  for (std::uint32_t i = 0; i < kSignalLinesPerSecond; ++i) {
    EXPECT_TRUE(take_signal_line(budget, t0));
  }
  EXPECT_FALSE(take_signal_line(budget, t0 + milliseconds(10)));
  EXPECT_FALSE(take_signal_line(budget, t0 + milliseconds(999)));
  EXPECT_EQ(signal_lines_owed(budget, t0 + milliseconds(999)), std::nullopt);
  EXPECT_EQ(signal_lines_owed(budget, t0 + milliseconds(1000)), 2u);
  EXPECT_EQ(signal_lines_owed(budget, t0 + milliseconds(2000)), std::nullopt);
  // A new window starts with the next line.
  EXPECT_TRUE(take_signal_line(budget, t0 + milliseconds(1500)));
  for (std::uint32_t i = 1; i < kSignalLinesPerSecond; ++i) {
    take_signal_line(budget, t0 + milliseconds(1600));
  }
  EXPECT_FALSE(take_signal_line(budget, t0 + milliseconds(1700)));
  EXPECT_EQ(signal_lines_owed(budget, t0 + milliseconds(1800)), std::nullopt);
  EXPECT_EQ(signal_lines_owed(budget, t0 + milliseconds(1800), /*force=*/true), 1u);
}

TEST(SignalLineBudget, TheCountComesBeforeTheNextWindowsLines) {
  test::TempDir tmp;
  const std::string path = tmp / "ab.signals.log";
  SignalLineBudget budget;
  const Monotonic::time_point t0 = Monotonic::now();
  for (std::uint32_t i = 0; i < kSignalLinesPerSecond + 3; ++i) {
    holder_log_signal(path, budget, "bell", t0);
  }
  holder_log_signal(path, budget, "after", t0 + std::chrono::seconds(2));
  const std::string text = files::read_all(path).value();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(13));
  ASSERT_EQ(lines.size(), kSignalLinesPerSecond + 2);
  EXPECT_EQ(lines[lines.size() - 2], "3 signal lines not logged");
  EXPECT_EQ(lines.back(), "after");
}

}  // namespace
}  // namespace ovix
