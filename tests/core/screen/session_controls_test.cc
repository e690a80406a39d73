/*
 * Checks what is read off a terminal screen held as text: the mode in force, a pending question
 * with its answers and reason, and the spinner's word. Each reader takes the whole screen and
 * gives an empty optional when nothing fits. The mode reader is also compared on random screens
 * with a slower second implementation kept here. The names it returns are the ones the press
 * counter accepts, so the two must change together.
 */
#include "core/screen/session_controls.h"

#include <gtest/gtest.h>

#include <random>

#include "base/text/char_class.h"
#include "base/text/fold_search.h"
#include "term_fixture.h"

namespace mox::SessionControls {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;

TEST(SessionControls, Mode) {
  struct Case {
    std::string screen;
    std::optional<std::string> mode;
  };
  // One white space or control character stands for one space, so a phrase may wrap over a single
  // line break but not over a blank line. With two phrases on screen the lower wins: "plan mode
  // on" above "accept edits on" gives acceptEdits. A combining mark after the final "n" makes it
  // another character, so that phrase does not match.
  const std::vector<Case> cases = {
      {"  ⏵⏵ accept edits on (shift+tab to cycle) · 3 files", "acceptEdits"},
      {"ACCEPT Edits On", "acceptEdits"},
      {"accept\nedits on", "acceptEdits"},
      {"accept\u00A0edits\ton", "acceptEdits"},
      {"accept\0edits on"s, "acceptEdits"},
      {"plan mode on\n\n  accept edits on", "acceptEdits"},
      {"accept edits on\n\n  plan mode on", "plan"},
      {"manual mode on", "manual"},
      {"x auto mode on y", "auto"},
      {"accept  edits on", std::nullopt},
      {"accept\n\nedits on", std::nullopt},
      {"accept edits\u3000on", "acceptEdits"},
      // Letter case is Unicode's: the long s folds to "s".
      {"⏵⏵ accept editſ on", "acceptEdits"},
      {"plan mode on" + std::string(300, 'x') + "\nmanual mode on.", "manual"},
      {"manual mode on" + std::string(300, ' ') + "\xFF on", "manual"},
      {"auto mode on\u0301", std::nullopt},
      {"nothing to see", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mode(c.screen), c.mode) << c.screen;
}

// The mode read the plain way: the whole screen spaced out, each phrase's last occurrence found
// ignoring case, the one starting lowest winning. mode() finds the same without folding the
// whole screen; random screens built from the phrases' pieces must agree.
std::optional<std::string> modeTheLongWay(std::string_view screen) {
  namespace text = ovix::text;
  std::string spaced;
  text::for_each_scalar(screen, [&](char32_t c, std::size_t at, std::size_t len) {
    // Each such character becomes exactly one space and runs are not collapsed; otherwise
    // "accept", two line breaks and "edits on" would match here.
    if (c < 0x20 || text::is_white_space_or_line_end(c)) {
      spaced.push_back(' ');
    } else {
      spaced.append(screen.substr(at, len));
    }
  });
  const std::array<std::string_view, 4> phrases = {"manual mode on", "accept edits on",
                                                   "plan mode on", "auto mode on"};
  std::optional<std::string> best;
  std::size_t bestStart = 0;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const auto r = text::find_folded(spaced, phrases[i], text::kIgnoreCase, text::Direction::backward);
    // The test on best comes first because 0 is also a real start: a phrase at the very top must
    // still be taken.
    if (r && (!best || r->begin > bestStart)) {
      // The phrases above must stand in the same order as modes, as the index is shared.
      best = std::string(modes[i]);
      bestStart = r->begin;
    }
  }
  return best;
}

TEST(SessionControls, ModeAgreesWithThePlainReading) {
  const std::vector<std::string> pieces = {
      "accept", "edits", "plan", "mode", "manual", "auto", "on", "ON", "On", " on", "o", "n",
      " ", " ", "\n", "\t", "\u00A0", "\u3000", "\u2028", std::string(1, '\0'), "\u0301",
      "ACCEPT EDITS ON", "plan mode on", "auto mode", "manual mode on", "editſ", "é", "x", "⏵⏵"};
  // A fixed seed repeats the same generator sequence, so a failing screen can be reproduced.
  std::mt19937 rng(102);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(0, 60);
  for (int round = 0; round < 3000; ++round) {
    std::string screen;
    for (int n = count(rng); n > 0; --n) screen += pieces[pick(rng)];
    ASSERT_EQ(mode(screen), modeTheLongWay(screen)) << screen;
  }
}

TEST(SessionControls, LabelsAndPresses) {
  EXPECT_EQ(label("acceptEdits"), "ACCEPT EDITS");
  EXPECT_EQ(label("bypassPermissions"), "BYPASS");
  EXPECT_EQ(label("dontAsk"), "DON'T ASK");
  EXPECT_EQ(label("plan"), "PLAN");
  EXPECT_EQ(label("default"), "DEFAULT");

  // The presses step forward through manual, acceptEdits, plan, auto and back to manual. From plan
  // to manual is therefore plan, auto, manual: 2 presses. Names outside this cycle, or in other
  // letter case, give no count.
  EXPECT_EQ(presses("acceptEdits", "acceptEdits"), 0);
  EXPECT_EQ(presses("manual", "auto"), 3);
  EXPECT_EQ(presses("plan", "manual"), 2);
  EXPECT_EQ(presses("auto", "acceptEdits"), 2);
  EXPECT_EQ(presses("manual", "acceptEdits"), 1);
  EXPECT_EQ(presses("default", "plan"), std::nullopt);
  EXPECT_EQ(presses("Plan", "plan"), std::nullopt);
  EXPECT_EQ(shiftTab, (std::array<std::uint8_t, 3>{0x1B, 0x5B, 0x5A}));
}

TEST(SessionControls, PermissionOfTheFixture) {
  const auto p = permission(test::fixtureScreen("permission.txt"));
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Permission{"Do you want to proceed?",
                            {"Yes", "Yes, and don't ask again for make commands in /work/app",
                             "No, and tell Claude what to do differently (esc)"},
                            "Bash command\nCommand: make clean removes the build folder"}));
}

