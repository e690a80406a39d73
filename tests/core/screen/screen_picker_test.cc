#include "core/screen/screen_picker.h"

#include <gtest/gtest.h>

#include "term_fixture.h"

namespace mox::ScreenPicker {
namespace {

using namespace std::string_literals;
using test::fixtureScreen;
using test::repeated;
using Opt = std::optional<bool>;

const KeyBytes kDown = {0x1B, '[', 'B'};
const KeyBytes kUp = {0x1B, '[', 'A'};

KeyBytes seq(std::initializer_list<KeyBytes> parts) {
  KeyBytes out;
  for (const KeyBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string kSep = repeated("─", 12);

TEST(ScreenPicker, OptionLines) {
  const auto p = parse(
      "Title\n"
      "❯ 1. Yes\n"
      "  2. No\n"
      "  [x] lint\n"
      "  [ ] test\n"
      "  [✔] build\n"
      "  [✓] ship\n"
      "  Plain text\n"
      "Enter to confirm");
  ASSERT_TRUE(p);
  const std::vector<Option> expected = {{"Yes", {}},          {"No", {}},
                                        {"lint", Opt(true)},  {"test", Opt(false)},
                                        {"build", Opt(true)}, {"ship", Opt(true)},
                                        {"Plain text", {}}};
  EXPECT_EQ(p->options, expected);
  EXPECT_EQ(p->cursor, 0);
  EXPECT_EQ(p->title, "Title");
  EXPECT_EQ(p->escape, std::nullopt);
  EXPECT_EQ(p->lines, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(ScreenPicker, FindingTheFooterAndTheCursor) {
  struct Case {
    const char* name;
    std::string screen;
    bool picker;
  };
  const std::vector<Case> cases = {
      {"footer on the first line", "Enter to confirm\n❯ a\n  b", false},
      {"no cursor above the footer", "  a\n  b\nEnter to confirm", false},
      {"a footer holding the cursor glyph is passed over", "❯ a\n  b\nEnter to confirm\n❯ Esc to cancel",
       true},
      {"separator between cursor and footer", "❯ a\n  b\n" + kSep + "\nEnter to confirm", false},
      {"9 separator characters are text", "❯ a\n  b\n" + repeated("─", 9) + "\nEnter to confirm",
       true},
      {"mixed run is no separator", "❯ a\n  b\n" + repeated("─", 6) + "x" + repeated("━", 6) +
                                        "\nEnter to confirm",
       true},
      {"one option is no picker", "Title\n❯ only\nEnter to confirm", false},
      {"two options are", "Title\n❯ one\n  two\nEnter to confirm", true},
      {"Esc hint alone is a footer", "❯ one\n  two\nEsc to go back", true},
      {"Esc with no word after it is not", "❯ one\n  two\nEsc to ", false},
      {"footer is case-sensitive", "❯ one\n  two\nenter to confirm", false},
      {"a combining mark makes another glyph", "x\n❯\u0301 one\n  two\nEnter to confirm", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.screen).has_value(), c.picker) << c.name;
  }
}

TEST(ScreenPicker, TheOptionBlock) {
  // A line indented only to the cursor's column ends the block; the cursor's column counts
  // characters, so a wide space before the glyph is one column.
  auto p = parse("head\n  above\n not in\n ❯ one\n   two\n stop\nEnter to confirm");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->options, (std::vector<Option>{{"one", {}}, {"two", {}}}));
  EXPECT_EQ(p->title, "head · above · not in");
  p = parse("\u3000❯ one\n  two\n zero\nEnter to confirm");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->options.size(), 2u);

  // A lone check box is a line without an option: the cursor still counts it.
  p = parse("T\n  [ ]\n❯ one\n  two\nEnter to confirm");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->options, (std::vector<Option>{{"one", {}}, {"two", {}}}));
  EXPECT_EQ(p->cursor, 1);
  EXPECT_EQ(p->lines, (std::vector<int>{1, 2}));

  // The block runs up to the top of the screen; the title is then empty.
  p = parse("  zero\n❯ one\nEnter to confirm");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->title, "");
  EXPECT_EQ(p->cursor, 1);

  // A space joined by a combining mark is no indent.
  p = parse("❯ one\n \u0301two\nEnter to confirm");
  EXPECT_FALSE(p);
}

TEST(ScreenPicker, Title) {
  const auto p = parse("old\n" + kSep + "\nl1\n\nl2\nl3\n\n\nl4\nl5\nl6\nl7\n❯ a\n  b\nEnter to confirm");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->title, "l2 · l3 · l4 · l5 · l6 · l7");
  const auto q = parse("old\n" + kSep + "\n  l1  \n\n❯ a\n  b\nEnter to confirm");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->title, "l1");
}

TEST(ScreenPicker, Escape) {
  const std::string options = "❯ a\n  b\n";
  EXPECT_EQ(parse(options + "Enter to confirm · Esc to exit")->escape, "exit");
  EXPECT_EQ(parse(options + "Enter to confirm · Esc to go back")->escape, "go back");
  EXPECT_EQ(parse(options + "Space to select · Enter to confirm")->escape, std::nullopt);
  EXPECT_EQ(parse(options + "Esc to cancel · Esc to exit")->escape, "cancel");
}

TEST(ScreenPicker, Keys) {
  EXPECT_EQ(keys(0, 2), seq({kDown, kDown, {0x0D}}));
  EXPECT_EQ(keys(3, 3), KeyBytes{0x0D});
  EXPECT_EQ(keys(2, 0), seq({kUp, kUp, {0x0D}}));
  // A move longer than any screen stops at the longest one; the extremes do not overflow.
  EXPECT_EQ(keys(0, INT64_MAX).size(), static_cast<std::size_t>(kMaxPresses) * 3 + 1);
  EXPECT_EQ(keys(INT64_MAX, INT64_MIN).size(), static_cast<std::size_t>(kMaxPresses) * 3 + 1);
  EXPECT_EQ(keys(INT64_MIN, INT64_MAX)[2], 'B');
}

