/*
 * Checks lanesMain, which asks a mail provider for its status, then fetches each offered lane in
 * turn, and returns an exit status with the text for standard output and standard error. Most
 * cases use ScriptedProvider, which answers from memory and records the argument lists, so both
 * the result and the runs made can be compared. The others start FakeMailProvider through the real
 * runner, to cover quoting, exit statuses and deadlines as well. The clock is passed in as kNow,
 * so whether a snooze is over never depends on when the tests run.
 */
#include "core/comms/mail_lanes_main.h"

#include <map>

#include <gtest/gtest.h>

#include "core/comms/mail_fake.h"

namespace mox::MailCards {
namespace {

using Words = std::vector<std::string>;

constexpr double kNow = 1'700'000'000;
// The order matters: lanes are fetched and printed in the order of this list, which is people,
// codes, tracking, statements, trips.
const std::vector<Lane> kAllLanes(allLanes.begin(), allLanes.end());

// A runner that answers from a table (keyed by the argument list) and records every run.
struct ScriptedProvider {
  // A lookup needs the whole argument list to be equal, so a changed limit or flag in lanesMain
  // would miss its entry here and get the default answer.
  std::map<Words, RunOutput> answers;
  std::vector<Words> runs;

  Runner runner() {
    // The lambda holds a pointer to this object, so a runner must not be used after its
    // ScriptedProvider is gone.
    return [this](const std::string& provider, const Words& args) {
      EXPECT_EQ(provider, "mail-tool --profile me");
      runs.push_back(args);
      const auto it = answers.find(args);
      // A run without an entry succeeds with an empty page, so a test scripts just the lanes it
      // cares about. The status has to be scripted each time, because this page has no "ready" and
      // would end the summary with an error.
      return it == answers.end() ? RunOutput{0, R"({"v":3,"cards":[]})"} : it->second;
    };
  }
  MainOutcome summary(const std::vector<Lane>& lanes, bool json) {
    return lanesMain("mail-tool --profile me", lanes, json, kNow, runner());
  }
};

// The argument is pasted between the brackets as raw JSON, so callers pass the quotes and commas
// themselves.
RunOutput statusWith(const std::string& capabilities) {
  return {0, R"({"ready":true,"total":12,"capabilities":[)" + capabilities + "]}"};
}

// Only cards 1 and 2 count as unseen at kNow. Card 3 has been seen, card 4 is snoozed until
// 1800000000, which is after 1700000000, and card 5 is deleted.
const std::string kTwoUnseenPeople = R"({"v":3,"cards":[
    {"id":1,"at":1699999000,"kind":"human","lane":"people"},
    {"id":2,"at":1699999100,"kind":"reply","lane":"people"},
    {"id":3,"at":1699999200,"kind":"human","lane":"people","state":{"seen_at":1699999300}},
    {"id":4,"at":1699999200,"kind":"human","lane":"people","state":{"snoozed_until":1800000000}},
    {"id":5,"at":1699999200,"kind":"human","lane":"people","state":{"deleted_at":1699999300}}]})";

// The example of the lane summary, end to end through the real runner and the fake provider.
TEST(MailLanesMain, TextLineThroughTheFakeProvider) {
  testing::FakeMailProvider fake;
  fake.reply("status", R"({"ready":true,"total":5,"capabilities":["cards","v3:kind:code"]})");
  fake.reply("cards-people", kTwoUnseenPeople);
  fake.reply("cards-codes", R"({"v":3,"cards":[]})");
  // This reply is keyed by the provider's word for the lane, bills, not by statements. Its card
  // has not been seen, yet the line below shows STATEMENTS 0, because statements is not an
  // alerting lane and unseen cards are counted for those alone.
  fake.reply("cards-bills",
             R"({"v":3,"cards":[{"id":9,"at":1699999000,"kind":"billing","lane":"bills"}]})");
  const MainOutcome got =
      lanesMain(fake.commandLine(), kAllLanes, false, kNow, runnerWithTimeout(60));
  // A dash marks a lane the provider does not offer, as opposed to 0 for one without unseen cards.
  // The status lists neither v3:kind:tracking nor v3:kind:trip, so TRACKING and TRIPS get the
  // dash.
  EXPECT_EQ(got, (MainOutcome{
                     0,
                     "PEOPLE 2 \u00B7 CODES 0 \u00B7 TRACKING \u2014 \u00B7 STATEMENTS 0 \u00B7 TRIPS "
                     "\u2014\n",
                     ""}));
  // Lanes that are not offered cost no run, which leaves the status and three lists.
  EXPECT_EQ(fake.runs(), (std::vector<Words>{Args::status(), Args::list(Lane::people, 100, false),
                                             Args::list(Lane::codes, 100, false),
                                             Args::list(Lane::statements, 100, false)}));
}

