// A program running on a pseudo-terminal that the test owns, as in a terminal window: the
// program's standard input and output are the terminal (its controlling terminal, in a session
// of its own), its standard error goes to a file (or to the terminal as well). The test types on the terminal, reads what the
// program draws there, changes the window size (the program gets SIGWINCH), and looks at the
// terminal's attributes.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"

namespace ovix::test {

class PtyProcess {
 public:
  struct Options {
    std::vector<std::string> args;  // after the program's name
    Env env;
    std::string stderr_path;        // the null device when empty
    bool stderr_on_terminal = false;  // standard error is the terminal too (stderr_path unused)
    std::optional<std::string> cwd;   // the working folder; the test's own when absent
    unsigned short cols = 100;
    unsigned short rows = 30;
  };

  static PtyProcess start(const std::string& program, const Options& options);
  PtyProcess(PtyProcess&& other) noexcept;
  PtyProcess& operator=(PtyProcess&&) = delete;
  ~PtyProcess();  // kills and reaps the program if it still runs

  pid_t pid() const { return pid_; }

  void type(std::string_view bytes);
  // Reads until everything the program wrote so far contains `want`; false at the deadline
  // or when the terminal closed first.
  bool read_until(std::string_view want, std::chrono::milliseconds deadline = kDeadline);
  // Reads until the terminal closes (the program and all that share it have gone).
  void read_to_end(std::chrono::milliseconds deadline = kDeadline);
  // All that the program wrote to the terminal so far.
  const std::string& output() const { return output_; }
  // Called after each read that brought output, as a terminal reacts to what it is sent.
  std::function<void()> on_output;

  // A new window size; the terminal signals the program's foreground group.
  void resize(unsigned short cols, unsigned short rows);
  termios attributes() const;

  // The raw wait status once it ended; nothing when the deadline passed first.
  std::optional<int> wait(std::chrono::milliseconds deadline = kDeadline);

 private:
  PtyProcess(int master, pid_t pid) : master_(master), pid_(pid) {}
  // Reads what is there, waiting at most `timeout_ms`; false once the terminal has closed.
  bool read_some(int timeout_ms);

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
};

// `ovix-hold <args>` (an attach) on a terminal of its own, in the sandbox's environment, its
// standard error going to `err_path`.
PtyProcess start_hold_on_terminal(const Sandbox& sandbox, std::vector<std::string> args,
                                  const std::string& err_path);

// A wait status of a program that exited with `want` (and was not ended by a signal).
bool exited(const std::optional<int>& status, int want);

}  // namespace ovix::test
