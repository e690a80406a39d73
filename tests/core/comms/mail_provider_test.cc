#include "core/comms/mail_provider.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/comms/mail_cards.h"
#include "core/comms/mail_fake.h"

namespace mox::MailCards {
namespace {

using Words = std::vector<std::string>;

TEST(MailLanes, Vocabulary) {
  struct Row {
    Lane lane;
    const char *raw, *door, *capability, *title;
    bool alerts;
  } rows[] = {
      {Lane::people, "people", "people", "cards", "PEOPLE", true},
      {Lane::codes, "codes", "codes", "v3:kind:code", "CODES", true},
      {Lane::tracking, "tracking", "shipping", "v3:kind:tracking", "TRACKING", true},
      {Lane::statements, "statements", "bills", "cards", "STATEMENTS", false},
      {Lane::trips, "trips", "trips", "v3:kind:trip", "TRIPS", false},
  };
  std::size_t i = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(allLanes[i++], r.lane);
    EXPECT_EQ(rawValue(r.lane), r.raw);
    EXPECT_EQ(doorLane(r.lane), r.door);
    EXPECT_EQ(capability(r.lane), r.capability);
    EXPECT_EQ(title(r.lane), r.title);
    EXPECT_EQ(alerts(r.lane), r.alerts);
    EXPECT_EQ(laneFromRaw(r.raw), r.lane);
  }
  // Only the raw values build a lane: not the command-line words, not another case.
  for (const char* word : {"shipping", "bills", "People", ""}) {
    EXPECT_EQ(laneFromRaw(word), std::nullopt) << word;
  }
}

TEST(MailLanes, ParseAcceptsAliasesTrimmedAndInAnyCase) {
  const std::pair<const char*, std::optional<Lane>> cases[] = {
      {" Shipments\t", Lane::tracking},
      {"PACKAGES", Lane::tracking},
      {"shipment", std::nullopt},  // singulars of shipments and packages are no lane words
      {"package", std::nullopt},
      {"person", Lane::people},
      {"Code", Lane::codes},
      {"billing", Lane::statements},
      {"statement", Lane::statements},
      {"travel", Lane::trips},
      {"codes\n", std::nullopt},  // line breaks are not trimmed
      {"", std::nullopt},
  };
  for (const auto& [word, lane] : cases) EXPECT_EQ(parseLane(word), lane) << "[" << word << "]";
}

TEST(MailLanes, ListKeepsFirstSeenOrderAndReportsUnknownWordsAsGiven) {
  EXPECT_EQ(lanes({"people", "Person", " no lane ", "codes", "bills"}),
            (LaneWords{{Lane::people, Lane::codes, Lane::statements}, {" no lane "}}));
  EXPECT_EQ(lanes({}), LaneWords{});
}

TEST(MailLanes, CardLaneFromKindThenLaneWord) {
  struct Case {
    const char *kind, *lane;
    std::optional<Lane> want;
  } cases[] = {
      {"Reply", "bills", Lane::people},  // the kind word wins
      {"human", "", Lane::people},
      {"whatever", "bills", Lane::statements},
      {"code", "lifestyle", std::nullopt},
      {"LIFESTYLE", "people", std::nullopt},
      {"document", "people", Lane::statements},
      {"tracking", "", Lane::tracking},
      {"trip", "", Lane::trips},
      {"", "Shipping", Lane::tracking},
      {"", "codes", Lane::codes},
      {"", "tracking", std::nullopt},  // the raw value is not a provider lane word
  };
  for (const Case& c : cases) EXPECT_EQ(lane(c.kind, c.lane), c.want) << c.kind << "/" << c.lane;
}

TEST(MailVerbs, Vocabulary) {
  struct Row {
    Verb verb;
    const char *capability, *label, *verdict;
    bool confirms;
  } rows[] = {
      {{Verb::Kind::snooze, Snooze::threeHours}, "v2:act:snooze", "SNOOZE \u00B7 3H", "SNOOZED", false},
      {{Verb::Kind::snooze, Snooze::monday}, "v2:act:snooze", "SNOOZE \u00B7 MONDAY", "SNOOZED", false},
      {{Verb::Kind::seen}, "v2:seen", "SEEN", "SEEN", false},
      {{Verb::Kind::deleteCard}, "v2:act:delete", "DELETE", "DELETED", true},
      {{Verb::Kind::sleepSender}, "act:sleep_sender", "SLEEP SENDER", "SLEEPING", false},
      {{Verb::Kind::unsubscribe}, "v3:act:unsubscribe", "UNSUB", "UNSUBSCRIBED", true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(capability(r.verb), r.capability) << r.label;
    EXPECT_EQ(label(r.verb), r.label);
    EXPECT_EQ(verdict(r.verb), r.verdict) << r.label;
    EXPECT_EQ(confirms(r.verb), r.confirms) << r.label;
  }
  EXPECT_EQ(label(Verb{Verb::Kind::snooze, Snooze::tomorrow}), "SNOOZE \u00B7 TOMORROW");
  for (Snooze s : allSnoozes) EXPECT_EQ(snoozeFromRaw(rawValue(s)), s);
  EXPECT_EQ(snoozeFromRaw("3H"), std::nullopt);
}

TEST(MailExit, RawStatuses) {
  EXPECT_EQ(exitFromRaw(0), Exit::ok);
  EXPECT_EQ(exitFromRaw(4), Exit::noCard);
  for (int32_t raw : {1, 7, -1, 6, 127}) EXPECT_EQ(exitFromRaw(raw), std::nullopt) << raw;
  EXPECT_EQ(meaning(Exit::noCard), "no such card");
  EXPECT_EQ(meaning(Exit::refused), "refused");
}

TEST(MailArgs, EveryVerb) {
  const std::pair<Words, Words> cases[] = {
      {Args::status(), {"status", "--v3"}},
      {Args::list(Lane::people, 0, false), {"cards", "--v3", "--lane", "people", "--limit", "1"}},
      {Args::list(Lane::tracking, -9, true),
       {"cards", "--v3", "--lane", "shipping", "--limit", "1", "--unseen"}},
      {Args::list(Lane::statements, 501, false),
       {"cards", "--v3", "--lane", "bills", "--limit", "500"}},
      {Args::list(Lane::trips, 100, false), {"cards", "--v3", "--lane", "trips", "--limit", "100"}},
      {Args::show(42), {"show", "42"}},
      {Args::showEmail(" m 1 "), {"show-email", " m 1 "}},
      {Args::act(7, Verb{Verb::Kind::seen}), {"seen", "7"}},
      {Args::act(7, Verb{Verb::Kind::deleteCard}), {"act", "7", "delete"}},
      {Args::act(7, Verb{Verb::Kind::sleepSender}), {"act", "7", "sleep_sender"}},
      {Args::act(7, Verb{Verb::Kind::unsubscribe}), {"act", "7", "unsubscribe"}},
      {Args::act(7, Verb{Verb::Kind::snooze, Snooze::tomorrow}),
       {"act", "7", "snooze", "--until", "tomorrow"}},
      {Args::thread(9, std::nullopt), {"thread", "9"}},
      {Args::thread(9, "c 1"), {"thread", "9", "--since", "c 1"}},
      {Args::say(-3), {"say", "-3", "--stdin"}},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(MailArgs, SearchTrimsTheQueryAndRefusesEmptyOrLongOnes) {
  EXPECT_EQ(Args::search(" \n acme  invoice \r\n", 900),
            (Words{"cards", "--v3", "--q", "acme  invoice", "--mail", "1", "--limit", "500"}));
  EXPECT_EQ(Args::search(" \n\t ", 10), std::nullopt);
  // Characters, not bytes: "é" written as e and a combining accent is one character of 3 bytes.
  std::string q200;
  for (int i = 0; i < 200; ++i) q200 += "e\u0301";
  const auto ok = Args::search("  " + q200 + "\n", 0);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[3], q200);
  EXPECT_EQ((*ok)[7], "1");
  EXPECT_EQ(Args::search(q200 + "x", 10), std::nullopt);
}

TEST(MailRun, CommandLineKeepsArgumentsOutOfTheShellText) {
  EXPECT_EQ(command("ssh box mail-tool", {"show", "$(rm -rf ~)"}),
            (Words{"/bin/sh", "-c", "ssh box mail-tool \"$@\"", "mox-mail", "show",
                   "$(rm -rf ~)"}));
}

// The provider receives exactly the argument words of every verb, shell syntax and all.
TEST(MailRun, FakeReceivesExactArgumentLists) {
  testing::FakeMailProvider fake;
  const std::string provider = fake.commandLine();
  const std::vector<Words> sent = {
      *Args::search("a;b $(c) \"d\"", 20),
      Args::list(Lane::tracking, 100, true),
      Args::showEmail("'`id`' & $HOME | x\\y"),
      Args::thread(3, "*; echo $0"),
      Args::act(5, Verb{Verb::Kind::snooze, Snooze::monday}),
      Args::status(),
  };
  for (const Words& args : sent) {
    const RunOutput r = run(provider, args, std::nullopt, 60);
    EXPECT_EQ(r.code, 0) << args[0] << ": " << r.data;
  }
  EXPECT_EQ(fake.runs(), sent);
  EXPECT_EQ(fake.runs()[0][3], "a;b $(c) \"d\"");
}

TEST(MailRun, RepliesAndStatuses) {
  testing::FakeMailProvider fake;
  const RunOutput page = run(fake.commandLine(), Args::list(Lane::people, 5, false), {}, 60);
  EXPECT_EQ(page.code, 0);
  const auto decoded = MailCards::page(page.data);
  ASSERT_TRUE(decoded.ok()) << decoded.error().description();
  EXPECT_EQ(decoded.value().cursor, "next-people");

  for (int status : {2, 3, 4, 5, 1}) {
    const std::string mode = "exit" + std::to_string(status);
    const RunOutput r = run(fake.commandLine({{"MODE", mode}}), Args::status(), {}, 60);
    EXPECT_EQ(r, (RunOutput{status, ""})) << mode;
  }
  // A verb the provider does not know: its own error words and status 2.
  const RunOutput bad = run(fake.commandLine(), {"frobnicate"}, {}, 60);
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.data.find("\"error\":\"bad input\""), std::string::npos);
}

TEST(MailRun, ReplyTextGoesToStandardInput) {
  testing::FakeMailProvider fake;
  const std::string text = "Thanks!\nSee you at 5 \u2014 \"$(not run)\"";
  const RunOutput r = run(fake.commandLine(), Args::say(12), text, 60);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(fake.said(), text);

  // A provider that never reads its input does not stop the run, however much there is.
  const RunOutput ignored =
      run("f() { printf '{}'; }; f", Args::say(12), std::string(4 << 20, 'x'), 60);
  EXPECT_EQ(ignored, (RunOutput{0, "{}"}));
}

TEST(MailRun, MissingProviderIs127WithNoOutput) {
  const RunOutput r = run("/nonexistent/mail-provider", Args::status(), std::nullopt, 60);
  EXPECT_EQ(r, (RunOutput{127, ""}));
}

// A blank command line runs nothing: the shell would otherwise take the verb word for the
// program. A folder on PATH holds a "status" program to show that none is started.
TEST(MailRun, BlankProviderRunsNothing) {
  ovix::test::TempDir bin;
  const std::string marker = bin / "ran";
  {
    std::ofstream script(bin / "status", std::ios::binary);
    script << "#!/bin/sh\ntouch '" << marker << "'\nprintf '{\"ready\":true}'\n";
  }
  ASSERT_EQ(::chmod((bin / "status").c_str(), 0755), 0);
  const char* oldPath = std::getenv("PATH");
  const std::string restore = oldPath ? oldPath : "";
  ::setenv("PATH", (bin.path() + ":" + restore).c_str(), 1);
  for (const char* blank : {"", " \t", "\n"}) {
    EXPECT_EQ(run(blank, Args::status(), std::nullopt, 60), (RunOutput{127, ""})) << "[" << blank << "]";
  }
  ::setenv("PATH", restore.c_str(), 1);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(isBlankProvider(" \r\n"));
  EXPECT_FALSE(isBlankProvider(" x "));
}

// The status of a provider killed mid-page is the signal's, or 128 and the signal when the shell
// that ran the user's command line outlived it and reported it so.
TEST(MailRun, ProviderKilledMidPageGivesItsSignalAndAPageThatDoesNotDecode) {
  testing::FakeMailProvider fake;
  const RunOutput r = run(fake.commandLine({{"MODE", "die"}}), Args::status(), {}, 60);
  EXPECT_TRUE(r.code == SIGKILL || r.code == 128 + SIGKILL) << r.code;
  EXPECT_TRUE(r.data.starts_with("{\"v\":3,\"cards\":[")) << r.data;
  EXPECT_EQ(page(r.data).error(), ParseError::notJSON());
}

// A provider that ignores the terminate request and leaves a process holding its output: the
// run still ends, one grace after the deadline, and reports the signal that ended it (SIGKILL;
// SIGTERM if the deadline came before the provider could set its trap).
TEST(MailRun, HangingProviderReturnsAfterTheDeadline) {
  testing::FakeMailProvider fake;
  const RunOutput r = run(fake.commandLine({{"MODE", "hang"}}), Args::status(), {}, 1.0);
  EXPECT_TRUE(r.code == SIGKILL || r.code == SIGTERM) << r.code;
  EXPECT_EQ(r.data, "");

  // One that exits 0 when asked to terminate is still no success, and keeps what it printed.
  const RunOutput polite =
      run("f() { printf '{\"v\":3'; trap 'exit 0' TERM; while :; do sleep 1; done; }; f",
          Args::status(), {}, 0.2);
  EXPECT_EQ(polite.code, SIGTERM);
  EXPECT_TRUE(polite.data.empty() || polite.data == "{\"v\":3") << polite.data;
}

}  // namespace
}  // namespace mox::MailCards