TEST(MailLanesMain, JsonDocument) {
  ScriptedProvider p;
  p.answers[Args::status()] = statusWith(R"("cards","v2:seen","v2:act:snooze","v3:kind:tracking")");
  p.answers[Args::list(Lane::people, 100, false)] = {0, kTwoUnseenPeople};
  // The two numbers differ only in case, so they are one package and tracking counts 1 unseen, not
  // 2.
  p.answers[Args::list(Lane::tracking, 100, false)] = {0, R"({"v":3,"cards":[
      {"id":7,"at":1,"kind":"tracking","lane":"shipping","meta":{"number":"1z"}},
      {"id":8,"at":2,"kind":"tracking","lane":"shipping","meta":{"number":"1Z"}}]})"};
  // The lanes are asked for out of their usual order to show that the document follows the
  // request.
  const MainOutcome got =
      p.summary({Lane::trips, Lane::people, Lane::tracking, Lane::statements}, true);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  // The comparison is on exact bytes: keys in alphabetical order, the slash in the schema name
  // escaped, and one line break at the end.
  EXPECT_EQ(got.out,
            R"({"lanes":[{"lane":"trips","offered":false,"unseen":0},)"
            R"({"lane":"people","offered":true,"unseen":2},)"
            R"({"lane":"tracking","offered":true,"unseen":1},)"
            R"({"lane":"statements","offered":true,"unseen":0}],)"
            R"("ready":true,"schema":"mox.mail.lanes\/1","total":12,"verbs":["SEEN","SNOOZE"]})"
            "\n");
  EXPECT_EQ(p.runs.size(), 4u);  // status, people, tracking, statements

  // Each action capability gives one verb label, and snooze gives a single SNOOZE without a
  // duration. The word "cards" offers lanes and adds no verb.
  Status all{true, 0, {"v2:seen", "v2:act:delete", "v2:act:snooze", "act:sleep_sender",
                       "v3:act:unsubscribe", "cards"}, {}, std::nullopt};
  const nlohmann::json doc = lanesJSON(all, {{Lane::codes, 3}}, {Lane::codes, Lane::people});
  EXPECT_EQ(doc["verbs"], nlohmann::json({"SEEN", "DELETE", "SNOOZE", "SLEEP SENDER", "UNSUB"}));
  // Codes is not offered here, but the count handed in is still written. People has no count in
  // the map and comes out as 0.
  EXPECT_EQ(doc["lanes"][0], nlohmann::json({{"lane", "codes"}, {"offered", false}, {"unseen", 3}}));
  EXPECT_EQ(doc["lanes"][1]["unseen"], 0);
}

TEST(MailLanesMain, NoLanesRunsOnlyTheStatus) {
  ScriptedProvider p;
  p.answers[Args::status()] = statusWith(R"("cards")");
  // With no lanes the provider must still be ready, and the text form is an empty line.
  EXPECT_EQ(p.summary({}, false), (MainOutcome{0, "\n", ""}));
  EXPECT_EQ(p.summary({}, true).out,
            R"({"lanes":[],"ready":true,"schema":"mox.mail.lanes\/1","total":12,"verbs":[]})"
            "\n");
  EXPECT_EQ(p.runs, (std::vector<Words>{Args::status(), Args::status()}));
}

