/*
 * Feeds screen texts, read from fixtures or written inline, to TermPrompt::read together with a
 * state word, and compares the JSON record that comes back. Five fields are common to the records;
 * a permission adds question, reason and options, a picker adds question, cursor, escape and
 * options. Each option carries the bytes that choose it as hexadecimal digits: a digit key for a
 * permission, cursor moves and Enter for a picker. The last tests give up exact comparison and
 * check general promises on malformed and random screens.
 */
#include "core/screen/term_prompt.h"

#include <gtest/gtest.h>

#include <random>

#include "base/json_writer.h"
#include "term_fixture.h"

namespace mox {
namespace {

using Json = nlohmann::json;
using test::fixtureScreen;
using test::repeated;

// The five fields that a record of kind "none" consists of. Tests compare whole objects, so an
// extra or absent field fails them too.
Json common(const std::string& state, const Json& mode, const Json& tail, const char* kind) {
  return {{"schema", "mox.term.prompt/1"}, {"state", state}, {"mode", mode}, {"tail", tail},
          {"kind", kind}};
}

TEST(TermPrompt, PermissionPromptWhileWaiting) {
  const std::string screen = fixtureScreen("permission.txt");
  // The last ten lines, leading blanks kept. The box's "Bash command" row is already cut off here,
  // yet it appears in the reason below, so the reason is not taken from the tail.
  const Json tail = {
      "│ Command: make clean      │",
      "│ removes the build        │",
      "│ folder                   │",
      "╰" + repeated("─", 26) + "╯",
      " Do you want to proceed?",
      " ❯ 1. Yes",
      "   2. Yes, and don't ask again for make commands in",
      "      /work/app",
      "   3. No, and tell Claude what to do differently (esc)",
      "  ⏵⏵ accept edits on (shift+tab to cycle)",
  };
  Json expected = common("waiting", "acceptEdits", tail, "permission");
  expected["question"] = "Do you want to proceed?";
  // The box's first row stays on its own line; the rows after it are joined by spaces, which
  // undoes the wrapping.
  expected["reason"] = "Bash command\nCommand: make clean removes the build folder";
  // The second answer wraps onto a "/work/app" row and is joined back into one label. "31" is the
  // byte of the character 1, so the key is the answer's own digit.
  expected["options"] = {
      {{"label", "Yes"}, {"keys", "31"}},
      {{"label", "Yes, and don't ask again for make commands in /work/app"}, {"keys", "32"}},
      {{"label", "No, and tell Claude what to do differently (esc)"}, {"keys", "33"}},
  };
  EXPECT_EQ(TermPrompt::read(screen, "waiting"), expected);

  // In any other state the prompt is not read; with no picker footer below it nothing is.
  EXPECT_EQ(TermPrompt::read(screen, "working"), common("working", "acceptEdits", tail, "none"));
  // The state is compared with its case: "Waiting" is not "waiting".
  EXPECT_EQ(TermPrompt::read(screen, "Waiting")["kind"], "none");
}

TEST(TermPrompt, PickerWithCursorOnTheFirstOption) {
  const Json tail = {
      " " + repeated("─", 60),
      " Select model",
      " Switch between models. Applies to this session.",
      " ❯ 1. Default (recommended)  Opus for complex tasks",
      "   2. Sonnet                 Fast everyday model",
      "   3. Haiku                  Quickest answers",
      " Enter to confirm · Esc to exit",
  };
  // Unlike a permission, a picker is read while the state is "working". The mode is null because
  // no mode line is shown.
  Json expected = common("working", nullptr, tail, "picker");
  // Title and subtitle are joined by " · ", and the ruled line above them is left out.
  expected["question"] = "Select model · Switch between models. Applies to this session.";
  expected["cursor"] = 0;
  expected["escape"] = "exit";
  // The number is dropped from the label but the column gap inside it stays. Keys count from the
  // cursor at 0: the third option needs two cursor downs (1b5b42 twice) and then Enter (0d).
  expected["options"] = {
      {{"label", "Default (recommended)  Opus for complex tasks"}, {"checked", nullptr},
       {"keys", "0d"}},
      {{"label", "Sonnet                 Fast everyday model"}, {"checked", nullptr},
       {"keys", "1b5b420d"}},
      {{"label", "Haiku                  Quickest answers"}, {"checked", nullptr},
       {"keys", "1b5b421b5b420d"}},
  };
  EXPECT_EQ(TermPrompt::read(fixtureScreen("picker.txt"), "working"), expected);
}

TEST(TermPrompt, CheckBoxesHaveNoKeysAndTheOthersKeepTheirs) {
  // Both "x" and "✔" count as checked. An option without a box has checked null, which is
  // different from false.
  const Json tail = {" Which checks should run?", "   [x] lint", "   [ ] test", " ❯ [✔] build",
                     "   Plain text", " Space to select · Enter to confirm"};
  Json expected = common("idle", nullptr, tail, "picker");
  expected["question"] = "Which checks should run?";
  expected["cursor"] = 2;
  expected["escape"] = nullptr;
  // "build" has no keys even though the cursor stands on it. "Plain text" is one line below the
  // cursor, so it gets one cursor down and Enter.
  expected["options"] = {
      {{"label", "lint"}, {"checked", true}, {"keys", nullptr}},
      {{"label", "test"}, {"checked", false}, {"keys", nullptr}},
      {{"label", "build"}, {"checked", true}, {"keys", nullptr}},
      {{"label", "Plain text"}, {"checked", nullptr}, {"keys", "1b5b420d"}},
  };
  EXPECT_EQ(TermPrompt::read(fixtureScreen("checkboxes.txt"), "idle"), expected);
}

TEST(TermPrompt, CursorOnTheThirdOptionMovesUp) {
  const Json r = TermPrompt::read("Pick one\n  alpha\n  beta\n❯ gamma\nEnter to confirm", "x");
  EXPECT_EQ(r["kind"], "picker");
  EXPECT_EQ(r["question"], "Pick one");
  EXPECT_EQ(r["cursor"], 2);
  EXPECT_EQ(r["options"][0]["keys"], "1b5b411b5b410d");
  EXPECT_EQ(r["options"][1]["keys"], "1b5b410d");
  EXPECT_EQ(r["options"][2]["keys"], "0d");

  // No title above the block and no "Esc to" hint in the footer.
  const Json bare = TermPrompt::read("  alpha\n❯ beta\nSpace to select", "x");
  EXPECT_EQ(bare["kind"], "picker");
  // A question that is not found is an empty string, while an escape that is not found is null.
  EXPECT_EQ(bare["question"], "");
  EXPECT_EQ(bare["escape"], nullptr);
}

TEST(TermPrompt, AWaitingPermissionWinsOverThePickerAroundIt) {
  const std::string screen = fixtureScreen("background.txt");
  const Json waiting = TermPrompt::read(screen, "waiting");
  EXPECT_EQ(waiting["kind"], "permission");
  // As a permission, the question is the last line alone; as a picker, below, the title is joined
  // in front of it.
  EXPECT_EQ(waiting["question"], "1 shell is still running. Exit anyway?");
  EXPECT_EQ(waiting["reason"], "");
  EXPECT_EQ(waiting["options"].size(), 3u);
  // The cursor is absent from a permission, not null.
  EXPECT_FALSE(waiting.contains("cursor"));

  const Json working = TermPrompt::read(screen, "working");
  EXPECT_EQ(working["kind"], "picker");
  EXPECT_EQ(working["question"], "Background work is running · 1 shell is still running. Exit anyway?");
  EXPECT_EQ(working["escape"], "cancel");
  EXPECT_EQ(working["options"][1],
            (Json{{"label", "Exit and stop background tasks"}, {"checked", nullptr},
                  {"keys", "1b5b420d"}}));
}

TEST(TermPrompt, TheTenthAnswerHasNoKey) {
  std::string screen = "Which one?\n";
  // These lines have neither a cursor mark nor a footer, and a waiting screen still reads them as
  // answers.
  for (int i = 1; i <= 10; ++i) screen += std::to_string(i) + ". answer " + std::to_string(i) + "\n";
  const Json r = TermPrompt::read(screen, "waiting");
  ASSERT_EQ(r["kind"], "permission");
  ASSERT_EQ(r["options"].size(), 10u);
  EXPECT_EQ(r["options"][0]["keys"], "31");
  EXPECT_EQ(r["options"][2]["keys"], "33");
  EXPECT_EQ(r["options"][8]["keys"], "39");
  // One key press types one digit, so "10" cannot be typed; the answer stays in the list with null
  // keys, and 9 ("39") is the last one with a key.
  EXPECT_EQ(r["options"][9], (Json{{"label", "answer 10"}, {"keys", nullptr}}));
}

TEST(TermPrompt, InputBoxAndEmptyScreens) {
  Json tail = {"⏺ All 42 tests pass.", "✻ Thinking… (3s · esc to interrupt)"};
  // The mode is "plan" although no tail line mentions it: the tail leaves out rows that the mode
  // is read from.
  EXPECT_EQ(TermPrompt::read(fixtureScreen("input_box.txt"), "working"),
            common("working", "plan", tail, "none"));
  // Json::array() is needed, since an empty brace would make a null and the tail of an empty
  // screen is an empty array.
  EXPECT_EQ(TermPrompt::read("", "idle"), common("idle", nullptr, Json::array(), "none"));
}

TEST(TermPrompt, ALineTheCursorPassesWithoutAnOptionKeepsKeysOnTheirLines) {
  // The lone "[ ]" gives no option but is a line: "Yes" is one line up, "No" one line down.
  const Json r = TermPrompt::read("Proceed?\n  [ ]\n❯ Yes\n  No\nEnter to confirm", "working");
  ASSERT_EQ(r["kind"], "picker");
  EXPECT_EQ(r["cursor"], 1);
  EXPECT_EQ(r["options"][0], (Json{{"label", "Yes"}, {"checked", nullptr}, {"keys", "0d"}}));
  EXPECT_EQ(r["options"][1], (Json{{"label", "No"}, {"checked", nullptr}, {"keys", "1b5b420d"}}));
}

TEST(TermPrompt, Hex) {
  EXPECT_EQ(TermPrompt::hex({}), "");
  // Two digits per byte, with the leading zero kept, so that a reader can split the text into
  // pairs.
  EXPECT_EQ(TermPrompt::hex({0x00, 0x0D, 0x1B, 0xAB, 0xFF}), "000d1babff");
}

// What every record promises, whatever the screen: it is written as JSON, its kind is one of
// three, and each option's keys are hexadecimal.
void expectSoundRecord(const Json& r) {
  // A failed ASSERT returns from this function only, so a caller's loop goes on with its next
  // screen.
  ASSERT_TRUE(ovix::json::write(r, ovix::json::kLibrary).has_value());
  const std::string kind = r["kind"];
  ASSERT_TRUE(kind == "none" || kind == "picker" || kind == "permission") << kind;
  EXPECT_LE(r["tail"].size(), 10u);
  // Returning here also keeps the code below from asking a const Json for "options", a key that
  // must exist.
  if (kind == "none") {
    EXPECT_EQ(r.size(), 5u);
    return;
  }
  EXPECT_GE(r["options"].size(), 2u);
  for (const Json& o : r["options"]) {
    if (o["keys"].is_null()) continue;
    const std::string keys = o["keys"];
    EXPECT_EQ(keys.size() % 2, 0u);
    EXPECT_EQ(keys.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(TermPrompt, BadScreensGiveSoundRecords) {
  using namespace std::string_literals;
  const std::string kFamily = "\U0001F469\u200D\U0001F469\u200D\U0001F467";
  // Checks after the loop use indexes 2 and 3, so keep the order. Text with a NUL inside needs the
  // s suffix or an explicit length, or it would end at the NUL.
  const std::vector<std::string> screens = {
      // Not UTF-8: a "❯" cut in its middle, a lone continuation byte.
      "Pick?\n\xE2\x9D\n  1. a\xFF\n  2. b\nEnter to confirm",
      // A box glyph cut at the end of the screen.
      "│ Command: rm -rf build\n Proceed?\n ❯ 1. Yes\n   2. No\n\xE2\x94",
      // Wide and combining characters, emoji joined by U+200D, NUL and no-break spaces.
      "選んでください\n ❯ 1. 日本語\u0301\n   2. " + kFamily + " family\n\0\u00A0 3. e\u0301\n Enter to "
      "confirm · Esc to キャンセル"s,
      // No cursor.
      "Choose\n  1. a\n  2. b\nEnter to confirm · Esc to cancel",
      std::string(1000, '\n'),
      std::string("\0\0\0", 3),
  };
  for (const std::string& s : screens) {
    for (const char* state : {"waiting", "working"}) {
      SCOPED_TRACE(s);
      expectSoundRecord(TermPrompt::read(s, state));
    }
  }
  // Without a cursor mark there is no picker, even with options and a footer present.
  EXPECT_EQ(TermPrompt::read(screens[3], "working")["kind"], "none");
  const Json wide = TermPrompt::read(screens[2], "working");
  ASSERT_EQ(wide["kind"], "picker");
  EXPECT_EQ(wide["escape"], "キャンセル");
  EXPECT_EQ(wide["options"][1]["label"], kFamily + " family");
  // The NUL and no-break space before "3." do not reach the label, and the combining accent stays
  // with its letter.
  EXPECT_EQ(wide["options"][2]["label"], "e\u0301");
}

TEST(TermPrompt, ScreensOfNoiseGiveSoundRecords) {
  // 60 rows of 240 characters drawn from the glyphs the readers look for and from others.
  const std::vector<std::string> glyphs = {
      " ", " ", " ", "a", "Z", "1", "2", ".", "?", "❯", ">", "│", "─", "[x]", "[ ]", "…", "✻",
      "Enter to confirm", "Esc to go back", "accept edits on", "\u0301", "\u00A0", "日",
      "👍", "\t", std::string(1, '\0'), "\xFF"};
  // A fixed seed repeats the same screens on each run with the same standard library.
  std::mt19937 rng(32);
  std::uniform_int_distribution<std::size_t> pick(0, glyphs.size() - 1);
  for (int round = 0; round < 20; ++round) {
    std::string screen;
    for (int row = 0; row < 60; ++row) {
      for (int col = 0; col < 240; ++col) screen += glyphs[pick(rng)];
      screen += '\n';
    }
    // Even rounds try the permission reading, odd ones the picker.
    expectSoundRecord(TermPrompt::read(screen, round % 2 == 0 ? "waiting" : "working"));
  }
}

}  // namespace
}  // namespace mox
