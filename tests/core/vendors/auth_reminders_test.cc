/*
 * Covers two halves of keeping tools signed in: reminding the user, and running the sign-in
 * itself. The reminder logic takes a snapshot and the previous state and returns the notes due
 * along with the next state, which the caller must hand back the next time; a small file keeps it
 * in between. For signing in, a shell script runs the tool and ends with a banner, and the session
 * code reads the exit status back from that banner on the screen. Script and reader must therefore
 * agree on the banner's exact words.
 */
#include "core/vendors/auth_reminders.h"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/common/runner.h"
#include "core/vendors/sign_in_session.h"
#include "temp_dir.h"
#include "vendor_times.h"

namespace mox {
namespace {

using AuthWatch::Level;
using AuthWatch::Note;
using AuthWatch::Provider;
using AuthWatch::Snapshot;

using namespace test_times;

// Takes the time separately from the deadline, so a test can move the clock while the deadline
// stays put.
Provider claudeAt(double now, double deadline) {
  return Provider::make("claude", true, deadline, now, "claude auth status", "claude auth login");
}

// Walks one tool through its life: soon, unchanged, urgent, renewed, fine, and soon again. Each
// call receives the state that an earlier one returned.
TEST(AuthReminders, OncePerChangeOfState) {
  const double deadline = kNow + 5.9 * kDay;
  const Snapshot first{"mac-mini", kNow, {claudeAt(kNow, deadline)}};
  const auto a = AuthWatch::dueNotes(first, {});
  ASSERT_EQ(a.notes.size(), 1u);
  EXPECT_EQ(a.notes[0], (Note{"claude", Level::soon, "CLAUDE \u00b7 MAC MINI",
                              "SIGN-IN ENDS IN 5 DAYS \u00b7 RUN CLAUDE AUTH LOGIN"}));
  // The key holds the level and the deadline but not the days left. A count of days in it would
  // differ each day and bring the same reminder back daily.
  EXPECT_EQ(a.state.at("claude"),
            (AuthWatch::ReminderKey{{"level", "soon"}, {"deadline", AuthWatch::iso(deadline)}}));

  // Again with the returned state: nothing new, and the days counting down change nothing.
  EXPECT_TRUE(AuthWatch::dueNotes(first, a.state).notes.empty());
  const Snapshot dayLater{"mac-mini", kNow + kDay, {claudeAt(kNow + kDay, deadline)}};
  const auto b = AuthWatch::dueNotes(dayLater, a.state);
  EXPECT_TRUE(b.notes.empty());
  EXPECT_EQ(b.state, a.state);

  // Urgent now: a new reminder.
  const Snapshot urgent{"mac-mini", kNow + 4.5 * kDay, {claudeAt(kNow + 4.5 * kDay, deadline)}};
  // 5.9 minus 4.5 leaves 1.4 days, which is urgent and is cut to 1 in the text.
  const auto c = AuthWatch::dueNotes(urgent, b.state);
  ASSERT_EQ(c.notes.size(), 1u);
  EXPECT_EQ(c.notes[0].level, Level::urgent);
  EXPECT_EQ(c.notes[0].body, "SIGN-IN ENDS IN 1 DAYS \u00b7 RUN CLAUDE AUTH LOGIN");

  // Renewed with a new deadline but still soon: the deadline changed, so it reminds again.
  const Snapshot renewed{"mac-mini", kNow, {claudeAt(kNow, deadline + kDay)}};
  EXPECT_EQ(AuthWatch::dueNotes(renewed, a.state).notes.size(), 1u);

  // Fine again: it drops out of the state, so a relapse reminds again.
  const Snapshot fine{"mac-mini", kNow, {claudeAt(kNow, kNow + 30 * kDay)}};
  const auto d = AuthWatch::dueNotes(fine, a.state);
  // Nothing is carried over for a tool that is fine. If the old key were kept, the relapse below
  // would match it and stay silent.
  EXPECT_TRUE(d.notes.empty());
  EXPECT_TRUE(d.state.empty());
  EXPECT_EQ(AuthWatch::dueNotes(first, d.state).notes.size(), 1u);
}

TEST(AuthReminders, Bodies) {
  Provider idle = Provider::make("codex", true, std::nullopt, kNow, "~/.codex/auth.json",
                                 "codex login --device-auth", AuthWatch::iso(kNow - 23.4 * kDay));
  const Provider out = Provider::make("grok", false, std::nullopt, kNow, "~/.grok/auth.json",
                                      "grok login --device-auth");
  // One hour past the deadline is about -0.04 days, which still reads as 0 days left; three days
  // past reads as expired.
  const Provider justPassed = claudeAt(kNow, kNow - kHour);
  const Provider expired = claudeAt(kNow, kNow - 3 * kDay);
  // The level is still the one computed for a day left, so a note is due, and just the number in
  // its text is extreme.
  Provider absurd = claudeAt(kNow, kNow + kDay);
  absurd.daysLeft = 1e300;
  const Snapshot s{"mac-mini", kNow, {idle, out}};
  const auto due = AuthWatch::dueNotes(s, {});
  ASSERT_EQ(due.notes.size(), 2u);
  EXPECT_EQ(due.notes[0].title, "CODEX \u00b7 MAC MINI");
  EXPECT_EQ(due.notes[0].body, "UNUSED 23 DAYS \u00b7 USE IT ONCE OR IT SIGNS OUT");
  EXPECT_EQ(due.state.at("codex").at("deadline"), "");
  EXPECT_EQ(due.notes[1].body, "SIGNED OUT \u00b7 RUN GROK LOGIN --DEVICE-AUTH");
  struct Case {
    Provider p;
    const char* body;
  } cases[] = {
      {justPassed, "SIGN-IN ENDS IN 0 DAYS \u00b7 RUN CLAUDE AUTH LOGIN"},
      {expired, "SIGN-IN HAS EXPIRED \u00b7 RUN CLAUDE AUTH LOGIN"},
      {absurd, "SIGN-IN ENDS IN 9223372036854775807 DAYS \u00b7 RUN CLAUDE AUTH LOGIN"},
  };
  for (const auto& c : cases) {
    const auto n = AuthWatch::dueNotes(Snapshot{"m", kNow, {c.p}}, {});
    ASSERT_EQ(n.notes.size(), 1u);
    EXPECT_EQ(n.notes[0].body, c.body);
  }
  // ok and unknown tools make no note and are not remembered.
  const Provider unknown = Provider::make("agy", std::nullopt, std::nullopt, kNow, "s", "agy");
  const auto none = AuthWatch::dueNotes(Snapshot{"m", kNow, {claudeAt(kNow, kNow + 30 * kDay), unknown}}, {});
  EXPECT_TRUE(none.notes.empty());
  EXPECT_TRUE(none.state.empty());
}

TEST(AuthReminders, StateFileRoundTripAndDamage) {
  ovix::test::TempDir dir;
  EXPECT_TRUE(AuthWatch::loadState(dir / "missing.json").empty());
  const auto write = [&](const char* text) {
    // The temporary stream is closed at the end of this statement, so the load below sees the
    // complete text.
    std::ofstream(dir / "state.json") << text;
    return AuthWatch::loadState(dir / "state.json");
  };
  EXPECT_TRUE(write("not json").empty());
  EXPECT_TRUE(write("[1]").empty());
  // Damage is handled per entry: a deadline of the wrong type is blanked and its tool kept, while
  // an entry that isn't an object is dropped.
  EXPECT_EQ(write(R"({"grok":{"level":"soon","deadline":5},"x":3})"),
            (AuthWatch::ReminderState{{"grok", {{"level", "soon"}, {"deadline", ""}}}}));

  const AuthWatch::ReminderState state{
      {"claude", {{"level", "urgent"}, {"deadline", "2025-03-05T05:06:07Z"}}},
      {"codex", {{"level", "soon"}, {"deadline", ""}}}};
  const std::string path = dir / "reminders.json";
  ASSERT_TRUE(AuthWatch::saveState(state, path));
  EXPECT_EQ(AuthWatch::loadState(path), state);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask removes the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(AuthWatch::loadState(dir.path()).empty());  // a folder is no state file
}

TEST(SignInScript, CommandsAndText) {
  EXPECT_EQ(AuthWatch::signInCommand("claude"), "claude auth login");
  EXPECT_EQ(AuthWatch::signInCommand("grok"), "grok login --device-auth");
  EXPECT_EQ(AuthWatch::signInCommand("agy"), "agy");
  EXPECT_FALSE(AuthWatch::signInCommand("gemini"));
  EXPECT_FALSE(AuthWatch::signInScript("gemini", 120));
  // The exit status has to be saved first, since the echo after it would overwrite $?. The failure
  // banner is in double quotes so that the shell fills in $rc. The final read keeps the tab open
  // for up to 120 seconds.
  EXPECT_EQ(AuthWatch::signInScript("codex", 120),
            "codex login --device-auth; rc=$?; echo; if [ $rc -eq 0 ]; then echo 'CODEX \u00b7 "
            "SIGN-IN FINISHED'; else echo \"CODEX \u00b7 ENDED WITH EXIT $rc\"; fi; printf 'Press "
            "Return to close this tab. '; read -r -t 120 _");
  // Without a limit the read has no -t and waits until Return is pressed.
  const auto open = AuthWatch::signInScript("codex", std::nullopt);
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->ends_with("; read -r _"));
  // A negative limit is raised to 0, as bash wouldn't accept it.
  EXPECT_TRUE(AuthWatch::signInScript("agy", -5)->ends_with("read -r -t 0 _"));
}

// The script run in an interactive user's shell (bash here; `read -t` is no POSIX option), with a
// sign-in tool that succeeds and one that fails, and Return pressed at the end: the screen it
// leaves reads back to the tool's exit status.
TEST(SignInScript, BannerReadsBackFromARealShell) {
  ovix::test::TempDir bin;
  const auto tool = [&](const char* name, const char* body) {
    const std::string path = bin / name;
    // The file must be closed before it is run, which the temporary stream ensures; a script still
    // open for writing can fail to start.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  };
  tool("codex", "echo 'Visit the page and enter the code'; exit 0");
  tool("grok", "echo 'device login refused' >&2; exit 3");
  const auto screen = [&](const char* id) {
    RunRequest req;
    req.command.argv = {"/bin/bash", "-c", *AuthWatch::signInScript(id, SignInSession::holdAfterEnd)};
    req.stdin_mode = Input::pipe;
    // Answers the script's closing read, which the fake tools leave untouched. Without it the read
    // would meet the end of input and fail, and with it the whole script.
    req.input = "\n";
    // The folder with the fake tools comes first, so they win over real ones installed on the
    // machine.
    req.command.env = Environment{{"PATH", bin.path() + ":/usr/bin:/bin"}, {"HOME", bin.path()}};
    // The refusal goes to standard error, and a terminal would show both streams on one screen.
    req.stderr_mode = ErrorOutput::merge;
    req.timeout = 60;
    const RunResult r = run(req);
    // Holds for the failing tool too: the shell's status is that of the last read, not of the
    // tool, which is why the banner is needed.
    EXPECT_TRUE(r.ok()) << r.out;
    return r.out;
  };
  const std::string ok = screen("codex");
  EXPECT_EQ(SignInSession::exit(ok, "codex"), 0) << ok;
  EXPECT_EQ(SignInSession::state(SignInSession::exit(ok, "codex"), true, ok),
            SignInSession::State::finished);
  const std::string failed = screen("grok");
  EXPECT_EQ(SignInSession::exit(failed, "grok"), 3) << failed;
  EXPECT_EQ(SignInSession::state(3, false, failed), SignInSession::State::failed);
}

// The last banner that can be read decides. A line still showing a literal $rc has no number and
// is passed over, so the finished line before it counts. White space around a banner is ignored,
// but the tool's name must match in capitals, and a number too large for 64 bits gives no result.
TEST(SignInSessionExit, BannerLines) {
  struct Case {
    const char* screen;
    std::optional<int64_t> want;
  } cases[] = {
      {"CLAUDE \u00b7 ENDED WITH EXIT 1\nPress Return to close this tab.", 1},
      {"CLAUDE \u00b7 SIGN-IN FINISHED\nmore\nCLAUDE \u00b7 ENDED WITH EXIT 130\n\n", 130},
      {"CLAUDE \u00b7 ENDED WITH EXIT 130\nCLAUDE \u00b7 SIGN-IN FINISHED", 0},
      {"CLAUDE \u00b7 SIGN-IN FINISHED\nCLAUDE \u00b7 ENDED WITH EXIT $rc", 0},
      {"  \tCLAUDE \u00b7 SIGN-IN FINISHED \t", 0},
      {"CLAUDE \u00b7 ENDED WITH EXIT -2", -2},
      {"CLAUDE \u00b7 ENDED WITH EXIT ", std::nullopt},
      {"CLAUDE \u00b7 ENDED WITH EXIT 99999999999999999999", std::nullopt},
      {"claude \u00b7 SIGN-IN FINISHED", std::nullopt},
      {"GROK \u00b7 SIGN-IN FINISHED", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SignInSession::exit(c.screen, "claude"), c.want) << c.screen;
}

// A known exit status settles the state whatever the flag and the screen say. Without one, a false
// flag means closed; otherwise a blank screen is still starting and visible text means running.
TEST(SignInSessionState, StatesAndWords) {
  using SignInSession::State;
  EXPECT_EQ(SignInSession::state(0, false, ""), State::finished);
  EXPECT_EQ(SignInSession::state(1, true, "x"), State::failed);
  EXPECT_EQ(SignInSession::state(std::nullopt, false, "x"), State::closed);
  EXPECT_EQ(SignInSession::state(std::nullopt, true, "  \n\n \t"), State::starting);
  EXPECT_EQ(SignInSession::state(std::nullopt, true, "\nCode: 1234"), State::running);
  for (State s : {State::starting, State::running, State::finished, State::failed, State::closed}) {
    EXPECT_EQ(SignInSession::stateFromRaw(SignInSession::rawValue(s)), s);
  }
  EXPECT_FALSE(SignInSession::stateFromRaw("Running"));
  EXPECT_EQ(SignInSession::schema, "mox.auth.signin/1");
}

TEST(SignInSessionPaste, OnlyOneWordOfPrintableAscii) {
  // White space at the ends is trimmed, so a code copied along with its line break is accepted.
  EXPECT_EQ(SignInSession::pasteBytes("  abc-123\n"), "abc-123");
  EXPECT_EQ(SignInSession::pasteBytes(std::string(2048, 'x')), std::string(2048, 'x'));
  // Covers both sides of the rule: inner white space, nothing left after trimming, a letter
  // outside ASCII, the delete character, and one byte more than the 2048 accepted above.
  for (const std::string& bad : {std::string("two words"), std::string(), std::string(" \n"),
                                std::string("caf\u00e9"), std::string(2049, 'x'),
                                std::string("a\tb"), std::string("a\x7f")}) {
    EXPECT_FALSE(SignInSession::pasteBytes(bad)) << bad;
  }
}

}  // namespace
}  // namespace mox
