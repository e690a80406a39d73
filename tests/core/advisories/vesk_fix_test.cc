/*
 * Checks the steps around vesk's fix command: which ids to ask about, how its report is read, how
 * the kind of a fix is chosen, and what verdict a verifying run amounts to. It also covers the day
 * until which a decline lasts. Most tests are tables of input and expected result. Fix ids are
 * made from finding keys by scope() and gathered by fixIDs(), and verdict() reduces the resolved
 * items of a report to one word and a reason.
 */
#include "core/advisories/vesk_fix.h"

#include <string>

#include <gtest/gtest.h>

#include "advisories_fixture.h"

namespace mox {
namespace {

using Vesk::Verdict;
using W = Verdict::Word;

// Every item gets the same id, so verdicts in these tests can differ only through verify and its
// basis.
Vesk::Resolved item(std::optional<std::string> verify, std::optional<std::string> basis) {
  Vesk::Resolved r;
  r.id = "i";
  r.verify = std::move(verify);
  r.verify_basis = std::move(basis);
  return r;
}

TEST(VeskFix, ReportReading) {
  struct Case {
    std::string doc;
    bool reads;
  };
  // "resolved" must be an array, empty if need be, and each item needs an id. A null fix counts as
  // absent, but a plain string in its place, or a wrong type inside it, refuses the whole report.
  // Unknown keys do no harm.
  const Case cases[] = {
      {R"({"schema":"vesk.fix/1","resolved":[]})", true},
      {R"({"schema":"vesk.fix/2","resolved":[]})", false},
      {R"({"schema":"Vesk.fix/1","resolved":[]})", false},
      {R"({"schema":"vesk.fix/1"})", false},
      {R"({"schema":"vesk.fix/1","resolved":null})", false},
      {R"({"schema":"vesk.fix/1","resolved":[{"state":"x"}]})", false},
      {R"({"schema":"vesk.fix/1","resolved":[{"id":"a","fix":null}]})", true},
      {R"({"schema":"vesk.fix/1","resolved":[{"id":"a","fix":"brew upgrade"}]})", false},
      {R"({"schema":"vesk.fix/1","resolved":[{"id":"a","fix":{"reversible":"no"}}]})", false},
      {R"({"schema":"vesk.fix/1","resolved":[{"id":"a","verify":true}]})", false},
      {R"({"schema":"vesk.fix/1","resolved":[{"id":"a","declined":{"until":1}}]})", false},
      {R"({"schema":"vesk.fix/1","resolved":[{"id":"a","other":[1]}],"x":2})", true},
      {"{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Vesk::fixReport(c.doc).has_value(), c.reads) << c.doc;

  const auto openssl = Vesk::fixReport(test::advisory_fixture("fix-openssl.json"));
  ASSERT_TRUE(openssl.has_value());
  ASSERT_EQ(openssl->resolved.size(), 3u);
  EXPECT_FALSE(openssl->resolved[0].no_fix_because.has_value());
  // The field is optional, so this equality holds only if it is present and false; an absent one
  // would fail.
  EXPECT_EQ(openssl->resolved[0].fix->reversible, false);
  EXPECT_EQ(openssl->resolved[0].fix->howKind(), Vesk::HowKind::command);
  const auto firewall = Vesk::fixReport(test::advisory_fixture("fix-firewall.json"));
  ASSERT_TRUE(firewall.has_value());
  EXPECT_FALSE(firewall->resolved[0].fix.has_value());
}

TEST(VeskFix, HowKinds) {
  // Anything but the exact lower-case words becomes judgment, absent included, so an unfamiliar
  // kind is never shown as a command to run.
  auto kind_of = [](std::optional<std::string> k) {
    Vesk::Fix f;
    f.kind = std::move(k);
    return f.howKind();
  };
  EXPECT_EQ(kind_of("command"), Vesk::HowKind::command);
  EXPECT_EQ(kind_of("settings"), Vesk::HowKind::settings);
  EXPECT_EQ(kind_of("judgment"), Vesk::HowKind::judgment);
  EXPECT_EQ(kind_of("Command"), Vesk::HowKind::judgment);
  EXPECT_EQ(kind_of("SETTINGS"), Vesk::HowKind::judgment);
  EXPECT_EQ(kind_of(std::nullopt), Vesk::HowKind::judgment);
  EXPECT_EQ(Vesk::howKind("settings"), Vesk::HowKind::settings);
  // The free function gives nothing for an unknown word; the fallback to judgment belongs to
  // Fix::howKind.
  EXPECT_FALSE(Vesk::howKind("setting"));
  EXPECT_EQ(Vesk::rawText(Vesk::HowKind::judgment), "judgment");
}

TEST(VeskFix, Scope) {
  struct Case {
    std::string key;
    std::optional<std::string> want;
  };
  // Empty parts between dots are skipped, so "watch..advisory...brew..CVE" reads as watch,
  // advisory, brew, CVE and gives "brew:" plus the name. The first two parts have to match exactly
  // and a third must exist; what follows the third is not used.
  const Case cases[] = {
      {"watch.advisory.brew.CVE-1", "brew:openssl"},
      {"watch.advisory.brew", "brew:openssl"},
      {"watch.advisory", std::nullopt},
      {"watch.advisory.", std::nullopt},
      {"watch..advisory...brew..CVE", "brew:openssl"},
      {".watch.advisory.osv.a.b.c", "osv:openssl"},
      {"watch.Advisory.brew.x", std::nullopt},
      {"posture.advisory.brew.x", std::nullopt},
      {"", std::nullopt},
      {"...", std::nullopt},
  };
  for (const Case& c : cases) {
    Vesk::Finding f;
    f.key = c.key;
    f.name = "openssl";
    EXPECT_EQ(Vesk::scope(f), c.want) << c.key;
  }
}

TEST(VeskFix, IdsToAsk) {
  Vesk::Watch w;
  auto add = [&](std::string key, std::string name, std::string applies, bool declined) {
    Vesk::Finding f;
    f.key = std::move(key);
    f.name = std::move(name);
    f.applies = std::move(applies);
    // An empty Declined still marks the finding as declined, because it is the presence of the
    // value that counts.
    if (declined) f.declined = Vesk::Declined{};
    w.findings.push_back(f);
  };
  add("watch.advisory.brew.1", "openssl", "measured", false);
  add("watch.advisory.brew.2", "openssl", "measured", false);  // same fix id
  add("watch.advisory.brew.3", "git", "measured", true);       // declined still asked
  add("watch.advisory.osv.4", "python", "version_range", false);  // inferred
  add("other.key", "zlib", "measured", false);                   // no fix id
  // Its fix id is "x:y", the same as that of a posture recommendation below, to test duplicates
  // across the two sources.
  add("watch.advisory.x.5", "y", "measured", false);

  Vesk::PostureLine p;
  Vesk::PostureCheck firewall = test::check_of("firewall", "findings");
  firewall.recommendations = {test::rec("fw.on"), test::rec("x:y"), test::rec("fw.stealth")};
  (*firewall.recommendations)[2].declined = Vesk::Declined{};
  // A check that is ok is not asked about, even when it carries recommendations.
  Vesk::PostureCheck ok = test::check_of("ssh", "ok");
  ok.recommendations = {test::rec("never")};
  Vesk::PostureCheck bare = test::check_of("bare", "findings");
  p.checks = {firewall, ok, bare};

  // Watch ids come first, then posture ids, each kept where it is first met: "x:y" stands with the
  // watch ids and is not repeated. The declined fw.stealth follows fw.on.
  EXPECT_EQ(Vesk::fixIDs(w, p), (std::vector<std::string>{"brew:openssl", "brew:git", "x:y",
                                                          "fw.on", "fw.stealth"}));
  // Without the watch, "x:y" takes its posture place between the other two.
  EXPECT_EQ(Vesk::fixIDs(std::nullopt, p),
            (std::vector<std::string>{"fw.on", "x:y", "fw.stealth"}));
  EXPECT_TRUE(Vesk::fixIDs(std::nullopt, std::nullopt).empty());
}

TEST(VeskFix, Verdicts) {
  auto report = [](std::vector<Vesk::Resolved> items) {
    return Vesk::FixReport{"vesk.fix/1", std::move(items)};
  };
  struct Case {
    const char* name;
    std::optional<Vesk::FixReport> report;
    Verdict want;
  };
  // One item with an unknown or missing verify makes the result not determined; failing that, one
  // still open item beats any number of closed ones. The reason joins the bases of the items
  // behind the winning word, each text once and in order. In the mixed case a and b are dropped
  // and c, d, c becomes "c; d". "Closed" counts as unknown there, because the match is exact.
  const Case cases[] = {
      {"no report", std::nullopt, {W::notDetermined, "vesk resolved nothing for this id"}},
      {"empty", report({}), {W::notDetermined, "vesk resolved nothing for this id"}},
      {"closed", report({item("closed", "gone"), item("closed", std::nullopt)}),
       {W::closed, "gone"}},
      {"still open wins over closed",
       report({item("closed", "a"), item("still_open", "b")}), {W::stillOpen, "b"}},
      {"unknown wins over all",
       report({item("closed", "a"), item("still_open", "b"), item(std::nullopt, "c"),
               item("Closed", "d"), item("maybe", "c")}),
       {W::notDetermined, "c; d"}},
      {"repeats once", report({item("closed", "x"), item("closed", "y"), item("closed", "x")}),
       {W::closed, "x; y"}},
      {"no basis", report({item("still_open", std::nullopt)}), {W::stillOpen, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(Vesk::verdict(c.report), c.want) << c.name;

  // The word ends in a single ellipsis character, so the spelling with three dots does not read
  // back below. Nor does "closed", which is the report's verify value and not a verdict word.
  EXPECT_EQ(Vesk::rawText(W::checking), "RE-CHECKING\u2026");
  EXPECT_EQ(Vesk::rawText(W::stillOpen), "STILL OPEN");
  EXPECT_EQ(Vesk::verdictWord("CLOSED"), W::closed);
  EXPECT_EQ(Vesk::verdictWord("RE-CHECKING..."), std::nullopt);
  EXPECT_EQ(Vesk::verdictWord("closed"), std::nullopt);
}

TEST(VeskFix, DeclineUntil) {
  const auto utc = ovix::text::TimeZone::utc();
  // value() throws for a zone that is not found, so the test stops here instead of using an empty
  // result.
  const auto tokyo = ovix::text::TimeZone::named("Asia/Tokyo").value();
  const auto paris = ovix::text::TimeZone::named("Europe/Paris").value();
  // 2026-03-28 23:30 UTC: already the 29th in Tokyo; Paris moves its clocks on the 29th.
  const std::int64_t from = 1774740600;
  struct Case {
    std::optional<std::int64_t> days;
    const ovix::text::TimeZone* zone;
    std::optional<std::string> want;
  };
  // Days are counted on the calendar of the zone. In Paris the start is 00:30 on the 29th, a day
  // of only 23 hours, and one day on is the 30th. From 28 March, 30 days means 3 to the end of
  // March and 27 in April. Zero gives the starting day itself and negative counts go back. Counts
  // beyond the calendar give no day instead of wrapping round.
  const Case cases[] = {
      {std::nullopt, &utc, std::nullopt},
      {0, &utc, "2026-03-28"},
      {0, &tokyo, "2026-03-29"},
      {1, &paris, "2026-03-30"},
      {30, &utc, "2026-04-27"},
      {-1, &utc, "2026-03-27"},
      {-28, &utc, "2026-02-28"},
      {365, &utc, "2027-03-28"},
      {std::int64_t{1} << 40, &utc, std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), &utc, std::nullopt},
  };
  // The cases hold pointers to the zones declared above, which must stay alive through this loop.
  for (const Case& c : cases) {
    EXPECT_EQ(Vesk::declineUntil(c.days, from, *c.zone), c.want) << c.days.value_or(-1) << " in " << c.zone->id();
  }
  // Years below 1000 keep four digits; before 1582 the calendar reckons as the Julian one.
  EXPECT_EQ(Vesk::declineUntil(0, -50000000000, utc), "0385-07-24");
  // A starting point beyond the calendar's range has no day.
  EXPECT_EQ(Vesk::declineUntil(0, std::numeric_limits<std::int64_t>::max(), utc), std::nullopt);
}

}  // namespace
}  // namespace mox
