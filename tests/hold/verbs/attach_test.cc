#include "hold/verbs/attach.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "rude/frame.h"

namespace ovix {
namespace {

TEST(SplitAtDetach, BytesBeforeCtrlBackslash) {
  struct Case {
    std::string typed;
    std::string send;
    bool detach;
  } cases[] = {
      {"ab", "ab", false},
      {"ab\x1c" "cd", "ab", true},
      {"\x1c" "cd", "", true},
      {"\x1c", "", true},
      {"a\x1c\x1c", "a", true},
      {std::string("a\0b", 3), std::string("a\0b", 3), false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    const TypedInput got = split_at_detach(c.typed);
    EXPECT_EQ(got.send, c.send) << c.typed;
    EXPECT_EQ(got.detach, c.detach) << c.typed;
  }
}

// Every attach ends with the sequence that undoes what no program should leave on; everything
// else only where the output set it away from its default (the modes' own table is tested with
// them), a string left open closed first.
TEST(TerminalReset, OnlyWhatTheOutputChanged) {
  const std::string always =
      "\x1b[?25h\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?2004l\x1b[0m";
  EXPECT_EQ(kResetTerminalModes, always);
  struct Case {
    TermModes left;
    bool open;
    std::string reset;
  } cases[] = {
      {{}, false, always},
      {{}, true, "\x18\x1b\\" + always},
      // What the closing sequence sets back anyway is not written twice.
      {{.dec = {25, 1000, 1006, 2004}}, false, always},
      {{.screen = AltScreen::k1049, .dec = {1, 1004, 1007, 2031, 2048}, .ansi = {20}},
       false,
       "\x1b[?1049l\x1b[?1l\x1b[?1004l\x1b[?1007l\x1b[?2031l\x1b[?2048l\x1b[20l" + always},
      {{.dec = {7}, .keypad = true, .keyboard_pushes = 2, .cursor_style = 3, .region = {2, 9},
        .palette = true, .dynamic_colours = 0b10},
       true,
       "\x18\x1b\\\x1b" "7\x1b[r\x1b" "8\x1b[?7h\x1b>\x1b[0 q\x1b]104\x1b\\\x1b]111\x1b\\\x1b[<2u" +
           always},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_reset(c.left, c.open), c.reset) << testing::PrintToString(c.reset);
  }
}

// The relay between pipes standing for the terminal and a socket pair standing for the holder.
// Everything the test sends is written before the relay runs, so each run is one fixed story.
class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    int s[2], in[2], out[2], err[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC | O_NONBLOCK), 0);
    client_ = s[0];
    holder_ = s[1];
    typed_ = in[1];
    screen_ = out[0];
    errors_ = err[0];
    fds_ = {in[0], out[1], err[1]};
  }
  void TearDown() override {
    for (int fd : {client_, holder_, typed_, screen_, errors_, fds_.in, fds_.out, fds_.err}) {
      if (fd >= 0) ::close(fd);
    }
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(::write(typed_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void holder_sends(std::uint8_t kind, std::string_view payload) {
    ASSERT_TRUE(send_all(holder_, encode_frame(kind, payload).value()));
  }
  void holder_closes() {
    ::close(holder_);
    holder_ = -1;
  }
  void input_closes() {
    ::close(typed_);
    typed_ = -1;
  }

  // Everything readable on `fd` until it would wait or ends.
  static std::string drain(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  // The frames that reached the holder.
  std::vector<Frame> received() {
    ::shutdown(client_, SHUT_WR);
    FrameDecoder decoder;
    return decoder_push(decoder, drain(holder_));
  }

  RelayEnd relay(bool read_only = false) { return attach_relay(client_, read_only, fds_); }

  int client_ = -1, holder_ = -1, typed_ = -1, screen_ = -1, errors_ = -1;
  TerminalFds fds_;
};

TEST_F(Relay, TypedBytesThenDetach) {
  type("ab\x1c" "cd");
  const RelayEnd end = relay();
  EXPECT_EQ(end.status, HolderExitCode::kOk);
  EXPECT_EQ(end.text, kEndDetached);
  EXPECT_EQ(received(), (std::vector<Frame>{{kFrameInput, "ab"}}));
}

TEST_F(Relay, DetachFirstSendsNothing) {
  type("\x1c" "cd");
  EXPECT_EQ(relay().text, kEndDetached);
  EXPECT_TRUE(received().empty());
}

TEST_F(Relay, ReadOnlyNeverSendsInput) {
  type("ab\x1c");
  EXPECT_EQ(relay(true).text, kEndDetached);
  EXPECT_TRUE(received().empty());
}

TEST_F(Relay, OutputAndRefusalsUntilTheSessionEnds) {
  holder_sends(kFrameJson, R"({"id":"ab","state":"idle"})");
  holder_sends(kFrameOutput, "kept ");
  holder_sends(kFrameOutput, "");
  holder_sends(kFrameJson, R"({"of":"attach","op":"refused","reason":"owner_only"})");
  holder_sends(kFrameJson, R"({"of":"input","op":"refused"})");
  holder_sends(kFrameEvent, R"({"type":"x"})");
  holder_sends(kFrameOutput, "output");
  holder_closes();
  const RelayEnd end = relay();
  EXPECT_EQ(end.status, HolderExitCode::kOk);
  EXPECT_EQ(end.text, kEndSessionEnded);
  EXPECT_EQ(drain(screen_), "kept output");
  EXPECT_EQ(drain(errors_), "\r\n[refused: owner_only]\r\n\r\n[refused: ?]\r\n");
}

// The modes are followed in what reached the screen, across frames and reads.
TEST_F(Relay, ReportsTheModesTheOutputLeft) {
  holder_sends(kFrameOutput, "\x1b[?10");
  holder_sends(kFrameOutput, "49hdrawn\x1b[>1");
  holder_sends(kFrameOutput, "u\x1b[");
  holder_closes();
  const RelayEnd entered = relay();
  EXPECT_EQ(entered.text, kEndSessionEnded);
  EXPECT_EQ(entered.modes,
            (TermModes{.screen = AltScreen::k1049, .keyboard_pushes = 1, .pushed = {1}}));
  EXPECT_TRUE(entered.open);
  EXPECT_EQ(drain(screen_), "\x1b[?1049hdrawn\x1b[>1u\x1b[");

  // A later attach starts from the main screen whatever the last one saw.
  type("\x1c");
  const RelayEnd later = relay();
  EXPECT_EQ(later.modes, TermModes{});
  EXPECT_FALSE(later.open);
}

// An image cut short and a prompt after it: the string ended where the prompt's ESC began, the
// VT500 way, but a terminal that reads the ESC as more of the string is still inside it.
TEST_F(Relay, AStringCutShortMayStillBeOpen) {
  holder_sends(kFrameOutput, "\x1bPq#0;2;0;0;0#0!20~\x1b[?2004hin$ ");
  holder_closes();
  const RelayEnd end = relay();
  EXPECT_EQ(end.modes, (TermModes{.dec = {2004}}));
  EXPECT_TRUE(end.open);
}

// A connection to a session whose program has exited: the kept output that follows the status
// is drawn, and then the attach ends. Without kept output, or when the program exits during the
// attach (its last output came before the status), it ends at that status.
TEST_F(Relay, ExitedSessionDrawsItsKeptOutputThenEnds) {
  holder_sends(kFrameJson, R"({"id":"ab","last_output_at":1.5,"state":"exited"})");
  // An owner-only session holds the output back until the connection showed who it is, and may
  // send a status before it.
  holder_sends(kFrameJson, R"({"id":"ab","last_output_at":1.5,"state":"exited","viewers":2})");
  holder_sends(kFrameOutput, "DONE\r\n");
  holder_sends(kFrameOutput, "never");
  EXPECT_EQ(relay().text, kEndSessionEnded);
  EXPECT_EQ(drain(screen_), "DONE\r\n");
}

TEST_F(Relay, ExitedStatusWithoutKeptOutputOrLaterEndsAtOnce) {
  holder_sends(kFrameJson, R"({"id":"ab","state":"exited"})");
  holder_sends(kFrameOutput, "never");
  EXPECT_EQ(relay().text, kEndSessionEnded);
  EXPECT_EQ(drain(screen_), "");
}

TEST_F(Relay, ProgramThatExitsDuringTheAttachEndsIt) {
  holder_sends(kFrameJson, R"({"id":"ab","last_output_at":1.5,"state":"working"})");
  holder_sends(kFrameOutput, "last words");
  holder_sends(kFrameJson, R"({"id":"ab","last_output_at":2.5,"state":"exited"})");
  holder_sends(kFrameOutput, "never");
  EXPECT_EQ(relay().text, kEndSessionEnded);
  EXPECT_EQ(drain(screen_), "last words");
}

TEST_F(Relay, InputClosed) {
  type("x");
  input_closes();
  EXPECT_EQ(relay().text, kEndStdinClosed);
  EXPECT_EQ(received(), (std::vector<Frame>{{kFrameInput, "x"}}));
}

TEST_F(Relay, InputThatCannotReachTheHolderEndsTheSession) {
  // The holder's side takes nothing more but has not closed: only input is ready.
  ASSERT_EQ(::shutdown(holder_, SHUT_RD), 0);
  type("x");
  EXPECT_EQ(relay().text, kEndSessionEnded);
}

}  // namespace
}  // namespace ovix