TEST(ScreenPicker, Tail) {
  EXPECT_EQ(tail("", 10), std::vector<std::string>{});
  EXPECT_EQ(tail("  \n\t\n", 10), std::vector<std::string>{});
  // The empty input box and the status lines below it go; trailing white space goes, leading
  // stays.
  const std::string screen = "  one  \n\ntwo\t\n" + kSep + "\n ❯ \n" + kSep + "\nstatus\n";
  EXPECT_EQ(tail(screen, 10), (std::vector<std::string>{"  one", "two"}));
  EXPECT_EQ(tail(screen, 1), (std::vector<std::string>{"two"}));
  EXPECT_EQ(tail(screen, 0), (std::vector<std::string>{"two"}));
  // A box holding typed text stays.
  EXPECT_EQ(tail("x\n" + kSep + "\n❯ fix it\n" + kSep + "\ns", 10),
            (std::vector<std::string>{"x", kSep, "❯ fix it", kSep, "s"}));
  // The lowest empty box counts.
  EXPECT_EQ(tail("a\n" + kSep + "\n❯\n" + kSep + "\nb\n" + kSep + "\n❯\n" + kSep + "\nc", 10),
            (std::vector<std::string>{"a", kSep, "❯", kSep, "b"}));
  // White space of other kinds at the end of a row, and NUL and no-break spaces.
  EXPECT_EQ(tail("a\u3000\r\nb\0\u00A0"s, 10), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tail(fixtureScreen("input_box.txt"), 10),
            (std::vector<std::string>{"⏺ All 42 tests pass.", "✻ Thinking… (3s · esc to interrupt)"}));
}

TEST(ScreenPicker, BackgroundDialog) {
  const std::string screen = fixtureScreen("background.txt");
  EXPECT_TRUE(backgroundHeader(screen));
  EXPECT_EQ(stopTasksKeys(screen), seq({kDown, {0x0D}}));

  // The header above the last separator does not count, but a title that begins with it does.
  EXPECT_FALSE(backgroundHeader("Background work is running\n" + kSep + "\nx"));
  EXPECT_TRUE(backgroundHeader("  Background work is running  "));
  const std::string titled = "Background work is running\n\n  Keep\n❯ Cancel\n  Exit and stop all\nEnter to confirm";
  EXPECT_EQ(stopTasksKeys(titled), seq({kDown, {0x0D}}));
  const std::string other = "Quit?\n❯ Keep\n  Exit and stop all\nEnter to confirm";
  EXPECT_EQ(stopTasksKeys(other), std::nullopt);
  EXPECT_EQ(stopTasksKeys("Background work is running\n❯ Keep\n  Leave\nEnter to confirm"),
            std::nullopt);
  EXPECT_EQ(stopTasksKeys("no picker"), std::nullopt);
}

TEST(ScreenPicker, QuestionPicker) {
  const std::string screen = fixtureScreen("ask.txt");
  EXPECT_TRUE(askPickerStillUp(screen));
  EXPECT_EQ(previewAskKeys(screen, 0), KeyBytes{0x0D});
  EXPECT_EQ(previewAskKeys(screen, 2), seq({kDown, kDown, {0x0D}}));
  EXPECT_EQ(previewAskKeys(screen, 3), std::nullopt);
  EXPECT_EQ(previewAskKeys(screen, -1), std::nullopt);

  // From the cursor's number, wherever it stands.
  const std::string second = "Q\n  1. a\n❯ 2. b\n  3. c\nn to add notes";
  EXPECT_EQ(previewAskKeys(second, 0), seq({kUp, {0x0D}}));
  // Without the notes hint, without a cursor number or on a "0." it is not the question picker.
  EXPECT_EQ(previewAskKeys("Q\n❯ 1. a\n  2. b\nEsc to cancel", 1), std::nullopt);
  EXPECT_EQ(previewAskKeys("Q\n❯ a\n  2. b\nto add notes", 0), std::nullopt);
  EXPECT_EQ(previewAskKeys("Q\n❯ 0. a\n  1. b\nto add notes", 0), std::nullopt);
  // Digits of another script or past the 64-bit range are no list numbers.
  EXPECT_EQ(previewAskKeys("Q\n❯ ١. a\n  ٢. b\nto add notes", 0), std::nullopt);
  EXPECT_EQ(previewAskKeys("Q\n❯ 99999999999999999999. a\n  2. b\nto add notes", 0), std::nullopt);
  // A cursor further than any screen holds is refused, not cut short.
  EXPECT_EQ(previewAskKeys("Q\n❯ 20001. a\n  20002. b\nto add notes", 0), std::nullopt);

  EXPECT_TRUE(askPickerStillUp("x\nEnter to select"));
  EXPECT_TRUE(askPickerStillUp("x\nEsc to cancel"));
  EXPECT_FALSE(askPickerStillUp("x\nEsc to exit"));
  // Only the tail counts: the hint inside the empty input box's status lines does not.
  EXPECT_FALSE(askPickerStillUp("x\n" + kSep + "\n❯\n" + kSep + "\nEsc to cancel"));
}

TEST(ScreenPicker, TwoPickersReadTheLowerOne) {
  const auto p = parse(fixtureScreen("picker.txt") + fixtureScreen("checkboxes.txt"));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->options.size(), 4u);
  EXPECT_EQ(p->options[0].label, "lint");
  EXPECT_EQ(p->cursor, 2);
}

}  // namespace
}  // namespace mox::ScreenPicker
