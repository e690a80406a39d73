// Reading a tool's output pipe line by line: line ends, a final line without one, text that is
// not UTF-8, a line past the cap, and a tool that says nothing until the deadline.
#include "hold/lanes/line_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

// A pipe whose write end a thread fills with `text` and then closes (or keeps open while
// `keep_open`), so that large outputs do not block on the pipe's capacity.
class FedPipe {
 public:
  explicit FedPipe(std::string text, bool keep_open = false) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_fd_ = fds[0];
    const int write_fd = fds[1];
    writer_ = std::thread([write_fd, text = std::move(text), keep_open, this] {
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t n = ::write(write_fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (keep_open) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return release_; });
      }
      ::close(write_fd);
    });
  }
  ~FedPipe() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    // Drained to the end, so that the writer never writes into a closed pipe.
    char buf[65536];
    while (::read(read_fd_, buf, sizeof buf) > 0) {
    }
    writer_.join();
    ::close(read_fd_);
  }
  int fd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::thread writer_;
};

Monotonic::time_point soon() { return Monotonic::now() + 10s; }

TEST(LineReader, ReadsEachLineWithoutItsEndUntilTheOutputEnds) {
  FedPipe pipe("first\r\n{\"id\":3}\n\nlast without end");
  LineReader reader = line_reader_new(pipe.fd());
  EXPECT_EQ(reader.next_line(soon()), "first");
  EXPECT_EQ(reader.next_line(soon()), "{\"id\":3}");
  EXPECT_EQ(reader.next_line(soon()), "");
  // What follows the last line end is not a whole line.
  EXPECT_EQ(reader.next_line(soon()), std::nullopt);
  EXPECT_FALSE(reader.timed_out());
}

TEST(LineReader, ALineOfManyReadsComesWhole) {
  const std::string big(100'000, 'x');
  FedPipe pipe(big + "\nnext\n");
  LineReader reader = line_reader_new(pipe.fd());
  EXPECT_EQ(reader.next_line(soon()), big);
  EXPECT_EQ(reader.next_line(soon()), "next");
}

TEST(LineReader, StopsAtTextThatIsNotUtf8AndAtALinePastTheCap) {
  {
    FedPipe pipe("good\n\xff\xfe\nafter\n");
    LineReader reader = line_reader_new(pipe.fd());
    EXPECT_EQ(reader.next_line(soon()), "good");
    EXPECT_EQ(reader.next_line(soon()), std::nullopt);
  }
  {
    FedPipe pipe(std::string(kLineReaderCap + 10'000, 'y') + "\n");
    LineReader reader = line_reader_new(pipe.fd());
    EXPECT_EQ(reader.next_line(soon()), std::nullopt);
    EXPECT_FALSE(reader.timed_out());
  }
}

TEST(LineReader, ASilentToolMeetsTheDeadline) {
  FedPipe pipe("partial", /*keep_open=*/true);
  LineReader reader = line_reader_new(pipe.fd());
  EXPECT_EQ(reader.next_line(Monotonic::now() + 50ms), std::nullopt);
  EXPECT_TRUE(reader.timed_out());
}

}  // namespace
}  // namespace ovix::test
