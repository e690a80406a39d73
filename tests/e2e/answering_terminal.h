// A stand-in for a feature-rich terminal around one program: the program runs on a
// pseudo-terminal the test owns, and each query in its output that such terminals answer is
// answered as they answer it, typed back into the program's input the moment it is read. The
// queries are found by their exact bytes, as the tests' programs print them: the stand-in shares
// no code with the filter it checks, so a query the filter misses is answered, and the answer
// shows up where the session types it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_fixture.h"

namespace ovix::test {

struct Query {
  std::string bytes;
  std::string answer;
};

// Every query the terminal answers: the answer-only kinds, each in the form programs print it.
// The last one is the device status report, whose answer "\x1b[0n" is in no other.
const std::vector<Query>& answered_queries();

// A program's line that prints every query of answered_queries(), reads answers until the one to
// the last, then prints `after` (printf's format) and the word "answered".
std::string ask_everything_line(const std::string& after);

class AnsweringTerminal {
 public:
  explicit AnsweringTerminal(PtyProcess tty);
  AnsweringTerminal(const AnsweringTerminal&) = delete;
  AnsweringTerminal& operator=(const AnsweringTerminal&) = delete;

  PtyProcess& tty() { return tty_; }
  const std::string& output() const { return tty_.output(); }
  bool read_until(std::string_view want) { return tty_.read_until(want); }
  // The queries answered so far, in the order they came.
  const std::vector<std::string>& answered() const { return answered_; }

 private:
  void answer_new_queries();

  PtyProcess tty_;
  std::size_t scanned_ = 0;  // the output before this has been looked through
  bool answering_ = false;
  std::vector<std::string> answered_;
};

}  // namespace ovix::test
