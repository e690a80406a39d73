// The event log: lines appended as given, the 64 MiB cap with its marker line, and a failed
// write that stops appending without marking the log capped.
#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "hold/holder/events_log.h"
#include "soft_limit.h"
#include "temp_dir.h"

namespace ovix {
namespace {

class EventsLogTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  std::string dir = tmp.path();
  std::string path = tmp / "ab.events.jsonl";

  EventsLog open() {
    auto opened = open_events_file(dir, "ab");
    EXPECT_TRUE(opened.ok());
    return std::move(opened).value();
  }
};

TEST_F(EventsLogTest, CreatesThePrivateFileAndAppendsLines) {
  EventsLog log = open();
  EXPECT_EQ(log.name, "ab.events.jsonl");
  EXPECT_EQ(log.size, 0u);
  events_append(log, R"({"seq":1})");
  events_append(log, R"({"seq":2})");
  EXPECT_EQ(log.size, 20u);
  EXPECT_EQ(files::read_all(path), "{\"seq\":1}\n{\"seq\":2}\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(events_size_line(log), "events 20 bytes");
  ::close(log.fd);

  // Opened again, the size is the file's.
  EventsLog again = open();
  EXPECT_EQ(again.size, 20u);
  ::close(again.fd);
}

// Many lines at once are appended as one by one would append them, in batches, and the cap
// falls on the same line.
TEST_F(EventsLogTest, LinesAppendedTogetherAsOneByOne) {
  std::vector<std::string> lines;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    lines.push_back(R"({"seq":)" + std::to_string(i) + R"(,"pad":")" + std::string(40, 'p') + "\"}");
    expected += lines.back() + "\n";
  }
  EventsLog log = open();
  events_append_lines(log, lines);
  EXPECT_EQ(log.size, expected.size());
  EXPECT_EQ(files::read_all(path), expected);

  // A cap that falls inside the lines: those before it, then the marker, then nothing.
  EventsLog capped = log;
  const std::uint64_t cap = log.size + 3 * (lines[0].size() + 1) + 1;
  events_append_lines(capped, {lines[0], lines[0], lines[0], lines[0], lines[0]}, cap);
  EXPECT_TRUE(capped.capped);
  EXPECT_EQ(capped.size, log.size + 3 * (lines[0].size() + 1));
  events_append_lines(capped, {lines[1]}, cap);
  EXPECT_EQ(files::read_all(path), expected + lines[0] + "\n" + lines[0] + "\n" + lines[0] + "\n" +
                                       std::string(kEventsCappedMarker));
  ::close(log.fd);
}

TEST_F(EventsLogTest, RefusesASymbolicLink) {
  ASSERT_EQ(::symlink("/tmp/elsewhere", path.c_str()), 0);
  auto opened = open_events_file(dir, "ab");
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().message.empty());
}

// The real cap, on a sparse file: a line that brings the file to exactly 67,108,864 bytes is
// written; the next, however small, becomes the marker, and nothing follows it.
TEST_F(EventsLogTest, CapsAtExactlySixtyFourMebibytes) {
  const std::string line = R"({"type":"x"})";  // 12 bytes, 13 with its line feed
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kEventsLogCap - 13)), 0);
    ::close(fd);
  }
  EventsLog log = open();
  ASSERT_EQ(log.size, kEventsLogCap - 13);
  events_append(log, line);
  EXPECT_EQ(log.size, 67108864u);
  EXPECT_FALSE(log.capped);
  events_append(log, "{}");
  EXPECT_TRUE(log.capped);
  EXPECT_EQ(log.size, 67108864u);
  events_append(log, "{}");
  EXPECT_EQ(events_size_line(log), "events 67108864 bytes (capped)");
  ::close(log.fd);

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), kEventsLogCap + kEventsCappedMarker.size());
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::string tail(13 + 30, '\0');
  ASSERT_EQ(::pread(fd, tail.data(), tail.size(), static_cast<off_t>(kEventsLogCap - 13)),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);
  EXPECT_EQ(tail, line + "\n" + std::string(kEventsCappedMarker));
  EXPECT_EQ(kEventsCappedMarker.size(), 30u);
}

TEST_F(EventsLogTest, SmallInjectedCap) {
  EventsLog log = open();
  events_append(log, "123456789", 20);  // 10 bytes
  events_append(log, "12345678", 20);   // 9: 19 in all
  events_append(log, "1", 20);          // 2 more would be 21
  EXPECT_TRUE(log.capped);
  EXPECT_EQ(log.size, 19u);
  ::close(log.fd);
  EXPECT_EQ(files::read_all(path), "123456789\n12345678\n" + std::string(kEventsCappedMarker));
}

TEST_F(EventsLogTest, AFailedWriteClosesTheLogWithoutCappingIt) {
  EventsLog log = open();
  ::close(log.fd);
  log.fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(log.fd, 0);
  events_append(log, "{}");
  EXPECT_EQ(log.fd, -1);
  EXPECT_FALSE(log.capped);
  EXPECT_EQ(log.size, 0u);
  events_append(log, "{}");  // nothing more is tried
  EXPECT_EQ(events_size_line(log), "events 0 bytes");
}

// A line that a full disk (here: the file-size limit) cuts short is taken back: the log holds
// whole lines only, and nothing more is appended.
TEST_F(EventsLogTest, ALineCutShortIsTakenBack) {
  EventsLog log = open();
  events_append(log, "{\"n\":1}");
  ASSERT_EQ(log.size, 8u);
  test::with_soft_limit(RLIMIT_FSIZE, 12, [&] { events_append(log, "{\"n\":2,\"more\":true}"); });
  EXPECT_EQ(log.fd, -1);
  EXPECT_FALSE(log.capped);
  EXPECT_EQ(log.size, 8u);
  EXPECT_EQ(files::read_all(path), "{\"n\":1}\n");
}

}  // namespace
}  // namespace ovix
