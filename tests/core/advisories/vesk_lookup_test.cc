/*
 * Checks how a typed advisory id is trimmed and validated, and how the exit status and JSON output
 * of a vesk lookup become a headline, tone, rows, notes and a follow-up command. The JSON is
 * assembled by hand: a small wrapper adds extra members to a valid envelope, and prepared findings
 * are spliced into it. The result goes through Vesk::lookupAnswer with a fixed id and tool path.
 * Outcomes without rows are compared as whole answers, while those with rows are checked field by
 * field.
 */
#include "core/advisories/vesk_lookup.h"

#include <string>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Tone = Vesk::LookupAnswer::Tone;

// The expected command joins the tool path and the id that answer() passes in, so a change to
// either must be made in both places.
const std::string kCheck = "/opt/bin/vesk lookup CVE-2025-1 --json";

// Extra members must start with a comma, since they are pasted right after "known":true. An empty
// string gives the smallest document the reader accepts.
std::string doc(const std::string& members) {
  return R"({"schema":"vesk.lookup/1","id":"CVE-2025-1","known":true)" + members + "}";
}

// Has no fix member, which is what leads to the single explanatory step expected in the row test.
const std::string kMeasured =
    R"({"key":"watch.advisory.brew.CVE-2025-1","name":"openssl","installed":"3.1",)"
    R"("cve":"CVE-2025-1","severity":"high","applies":"measured","state":"action"})";
const std::string kInferred =
    R"({"key":"watch.advisory.osv.CVE-2025-1","name":"python","cve":"CVE-2025-1",)"
    R"("severity":"moderate","applies":"version_range","inferred_because":"same_version_range",)"
    R"("summary":"s","check":"python3 -V"})";
// Leaves out severity, summary and inferred_because, so the optional parts of its row must stay
// unset.
const std::string kBareInferred =
    R"({"key":"k","name":"node","cve":"CVE-2025-1","applies":"name"})";

Vesk::LookupAnswer answer(std::int32_t exit, const std::string& data) {
  return Vesk::lookupAnswer("CVE-2025-1", exit, data, "/opt/bin/vesk");
}

// The first character must be an ASCII letter or digit, while later ones may also be hyphens,
// underscores, colons or dots. Outer whitespace is trimmed, including the Unicode line separator
// U+2028, but whitespace inside the id rejects it. The 100000-character case shows that length
// alone is no reason for rejection.
TEST(VeskLookup, Query) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"  CVE-2025-1234\n", "CVE-2025-1234"},
      {"\t GHSA-abcd-efgh-ijkl\r\n\u2028", "GHSA-abcd-efgh-ijkl"},
      {"PYSEC-2024_1:a.b", "PYSEC-2024_1:a.b"},
      {"7", "7"},
      {"", std::nullopt},
      {" \n ", std::nullopt},
      {".CVE", std::nullopt},
      {"-CVE", std::nullopt},
      {":CVE", std::nullopt},
      {"_CVE", std::nullopt},
      {"CVE 2025", std::nullopt},
      {"CVE/2025", std::nullopt},
      {"CVE-2025-\u00E91", std::nullopt},
      {"\u00C9CVE", std::nullopt},
      {"CVE\n1", std::nullopt},
      {std::string(100000, 'a'), std::string(100000, 'a')},
  };
  // Only the first 40 characters are printed, so a failure on the huge input stays readable.
  for (const Case& c : cases) EXPECT_EQ(Vesk::lookupQuery(c.text), c.want) << c.text.substr(0, 40);
}

TEST(VeskLookup, ExitStatusesWithoutRows) {
  // Carries a measured finding, an applicable kernel and unread sources, so the cases below prove
  // that these exit statuses give no rows even when the document has some.
  const std::string full =
      doc(R"(,"findings":[)" + kMeasured + R"(],"kernel":{"applies":true},"not_read":["osv","nvd"])");
  const std::string not_read = "not read: osv \u00B7 nvd";
  struct Case {
    std::int32_t exit;
    std::string data;
    Vesk::LookupAnswer want;
  };
  // Exit 64 gives the same answer for valid JSON and garbage, and offers no command to rerun. For
  // the other statuses an unreadable document wins over the exit status: a finding without a cve,
  // or a second "known" that isn't a boolean, spoils the whole document. Exit 2 stays clear even
  // though the kernel member says it applies.
  const Case cases[] = {
      {64, full,
       {"NOT AN ADVISORY ID", Tone::unknown, {}, {"vesk takes a CVE, GHSA or OSV id: CVE-2025-1"},
        std::nullopt}},
      {64, "garbage",
       {"NOT AN ADVISORY ID", Tone::unknown, {}, {"vesk takes a CVE, GHSA or OSV id: CVE-2025-1"},
        std::nullopt}},
      {0, "not json",
       {"NOT DETERMINED", Tone::unknown, {}, {"vesk's answer (exit 0) is not vesk.lookup/1"},
        kCheck}},
      {0, R"({"schema":"vesk.lookup/2"})",
       {"NOT DETERMINED", Tone::unknown, {}, {"vesk's answer (exit 0) is not vesk.lookup/1"},
        kCheck}},
      {0, doc(R"(,"findings":[{"key":"k","name":"n","applies":"measured"}])"),
       {"NOT DETERMINED", Tone::unknown, {}, {"vesk's answer (exit 0) is not vesk.lookup/1"},
        kCheck}},
      {2, doc(R"(,"known":1)"),
       {"NOT DETERMINED", Tone::unknown, {}, {"vesk's answer (exit 2) is not vesk.lookup/1"},
        kCheck}},
      {3, full,
       {"NOT KNOWN YET \u00B7 REFRESH PENDING", Tone::unknown, {},
        {"vesk has no answer for this id yet. That is not a clear.", not_read}, kCheck}},
      {2, full, {"DOES NOT AFFECT THIS MAC", Tone::clear, {}, {not_read}, kCheck}},
      {2, doc(R"(,"not_read":[])"), {"DOES NOT AFFECT THIS MAC", Tone::clear, {}, {}, kCheck}},
      {1, doc(""), {"NOT DETERMINED", Tone::unknown, {}, {"vesk exited 1"}, kCheck}},
      {-9, full,
       {"NOT DETERMINED", Tone::unknown, {}, {"vesk exited -9", not_read}, kCheck}},
      {-9, "", {"NOT DETERMINED", Tone::unknown, {}, {"vesk's answer (exit -9) is not vesk.lookup/1"},
               kCheck}},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.exit, c.data), c.want) << c.exit << " " << c.data;
}

