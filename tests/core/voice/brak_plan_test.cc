/*
 * Follows a brak answer from JSON text to what the user sees. BrakPlan::plan reads a find answer
 * and decides whether to run the match, open Settings, offer a setting's values or show a pick
 * list, calling the describe function only when it needs a setting's values. BrakPlan::summary
 * then words the outcome of a run. The last two tests cover an agent's side: splitting the spoken
 * line off a reply, and reading the record's name from a permission request.
 */
#include "core/voice/brak_plan.h"

#include <string>

#include <gtest/gtest.h>

namespace mox {
namespace {

using BrakPlan::Plan;
using BrakPlan::Row;
using Json = nlohmann::json;

Row row(const std::string& resultJSON) { return Row::from(Json::parse(resultJSON)); }

// A find answer with the given results and match object.
std::string found(const std::string& results, const std::string& match = "") {
  // With an empty match the member is left out altogether, which is not the same document as one
  // with an empty object.
  return R"({"verdict":"FOUND","results":)" + results + (match.empty() ? "" : R"(,"match":)" + match) + "}";
}

// A describe function that counts its calls and gives `answer`.
struct Describer {
  std::optional<Json> answer;
  int calls = 0;
  std::string asked;
  BrakPlan::Describe fn() {
    // The function holds a pointer to this Describer, so the Describer must stay in place and
    // outlive it.
    return [this](const std::string& id) {
      ++calls;
      asked = id;
      return answer;
    };
  }
};

TEST(BrakPlanRow, FromResultObject) {
  // The args come out in key order, not in document order: a, b, c, d give "x", "2", "1", "0.5".
  // The value true reads as 1.
  EXPECT_EQ(row(R"({"id":"a.b","label":"A B","kind":"system.state","authority":"agent","latency":"fast",
                    "irreversible":false,"args":{"b":2,"a":"x","c":true,"d":0.5}})"),
            (Row{"a.b", "A B", "system.state", "agent", "fast", false, {"x", "2", "1", "0.5"}}));
  // A missing label falls back to the id, and a missing "irreversible" reads as true, so a result
  // that says nothing about it is not run without asking.
  EXPECT_EQ(row(R"({"id":"a.b"})"), (Row{"a.b", "a.b", "", "", std::nullopt, true, {}}));
  EXPECT_EQ(row(R"({})").label, "?");
  // Members of the wrong type count as missing. The numeric id is dropped, so the label has no id
  // to fall back on and becomes "?".
  EXPECT_EQ(row(R"({"id":5,"label":null,"irreversible":"no","args":[1]})"), (Row{"", "?", "", "", std::nullopt, true, {}}));
  EXPECT_FALSE(row(R"({"irreversible":0})").irreversible);
  EXPECT_TRUE(row(R"({"irreversible":1})").irreversible);
  EXPECT_TRUE(row(R"({"irreversible":2})").irreversible);  // only 0 and 1 read as Booleans
}

TEST(BrakPlanPlan, NothingUsable) {
  Describer d;
  // The verdict must be exactly "FOUND" in capitals, and the results must hold at least one
  // object.
  for (const std::string doc : {R"({"verdict":"found","results":[{"id":"a"}]})", R"({"verdict":"FOUND"})",
                                R"({"verdict":"FOUND","results":[]})", R"({"verdict":"FOUND","results":[1]})",
                                R"([{"verdict":"FOUND"}])", "not json", ""}) {
    EXPECT_EQ(BrakPlan::plan(doc, d.fn()), Plan::none()) << doc;
  }
  // Each of these documents is settled without asking for a description.
  EXPECT_EQ(d.calls, 0);
}

TEST(BrakPlanPlan, UniqueMatches) {
  const std::string state = R"({"id":"dark","kind":"system.state","irreversible":false})";
  Describer d;
  // A unique, reversible match runs at once, and having args of its own does not prevent that.
  EXPECT_EQ(BrakPlan::plan(found("[" + state + "]", R"({"unique":true})"), d.fn()), Plan::runNow(row(state)));
  const std::string withArgs = R"({"id":"vol","kind":"system.setting","irreversible":false,"args":{"v":3}})";
  EXPECT_EQ(BrakPlan::plan(found("[" + withArgs + "]", R"({"unique":1})"), d.fn()), Plan::runNow(row(withArgs)));
  // Without "irreversible" the result counts as irreversible; not a setting, so the user picks.
  const std::string unsaid = R"({"id":"dark","kind":"system.state"})";
  EXPECT_EQ(BrakPlan::plan(found("[" + unsaid + "]", R"({"unique":true})"), d.fn()), Plan::pick({row(unsaid)}));
  const std::string human = R"({"id":"fv","kind":"system.setting","authority":"human-required"})";
  EXPECT_EQ(BrakPlan::plan(found("[" + human + "]", R"({"unique":true})"), d.fn()), Plan::settings(row(human)));
  // Not unique: pick, even for a runnable match.
  EXPECT_EQ(BrakPlan::plan(found("[" + state + "]", R"({"unique":false})"), d.fn()), Plan::pick({row(state)}));
  // None of the cases above may cost a describe call, not even the human-required setting, which
  // goes straight to Settings.
  EXPECT_EQ(d.calls, 0);
}

TEST(BrakPlanPlan, SettingWithFewValuesIsAChoice) {
  // Without "irreversible" this setting can't run at once, which leads plan to ask for its values.
  const std::string setting = R"({"id":"appearance","kind":"system.setting"})";
  const std::string doc = found("[" + setting + "]", R"({"unique":true})");
  // A choice needs exactly one parameter whose enum holds two to four texts; anything else falls
  // back to the pick list. "x_params" may be an array or, as in the first row, a text that holds
  // one as JSON.
  const struct {
    std::optional<Json> description;
    Plan plan;
  } cases[] = {
      {Json{{"x_params", R"([{"enum":["light","dark"]}])"}}, Plan::choose(row(setting), {"light", "dark"})},
      {Json::parse(R"({"x_params":[{"enum":["a","b","c","d"]}]})"), Plan::choose(row(setting), {"a", "b", "c", "d"})},
      {Json::parse(R"({"x_params":[{"enum":["a","b","c","d","e"]}]})"), Plan::pick({row(setting)})},
      {Json::parse(R"({"x_params":[{"enum":["a"]}]})"), Plan::pick({row(setting)})},
      {Json::parse(R"({"x_params":[{"enum":["a",2]}]})"), Plan::pick({row(setting)})},
      {Json::parse(R"({"x_params":[{"enum":["a","b"]},{"enum":["c","d"]}]})"), Plan::pick({row(setting)})},
      {Json{{"x_params", "not json"}}, Plan::pick({row(setting)})},
      {Json::parse(R"({"x_params":{"enum":["a","b"]}})"), Plan::pick({row(setting)})},
      {Json::parse(R"(["x_params"])"), Plan::pick({row(setting)})},
      {std::nullopt, Plan::pick({row(setting)})},
  };
  for (const auto& c : cases) {
    // A fresh Describer for each case, so that the count of 1 below belongs to this case alone.
    Describer d;
    d.answer = c.description;
    EXPECT_EQ(BrakPlan::plan(doc, d.fn()), c.plan) << (c.description ? c.description->dump() : "none");
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.asked, "appearance");
  }
  // A null describe function is allowed and counts as having no description.
  EXPECT_EQ(BrakPlan::plan(doc, nullptr), Plan::pick({row(setting)}));
}

