/*
 * Checks TarnelAsk in two halves. The first calls its text functions directly: they judge names
 * and values, recognise a typed command, word the panel and the session messages, and read the
 * owner of a key from a JSON listing. The second half, the Store tests, saves values through the
 * fake key-store tool and reads back the input and environment it recorded. Across both halves the
 * value may reach the tool's standard input but not its environment or a returned message.
 */
#include "core/approvals/tarnel_ask.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "approvals_fixture.h"
#include "file_text.h"
#include "temp_dir.h"

namespace mox {
namespace {

using ::testing::ElementsAre;
using Kind = TarnelAsk::Value::Kind;

// The position of a bad character picks the message. A hyphen later in the name, as in AB-C, names
// the allowed set, while one in front, as in -AB, gives only "invalid". A leading digit has a
// message of its own.
TEST(TarnelAsk, NameProblem) {
  EXPECT_EQ(TarnelAsk::nameProblem(""), "empty name");
  EXPECT_EQ(TarnelAsk::nameProblem("9AB"), "9AB: must not start with a digit");
  EXPECT_EQ(TarnelAsk::nameProblem("AB-C"), "AB-C: only [A-Za-z0-9_] allowed");
  EXPECT_EQ(TarnelAsk::nameProblem("-AB"), "-AB: invalid");
  EXPECT_EQ(TarnelAsk::nameProblem(" AB"), " AB: invalid");
  EXPECT_EQ(TarnelAsk::nameProblem("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9: invalid");
  EXPECT_EQ(TarnelAsk::nameProblem("_AB_2"), std::nullopt);
}

TEST(TarnelAsk, PrepareAndCleanWhy) {
  // Outer white space is trimmed before the value is judged, so the line feed at the end here is
  // harmless while the one inside "a\nb" makes the value multiline.
  EXPECT_EQ(TarnelAsk::prepare("  abc \n"), (TarnelAsk::Value{Kind::ok, "abc"}));
  EXPECT_EQ(TarnelAsk::prepare("a\nb").kind, Kind::multiline);
  // U+2028 is the Unicode line separator, so it counts as a line break although it is not a
  // control character.
  EXPECT_EQ(TarnelAsk::prepare("a\u2028b").kind, Kind::multiline);
  EXPECT_EQ(TarnelAsk::prepare("a\tb").kind, Kind::control);
  EXPECT_EQ(TarnelAsk::prepare("a\u200bb").kind, Kind::control);  // Cf
  EXPECT_EQ(TarnelAsk::prepare("   ").kind, Kind::empty);

  // The markup asterisks are dropped, the control character between the words leaves one space,
  // and the ends are trimmed.
  EXPECT_EQ(TarnelAsk::cleanWhy("  **Need**\x07now  "), "Need now");
  EXPECT_EQ(TarnelAsk::cleanWhy("****"), std::nullopt);
  EXPECT_EQ(TarnelAsk::cleanWhy(std::nullopt), std::nullopt);
  // The cut text is 300 characters long with the ellipsis counted: 299 plus one.
  EXPECT_EQ(TarnelAsk::cleanWhy(std::string(1000, 'x')), std::string(299, 'x') + "\u2026");
  // Angle and square brackets, tildes, backticks and the hash sign go, but round brackets and the
  // slash stay. The text between the removed marks is kept.
  EXPECT_EQ(TarnelAsk::cleanWhy("<b>[link](x)</b> ~ok~ `c` #h"), "blink(x)/b ok c h");
}

// Only the shape of the command is checked here: one name after "tarnel set", in lower case, with
// any run of blanks between the words. The name is returned unjudged, so 9x passes although
// nameProblem refuses a leading digit.
TEST(TarnelAsk, TypedCommand) {
  EXPECT_EQ(TarnelAsk::typedCommand("!tarnel set FOO"), "FOO");
  EXPECT_EQ(TarnelAsk::typedCommand(" \t tarnel  \tset   FOO \n"), "FOO");
  EXPECT_EQ(TarnelAsk::typedCommand("tarnel set 9x"), "9x");
  EXPECT_EQ(TarnelAsk::typedCommand("tarnel set"), std::nullopt);
  EXPECT_EQ(TarnelAsk::typedCommand("tarnel set A B"), std::nullopt);
  EXPECT_EQ(TarnelAsk::typedCommand("Tarnel set A"), std::nullopt);
}

TEST(TarnelAsk, PanelTextAndOptions) {
  const TarnelAsk agent{"API_KEY", "to deploy", true, true};
  EXPECT_EQ(agent.panelText("web", true),
            "web asks you to save a key in tarnel as API_KEY.\n\n"
            "A key named API_KEY is already stored. Saving replaces it, so \u21b5 won't do it: "
            "press REPLACE.\n\n"
            "Type or paste it in the field below. It goes straight to tarnel. web never sees it.\n\n"
            "web's reason, in its own words: \u201cto deploy\u201d");
  const TarnelAsk typed{"K", std::nullopt, false, false};
  EXPECT_EQ(typed.panelText("web", false),
            "Save a key in tarnel as K.\n\nWhat you enter goes straight to tarnel. web only learns "
            "the name and whether it saved.");
  // Both records are asked with true, so REPLACE or SAVE comes from the record and not from the
  // argument. With false there are no options at all.
  EXPECT_THAT(agent.panelOptions(true),
              ElementsAre("REPLACE", "REPLACE + ARM \u00b7 TOUCH ID", "CANCEL"));
  EXPECT_THAT(typed.panelOptions(true), ElementsAre("SAVE", "SAVE + ARM \u00b7 TOUCH ID", "CANCEL"));
  EXPECT_TRUE(agent.panelOptions(false).empty());
}

TEST(TarnelAsk, Messages) {
  // The optional flag has three states: no value leaves arming out of the message, true reports it
  // done, and false says that the key is saved but reads may still be refused.
  EXPECT_EQ(TarnelAsk::savedSarn("K", std::nullopt),
            "tarnel: K is saved. The operator entered it in Mox; the value did not pass through "
            "this session. Use `tarnel run K -- \u2026`.");
  EXPECT_EQ(TarnelAsk::savedSarn("K", true),
            "tarnel: K is saved and armed for unattended reads. The operator entered it in Mox; "
            "the value did not pass through this session. Use `tarnel run K -- \u2026`.");
  EXPECT_EQ(TarnelAsk::savedSarn("K", false),
            "tarnel: K is saved but NOT armed (the Touch ID step didn't finish). The operator "
            "entered it in Mox; the value did not pass through this session. `tarnel run K -- "
            "\u2026` may be refused until it's armed.");
  EXPECT_EQ(TarnelAsk::cancelledSarn("K"), "tarnel: the operator cancelled saving K. Nothing was stored.");
  EXPECT_EQ(TarnelAsk::scrubbed("  ok\n", "s3cret"), "ok");
  // A message that holds the value is replaced whole, not just cut around the value.
  EXPECT_EQ(TarnelAsk::scrubbed("bad s3cret here", "s3cret"),
            "tarnel refused (its message held the value, so it isn't shown)");
  EXPECT_EQ(TarnelAsk::scrubbed(" x ", ""), "x");
}

TEST(TarnelAsk, BoundOwner) {
  // A listing that can't be read throws, so that it is not mistaken for the empty result, which
  // means that no owner is bound.
  EXPECT_THROW(TarnelAsk::boundOwner("K", "{}"), TarnelAsk::Bad);
  EXPECT_THROW(TarnelAsk::boundOwner("K", "not json"), TarnelAsk::Bad);
  EXPECT_THROW(TarnelAsk::boundOwner("K", R"({"rows":[1]})"), TarnelAsk::Bad);
  EXPECT_EQ(TarnelAsk::boundOwner("K", R"({"rows":[{"name":"K","class":"reader"}]})"), std::nullopt);
  // An owner row without an identity still counts as bound and gets a general description.
  EXPECT_EQ(TarnelAsk::boundOwner("K", R"({"rows":[{"name":"K","class":"owner"}]})"), "an owner");
  // The row whose name is a number is passed over without an error, and of the two owner rows for
  // K the first one wins, so the result is web and not api.
  EXPECT_EQ(TarnelAsk::boundOwner("K", R"({"rows":[{"name":7},{"name":"K","class":"owner","identity":"web"},)"
                                       R"({"name":"K","class":"owner","identity":"api"}]})"),
            "web");
  EXPECT_EQ(TarnelAsk::boundOwner("K", R"({"rows":[]})"), std::nullopt);
}

// Saves through the fake key-store tool, which keeps what it read and its environment.
class Store : public ::testing::Test {
 protected:
  ovix::test::TempDir dir;
  // The last four entries probe the filter on the tool's environment: the TARNEL_ and PELLOW_ ones
  // must be gone, KEEP_ME must stay, and tarnel_lower must stay too because the match is on upper
  // case.
  Environment env(const std::string& mode) {
    Environment e = current_environment();
    e["OVIX_FAKE_TARNEL_MODE"] = mode;
    e["OVIX_FAKE_TARNEL_INPUT"] = dir / "input";
    e["OVIX_FAKE_TARNEL_ENV"] = dir / "env";
    e["TARNEL_TOKEN"] = "t";
    e["PELLOW_SOCKET"] = "p";
    e["KEEP_ME"] = "k";
    e["tarnel_lower"] = "l";
    return e;
  }
  TarnelAsk::Stored store(const std::string& mode, std::string_view value, std::string name = "API_KEY",
                          double limit = 30) {
    return TarnelAsk::store(test::kFakeTarnel, name, value, limit, env(mode));
  }
};

TEST_F(Store, DeliversTheTrimmedBytesOnStandardInputOnly) {
  const TarnelAsk::Stored stored = store("", "  abc  ");
  EXPECT_EQ(stored, (TarnelAsk::Stored{0, "saved API_KEY"}));
  // The file holds exactly three bytes: the blanks are trimmed and no line feed is added.
  EXPECT_EQ(ovix::test::file_text(dir / "input"), "abc");
  const std::string seen = ovix::test::file_text(dir / "env");
  EXPECT_THAT(seen, ::testing::HasSubstr("KEEP_ME=k\n"));
  EXPECT_THAT(seen, ::testing::HasSubstr("tarnel_lower=l\n"));
  EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr("TARNEL_TOKEN")));
  EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr("PELLOW_")));
  EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr("abc")));
}