TEST(MailLanesMain, Failures) {
  const Words people = Args::list(Lane::people, 100, false);
  const Words tracking = Args::list(Lane::tracking, 100, false);
  struct Case {
    const char* what;
    std::map<Words, RunOutput> answers;
    const char* err;
    // How many runs were made before the summary gave up. For a refused tracking lane it is 3:
    // status, people and tracking, since codes is not offered and is skipped without a run.
    std::size_t runs;
  } cases[] = {
      {"status refused", {{Args::status(), {3, ""}}}, "provider not ready: refused", 1},
      {"status not found", {{Args::status(), {127, ""}}}, "provider not ready: provider not found", 1},
      {"status error words",
       {{Args::status(), {0, R"({"error":"signed out"})"}}},
       "provider not ready: signed out", 1},
      {"status not ready, no words",
       {{Args::status(), {0, R"({"ready":false})"}}}, "provider not ready: ok", 1},
      {"status not ready, a reason",
       {{Args::status(), {0, R"({"ready":false,"reason":"syncing"})"}}},
       "provider not ready: syncing", 1},
      {"status not JSON", {{Args::status(), {0, "Password:"}}},
       "provider not ready: provider output is not a JSON object", 1},
      {"status without ready", {{Args::status(), {0, "{}"}}},
       "provider not ready: provider output is missing ready", 1},
      {"status failed with JSON", {{Args::status(), {5, R"({"ready":true})"}}},
       "provider not ready: provider not ready", 1},
      {"lane refused",
       {{Args::status(), statusWith(R"("cards","v3:kind:tracking")")}, {tracking, {3, ""}}},
       "tracking: refused", 3},
      {"lane error words",
       {{Args::status(), statusWith(R"("cards","v3:kind:tracking")")},
        {tracking, {4, R"({"error":"gone","reason":"mailbox moved"})"}}},
       "tracking: gone: mailbox moved", 3},
      {"lane old version",
       {{Args::status(), statusWith(R"("cards")")}, {people, {0, R"({"v":1,"cards":[]})"}}},
       "people: provider speaks v1, Mox needs v2 or later", 2},
      {"lane not JSON",
       {{Args::status(), statusWith(R"("cards")")}, {people, {0, "{\"v\":3,\"cards\":[{"}}},
       "people: provider output is not a JSON object", 2},
      {"lane without cards",
       {{Args::status(), statusWith(R"("cards")")}, {people, {0, R"({"v":3})"}}},
       "people: provider output is missing cards", 2},
      {"lane error words with status 0",
       {{Args::status(), statusWith(R"("cards")")}, {people, {0, R"({"error":"quota"})"}}},
       "people: quota", 2},
      {"lane error and reason with status 0",
       {{Args::status(), statusWith(R"("cards")")},
        {people, {0, R"({"v":3,"error":"quota","reason":"try later"})"}}},
       "people: quota: try later", 2},
      {"lane killed", {{Args::status(), statusWith(R"("cards")")}, {people, {9, "{\"v\":3"}}},
       "people: exit 9", 2},
  };
  for (Case& c : cases) {
    ScriptedProvider p;
    p.answers = c.answers;
    const MainOutcome got = p.summary(
        {Lane::people, Lane::codes, Lane::tracking, Lane::statements, Lane::trips}, false);
    // Every failure gives status 5, one line on standard error and nothing on standard output,
    // even when earlier lanes were fetched without trouble.
    EXPECT_EQ(got, (MainOutcome{5, "", std::string("mox mail: ") + c.err + "\n"})) << c.what;
    EXPECT_EQ(p.runs.size(), c.runs) << c.what;
  }

  // The runner itself fails the test when called, which proves that a missing provider is noticed
  // before anything starts.
  const MainOutcome none = lanesMain(std::nullopt, kAllLanes, true, kNow, [](auto&&, auto&&) {
    ADD_FAILURE() << "nothing is run without a provider";
    return RunOutput{};
  });
  EXPECT_EQ(none, (MainOutcome{5, "", "mox mail: no [mail] provider in mox.toml\n"}));
  const MainOutcome blank = lanesMain(" \t\n", kAllLanes, false, kNow, [](auto&&, auto&&) {
    ADD_FAILURE() << "nothing is run for a blank provider line";
    return RunOutput{};
  });
  EXPECT_EQ(blank, none);
}

TEST(MailLanesMain, FailingLaneThroughTheFakeProvider) {
  testing::FakeMailProvider fake;
  const MainOutcome refused =
      lanesMain(fake.commandLine({{"MODE", "exit3"}, {"ON", "cards-shipping"}}), kAllLanes, false,
                kNow, runnerWithTimeout(60));
  EXPECT_EQ(refused, (MainOutcome{5, "", "mox mail: tracking: refused\n"}));
  // Lanes after the failing one are not fetched.
  EXPECT_EQ(fake.runs().size(), 4u);

  // Asking for JSON does not change the form of an error, which stays a plain line.
  const MainOutcome garbage =
      lanesMain(fake.commandLine({{"MODE", "garbage"}, {"ON", "cards-codes"}}), kAllLanes, true,
                kNow, runnerWithTimeout(60));
  EXPECT_EQ(garbage, (MainOutcome{5, "", "mox mail: codes: provider output is not a JSON object\n"}));
}

// A provider that hangs on a lane: the summary ends once that run's deadline and grace are over.
TEST(MailLanesMain, HangingProviderEndsTheSummary) {
  testing::FakeMailProvider fake;
  const MainOutcome got =
      lanesMain(fake.commandLine({{"MODE", "hang"}, {"ON", "cards-people"}}), kAllLanes, false,
                kNow, runnerWithTimeout(1.0));
  EXPECT_EQ(got.status, 5);
  EXPECT_EQ(got.out, "");
  // Which signal ends the run depends on timing: 15 if the terminate request comes before the
  // provider has set its trap, otherwise 9 once the grace is over.
  EXPECT_TRUE(got.err == "mox mail: people: exit 9\n" || got.err == "mox mail: people: exit 15\n")
      << got.err;
}

}  // namespace
}  // namespace mox::MailCards