TEST(BrakPlanPlan, PickListIsTheFirstThree) {
  std::string results = "[";
  std::vector<Row> first;
  for (int i = 0; i < 5; ++i) {
    // The raw strings join to {"id":"r0"}, {"id":"r1"} and so on.
    const std::string r = R"({"id":"r)" + std::to_string(i) + R"("})";
    results += (i ? "," : "") + r;
    if (i < 3) first.push_back(row(r));
  }
  results += "]";
  // No match object means no unique match, so the results are offered in the order given, cut
  // after r2.
  EXPECT_EQ(BrakPlan::plan(found(results), nullptr), Plan::pick(first));
}

TEST(BrakPlanAlso, TheFurtherMatch) {
  // The further match is read from the match object alone, so an empty result list doesn't matter.
  EXPECT_EQ(BrakPlan::also(found("[]", R"({"also":{"id":"x"}})")), row(R"({"id":"x"})"));
  EXPECT_EQ(BrakPlan::also(found("[]", R"({"also":[]})")), std::nullopt);
  EXPECT_EQ(BrakPlan::also("{}"), std::nullopt);
  EXPECT_EQ(BrakPlan::also("nope"), std::nullopt);
}

TEST(BrakPlanRun, SummaryAndFix) {
  // Verdicts are read without regard to case. Summary values follow in key order, at most four:
  // null is skipped without using a place, so a, b, c and e appear while f and g are cut. A pair
  // prints as two values and a list of one is skipped. Fractions get two decimals, 0.5 as "0.50",
  // but 2.0 prints as "2". The "why" text shows for a mismatch and not for a verified run.
  const struct {
    std::string run;
    std::string line;
  } cases[] = {
      {R"({"verdict":"refused","why":"human-required","after":{"summary":{"a":1}}})",
       "\u2197 opened in Settings \u2014 finish there"},
      {R"({"verdict":"Refused","why":"not-runnable"})", "\u2298 brak knows this but can't switch it yet \u2014 asked brak"},
      {R"({"verdict":"VERIFIED","after":{"summary":{"volume":[30,45],"level":0.5}}})",
       "\u2713 verified \u00B7 level 0.50 \u00B7 volume 30 45"},
      {R"({"verdict":"query","after":{"summary":{"a":1,"b":true,"c":"x","d":null,"e":2.0,"f":3,"g":4}}})",
       "\u2713 \u00B7 a 1 \u00B7 b 1 \u00B7 c x \u00B7 e 2"},
      {R"({"verdict":"query","after":{"summary":{"v":["loud",12.25],"w":[1],"x":-3}}})",
       "\u2713 \u00B7 v loud 12.25 \u00B7 x -3"},
      {R"({"verdict":"verified","why":"ignored","after":{"summary":{}}})", "\u2713 verified"},
      {R"({"verdict":"mismatched","why":"stayed at 30"})", "\u2260 mismatched \u00B7 stayed at 30"},
      {R"({"verdict":"unverifiable","why":""})", "? unverifiable"},
      {R"({"verdict":"Odd"})", "odd"},
      {R"({})", "?"},
      {R"({"verdict":7})", "?"},
      {"[]", "no answer from brak"},
      {"garbage", "no answer from brak"},
  };
  for (const auto& c : cases) EXPECT_EQ(BrakPlan::summary(c.run), c.line) << c.run;
  // A command that isn't text is dropped, not converted.
  EXPECT_EQ(BrakPlan::fixCommand(R"({"fix_command":"brak fix x"})"), "brak fix x");
  EXPECT_EQ(BrakPlan::fixCommand(R"({"fix_command":3})"), std::nullopt);
  EXPECT_EQ(BrakPlan::fixCommand("x"), std::nullopt);
}