TEST(SessionControls, Answers) {
  struct Case {
    const char* name;
    std::string screen;
    std::optional<Strings> options;
  };
  // Blank lines may precede the first answer, but one after an answer ends the list, which needs
  // at least two answers. A deeper-indented line continues the answer above it, even if it looks
  // numbered: "1. a" followed by an indented "3. c" reads as "a 3. c".
  const std::vector<Case> cases = {
      {"numbered 1, 2, 3", "Go?\n1. Yes\n2. Always\n3. No", Strings{"Yes", "Always", "No"}},
      {"blank lines before the first answer", "Go?\n\n\n 1. a\n 2. b\n\n 3. c", Strings{"a", "b"}},
      {"markers", "Go?\n> 1. a\n❯ 2. b", Strings{"a", "b"}},
      {"a single answer goes on upwards", "First?\n1. a\n2. b\nSecond?\n1. only",
       Strings{"a", "b"}},
      {"3 after 1 at its indent ends the list", "Go?\n1. a\n3. c\n2. b", std::nullopt},
      {"3 after 1 indented deeper joins it", "Go?\n1. a\n   3. c\n2. b", Strings{"a 3. c", "b"}},
      {"a wrapped answer", "Go?\n ❯ 1. long\n     wrapped\n   2. b\n   same",
       Strings{"long wrapped", "b"}},
      {"an empty answer text", "Go?\n1.\n2. b", Strings{"", "b"}},
      {"no question mark", "Go\n1. a\n2. b", std::nullopt},
      {"text between question and answers", "Go?\nwell\n1. a\n2. b", std::nullopt},
      {"a question mark joined by a mark", "Go?\u0301\n1. a\n2. b", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto p = permission(c.screen);
    // Stopping on a mismatch here guarantees that c.options holds a value when p does.
    ASSERT_EQ(p.has_value(), c.options.has_value()) << c.name;
    if (p) {
      EXPECT_EQ(p->options, *c.options) << c.name;
    }
  }
  EXPECT_EQ(permission("First?\n1. a\n2. b\nSecond?\n1. only")->question, "First?");
}

TEST(SessionControls, Reason) {
  // Unmarked rows join the row above with a space, while a bullet or a label such as "Note:"
  // starts a new line. The repeated "- first" is kept once.
  const std::string box =
      "╭────╮\n"
      "│ Command: make clean │\n"
      "│ removes the build │\n"
      "│ folder │\n"
      "│ - first │\n"
      "│ - first │\n"
      "│ • second │\n"
      "│ wrapped │\n"
      "│ Note: x │\n"
      "╰────╯\n";
  EXPECT_EQ(permission(box + "Proceed?\n1. Yes\n2. No")->reason,
            "Command: make clean removes the build folder\n- first\n• second wrapped\nNote: x");

  // The box's bottom must lie within five lines above the question.
  const std::string gap = "│ why │\n\n\n\n\n";
  // Four blank lines separate the box from the question, putting the box on the fifth line above
  // it. One more blank line moves it to the sixth, and the reason comes back empty.
  EXPECT_EQ(permission(gap + "Proceed?\n1. Yes\n2. No")->reason, "why");
  EXPECT_EQ(permission(gap + "\nProceed?\n1. Yes\n2. No")->reason, "");
  // Lines cut before their right border, and the walk ends at the top of the screen.
  EXPECT_EQ(permission("│ Command: rm -rf\n│ build\nProceed?\n1. Yes\n2. No")->reason,
            "Command: rm -rf build");
}

TEST(SessionControls, Spinner) {
  struct Case {
    std::string screen;
    std::optional<std::string> word;
  };
  // A capital letter must start the word and an ellipsis must end it, with at most 24 letters
  // between glyph and ellipsis: "A" and 23 times "b" passes, one more "b" does not. The lowest
  // fitting line wins, so a lower-case word below "New…" is passed over.
  const std::vector<Case> cases = {
      {"✻ Thinking… (3s · esc to interrupt)", "Thinking…"},
      {"  \0\u00A0* Brewing…"s, "Brewing…"},
      {"· Spelunk-ing…", "Spelunk-ing…"},
      {"✢ Über…", "Über…"},
      {"✻ thinking…", std::nullopt},
      {"✻ Think1ng…", std::nullopt},
      {"✻ " + std::string("A") + std::string(23, 'b') + "…", "A" + std::string(23, 'b') + "…"},
      {"✻ " + std::string("A") + std::string(24, 'b') + "…", std::nullopt},
      {"✻ Thinking", std::nullopt},
      {"✻ …", std::nullopt},
      {"⏺ I'll do it.", std::nullopt},
      {"⏺\uFE0F Working…", std::nullopt},
      {"✻ Old…\n\n✽ New…\nplain", "New…"},
      {"✻ Old…\r✽ New…\u2028", "New…"},
      {"✽ New…\n✻ lower…", "New…"},
  };
  for (const Case& c : cases) EXPECT_EQ(spinner(c.screen), c.word) << c.screen;
}

}  // namespace
}  // namespace mox::SessionControls
