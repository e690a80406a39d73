/*
 * Holds the setup steps of a Messages service to exact rows, texts and JSON answers. rows() takes
 * whether the service is installed, a status if there is one, and a flag that chooses how the
 * cookies step is started; it yields an install row followed by the step rows. The readers turn
 * JSON text into a Status, a PairEvent or a step answer, and give nullopt when it does not fit.
 * providerRows() works from a provider's health instead.
 */
#include "core/comms/messages_setup.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

namespace MS = MessagesSetup;
using A = MS::Row::Action;
using S = MS::StepState;
using std::nullopt;

std::string blurb(const char* id) { return MS::blurbs().at(id); }

struct Want {
  const char* id;
  S state;
  A action;
};

void expectRows(const std::vector<MS::Row>& rows, const std::vector<Want>& want) {
  // The sizes must match before the loop indexes both lists with the same i; the ASSERT leaves
  // this helper, not the calling test.
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(rows[i].id, want[i].id);
    EXPECT_EQ(rows[i].state, want[i].state);
    EXPECT_EQ(rows[i].action, want[i].action);
  }
}

TEST(MessagesSetupTables, FixedTexts) {
  EXPECT_EQ(blurb("install").size(), 178u);
  EXPECT_EQ(blurb("cookies").size(), 308u);
  EXPECT_EQ(blurb("pairing").size(), 85u);
  EXPECT_EQ(blurb("bridge").size(), 82u);
  EXPECT_EQ(MS::verbs().at("cookies"), (std::vector<std::string>{"cookies", "--profile", "Mox Messages"}));
  EXPECT_EQ(MS::verbs().count("install"), 0u);
  for (S s : {S::done, S::todo, S::blocked}) EXPECT_EQ(MS::stepState(MS::rawValue(s)), s);
  EXPECT_EQ(MS::stepState("Done"), nullopt);
}

TEST(MessagesSetupRows, WithoutStatus) {
  std::vector<MS::Row> rows = MS::rows(false, nullopt, false);
  expectRows(rows, {{"install", S::todo, A::install()},
                    {"cookies", S::blocked, A::none()},
                    {"pairing", S::blocked, A::none()},
                    {"bridge", S::blocked, A::none()}});
  EXPECT_EQ(rows[0].title, "INSTALL THE MESSAGES SERVICE");
  EXPECT_EQ(rows[2].detail, blurb("pairing"));
  EXPECT_EQ(rows[3].fix, nullopt);

  // Installed but with no status, cookies is the step to do. The last argument picks its action:
  // false gives signIn(), true gives run("cookies").
  expectRows(MS::rows(true, nullopt, false), {{"install", S::done, A::none()},
                                              {"cookies", S::todo, A::signIn()},
                                              {"pairing", S::blocked, A::none()},
                                              {"bridge", S::blocked, A::none()}});
  expectRows(MS::rows(true, nullopt, true), {{"install", S::done, A::none()},
                                             {"cookies", S::todo, A::run("cookies")},
                                             {"pairing", S::blocked, A::none()},
                                             {"bridge", S::blocked, A::none()}});
}

