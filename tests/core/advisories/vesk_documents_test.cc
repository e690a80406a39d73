/*
 * Checks the readers that turn status and watch documents into typed values, and the small helpers
 * on those values. A reader gives either the whole document or nothing, so the tables pair a JSON
 * text with whether it reads. The fixtures then show that fields land in the right place, and the
 * last test covers how a decline is put into words and JSON.
 */
#include "core/advisories/vesk_documents.h"

#include <string>

#include <gtest/gtest.h>

#include "advisories_fixture.h"

namespace mox {
namespace {

// The smallest finding that reads. Its four fields are all required, and the strict reading table
// leaves out each of them in turn.
const std::string kFinding =
    R"({"key":"watch.advisory.brew.CVE-1","name":"openssl","cve":"CVE-1","applies":"measured"})";

// The finding goes in as raw text, unchecked, so a case can hand over one that must be refused.
std::string watch_with(const std::string& finding) {
  return R"({"schema":"vesk.watch/2","findings":[)" + finding + "]}";
}

TEST(VeskDocuments, StatusFixtureReadsEveryField) {
  const auto s = Vesk::status(test::advisory_fixture("status.json"));
  // Assert, not expect, because the lines below dereference the result.
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->vesk_version, "0.9.4");
  ASSERT_TRUE(s->posture.has_value());
  EXPECT_EQ(s->posture->taken_at, 1765000100);
  EXPECT_EQ(s->posture->not_determined, 1);
  ASSERT_TRUE(s->watch.has_value());
  // The JSON key is "new", which is a keyword in C++, hence the underscore.
  EXPECT_EQ(s->watch->new_, 1);
  EXPECT_EQ(s->watch->inventory_taken_at, 1764999000);
  EXPECT_EQ(s->not_read, std::vector<std::string>{"osv"});
  // Both "posture" and "fleet" timers: the "posture" one counts.
  ASSERT_TRUE(s->postureTimer().has_value());
  EXPECT_EQ(s->postureTimer()->state, "ok");
  EXPECT_EQ(s->postureTimer()->next_tick, 1765003700);
  EXPECT_EQ(s->advisoriesTimer()->state, "ok");
}

TEST(VeskDocuments, StatusTimersAndBareDocument) {
  const auto bare = Vesk::status(R"({"schema":"vesk.status/1"})");
  ASSERT_TRUE(bare.has_value());
  Vesk::Status want;
  want.schema = "vesk.status/1";
  // Comparing with a Status that has only its schema set proves that every other field stays
  // absent, with no invented defaults.
  EXPECT_EQ(*bare, want);
  EXPECT_FALSE(bare->postureTimer().has_value());
  EXPECT_FALSE(bare->advisoriesTimer().has_value());

  // "fleet" stands in as the posture timer only when there is no "posture" one. It is never taken
  // for the advisories timer.
  const auto fleet =
      Vesk::status(R"({"schema":"vesk.status/1","timers":{"fleet":{"state":"stale"}}})");
  ASSERT_TRUE(fleet.has_value());
  EXPECT_EQ(fleet->postureTimer()->state, "stale");
  EXPECT_FALSE(fleet->advisoriesTimer().has_value());
}

TEST(VeskDocuments, SchemasAreComparedExactly) {
  // The comparison ignores neither case nor spaces at either end, and the schema of another kind
  // of document is refused too.
  for (const char* schema : {"vesk.status/2", "Vesk.status/1", "vesk.status/1 ", " vesk.status/1",
                             "vesk.watch/3", ""}) {
    EXPECT_FALSE(Vesk::status(std::string(R"({"schema":")") + schema + "\"}")) << schema;
  }
  for (const char* schema : {"vesk.watch/1", "vesk.watch/4", "VESK.WATCH/2", "vesk.watch/2\n"}) {
    EXPECT_FALSE(Vesk::watch(std::string(R"({"schema":")") + schema + R"(","findings":[]})"))
        << schema;
  }
  // Two watch schemas are accepted, and an empty findings list is a valid document.
  for (const char* schema : {"vesk.watch/2", "vesk.watch/3"}) {
    const auto w = Vesk::watch(std::string(R"({"schema":")") + schema + R"(","findings":[]})");
    ASSERT_TRUE(w.has_value()) << schema;
    EXPECT_TRUE(w->findings.empty());
  }
}

// One wrong value anywhere makes the whole document absent; null leaves a field absent.
TEST(VeskDocuments, StrictReadingIsAllOrNothing) {
  struct Case {
    std::string doc;
    bool reads;
  };
  // The schema and the findings array are required, so null will not do for them, though it will
  // for taken_at. Whole numbers may be written as 1765000000.0 but not with a real fraction, and
  // must fit 64 signed bits: 9223372036854775807 reads, one more does not. Inside counts even null
  // is refused, because each value has to be a number. Unknown keys are skipped whatever they
  // hold, but a wrong type deep inside a known one, such as a text for declined.at, loses the
  // whole document.
  const Case cases[] = {
      {R"({"schema":"vesk.watch/2"})", false},
      {R"({"schema":"vesk.watch/2","findings":null})", false},
      {R"({"schema":"vesk.watch/2","findings":{}})", false},
      {R"({"schema":"vesk.watch/2","findings":[1]})", false},
      {R"({"findings":[]})", false},
      {R"({"schema":null,"findings":[]})", false},
      {R"({"schema":"vesk.watch/2","findings":[],"taken_at":null})", true},
      {R"({"schema":"vesk.watch/2","findings":[],"taken_at":"1765000000"})", false},
      {R"({"schema":"vesk.watch/2","findings":[],"taken_at":1765000000.5})", false},
      {R"({"schema":"vesk.watch/2","findings":[],"taken_at":1765000000.0})", true},
      {R"({"schema":"vesk.watch/2","findings":[],"taken_at":9223372036854775807})", true},
      {R"({"schema":"vesk.watch/2","findings":[],"taken_at":9223372036854775808})", false},
      {R"({"schema":"vesk.watch/2","findings":[],"taken_at":-1e300})", false},
      {R"({"schema":"vesk.watch/2","findings":[],"taken_at":true})", false},
      {R"({"schema":"vesk.watch/2","findings":[],"counts":{"cleared":1,"x":null}})", false},
      {R"({"schema":"vesk.watch/2","findings":[],"counts":{"cleared":1,"x":"2"}})", false},
      {R"({"schema":"vesk.watch/2","findings":[],"counts":[]})", false},
      {R"({"schema":"vesk.watch/2","findings":[],"unknown":{"deep":[null]}})", true},
      {watch_with(kFinding), true},
      {watch_with(R"({"key":"k","name":"n","applies":"measured"})"), false},
      {watch_with(R"({"key":"k","cve":"c","applies":"measured"})"), false},
      {watch_with(R"({"name":"n","cve":"c","applies":"measured"})"), false},
      {watch_with(R"({"key":"k","name":"n","cve":"c"})"), false},
      {watch_with(R"({"key":"k","name":"n","cve":"c","applies":null})"), false},
      {watch_with(R"({"key":"k","name":"n","cve":"c","applies":"m","new":1})"), false},
      {watch_with(R"({"key":"k","name":"n","cve":"c","applies":"m","new":null})"), true},
      {watch_with(R"({"key":"k","name":"n","cve":"c","applies":"m","aliases":["a",2]})"), false},
      {watch_with(R"({"key":"k","name":"n","cve":"c","applies":"m","declined":"yes"})"), false},
      {watch_with(R"({"key":"k","name":"n","cve":"c","applies":"m","declined":{"at":"x"}})"),
       false},
      {watch_with(R"({"key":"k","name":"n","cve":"c","applies":"m","odd":{"x":1}})"), true},
      {"not json", false},
      {"[]", false},
      {"", false},
      {watch_with(kFinding) + " trailing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Vesk::watch(c.doc).has_value(), c.reads) << c.doc;

  // Null for all of "timers" means absent, but null for a single timer is an error. "new" is a
  // number here, so true is refused, whereas in a finding it is a boolean and 1 is refused.
  const Case status_cases[] = {
      {R"({"schema":"vesk.status/1","timers":{"posture":1}})", false},
      {R"({"schema":"vesk.status/1","timers":{"posture":null}})", false},
      {R"({"schema":"vesk.status/1","timers":{"posture":{"state":2}}})", false},
      {R"({"schema":"vesk.status/1","posture":{"exit":1.5}})", false},
      {R"({"schema":"vesk.status/1","posture":null,"watch":null,"timers":null})", true},
      {R"({"schema":"vesk.status/1","not_read":"osv"})", false},
      {R"({"schema":"vesk.status/1","watch":{"new":true}})", false},
  };
  for (const Case& c : status_cases) EXPECT_EQ(Vesk::status(c.doc).has_value(), c.reads) << c.doc;
}

TEST(VeskDocuments, FindingFieldsAndNew) {
  const auto w = Vesk::watch(watch_with(
      R"({"key":"k","name":"n","cve":"c","applies":"measured","new":true,"aliases":["a"],)"
      R"("declined":{"reason":"r"},"taken_at":null})"));
  ASSERT_TRUE(w.has_value());
  ASSERT_EQ(w->findings.size(), 1u);
  // Refers into w, so w has to outlive it.
  const Vesk::Finding& f = w->findings[0];
  EXPECT_EQ(f.new_, true);
  EXPECT_TRUE(f.measured());
  EXPECT_EQ(f.aliases, std::vector<std::string>{"a"});
  EXPECT_EQ(f.declined, (Vesk::Declined{std::nullopt, "r", std::nullopt}));
  EXPECT_FALSE(f.installed.has_value());

  const auto fixture = Vesk::watch(test::advisory_fixture("watch.json"));
  ASSERT_TRUE(fixture.has_value());
  EXPECT_EQ(fixture->findings.size(), 10u);
  // at() throws if the count is missing. This is the 3 that the board's header reports as
  // deferred.
  EXPECT_EQ(fixture->counts->at("deferred"), 3);
  // Relies on the position: the sixth finding in watch.json is an inferred one, so reordering the
  // fixture would break this.
  EXPECT_FALSE(fixture->findings[5].measured());
}

TEST(VeskDocuments, DeclineWordsAndJson) {
  using D = Vesk::Declined;
  // The fields are at, reason and until, and at never shows in the words. A missing end reads "no
  // end". A missing reason takes its separator with it, but an empty one is still a reason, so the
  // text then starts with the separator.
  EXPECT_EQ((D{1, "pinned", "2027-01-01"}).words(), "pinned \u00B7 until 2027-01-01");
  EXPECT_EQ((D{}).words(), "no end");
  EXPECT_EQ((D{std::nullopt, "", std::nullopt}).words(), " \u00B7 no end");
  EXPECT_EQ((D{std::nullopt, std::nullopt, "2027-01-01"}).words(), "until 2027-01-01");

  EXPECT_EQ((D{std::nullopt, "r", std::nullopt}).json().dump(), R"({"reason":"r"})");
  EXPECT_EQ((D{}).json().dump(), "{}");
  EXPECT_EQ((D{5, "r", "d"}).json().dump(), R"({"at":5,"reason":"r","until":"d"})");
}

}  // namespace
}  // namespace mox
