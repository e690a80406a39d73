#include "hold/exit.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ovix {
namespace {

TEST(Outcome, JsonAnswerIsOneCompactSortedLine) {
  const Outcome o = print_json_exit({{"path", "/a/b"}, {"ok", false}, {"n", 5.0}, {"error", "é"}},
                                    HolderExitCode::kRefused);
  EXPECT_EQ(o, (Outcome{3, "{\"error\":\"é\",\"n\":5.0,\"ok\":false,\"path\":\"/a/b\"}\n", ""}));
}

// An answer that cannot be JSON text is an internal failure, never a silent or partial answer.
TEST(Outcome, AnswerThatIsNotTextIsFatal) {
  const Outcome o = print_json_exit({{"id", "\xFF"}}, HolderExitCode::kOk);
  EXPECT_EQ(o, (Outcome{kFatalStatus, "",
                        "ovix-hold: fatal: an answer holds text that is not valid UTF-8\n"}));
}

TEST(Outcome, ErrorAndUsageLines) {
  EXPECT_EQ(die_with("no session 12", HolderExitCode::kNoSuchSession),
            (Outcome{2, "", "ovix-hold: no session 12\n"}));
  EXPECT_EQ(usage_line("end <id>"), (Outcome{1, "", "ovix-hold: usage: ovix-hold end <id>\n"}));
}

struct Printed {
  std::string out, err;
  int status = -1;  // what finish returned
};

// Runs finish in a forked child whose standard output and error are pipes (the output pipe's
// reader already gone when `reader_gone` is set), and collects what it printed and returned.
Printed finish_in_child(const Outcome& outcome, bool reader_gone = false) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  if (reader_gone) ::close(out[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ignore_sigpipe();
    ::_exit(finish(outcome));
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
  Printed p;
  if (!reader_gone) p.out = slurp(out[0]);
  p.err = slurp(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

TEST(Finish, PrintsBothStreamsAndGivesTheStatus) {
  const Printed p = finish_in_child(Outcome{3, "answer\n", "ovix-hold: why\n"});
  EXPECT_EQ(p.out, "answer\n");
  EXPECT_EQ(p.err, "ovix-hold: why\n");
  EXPECT_EQ(p.status, 3);
}

TEST(Finish, ReaderGoneEndsQuietlyWith141) {
  const Printed p = finish_in_child(Outcome{0, "x\n", "not printed\n"}, /*reader_gone=*/true);
  EXPECT_EQ(p.status, 141);
  EXPECT_EQ(p.err, "");
}

}  // namespace
}  // namespace ovix
