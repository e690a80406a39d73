/*
 * Drives a real interactive bash inside a tmux server of its own, so tests can type at a terminal
 * and read what it shows. Each action is a separate tmux client run against the same socket, and
 * the waits poll captured screens until a condition holds or a deadline passes. The fixture opens
 * such a terminal per test and ends the held sessions it started, which live outside the terminal
 * and would outlast it.
 */
#include "e2e/outer_terminal.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace ovix::test {
namespace {

// The pane's shell: no start-up files of the machine's, a prompt the tests can wait for, no
// history written anywhere.
const std::vector<std::string> kShell = {"/bin/bash", "--norc", "--noprofile", "-i"};

// A final line feed adds no extra row, but blank rows in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> split_rows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

// Overlapping matches count, since the search resumes one character on: "aa" is found twice in
// "aaa".
std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

// An empty result means no tmux, on which the constructor throws and the fixture skips.
std::string tmux_program() {
  for (const char* path : {"/usr/bin/tmux", "/usr/local/bin/tmux"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

OuterTerminal::OuterTerminal(std::string socket_path, const Options& options)
    : socket_(std::move(socket_path)), env_(options.env) {
  if (tmux_program().empty()) throw std::runtime_error("no tmux on this machine");
  // These must be set before the first tmux call, which starts the server. PROMPT_COMMAND goes
  // because it could print or change something ahead of each prompt.
  env_.set("PS1", "$ ").set("HISTFILE", "/dev/null").set("SHELL", "/bin/bash");
  env_.unset("TMUX").unset("PROMPT_COMMAND");
  // The server takes its environment from the client that starts it; the pane's shell inherits
  // it. The status line is off, so the pane is the whole window.
  std::vector<std::string> args{"new-session", "-d", "-x", std::to_string(options.cols),
                                "-y", std::to_string(options.rows)};
  if (options.cwd) {
    args.push_back("-c");
    args.push_back(*options.cwd);
  }
  args.insert(args.end(), kShell.begin(), kShell.end());
  // A lone ";" argument separates tmux commands, so one client run both creates the session and
  // turns the status line off.
  args.insert(args.end(), {";", "set-option", "-g", "status", "off"});
  const RunResult started = tmux(args);
  if (started.exit_code != 0) {
    throw std::runtime_error("tmux did not start: " + started.describe() + " " + started.err);
  }
  // The prompt is "$ ", but tmux trims trailing spaces from captured rows, so the row to wait for
  // is "$".
  if (!until_row("$")) {
    // A constructor that throws gets no destructor call, so the server has to be stopped here.
    stop();
    throw std::runtime_error("the shell in tmux gave no prompt");
  }
}

OuterTerminal::~OuterTerminal() { stop(); }

void OuterTerminal::stop() {
  // The pid must be asked for before kill-server, since afterwards nothing is left to answer. An
  // empty reply is checked for separately below because all_of is true of an empty string and stol
  // would throw on it.
  const std::string server = display("#{pid}");
  tmux({"kill-server"});
  // The server forked away from the client that started it; as our subreaper's orphan it is
  // ours to reap.
  if (!server.empty() && std::all_of(server.begin(), server.end(), ::isdigit)) {
    kill_and_reap(static_cast<pid_t>(std::stol(server)));
  }
  reap_exited();
}

RunResult OuterTerminal::tmux(std::vector<std::string> args) const {
  RunOptions options;
  // These options belong to tmux itself and must precede the command. The empty configuration
  // keeps the user's own settings out.
  options.args = {"-S", socket_, "-f", "/dev/null"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = env_;
  return run(tmux_program(), options);
}

void OuterTerminal::type(std::string_view text, bool enter) {
  // With -l the text is sent literally, so a word such as "Enter" is typed out. The real Enter key
  // therefore needs a call without it.
  if (!text.empty()) tmux({"send-keys", "-l", std::string(text)});
  if (enter) tmux({"send-keys", "Enter"});
}

void OuterTerminal::keys(const std::vector<std::string>& names) {
  std::vector<std::string> args{"send-keys"};
  args.insert(args.end(), names.begin(), names.end());
  tmux(args);
}

std::string OuterTerminal::screen() const { return tmux({"capture-pane", "-p"}).out; }

std::vector<std::string> OuterTerminal::rows() const { return split_rows(screen()); }

std::vector<std::string> OuterTerminal::rows_with_history() const {
  // "-S -" starts the capture at the oldest line of history, so rows that scrolled off are
  // included.
  return split_rows(tmux({"capture-pane", "-p", "-S", "-"}).out);
}

std::string OuterTerminal::display(std::string_view format, std::string_view target) const {
  std::vector<std::string> args{"display-message", "-p"};
  if (!target.empty()) args.insert(args.end(), {"-t", std::string(target)});
  args.emplace_back(format);
  std::string out = tmux(args).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string OuterTerminal::command(std::vector<std::string> args) const {
  return tmux(std::move(args)).out;
}

bool OuterTerminal::until_screen(std::string_view text, std::chrono::milliseconds deadline) const {
  return wait_until([&] { return screen().find(text) != std::string::npos; }, deadline);
}

// The whole row must be equal, so a command line that merely contains the text, such as "$ echo
// done" for "done", does not match.
bool OuterTerminal::until_row(std::string_view row, std::chrono::milliseconds deadline) const {
  return wait_until(
      [&] {
        const std::vector<std::string> all = rows();
        return std::find(all.begin(), all.end(), row) != all.end();
      },
      deadline);
}

bool OuterTerminal::until_count(std::string_view text, std::size_t count,
                                std::chrono::milliseconds deadline) const {
  return wait_until([&] { return count_of(screen(), text) >= count; }, deadline);
}

// Shows that the shell has got through everything typed before. The first call types echo
// sett""led-1, which bash joins and prints as settled-1. The counter gives each call a new mark,
// so one still on screen from earlier cannot satisfy it.
bool OuterTerminal::settle(std::chrono::milliseconds deadline) {
  const std::string mark = "settled-" + std::to_string(++settles_);
  // Typed in two halves, so the command line itself never shows the mark whole.
  const std::string half = mark.substr(0, 4);
  type("echo " + half + "\"\"" + mark.substr(4));
  return until_row(mark, deadline);
}

void OuterTerminalTest::SetUp() {
  if (tmux_program().empty()) GTEST_SKIP() << "no tmux on this machine";
  open_terminal("t");
}

// Runs after a skipped SetUp too, when the list is empty.
void OuterTerminalTest::TearDown() {
  for (const std::string& id : sessions) run_hold(sandbox, {"end", id});
}

void OuterTerminalTest::open_terminal(const std::string& name) {
  // The old server is stopped before the new one starts, so a name can be opened again on the same
  // socket path.
  term.reset();
  OuterTerminal::Options options;
  options.env = sandbox.env;
  options.cwd = sandbox.home;
  term.emplace(sandbox.path(name), options);
}

void OuterTerminalTest::start_session(const std::string& id) {
  // Noted before the start, so TearDown ends the session even if the test fails right after.
  sessions.push_back(id);
  start_held_shell(*term, id);
}

// setsid and the redirections detach the holder from the pane, and "&" gives the prompt back at
// once, so returning does not mean the session is up. The inner prompt "in$ " differs from the
// outer "$ ", so a wait can tell the two shells apart.
void start_held_shell(OuterTerminal& term, const std::string& id) {
  term.type("setsid " + hold_program() + " --id " + id +
            " -- /usr/bin/env PS1='in$ ' /bin/bash --norc --noprofile -i"
            " </dev/null >/dev/null 2>&1 &");
}

void type_attach(OuterTerminal& term, const std::string& id, const std::string& extra) {
  // The pane's shell does the waiting for the socket, which lets this follow start_held_shell
  // directly. The sessions folder is expanded there, from the pane's environment.
  term.type("until [ -S \"$MOX_SESSIONS_DIR/" + id + ".sock\" ]; do sleep 0.05; done; " +
            hold_program() + " attach " + id + (extra.empty() ? "" : " " + extra));
}

}  // namespace ovix::test