TEST(AskAgentReplySplit, SpokenLine) {
  using S = AskAgentReply::Split;
  // In the second row the last "say:" line is the spoken one, even with blank lines after it, and
  // the earlier one stays in the body. A "say:" line with nothing after it is still removed from
  // the body, but leaves nothing to speak.
  const struct {
    std::string reply;
    S split;
  } cases[] = {
      {"All done.\nSAY: The display is dark now", S{"All done.", "The display is dark now"}},
      {"say: first\nbody\n  Say:  second  \n\n", S{"say: first\nbody", "second"}},
      {"Body\nsay:   ", S{"Body", std::nullopt}},
      {"  just text \n", S{"just text", std::nullopt}},
      {"", S{"", std::nullopt}},
      {"SAY: only", S{"", "only"}},
      {"sayings: none", S{"sayings: none", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(AskAgentReply::split(c.reply), c.split) << c.reply;
}

TEST(AskAgentPermitRecord, NamesTheRecord) {
  EXPECT_EQ(AskAgentPermit::brakRunRecord("Allow brak run \u00B7 display.dark?", std::nullopt), "display.dark");
  // The title names no record here, so it is found in the second text.
  EXPECT_EQ(AskAgentPermit::brakRunRecord("Allow tool", std::string("brak run \u00B7 a_b-1")), "a_b-1");
  // The accented letter can't be part of a record name, so the first "brak run" yields nothing and
  // the search goes on to the second.
  EXPECT_EQ(AskAgentPermit::brakRunRecord("brak run \u00B7 \u00E9 then brak run \u00B7 ok", std::nullopt), "ok");
  EXPECT_EQ(AskAgentPermit::brakRunRecord("Allow brak run?", std::nullopt), std::nullopt);
  EXPECT_EQ(AskAgentPermit::brakRunRecord("Allow brak_run", std::string("x")), std::nullopt);
  EXPECT_EQ(AskAgentPermit::brakRunRecord("Allow rm \u00B7 x", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace mox