TEST(MessagesSetupRows, FromStatus) {
  // The fields are state, steps, mode and provider; a step holds id, ok, detail and fix.
  MS::Status all{"ok",
                 {{"cookies", true, "signed in", "x"},
                  {"pairing", true, nullopt, nullopt},
                  {"bridge", true, "up", "restart it"}},
                 "quiet",
                 "gm"};
  EXPECT_TRUE(all.ready());
  std::vector<MS::Row> rows = MS::rows(true, all, true);
  expectRows(rows, {{"install", S::done, A::none()},
                    {"cookies", S::done, A::none()},
                    {"pairing", S::done, A::none()},
                    {"bridge", S::done, A::none()}});
  // Done rows drop what the step reported: the fixes "x" and "restart it" vanish, and the detail
  // is the fixed text without a "Now:" line.
  for (const MS::Row& r : rows) EXPECT_EQ(r.fix, nullopt);
  EXPECT_EQ(rows[1].detail, blurb("cookies"));

  // Complete but loud: the bridge step is shown undone and runs the install again.
  for (std::optional<std::string> mode : {std::optional<std::string>("loud"),
                                          std::optional<std::string>()}) {
    // Only the mode differs from the ready status, so it alone turns ready() false. A missing mode
    // counts the same as "loud".
    MS::Status loud = all;
    loud.mode = mode;
    EXPECT_FALSE(loud.ready());
    rows = MS::rows(true, loud, true);
    expectRows(rows, {{"install", S::done, A::none()},
                      {"cookies", S::done, A::none()},
                      {"pairing", S::done, A::none()},
                      {"bridge", S::todo, A::run("bridge")}});
    // The warning takes the place of the step's own "up", and the step's fix shows again because
    // the row is no longer done.
    EXPECT_EQ(rows[3].detail, blurb("bridge") + "\nNow: running WITHOUT quiet mode");
    EXPECT_EQ(rows[3].fix, "restart it");
  }
  // Step rows follow the steps in the status, not a fixed list, so without a bridge step the
  // missing mode has no row to reopen.
  MS::Status noBridge{"ok", {{"cookies", true, {}, {}}}, nullopt, nullopt};
  expectRows(MS::rows(true, noBridge, true),
             {{"install", S::done, A::none()}, {"cookies", S::done, A::none()}});

  MS::Status midway{"degraded",
                    {{"cookies", true, "fine", "f0"},
                     {"pairing", false, "phone offline", "open the app"},
                     {"bridge", false, "stopped", "start it"},
                     {"weird", false, nullopt, nullopt}},
                    "quiet",
                    nullopt};
  EXPECT_EQ(midway.due()->id, "pairing");
  rows = MS::rows(true, midway, false);
  expectRows(rows, {{"install", S::done, A::none()},
                    {"cookies", S::done, A::none()},
                    {"pairing", S::todo, A::run("pairing")},
                    {"bridge", S::blocked, A::none()},
                    {"weird", S::blocked, A::none()}});
  EXPECT_EQ(rows[1].detail, blurb("cookies"));
  EXPECT_EQ(rows[2].detail, blurb("pairing") + "\nNow: phone offline");
  EXPECT_EQ(rows[2].fix, "open the app");
  EXPECT_EQ(rows[3].detail, blurb("bridge") + "\nNow: stopped");
  EXPECT_EQ(rows[3].fix, "start it");
  EXPECT_EQ(rows[4].title, "WEIRD");
  EXPECT_EQ(rows[4].detail, "");

  // An unknown due step has no action; not installed, everything waits but keeps its lines.
  MS::Status unknown{"ok", {{"sms-relay", false, "off", "turn on"}}, "quiet", nullopt};
  rows = MS::rows(true, unknown, true);
  expectRows(rows, {{"install", S::done, A::none()}, {"sms-relay", S::todo, A::none()}});
  EXPECT_EQ(rows[1].title, "SMS-RELAY");
  // No fixed text comes first here, so the line break before "Now:" is left out too.
  EXPECT_EQ(rows[1].detail, "Now: off");
  rows = MS::rows(false, midway, true);
  expectRows(rows, {{"install", S::todo, A::install()},
                    {"cookies", S::blocked, A::none()},
                    {"pairing", S::blocked, A::none()},
                    {"bridge", S::blocked, A::none()},
                    {"weird", S::blocked, A::none()}});
  // A missing install blocks cookies although its step is ok, and since the row is not done the
  // report "fine" shows. The fix "f0" stays hidden because the step itself passed.
  EXPECT_EQ(rows[1].detail, blurb("cookies") + "\nNow: fine");
  EXPECT_EQ(rows[1].fix, nullopt);
  EXPECT_EQ(rows[2].fix, "open the app");
}

