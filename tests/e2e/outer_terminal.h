// A real terminal around the programs under test: a private tmux server (its own socket in the
// sandbox, no configuration file) whose one pane runs an interactive shell, as a person's
// terminal window would. The test types into it with send-keys, reads the screen with
// capture-pane and asks the terminal's state (cursor, modes, scroll region) with display -p. A
// real terminal answers the queries programs send it, keeps modes that programs set, and draws
// what they print where the cursor is: the faults a pseudo-terminal the test reads raw cannot
// show.
//
// The server and everything its pane started end with the fixture.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace ovix::test {

// Where tmux is, or empty when this machine has none (the tests then skip).
std::string tmux_program();

class OuterTerminal {
 public:
  struct Options {
    Env env;                        // the shell's environment (HOME, MOX_SESSIONS_DIR, ...)
    std::optional<std::string> cwd;
    unsigned short cols = 100;
    unsigned short rows = 30;
  };

  // Starts the server with its socket at `socket_path` (short: a Unix socket path) and waits
  // for the shell's prompt ("$ ", a row "$" on the screen: capture-pane trims trailing blanks).
  // Throws when tmux cannot start.
  OuterTerminal(std::string socket_path, const Options& options);
  ~OuterTerminal();
  OuterTerminal(const OuterTerminal&) = delete;
  OuterTerminal& operator=(const OuterTerminal&) = delete;

  // Types `text` literally (no key names), then Enter when `enter`.
  void type(std::string_view text, bool enter = true);
  // Presses keys by tmux's names ("Enter", "C-\\", "KP1", "Up").
  void keys(const std::vector<std::string>& names);

  // The visible screen, one line per row, trailing blanks trimmed (capture-pane -p).
  std::string screen() const;
  // The screen's rows as a list, trailing blanks of each row trimmed.
  std::vector<std::string> rows() const;
  // The same with the rows scrolled off the top before them, oldest first.
  std::vector<std::string> rows_with_history() const;
  // A tmux format evaluated for the pane ("#{cursor_y}", "#{keypad_flag}", ...), or for the
  // target named (a window ":1", a pane).
  std::string display(std::string_view format, std::string_view target = "") const;
  // Any other tmux command on this terminal's server ("set-option", "list-buffers", ...); what
  // it printed.
  std::string command(std::vector<std::string> args) const;

  // Waits until the screen contains `text`; false at the deadline.
  bool until_screen(std::string_view text, std::chrono::milliseconds deadline = kDeadline) const;
  // Waits until a row is `row` exactly (its trailing blanks trimmed).
  bool until_row(std::string_view row, std::chrono::milliseconds deadline = kDeadline) const;
  // Waits until the screen's rows contain `text` `count` times or more.
  bool until_count(std::string_view text, std::size_t count,
                   std::chrono::milliseconds deadline = kDeadline) const;
  // Types a marker command and waits for its output, so that everything typed before it has
  // been taken by the shell and everything printed before it is on the screen.
  bool settle(std::chrono::milliseconds deadline = kDeadline);

 private:
  RunResult tmux(std::vector<std::string> args) const;
  // Ends the server and reaps it.
  void stop();

  std::string socket_;
  Env env_;
  int settles_ = 0;
};

// Types, at the outer shell, the start of a held shell with id `id` that nothing attaches to (as
// the README shows: the holder form under setsid, in the background). The held shell's prompt is
// "in$ " (a row "in$"), so a test tells it from the outer one ("$ ").
void start_held_shell(OuterTerminal& term, const std::string& id);
// Types `ovix-hold attach <id> <extra>` once the session's socket is there. Returns at once.
void type_attach(OuterTerminal& term, const std::string& id, const std::string& extra = "");

// A test with a sandbox of its own and a real terminal in it (socket "t"), the pane's shell in the
// sandbox's home and environment; skipped on a machine without tmux. The held sessions a test
// starts outlive their terminal: they are ended when the test ends, however it ends.
class OuterTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new terminal in place of the one open (which closes first), its socket `name` in the
  // sandbox.
  void open_terminal(const std::string& name);
  // start_held_shell, the session ended at the test's end.
  void start_session(const std::string& id);

  Sandbox sandbox;
  std::optional<OuterTerminal> term;
  std::vector<std::string> sessions;
};

}  // namespace ovix::test
