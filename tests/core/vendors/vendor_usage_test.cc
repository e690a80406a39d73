#include "core/vendors/vendor_usage.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/common/runner.h"
#include "vendor_times.h"

namespace mox::vendor_usage_test {
namespace {

using VendorUsage::Meter;
using namespace test_times;

double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(VendorMeter, ExpiredClearsOnlyAWindowThatHasReset) {
  const Meter due{"5H", 80, kNow, true};
  EXPECT_EQ(VendorUsage::expired(due, kNow), (Meter{"5H", 0, std::nullopt, true}));
  const Meter later{"WEEK", 30, kNow + 1, false};
  EXPECT_EQ(VendorUsage::expired(later, kNow), later);
  const Meter noReset{"LIMIT", 100, std::nullopt, false};
  EXPECT_EQ(VendorUsage::expired(noReset, kNow), noReset);
}

TEST(VendorMeter, StaleLabel) {
  const struct {
    double age;
    const char* label;
  } cases[] = {
      {0, "stale \u00B7 1m ago"},      {59, "stale \u00B7 1m ago"},    {-30, "stale \u00B7 1m ago"},
      {125, "stale \u00B7 2m ago"},    {3600, "stale \u00B7 1h ago"},  {86399, "stale \u00B7 23h ago"},
      {86400, "stale \u00B7 1d ago"},  {1e300, "stale \u00B7 9223372036854775807d ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(VendorUsage::staleLabel(kNow - c.age, kNow), c.label) << c.age;
  EXPECT_EQ(VendorUsage::staleLabel(NAN, kNow), "stale \u00B7 1m ago");
}

TEST(VendorMeter, RetryAfter) {
  EXPECT_EQ(VendorUsage::retryAfter(std::nullopt, kNow), std::nullopt);
  EXPECT_EQ(VendorUsage::retryAfter("", kNow), std::nullopt);
  EXPECT_EQ(VendorUsage::retryAfter(" \t ", kNow), std::nullopt);
  EXPECT_EQ(VendorUsage::retryAfter(" 120\t", kNow), kNow + 120);
  EXPECT_EQ(VendorUsage::retryAfter("-5", kNow), kNow);
  EXPECT_EQ(VendorUsage::retryAfter("2.5", kNow), kNow + 2.5);
  EXPECT_EQ(VendorUsage::retryAfter("nan", kNow), std::nullopt);
  EXPECT_EQ(VendorUsage::retryAfter("Sun, 06 Nov 1994 08:49:37 GMT", kNow),
            at("1994-11-06T08:49:37Z"));
  EXPECT_EQ(VendorUsage::retryAfter("soon", kNow), std::nullopt);
  EXPECT_EQ(VendorUsage::retryAfter("120 s", kNow), std::nullopt);
  EXPECT_EQ(VendorUsage::retryAfter("120\n", kNow), std::nullopt);  // line breaks are not trimmed
}

const std::map<std::string, std::string> kPathEnv{{"PATH", "/usr/bin:/bin"}};

TEST(VendorRunCapturing, ProgramThatCannotStartGives127) {
  EXPECT_EQ(VendorUsage::runCapturing("/no/such/program", {}, {}, 5),
            (VendorUsage::Captured{127, "", ""}));
}

TEST(VendorRunCapturing, PassesExactlyTheArgumentsAndEnvironment) {
  const auto r = VendorUsage::runCapturing(
      "/bin/sh", {"-c", "printf '%s|' \"$1\" \"$X\" \"$HOME\"; echo oops >&2; exit 3", "sh", "a b"},
      {{"X", "1"}, {"PATH", "/usr/bin:/bin"}}, 30);
  EXPECT_EQ(r, (VendorUsage::Captured{3, "a b|1||", "oops\n"}));
}

TEST(VendorRunCapturing, DrainsBothStreamsPastAPipesCapacity) {
  // 200 MB on each stream at the same time: a runner that read one stream after the other would
  // leave the child blocked on the other pipe for ever.
  const auto r = VendorUsage::runCapturing(
      "/bin/sh",
      {"-c", "head -c 200000000 /dev/zero >&2 & head -c 200000000 /dev/zero; wait; echo done >&2"},
      kPathEnv, 120);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.size(), kMaxRunOutput);  // kept up to the cap, the rest read and dropped
  EXPECT_EQ(r.err.size(), kMaxRunOutput);
}

TEST(VendorRunCapturing, ChildPastItsTimeOutReports15WithItsOutput) {
  const auto r = VendorUsage::runCapturing(
      "/bin/sh", {"-c", "echo before; echo err >&2; exec sleep 60"}, kPathEnv, 0.3);
  EXPECT_EQ(r, (VendorUsage::Captured{15, "before\n", "err\n"}));
}

TEST(VendorRunCapturing, ChildIgnoringTerminationIsStillEnded) {
  const auto r = VendorUsage::runCapturing(
      "/bin/sh", {"-c", "trap '' TERM; echo up; while :; do sleep 1; done"}, kPathEnv, 0.2);
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.out, "up\n");
}

// A pipe whose write end the test holds, with a reader on its read end.
struct Feed {
  int write_fd = -1;
  std::unique_ptr<VendorUsage::LineReader> reader;
  Feed() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    write_fd = fds[1];
    reader = std::make_unique<VendorUsage::LineReader>(fds[0]);
  }
  ~Feed() { close(); }
  void send(const std::string& bytes) { ASSERT_TRUE(write_without_sigpipe(write_fd, bytes)); }
  void close() {
    if (write_fd >= 0) ::close(write_fd);
    write_fd = -1;
  }
  std::optional<std::string> reply(int64_t id, double wait = 30) {
    return reader->reply(id, wall_now() + wait);
  }
};

TEST(VendorLineReader, SkipsWhatIsNotTheReplyAndSplitsLinesAsTheyArrive) {
  Feed f;
  // A log line, a notification, a reply to another id and two objects in one read.
  f.send("log: starting\n{\"method\":\"note\"}\n{\"id\":7,\"result\":{}}\n"
         "{\"id\":1,\"result\":1}\n{\"id\":2,\"result\":2}\r\n");
  EXPECT_EQ(f.reply(1), "{\"id\":1,\"result\":1}");
  EXPECT_EQ(f.reply(2), "{\"id\":2,\"result\":2}\r");  // a carriage return stays in the line
  // A line split over two reads is one line, delivered once its line feed arrives.
  f.send("{\"id\":3,");
  EXPECT_EQ(f.reply(3, 0.05), std::nullopt);
  f.send("\"result\":3}\n");
  EXPECT_EQ(f.reply(3), "{\"id\":3,\"result\":3}");
  // The id is compared truncated; a string id or a boolean is no id.
  f.send("{\"id\":\"4\"}\n{\"id\":true}\n{\"id\":4.9,\"result\":4}\n");
  EXPECT_EQ(f.reply(4), "{\"id\":4.9,\"result\":4}");
}

TEST(VendorLineReader, ErrorReplyIsAbsentAndConsumed) {
  Feed f;
  f.send("{\"id\":1,\"error\":{\"code\":-1}}\n{\"id\":1,\"result\":{}}\n");
  EXPECT_EQ(f.reply(1), std::nullopt);
  EXPECT_EQ(f.reply(1), "{\"id\":1,\"result\":{}}");
}

TEST(VendorLineReader, EndOfStreamAnswersAtOnceAndAFinalPartialLineIsNoLine) {
  Feed f;
  f.send("{\"id\":1}\n{\"id\":2}");
  f.close();
  EXPECT_EQ(f.reply(1, 3600), "{\"id\":1}");
  // The stream has ended: no wait for the hour-long deadline, and the unterminated line is lost.
  EXPECT_EQ(f.reply(2, 3600), std::nullopt);
  EXPECT_TRUE(f.reader->ended());
}

TEST(VendorLineReader, DeadlinePassesWithoutReply) {
  Feed f;
  f.send("{\"id\":9}\n");
  EXPECT_EQ(f.reply(1, 0.05), std::nullopt);
  EXPECT_EQ(f.reply(1, -10), std::nullopt);  // a deadline in the past
  EXPECT_FALSE(f.reader->ended());
}

TEST(VendorLineReader, OverlongLineIsDroppedWhole) {
  Feed f;
  std::thread writer([&] {
    std::string big(kMaxOutputLine + 100, 'x');
    big.replace(0, 8, "{\"id\":1,");
    f.send(big + "}\n{\"id\":1,\"ok\":1}\n");
  });
  EXPECT_EQ(f.reply(1), "{\"id\":1,\"ok\":1}");
  writer.join();
}

TEST(VendorLineReader, DestroyingTheReaderStopsItsThreadWhileTheStreamIsOpen) {
  Feed f;
  f.send("partial");
  f.reader.reset();  // returns: the thread was woken and joined
  // and the read end was closed with it
  EXPECT_FALSE(write_without_sigpipe(f.write_fd, "more"));
}

}  // namespace
}  // namespace mox::vendor_usage_test
