#include "core/access/term_signals.h"

#include <gtest/gtest.h>

#include "core/access/term_state.h"

namespace mox {
namespace {

using Event = TermSignals::Event;

std::vector<Event> scan(std::string_view bytes) {
  TermSignals s;
  return s.scan(bytes);
}

TEST(TermSignals, Events) {
  const std::pair<std::string_view, std::vector<Event>> cases[] = {
      {"\x1b]9;hello\x07", {Event::notify(9, "hello")}},
      {"\x1b]9;hello\x1b\\", {Event::notify(9, "hello")}},
      {"\x1b]9;4;1;50\x07", {Event::osc(9)}},
      {"\x1b]0;title\x07", {Event::osc(0)}},
      {"\x1b];x\x07", {Event::osc(-1)}},
      {"\x1b]\x07", {Event::osc(-1)}},
      {"\x1b]abc\x07", {Event::osc(-1)}},
      {"\x1b]777;other\x07", {Event::osc(777)}},
      {"\x1b]777;notify;Build;done\x07", {Event::notify(777, "Build;done")}},
      {"\x1b]99;i=1;done\x07", {Event::notify(99, "i=1;done")}},
      {"\x1b]7475;{}\x07", {Event::osc(7475)}},
      {"\x1b]9;caf\xC3\xA9 \xFF\x07", {Event::notify(9, "caf\u00e9 \uFFFD")}},
      {"a\x07" "b\x07", {Event::bell(), Event::bell()}},
      // A BEL ends the string and is no bell of its own.
      {"\x1b]9;x\x07\x07", {Event::notify(9, "x"), Event::bell()}},
      // Other escapes are passed over; a repeated ESC waits for its "]".
      {"\x1b[31m\x07", {Event::bell()}},
      {"\x1b\x1b]9;x\x07", {Event::notify(9, "x")}},
      // An ESC inside a string that does not end it cuts the string short, unread, and begins
      // the next sequence; so do CAN and SUB, after which the BEL is one outside any string.
      {"\x1b]9;a\x1bZb\x07", {Event::bell()}},
      {"\x1b]9;a\x1b]9;b\x07", {Event::notify(9, "b")}},
      {"\x1b]9;a\x18" "b\x07", {Event::bell()}},
      {"\x1b]9;unterminated", {}},
  };
  for (const auto& [bytes, events] : cases) EXPECT_EQ(scan(bytes), events) << bytes;
}

TEST(TermSignals, SplitSequencesAndLongStrings) {
  TermSignals s;
  EXPECT_TRUE(s.scan("\x1b]9;he").empty());
  EXPECT_EQ(s.scan("llo\x07"), std::vector<Event>{Event::notify(9, "hello")});
  EXPECT_TRUE(s.scan("\x1b]9;x\x1b").empty());
  EXPECT_EQ(s.scan("\\"), std::vector<Event>{Event::notify(9, "x")});

  // A long string is read from its first 4,096 bytes, also when it comes in pieces.
  const std::string text(10'000, 'x');
  TermSignals big;
  EXPECT_EQ(big.scan("\x1b]9;" + text + "\x07"),
            std::vector<Event>{Event::notify(9, std::string(4094, 'x'))});
  TermSignals pieces;
  EXPECT_TRUE(pieces.scan("\x1b]9;" + text.substr(0, 3000)).empty());
  EXPECT_TRUE(pieces.scan(text.substr(3000)).empty());
  EXPECT_EQ(pieces.scan("\x1b\\"), std::vector<Event>{Event::notify(9, std::string(4094, 'x'))});
}

TEST(TermState, Shown) {
  using std::nullopt;
  const std::tuple<std::optional<std::string_view>, std::optional<std::string_view>, const char*>
      cases[] = {
          {nullopt, nullopt, "idle"},          {"exited", "busy", "exited"},
          {"waiting", "idle", "waiting"},      {"working", "idle", "idle"},
          {"idle", "waiting", "waiting"},      {"idle", "busy", "working"},
          {"working", "compacting", "compacting"}, {"working", "", "working"},
          {nullopt, "", "idle"},               {"working", nullopt, "working"},
      };
  for (const auto& [held, claude, shown] : cases) {
    EXPECT_EQ(TermState::shown(held, claude), shown);
  }
}

}  // namespace
}  // namespace mox