TEST(VeskLookup, ExitZeroRowsToneAndNotes) {
  // The inferred finding is put first on purpose: the measured one must still come out as the
  // first row.
  const Vesk::LookupAnswer both =
      answer(0, doc(R"(,"findings":[)" + kInferred + "," + kMeasured + "]"));
  EXPECT_EQ(both.head, "AFFECTS THIS MAC");
  EXPECT_EQ(both.tone, Tone::affects);
  ASSERT_EQ(both.rows.size(), 2u);
  EXPECT_EQ(both.rows[0].key(), "TO DO|openssl 3.1");
  EXPECT_EQ(both.rows[0].steps.size(), 1u);
  EXPECT_EQ(both.rows[0].steps[0].why, "vesk gave no fix for this.");
  // Fields not set here keep their defaults, so the whole-row comparison also fails if the reader
  // fills in something extra. The basis turns same_version_range into words by replacing
  // underscores with spaces.
  Vesk::Row inferred;
  inferred.state = "INFERRED";
  inferred.severity = "MODERATE";
  inferred.title = "python";
  inferred.detail = "CVE-2025-1 \u00B7 s";
  inferred.basis = "inferred: same version range";
  inferred.check = "python3 -V";
  EXPECT_EQ(both.rows[1], inferred);
  EXPECT_TRUE(both.notes.empty());
  EXPECT_EQ(both.check, kCheck);

  const Vesk::LookupAnswer only_inferred =
      answer(0, doc(R"(,"findings":[)" + kBareInferred + "]"));
  EXPECT_EQ(only_inferred.head, "MAY AFFECT THIS MAC");
  EXPECT_EQ(only_inferred.tone, Tone::inferred);
  ASSERT_EQ(only_inferred.rows.size(), 1u);
  EXPECT_EQ(only_inferred.rows[0].title, "node");
  EXPECT_EQ(only_inferred.rows[0].detail, "CVE-2025-1");
  // Without inferred_because there is no basis text at all, rather than an empty one.
  EXPECT_FALSE(only_inferred.rows[0].basis.has_value());
  EXPECT_FALSE(only_inferred.rows[0].severity.has_value());

  struct Case {
    std::string members;
    std::string head;
    Tone tone;
    std::vector<std::string> notes;
  };
  // A kernel that applies lifts an inferred answer to AFFECTS. A false or absent "applies" leaves
  // the headline alone and adds no note, even when critical is true. With no findings at all, exit
  // 0 alone still means the Mac is affected.
  const Case cases[] = {
      {R"(,"findings":[)" + kBareInferred + R"(],"kernel":{"applies":true})", "AFFECTS THIS MAC",
       Tone::affects, {"the running kernel: applies"}},
      {R"(,"findings":[)" + kBareInferred + R"(],"kernel":{"applies":false,"critical":true})",
       "MAY AFFECT THIS MAC", Tone::inferred, {}},
      {R"(,"findings":[)" + kBareInferred + R"(],"kernel":{"critical":true})",
       "MAY AFFECT THIS MAC", Tone::inferred, {}},
      {R"(,"kernel":{"applies":true,"critical":true},"not_read":["osv"])", "AFFECTS THIS MAC",
       Tone::affects, {"the running kernel: applies, critical", "not read: osv"}},
      {"", "AFFECTS THIS MAC", Tone::affects, {}},
      {R"(,"findings":[],"not_read":["a","b"])", "AFFECTS THIS MAC", Tone::affects,
       {"not read: a \u00B7 b"}},
  };
  for (const Case& c : cases) {
    const Vesk::LookupAnswer a = answer(0, doc(c.members));
    EXPECT_EQ(a.head, c.head) << c.members;
    EXPECT_EQ(a.tone, c.tone) << c.members;
    EXPECT_EQ(a.notes, c.notes) << c.members;
  }
}

}  // namespace
}  // namespace mox