TEST_F(Store, Statuses) {
  // These two refusals must come before any call that starts the tool, since a started tool leaves
  // the env file whose absence is checked below.
  EXPECT_EQ(store("", "abc", "9AB"), (TarnelAsk::Stored{2, "9AB: must not start with a digit"}));
  EXPECT_EQ(store("", "a\nb"), (TarnelAsk::Stored{2, "nothing to store"}));
  EXPECT_FALSE(::access((dir / "env").c_str(), F_OK) == 0);  // nothing was started
  EXPECT_EQ(TarnelAsk::store(dir / "missing", "K", "abc", 5).status, 126);
  // Only the message is replaced. The status stays 0, so the save still counts as done.
  EXPECT_EQ(store("echo", "s3cret"),
            (TarnelAsk::Stored{0, "tarnel refused (its message held the value, so it isn't shown)"}));
  // The tool's own failure status and message are passed on as they are.
  EXPECT_EQ(store("set-fail", "abc"), (TarnelAsk::Stored{3, "tarnel: API_KEY: keychain locked"}));
}

TEST_F(Store, AToolThatDoesNotReadGets74) {
  // More than a pipe holds, so the write cannot finish before the tool is gone.
  const TarnelAsk::Stored stored = store("no-read", std::string(1 << 20, 'v'));
  // Part of the value may have been delivered, so this status takes the place of the tool's own
  // and the message asks for the key again.
  EXPECT_EQ(stored, (TarnelAsk::Stored{74, "the key didn't reach tarnel whole. Part of it may be "
                                           "stored, so enter it again"}));
}

TEST_F(Store, AToolThatNeverReadsIsEndedAtTheLimit) {
  // Three bytes fit in the pipe, so the write succeeds although nobody reads, and it is the limit
  // of 0.2 seconds that ends the wait.
  const TarnelAsk::Stored stored = store("stall", "abc", "API_KEY", 0.2);
  EXPECT_EQ(stored.status, 15);
  EXPECT_THAT(stored.message, ::testing::Not(::testing::HasSubstr("abc")));
}

}  // namespace
}  // namespace mox
