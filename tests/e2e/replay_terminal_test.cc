// What an attach replays of a held session, seen in a real terminal (a private tmux server's
// pane): an editor left running long after it set its modes comes back with them, so the pane is
// in the alternate screen with the editor's mouse and keys, and a paste arrives as one; and of
// what the session printed before, nothing acts on the terminal again outside the screen: the
// user's own scrollback, which a `clear` in the session erased once, is not erased by the attach,
// and a bell the session rang while nobody watched does not ring in the terminal that attaches.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/holder_fixture.h"
#include "e2e/outer_terminal.h"

namespace ovix::test {
namespace replay_terminal_test {

bool has_row(const std::vector<std::string>& rows, std::string_view row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

class ReplayInARealTerminal : public OuterTerminalTest {
 protected:
  std::string socket_of(const std::string& id) const {
    return sandbox.sessions + "/" + id + ".sock";
  }

  // A held shell that nothing attaches to yet, then attached.
  void start_and_attach(const std::string& id) {
    start_session(id);
    ASSERT_TRUE(wait_for_file(socket_of(id)));
    ASSERT_TRUE(term->settle()) << term->screen();
    type_attach(*term, id);
    ASSERT_TRUE(term->until_row("in$")) << term->screen();
  }

  // Detaches; `times` closing lines for this session are on the screen then (an earlier one stays
  // on the main screen, which an alternate one hid).
  void detach(const std::string& id, std::size_t times = 1) {
    term->keys({"C-\\"});
    ASSERT_TRUE(term->until_count("[detached from " + id + "]", times)) << term->screen();
    ASSERT_TRUE(term->until_row("$")) << term->screen();
  }

  // What a viewer that connects now is replayed: the first output frame of a new connection.
  std::string replay_of(const std::string& id) const {
    Conn viewer(socket_of(id));
    const std::optional<Frame> replay =
        viewer.until([](const Frame& f) { return f.kind == kFrameOutput; });
    return replay ? replay->payload : "";
  }
};

// The pane's modes that a full-screen program sets: the screen, each mouse mode and encoding,
// cursor keys and keypad. (Which mouse modes an editor picks depends on its version: the test
// compares the pane with itself rather than naming them.)
const std::string kMouseFlags =
    "#{mouse_standard_flag} #{mouse_button_flag} #{mouse_any_flag} #{mouse_all_flag} "
    "#{mouse_sgr_flag} #{mouse_utf8_flag}";
const std::string kModeFlags =
    "#{alternate_on} " + kMouseFlags + " #{keypad_cursor_flag} #{keypad_flag}";

// vim sets its modes once, at start (the alternate screen, mouse, cursor keys, keypad, bracketed
// paste), and then draws past the 1 MiB the holder keeps: the replay's window begins far after
// them. On re-attach the pane has them all as it had while vim ran live, and a paste of indented
// lines into insert mode arrives bracketed, so autoindent does not add to the indent line after
// line (without bracketed paste the second line would begin with three tabs, the third with
// four). The detach after it gives the terminal back as it was before the first attach.
TEST_F(ReplayInARealTerminal, VimPastTheWindowComesBackWithItsModesAndTakesAPasteAsPasted) {
  if (::access("/usr/bin/vim", X_OK) != 0) GTEST_SKIP() << "no vim on this machine";
  const std::string id = "c0ffee31";
  const std::string before_attach = term->display(kModeFlags);
  start_and_attach(id);
  // The terminal type under which vim asks for bracketed paste; the buffer's one line is the
  // first thing vim draws.
  term->type(
      "TERM=tmux-256color vim -u NONE -i NONE -N -n"
      " -c 'set mouse=a ttymouse=sgr autoindent' -c 'call setline(1, \"first-sc\".\"reen\")'"
      " pasted.txt");
  ASSERT_TRUE(term->until_row("first-screen")) << term->screen();
  const std::string live = term->display(kModeFlags);
  ASSERT_EQ(live.substr(0, 2), "1 ") << live;
  ASSERT_NE(term->display(kMouseFlags).find('1'), std::string::npos) << live;

  // 40 lines of 98 columns, drawn whole 450 times: about 1.3 MB, of which the window keeps the
  // last 1 MiB.
  term->type(
      ":call setline(1, repeat([repeat('x', 98)], 40))"
      " | for i in range(450) | redraw! | endfor | echo 'dr'.'awn'");
  ASSERT_TRUE(term->until_row("drawn")) << term->screen();
  detach(id);
  ASSERT_EQ(term->display("#{alternate_on}"), "0");
  const std::string replay = replay_of(id);
  ASSERT_NE(replay.find("drawn"), std::string::npos) << replay.size();
  ASSERT_EQ(replay.find("first-screen"), std::string::npos) << "the window holds vim's start";

  type_attach(*term, id);
  ASSERT_TRUE(term->until_row("drawn")) << term->screen();
  EXPECT_EQ(term->display(kModeFlags), live);
  EXPECT_EQ(term->rows().at(0), std::string(98, 'x')) << term->screen();

  term->command({"set-buffer", "-b", "indented", "\tPASTE-A\n\t\tPASTE-B\n\tPASTE-C"});
  term->type(":%d");
  term->keys({"i"});
  ASSERT_TRUE(term->until_screen("-- INSERT --")) << term->screen();
  term->command({"paste-buffer", "-p", "-b", "indented"});
  ASSERT_TRUE(term->until_screen("PASTE-C")) << term->screen();
  term->keys({"Escape"});
  ASSERT_TRUE(wait_until([&] { return term->screen().find("-- INSERT --") == std::string::npos; }))
      << term->screen();
  term->type(":w");
  const std::string written = sandbox.path("pasted.txt");
  ASSERT_TRUE(wait_until([&] {
    return read_file(written).value_or("").find("PASTE-C\n") != std::string::npos;
  })) << term->screen();
  EXPECT_EQ(read_file(written).value_or(""), "\tPASTE-A\n\t\tPASTE-B\n\tPASTE-C\n");

  detach(id, 2);
  EXPECT_EQ(term->display(kModeFlags), before_attach);
}

// `clear` erases the terminal's scrollback too (ESC [ 3 J under this terminal type). It did so
// once, live, to the terminal that watched the session then; an attach later must leave the
// scrollback of the terminal it runs in alone.
TEST_F(ReplayInARealTerminal, AttachAfterAClearKeepsTheUsersScrollback) {
  const std::string id = "c0ffee32";
  term->type("seq -f 'early-%g' 150");
  ASSERT_TRUE(term->until_row("early-150")) << term->screen();
  ASSERT_NE(term->display("#{history_size}"), "0");
  start_and_attach(id);
  term->type("TERM=tmux-256color clear");
  // The clear reached the terminal: its scrollback is gone.
  ASSERT_TRUE(wait_until([&] { return term->display("#{history_size}") == "0"; }))
      << term->display("#{history_size}");
  detach(id);

  term->type("seq -f 'mine-%g' 150");
  ASSERT_TRUE(term->until_row("mine-150")) << term->screen();
  const int history = std::stoi(term->display("#{history_size}"));
  ASSERT_GE(history, 100);
  type_attach(*term, id);
  // What the attach draws after the replay comes after all of it.
  ASSERT_TRUE(term->until_row("in$")) << term->screen();
  term->type("echo o''k");
  ASSERT_TRUE(term->until_row("ok")) << term->screen();
  EXPECT_GE(std::stoi(term->display("#{history_size}")), history);
  const std::vector<std::string> rows = term->rows_with_history();
  EXPECT_TRUE(has_row(rows, "mine-1")) << testing::PrintToString(rows);
  EXPECT_TRUE(has_row(rows, "mine-150")) << testing::PrintToString(rows);
}

// A bell the session rang while no terminal showed it has been heard by nobody, and must not ring
// in the terminal that attaches later: tmux would raise its bell flag for it again (a flag that,
// in a tmux session no client shows, stays set once raised). tmux looks at bells after it has
// read the output, in a later turn of its loop: a bell rung in a second window after the replay
// has been drawn is looked at no earlier than any the replay rang, so once that window's flag is
// up, the session's window would have its own.
TEST_F(ReplayInARealTerminal, AttachRingsNoBellTheSessionRangUnseen) {
  const std::string id = "c0ffee33";
  const auto bell_flag = [&](std::string_view window) {
    return term->display("#{window_bell_flag}", window);
  };
  // A second window, which rings on demand: cat echoes the Ctrl-G it is typed.
  term->command({"new-window", "-d", "cat"});
  start_and_attach(id);
  term->type("until [ -e ring ]; do sleep 0.05; done; printf '\\a'; echo rang''-bell");
  ASSERT_TRUE(term->until_screen("rang''-bell")) << term->screen();
  detach(id);

  // The bell rings while no terminal is attached; once a viewer that connects is replayed the
  // line after it, the holder has it.
  ASSERT_TRUE(std::ofstream(sandbox.path("ring")));
  ASSERT_TRUE(wait_until([&] { return replay_of(id).find("rang-bell\r\n") != std::string::npos; }));
  // Whatever rang so far in this window, its flag is down: showing another window and this one
  // again clears it.
  term->command({"select-window", "-t", ":1"});
  term->command({"select-window", "-t", ":0"});
  ASSERT_EQ(bell_flag(":0"), "0");

  type_attach(*term, id);
  ASSERT_TRUE(term->until_row("rang-bell")) << term->screen();
  term->command({"send-keys", "-t", ":1", "C-g", "Enter"});
  ASSERT_TRUE(wait_until([&] { return bell_flag(":1") == "1"; }));
  EXPECT_EQ(bell_flag(":0"), "0");

  // The same bell rung live does raise the flag: the check above would have seen it.
  term->type("printf '\\a'");
  EXPECT_TRUE(wait_until([&] { return bell_flag(":0") == "1"; }));
}

}  // namespace replay_terminal_test
}  // namespace ovix::test
