#include "hold/exit.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

namespace ovix {
namespace {

struct Ended {
  std::string out, err;
  int status = -1;  // raw wait status
};

// Runs `body` in a forked child whose standard output and error are pipes (the output pipe's
// reader already gone when `close_out` is set), and collects what it printed and how it ended.
Ended in_child(const std::function<void()>& body, bool close_out = false) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  if (close_out) ::close(out[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ignore_sigpipe();
    body();
    ::_exit(99);  // the functions under test never return
  }
  ::close(out[1]);
  ::close(err[1]);
  auto slurp = [](int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  };
  Ended e;
  if (!close_out) e.out = slurp(out[0]);
  e.err = slurp(err[0]);
  ::waitpid(pid, &e.status, 0);
  return e;
}

TEST(Exit, PrintJsonExitWritesOneCompactSortedLine) {
  const Ended e = in_child([] {
    print_json_exit({{"path", "/a/b"}, {"ok", false}, {"n", 5.0}, {"error", "é"}},
                    HolderExitCode::kRefused);
  });
  ASSERT_TRUE(WIFEXITED(e.status));
  EXPECT_EQ(WEXITSTATUS(e.status), 3);
  EXPECT_EQ(e.out, "{\"error\":\"é\",\"n\":5.0,\"ok\":false,\"path\":\"/a/b\"}\n");
  EXPECT_EQ(e.err, "");
}

TEST(Exit, DieWithWritesOneLineOnStandardError) {
  const Ended e = in_child([] { die_with("no session 12", HolderExitCode::kNoSuchSession); });
  ASSERT_TRUE(WIFEXITED(e.status));
  EXPECT_EQ(WEXITSTATUS(e.status), 2);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "ovix-hold: no session 12\n");
}

TEST(Exit, ReaderGoneEndsQuietlyWith141) {
  for (auto body : std::vector<std::function<void()>>{
           [] { write_stdout("x\n"); },
           [] { print_json_exit({{"ok", true}}, HolderExitCode::kOk); },
       }) {
    const Ended e = in_child(body, /*close_out=*/true);
    ASSERT_TRUE(WIFEXITED(e.status));
    EXPECT_EQ(WEXITSTATUS(e.status), 141);
    EXPECT_EQ(e.err, "");
  }
}

// An answer that cannot be JSON text is an internal failure, never a silent or partial answer.
TEST(Exit, AnswerThatIsNotTextIsFatal) {
  const Ended e = in_child([] { print_json_exit({{"id", "\xFF"}}, HolderExitCode::kOk); });
  ASSERT_TRUE(WIFEXITED(e.status));
  EXPECT_EQ(WEXITSTATUS(e.status), kFatalStatus);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "ovix-hold: fatal: an answer holds text that is not valid UTF-8\n");
}

}  // namespace
}  // namespace ovix