TEST(MessagesSetupReaders, StatusDocument) {
  // The step without "ok" is dropped and the rest kept; the number given as "fix" reads as absent.
  // The mode comes from inside "driver".
  std::optional<MS::Status> s = MS::status(
      R"({"v":1,"state":"ok","provider":"gm","driver":{"mode":"quiet"},"steps":[)"
      R"({"id":"cookies","ok":true,"detail":"d","fix":3},{"id":"pairing"},)"
      R"({"id":"bridge","ok":false,"fix":"f"}]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (MS::Status{"ok",
                            {{"cookies", true, "d", nullopt}, {"bridge", false, nullopt, "f"}},
                            "quiet",
                            "gm"}));
  EXPECT_EQ(MS::status(R"({"v":1.0,"state":"x","steps":[],"driver":"quiet"})"),
            (MS::Status{"x", {}, nullopt, nullopt}));
  // Version, state and steps are required, and true does not pass for 1. A step that is not an
  // object rejects the whole document, unlike an object lacking "ok".
  for (const char* bad : {R"({"v":2,"state":"ok","steps":[]})", R"({"v":1,"steps":[]})",
                          R"({"v":1,"state":"ok"})", R"({"v":true,"state":"ok","steps":[]})",
                          R"({"v":1,"state":"ok","steps":[{"id":"a","ok":true},3]})",
                          R"([{"v":1}])", "not json", ""}) {
    EXPECT_EQ(MS::status(bad), nullopt) << bad;
  }
}

TEST(MessagesSetupReaders, PairingLinesAndStepAnswers) {
  // A shape expires after 30 unless "expires_in" is a number; the string "12" falls back to 30.
  EXPECT_EQ(MS::pairEvent(R"({"shape":"star"})"), MS::PairEvent::makeShape("star", 30));
  EXPECT_EQ(MS::pairEvent(R"({"shape":"star","expires_in":12})"),
            MS::PairEvent::makeShape("star", 12));
  EXPECT_EQ(MS::pairEvent(R"({"shape":"star","expires_in":"12"})"),
            MS::PairEvent::makeShape("star", 30));
  EXPECT_EQ(MS::pairEvent(R"({"paired":false})"), MS::PairEvent::makeDone(false, nullopt));
  EXPECT_EQ(MS::pairEvent(R"({"shape":7,"paired":true,"detail":"ok"})"),
            MS::PairEvent::makeDone(true, "ok"));
  EXPECT_EQ(MS::pairEvent("{}"), nullopt);
  EXPECT_EQ(MS::pairEvent("shape: star"), nullopt);

  using Answer = std::pair<bool, std::optional<std::string>>;
  EXPECT_EQ(MS::stepOK(R"({"ok":true})"), (Answer{true, nullopt}));
  EXPECT_EQ(MS::stepOK(R"({"ok":false,"detail":"no"})"), (Answer{false, "no"}));
  EXPECT_EQ(MS::stepOK(R"({"ok":1})"), nullopt);
  EXPECT_EQ(MS::stepOK("[]"), nullopt);
}

TEST(MessagesSetupProvider, RowsFromHealth) {
  MessagesProvider::Health h;
  h.healthy = true;
  std::vector<MS::Row> rows = MS::providerRows(h);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (MS::Row{"provider", "MESSAGES PROVIDER", S::done,
                              "Answering through the provider in mox.toml ([messages] provider).",
                              nullopt, A::none()}));
  // With no sources, the overall health makes the one row, and an absent reason is worded as "no
  // reason given".
  h.healthy = false;
  EXPECT_EQ(MS::providerRows(h)[0].detail,
            "Not answering: no reason given. The provider in mox.toml owns the fix.");
  EXPECT_EQ(MS::providerRows(h)[0].state, S::todo);

  h.reason = "ignored";
  // Once there are sources, their rows replace the overall one, so h.reason and h.healthy no
  // longer show. The empty reason of "sms" is present, not absent, and is printed as it stands.
  h.sources = {{"sms", false, ""}, {"rcs", true, nullopt}};
  rows = MS::providerRows(h);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "provider.sms");
  EXPECT_EQ(rows[0].title, "SMS");
  EXPECT_EQ(rows[0].state, S::todo);
  EXPECT_EQ(rows[0].detail, "Not answering: . The provider in mox.toml owns the fix.");
  EXPECT_EQ(rows[1].id, "provider.rcs");
  EXPECT_EQ(rows[1].state, S::done);
}

}  // namespace
}  // namespace mox
