/*
 * Checks the functions that describe a background shell command: classify sorts it into listen or
 * work, label shortens it to a given length, and command takes the inner command out of a shell
 * wrapper. Three of the tests are tables that run each row through one function and print the
 * input on failure. The rows share no state, so their order does not matter.
 */
#include "core/activity/background_task.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace mox::BackgroundTask {
namespace {

TEST(BackgroundTask, Classify) {
  // Commands that wait or serve without finishing work. The follow flag counts wherever it stands
  // among tail's options, and spaces around a lone sleep are ignored.
  for (const char* command : {"npm run dev", "npx vite", "python3 -m http.server 8000", "tail -n 50 -f app.log",
                              "tail -F x | grep err", "sleep 30", "  sleep 0.5  ", "while true; do sleep 5; done",
                              "nc -lk 9000", "fswatch -o src", "vell watch --channel ops", "node vell.js inbox --watch",
                              "until curl -s localhost; do sleep 1; done", "tail --follow=name log", "next dev -p 3000",
                              "npx serve -s dist", "vite"}) {
    EXPECT_EQ(classify(command), Kind::listen) << command;
  }
  // Near misses of the rows above: vitest only begins with vite, the -f after the semicolon
  // belongs to grep and not tail, and a newline separates commands, so "sleep 30\nmake" still has
  // work to do.
  for (const char* command : {"npm run build", "tail -n 50 app.log", "sleep 5 && make", "while read l; do echo $l; done",
                              "nc -zv host 80", "vitest", "tail app.log; grep -f pats x", "sleep 30\nmake", ""}) {
    EXPECT_EQ(classify(command), Kind::work) << command;
  }
}

TEST(BackgroundTask, Labels) {
  struct Case {
    std::string command;
    std::int64_t max;
    std::string want;
  };
  // The limit counts characters, ellipsis included: at 10, "python3 s" keeps nine and the mark is
  // the tenth. The "vell watch" label ignores the limit, and the extreme values would expose an
  // overflow in the length arithmetic.
  const Case cases[] = {
      {"cd /Users/me/proj && FOO=1; npm run dev", 11, "npm run dev"},
      {"cd /Users/me/proj && FOO=1; npm run dev", 80, "npm run dev"},
      {"/usr/local/bin/python3 ~/work/app/server.py --port 8000", 40, "python3 server.py --port 8000"},
      {"/usr/local/bin/python3 ~/work/app/server.py --port 8000", 10, "python3 s\u2026"},
      {"vell watch --channel=#ops --since 5m", 5, "vell watch ##ops"},
      {"\nmake test", 20, "make test"},
      {"", 20, ""},
      {"\n\n", 20, "\n\n"},
      {"tail -f /tmp", 20, "tail -f /tmp"},
      {"echo 'a\r\nb'\nls", 40, "echo 'a\r\nb'"},
      {"  \tFOO=1;BAR=2 ; cd a && cd b&& go run . ", 40, "go run ."},
      {"caf\u00e9 \u00e9t\u00e9", 4, "caf\u2026"},
      {"npm run dev", 0, "\u2026"},
      {"npm run dev", -5, "\u2026"},
      {"npm run dev", std::numeric_limits<std::int64_t>::min(), "\u2026"},
      {"x", 1, "x"},
      {"npm run dev", std::numeric_limits<std::int64_t>::max(), "npm run dev"},
  };
  for (const Case& c : cases) EXPECT_EQ(label(c.command, c.max), c.want) << c.command << " / " << c.max;
}

TEST(BackgroundTask, Wrapper) {
  const std::string snapshot = "source /Users/me/.claude/shell-snapshots/snapshot-zsh-1.sh && ";
  // How a shell writes one single quote inside single quotes: close, add a double-quoted quote,
  // reopen.
  const std::string quote = "'\"'\"'";
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  // Without the snapshot prefix or the eval there is no command. A missing closing quote still
  // yields the text read so far, but an opening quote with nothing after it yields nullopt, unlike
  // the empty pair.
  const Case cases[] = {
      {"eval 'ls' < /dev/null", std::nullopt},
      {snapshot + "eval 'echo " + quote + "hi" + quote + "' < /dev/null && pwd -P", "echo 'hi'"},
      {snapshot + "eval ''", ""},
      {snapshot + "eval '", std::nullopt},
      {snapshot + "eval 'ls -la", "ls -la"},
      {snapshot + "cd x", std::nullopt},
      {snapshot + "eval 'a' && eval 'b'", "a"},
      {snapshot + "eval 'ab" + quote.substr(0, 4), "ab"},  // a cut quote sequence: its first quote ends the command
  };
  for (const Case& c : cases) EXPECT_EQ(command(c.text), c.want) << c.text;
}

TEST(BackgroundTask, KindNames) {
  EXPECT_EQ(rawValue(Kind::listen), "listen");
  EXPECT_EQ(kindFrom("work"), Kind::work);
  EXPECT_EQ(kindFrom("Listen"), std::nullopt);
}

}  // namespace
}  // namespace mox::BackgroundTask
