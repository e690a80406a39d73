/*
 * Checks the record kept for one agent session: how it is read from JSON, how its working
 * directory becomes a project label and a transcript path, and how agents with the same label are
 * told apart by number. Most of these functions are static and are tested on plain values;
 * project() and the short form of transcriptPath() are checked on a record that has its fields
 * filled in. The directory slug comes from ContextGauge and is checked next to the path that
 * contains it.
 */
#include "core/transcript/agent_record.h"

#include <gtest/gtest.h>

#include "core/transcript/context_gauge.h"

namespace mox {
namespace {

using Json = nlohmann::json;

// Only a whole-number pid and a string sessionId are required, and without them there is no
// record. In the other fields a value of the wrong type is treated as missing, so the status 3
// reads as "unknown". The pid 7.0 is accepted because it is whole, while 1.5, true and "4242" are
// not.
TEST(AgentRecord, ReadsTolerantly) {
  const auto r = AgentRecord::fromJson({{"pid", 4242}, {"sessionId", "7f3e"}});
  ASSERT_TRUE(r.has_value());
  AgentRecord expected;
  expected.pid = 4242;
  expected.sessionId = "7f3e";
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(r->status, "unknown");
  EXPECT_FALSE(r->startedAt.has_value());

  EXPECT_FALSE(AgentRecord::fromJson({{"pid", "4242"}, {"sessionId", "7f3e"}}).has_value());
  EXPECT_FALSE(AgentRecord::fromJson({{"pid", 4242}}).has_value());
  EXPECT_FALSE(AgentRecord::fromJson({{"pid", true}, {"sessionId", "s"}}).has_value());
  EXPECT_FALSE(AgentRecord::fromJson({{"pid", 1.5}, {"sessionId", "s"}}).has_value());
  EXPECT_FALSE(AgentRecord::fromJson(Json::array()).has_value());

  const auto full = AgentRecord::fromJson({{"pid", 7.0},
                                           {"sessionId", "s"},
                                           {"cwd", "/w"},
                                           {"status", 3},
                                           {"name", "n"},
                                           {"startedAt", 1700000000000.5},
                                           {"kind", "k"},
                                           {"waitingFor", 5},
                                           {"entrypoint", "claude-desktop"},
                                           {"version", "2.1"}});
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->pid, 7);
  EXPECT_EQ(full->status, "unknown");
  // The JSON gives milliseconds and the record holds seconds, with the fraction kept:
  // 1700000000000.5 becomes 1700000000.0005.
  EXPECT_DOUBLE_EQ(*full->startedAt, 1700000000.0005);
  EXPECT_FALSE(full->waitingFor.has_value());
  EXPECT_EQ(full->version, "2.1");
  EXPECT_TRUE(full->desktopSession());
  EXPECT_DOUBLE_EQ(*AgentRecord::fromJson({{"pid", 1}, {"sessionId", "s"}, {"startedAt", 1700000000000}})->startedAt,
                   1700000000.0);
  EXPECT_FALSE(AgentRecord::fromJson({{"pid", 1}, {"sessionId", "s"}, {"startedAt", "2023-11-14"}})->startedAt);
  // The entrypoint must match in full, so a longer name that starts with "claude-desktop" does not
  // count.
  for (const char* e : {"claude-desktop-2", "cli"}) {
    EXPECT_FALSE(AgentRecord::fromJson({{"pid", 1}, {"sessionId", "s"}, {"entrypoint", e}})->desktopSession());
  }
}

// The label is the last part of the path in upper case. It is split at the first ".qiv-", in lower
// case only, and the digits right after the marker become the number: "app.qiv-7b" gives 7, and
// "a.qiv-1.qiv-2" gives 1.
TEST(AgentRecord, ProjectLabels) {
  // Some literals below are broken in two before a letter because a hex escape takes in every hex
  // digit that follows, and "\x9Fe" would be read as one escape.
  struct Case {
    std::string cwd, label;
  } cases[] = {
      {"/Users/dev/src/webapp", "WEBAPP"},
      {"/Users/dev/src/webapp/", "WEBAPP"},
      {"/Users/dev/src/webapp.qiv-12", "WEBAPP \u00B7 INTENT 12"},
      {"/x/app.qiv-7b", "APP \u00B7 INTENT 7"},
      {"/x/app.qiv-", "APP \u00B7 INTENT "},
      {"/x/app.QIV-3", "APP.QIV-3"},
      {"/x/a.qiv-1.qiv-2", "A \u00B7 INTENT 1"},
      {"/x/stra\xC3\x9F" "e", "STRASSE"},
      {"/x/app.qiv-\xD9\xA3\xD9\xA4x", "APP \u00B7 INTENT \xD9\xA3\xD9\xA4"},  // Arabic-Indic digits
      {"/", "/"},
      {"", ""},
      {"relative", "RELATIVE"},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentRecord::projectName(c.cwd), c.label) << c.cwd;
  AgentRecord r;
  r.cwd = "/p/web";
  EXPECT_EQ(r.project(), "WEB");
}

// Slashes and dots in the directory become dashes, while underscores and spaces stay. The session
// id becomes the file name unchanged, so it is checked before a path is made.
TEST(AgentRecord, TranscriptPaths) {
  EXPECT_EQ(AgentRecord::transcriptPath("/Users/dev", "/Users/dev/web.app", "7f3e"),
            "/Users/dev/.claude/projects/-Users-dev-web-app/7f3e.jsonl");
  EXPECT_EQ(AgentRecord::transcriptPath("/Users/dev", "/Users/dev/my_app 2", "7f3e"),
            "/Users/dev/.claude/projects/-Users-dev-my_app 2/7f3e.jsonl");
  EXPECT_EQ(ContextGauge::projectSlug("/a.b/c_d e"), "-a-b-c_d e");
  AgentRecord r;
  r.cwd = "/w";
  r.sessionId = "ab-12";
  EXPECT_EQ(r.transcriptPath("/h"), "/h/.claude/projects/-w/ab-12.jsonl");
  // Ids that are not plain names make no path.
  for (const std::string id : {"", "../x", "a/b", "a.b", "a b", "a_b", "a\xE2\x80\xAE" "b"}) {
    EXPECT_EQ(AgentRecord::transcriptPath("/h", "/w", id), std::nullopt) << id;
  }
  EXPECT_TRUE(AgentRecord::isSafeSessionId("Caf\xC3\xA9-\xD9\xA3"));  // letters and digits of any script
  EXPECT_FALSE(AgentRecord::isSafeSessionId("\xC2\xBD"));             // a number, not a digit
}

TEST(AgentRecord, Numbering) {
  using Agent = AgentRecord::Agent;
  // The second argument holds the names already given, and these are kept: agent 1 stays "WEBAPP"
  // although agent 2 started an hour earlier.
  EXPECT_EQ(AgentRecord::numbered({{1, "WEBAPP", 10 * 3600.0}, {2, "WEBAPP", 9 * 3600.0}, {3, "WEBAPP", std::nullopt}},
                                  {{1, "WEBAPP"}}),
            (std::map<std::int64_t, std::string>{{1, "WEBAPP"}, {2, "WEBAPP\u00B72"}, {3, "WEBAPP\u00B73"}}));
  // A name whose agent is gone is dropped from the result.
  EXPECT_EQ(AgentRecord::numbered({}, {{9, "OLD"}}), (std::map<std::int64_t, std::string>{}));
  // An agent that has a name keeps it even when its project is now a different one.
  EXPECT_EQ(AgentRecord::numbered({Agent{9, "NEW", std::nullopt}}, {{9, "OLD"}}),
            (std::map<std::int64_t, std::string>{{9, "OLD"}}));
  // With equal start times the lower pid comes first, which keeps the numbering the same whatever
  // order the agents are given in.
  EXPECT_EQ(AgentRecord::numbered({{5, "P", 1.0}, {4, "P", 1.0}}, {}),
            (std::map<std::int64_t, std::string>{{4, "P"}, {5, "P\u00B72"}}));
  // Fresh agents of one project, earliest first; ones without a start time come last.
  EXPECT_EQ(AgentRecord::numbered({{1, "A", std::nullopt}, {2, "A", 50.0}, {3, "B", 1.0}}, {}),
            (std::map<std::int64_t, std::string>{{1, "A\u00B72"}, {2, "A"}, {3, "B"}}));
}

}  // namespace
}  // namespace mox
