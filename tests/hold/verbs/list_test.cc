/*
 * Turns stored session records, kept as loose JSON, into rows and printed lines, and checks the
 * exact result. A record and its id go through listing_row or recovery_row, which settle missing
 * and mistyped fields; listing_line and recovery_line then print the finished row, so the line
 * tests cover both steps. list_rows and survey_sessions decide which records get a row, and the
 * survey also names the expired ones. The boot identity, the liveness probe, the folder test and
 * the current time are arguments here, which lets the tests fix them.
 */
#include "hold/verbs/list.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "base/json_writer.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

const std::string kBoot = "boottime:100.000000";
const std::string kOldBoot = "boottime:50.000000";

// Only "/d" is a folder.
bool only_d(const std::string& path) { return path == "/d"; }

// Comparing text is stricter than comparing Json values: it also pins the exact set of keys and
// tells 5 from 5.0, which compare equal as Json.
std::string json_text(const Json& value) { return json::write(value).value(); }

// A record without a usable boot_id (no object, no key, a number, an empty string) gives
// "unknown". With one, "restart" needs a current identity that differs from it; when the current
// identity is empty, a restart can't be shown and the answer is "crash".
TEST(LostReason, FromTheBootIdentities) {
  struct Case {
    // Braces nest as case, object, pair. With one level less, {"boot_id", 7} would become an array
    // of two elements instead of an object.
    Json record;
    std::string boot;
    const char* lost;
  } cases[] = {
      {Json::array(), kBoot, "unknown"},
      {Json::object(), kBoot, "unknown"},
      {{{"boot_id", 7}}, kBoot, "unknown"},
      {{{"boot_id", ""}}, kBoot, "unknown"},
      {{{"boot_id", kOldBoot}}, "", "crash"},
      {{{"boot_id", kBoot}}, kBoot, "crash"},
      {{{"boot_id", kOldBoot}}, kBoot, "restart"},
  };
  for (const Case& c : cases) EXPECT_EQ(lost_reason(c.record, c.boot), c.lost) << c.record;
}

// The folder is checked before anything about the lane: "missing folder wins" also has an empty
// session id and an unknown tool, yet reports cwd_missing. Only an agent lane needs a session id
// and a known tool; a terminal session needs just its folder.
TEST(RecoveryRow, Resumability) {
  struct Case {
    const char* what;
    Json record;
    Json reason;  // null: resumable
  } cases[] = {
      {"terminal session", {{"cwd", "/d"}, {"lane", "raw"}}, nullptr},
      {"no lane is a terminal session", {{"cwd", "/d"}}, nullptr},
      {"missing folder", {{"cwd", "/gone"}}, "cwd_missing"},
      {"no cwd", Json::object(), "cwd_missing"},
      {"cwd not a string", {{"cwd", 5}}, "cwd_missing"},
      {"missing folder wins",
       {{"cwd", "/gone"}, {"lane", "agent"}, {"source", "x"}, {"agent_session_id", ""}},
       "cwd_missing"},
      {"lane without session id",
       {{"cwd", "/d"}, {"lane", "agent"}, {"source", "codex"}, {"agent_session_id", ""}},
       "no_session_id"},
      {"lane, session id missing", {{"cwd", "/d"}, {"lane", "agent"}, {"source", "codex"}},
       "no_session_id"},
      // A lane's own placeholder, as older holders wrote it, is the id of no tool's session.
      {"lane with its placeholder id",
       {{"cwd", "/d"}, {"lane", "agent"}, {"source", "grok"}, {"agent_session_id", "ovix-0123456789abcdef012345"}},
       "no_session_id"},
      {"codex lane",
       {{"cwd", "/d"}, {"lane", "agent"}, {"source", "codex"}, {"agent_session_id", "s"}},
       nullptr},
      {"sorl lane",
       {{"cwd", "/d"}, {"lane", "agent"}, {"source", "sorl"}, {"agent_session_id", "s"}},
       nullptr},
      {"unknown tool",
       {{"cwd", "/d"}, {"lane", "agent"}, {"source", "gpt"}, {"agent_session_id", "s"}},
       "vendor_no_resume"},
      {"no tool", {{"cwd", "/d"}, {"lane", "agent"}, {"agent_session_id", "s"}},
       "vendor_no_resume"},
  };
  for (const Case& c : cases) {
    // The row is const, so indexing it can't add a missing key. recovery_row must therefore write
    // "reason" even when it is null, as callers may index it the same way.
    const Json row = recovery_row("ab", c.record, kBoot, only_d);
    EXPECT_EQ(row["reason"], c.reason) << c.what;
    EXPECT_EQ(row["resumable"], c.reason.is_null()) << c.what;
  }
}

// The first record has nearly every field. The id comes from the argument and not from the
// record's "not-this", and boot_id, last_output_at and extra don't reach the row. The command is
// passed on as it is, number included.
TEST(RecoveryRow, KeysAndValues) {
  const Json record = {{"agent_session_id", "s1"}, {"boot_id", kOldBoot}, {"command", {"zsh", 1}},
                       {"created_at", 5}, {"crew", "C"}, {"cwd", "/d"}, {"dismissed", true},
                       {"holder", "ovix-hold 0.1"}, {"id", "not-this"}, {"lane", "agent"},
                       {"last_seen", "later"}, {"last_output_at", nullptr}, {"mode", "plan"},
                       {"source", "claude"}, {"extra", 1}};
  // last_seen is a string and last_output_at is null, so lost_at falls back to created_at. It is
  // written as 5.0, while created_at itself stays 5.
  EXPECT_EQ(json_text(recovery_row("ab", record, kBoot, only_d)),
            R"({"agent_session_id":"s1","command":["zsh",1],"created_at":5,"crew":"C","cwd":"/d",)"
            R"("dismissed":true,"effort":null,"holder":"ovix-hold 0.1","id":"ab","lane":"agent",)"
            R"("lost":"restart","lost_at":5.0,"mode":"plan","model":null,"reason":null,)"
            R"("recover":["ovix-hold","recover","ab"],"resumable":true,"source":"claude"})");

  // recovered_from only when the record has it; dismissed only for the boolean true.
  const Json sparse = {{"recovered_from", nullptr}, {"dismissed", "true"}, {"lane", 3},
                       {"last_output_at", 1.25}, {"created_at", 9}};
  // Defaults for absent or mistyped fields: lane 3 becomes "raw", a missing cwd becomes "", other
  // absent fields become null. lost_at is 1.25 because last_output_at is tried before created_at.
  EXPECT_EQ(json_text(recovery_row("cd", sparse, "", only_d)),
            R"({"agent_session_id":null,"command":null,"created_at":9,"crew":null,"cwd":"",)"
            R"("dismissed":false,"effort":null,"holder":null,"id":"cd","lane":"raw",)"
            R"("lost":"unknown","lost_at":1.25,"mode":null,"model":null,"reason":"cwd_missing",)"
            R"("recover":["ovix-hold","recover","cd"],"recovered_from":null,"resumable":false,)"
            R"("source":null})");
}

TEST(RecoveryRow, LostAtIsTheFirstTimeThatIsANumber) {
  struct Case {
    Json record;
    Json lost_at;
  } cases[] = {
      {{{"last_seen", 3.5}, {"last_output_at", 2}, {"created_at", 1}}, 3.5},
      {{{"last_seen", "x"}, {"last_output_at", 2}, {"created_at", 1}}, 2.0},
      {{{"last_seen", nullptr}, {"created_at", 1}}, 1.0},
      {Json::object(), nullptr},
  };
  for (const Case& c : cases) {
    const Json row = recovery_row("ab", c.record, kBoot, only_d);
    EXPECT_EQ(row["lost_at"], c.lost_at) << c.record;
    // The equality above would accept an integer 2 for 2.0, so the float type needs its own check.
    if (c.lost_at.is_number()) {
      EXPECT_TRUE(row["lost_at"].is_number_float()) << c.record;
    }
  }
}

Json row(const char* id, const char* lost, Json lost_at) {
  return {{"id", id}, {"lost", lost}, {"lost_at", lost_at}};
}

// There are two groups only: restarts, then crash and unknown mixed by time. That is why h,
// unknown at 2500, stands between the crashes f at 3000.1 and a at 2000.
TEST(CmpLostAt, RestartsFirstThenNewestFirst) {
  std::vector<Json> rows = {
      row("a", "crash", 2000.0),    row("b", "restart", 1000.0), row("c", "unknown", nullptr),
      row("d", "crash", 3000.9),    row("e", "restart", 1500.0), row("f", "crash", 3000.1),
      row("g", "restart", nullptr), row("h", "unknown", 2500.0),
  };
  // The sort must be stable: cmp_lost_at sees d and f as equal, and only their input order keeps d
  // first.
  std::stable_sort(rows.begin(), rows.end(), cmp_lost_at);
  std::string order;
  for (const Json& r : rows) order += r["id"].get<std::string>();
  // d and f share their whole second and keep their id order; rows without a time come last in
  // their group.
  EXPECT_EQ(order, "ebgdfhac");
}

TEST(ListingRow, FifteenKeys) {
  const Json record = {{"holder_pid", 42}, {"viewers", 0}, {"id", "other"}, {"extra", true}};
  const Json row = listing_row("ab", record, true);
  // The holder text is the default for a record that names no holder. Its line needs the j
  // delimiter because the text contains )" and would end a plain raw string early.
  EXPECT_EQ(json_text(row),
            R"({"agent_state":null,"cli_answers":null,"command":null,"crew":null,"cwd":null,)"
            R"j("holder":"mox-hold (swift)","holder_alive":true,"holder_pid":42,"id":"ab",)j"
            R"("lane":"raw","orphan":true,"pid":null,"source":null,"state":null,"viewers":0})");
}

// A holder_pid that is null or no integer becomes 0. Viewers that are missing or no number become
// null, and orphan is then null too for a live holder, since nobody knows whether someone watches.
// Only a live holder with exactly 0 viewers is an orphan.
TEST(ListingRow, PidViewersAndOrphan) {
  struct Case {
    Json record;
    bool alive;
    Json holder_pid, viewers, orphan;
  } cases[] = {
      {{{"holder_pid", nullptr}, {"viewers", 0}}, false, 0, 0, false},
      {{{"holder_pid", 2.5}, {"viewers", 2}}, true, 0, 2, false},
      {{{"holder_pid", 7}}, true, 7, nullptr, nullptr},
      {{{"holder_pid", 7}, {"viewers", "0"}}, true, 7, nullptr, nullptr},
      {{{"holder_pid", 7}, {"viewers", 0}}, true, 7, 0, true},
  };
  for (const Case& c : cases) {
    const Json r = listing_row("ab", c.record, c.alive);
    EXPECT_EQ(r["holder_pid"], c.holder_pid) << c.record;
    EXPECT_EQ(r["viewers"], c.viewers) << c.record;
    EXPECT_EQ(r["orphan"], c.orphan) << c.record;
  }
}

// Crew is padded to 10 and state to 14, each followed by a space. An agent lane with a source
// shows source:agent_state in the state column. Command parts that aren't strings are skipped (the
// 5 after codex), and a command that is no array prints nothing, leaving the space before it.
TEST(ListingLine, Format) {
  struct Case {
    Json record;
    bool alive;
    const char* line;
  } cases[] = {
      {{{"holder_pid", 10}, {"crew", "CREW"}, {"state", "idle"}, {"pid", 11}, {"viewers", 1},
        {"command", {"/bin/zsh", "-l"}}},
       true, "ab CREW       idle           holder=10 pid=11 viewers=1 /bin/zsh -l\n"},
      {{{"holder_pid", 10}, {"crew", "C"}, {"lane", "agent"}, {"source", "codex"},
        {"agent_state", "WORKING"}, {"state", "working"}, {"pid", 0}, {"viewers", 0},
        {"command", {"codex", 5, "app-server"}}},
       false, "ab C          codex:WORKING  holder=10(dead) pid=0 viewers=0 codex app-server\n"},
      // An agent lane without a source word shows its state word; values are never cut.
      {{{"holder_pid", nullptr}, {"crew", "a-crew-longer-than-ten"}, {"lane", "agent"},
        {"state", "a-state-longer-than-14"}, {"pid", "x"}, {"command", "sh"}},
       false,
       "ab a-crew-longer-than-ten a-state-longer-than-14 holder=0(dead) pid=\"x\" viewers=? \n"},
      // Padding counts characters, not bytes.
      {{{"holder_pid", 3}, {"crew", "équipe"}}, true,
       "ab équipe                    holder=3 pid=null viewers=? \n"},
      // Control characters from a record (a title change, a screen clear, a carriage return that
      // would overwrite the line) are shown escaped.
      {{{"holder_pid", 3}, {"crew", "\x1b]0;pwned\x07"}, {"state", "idle\r"}, {"pid", 4},
        {"viewers", 0}, {"command", {"sh", "\x1b[2J"}}},
       true, "ab \\x1b]0;pwned\\x07 idle\\r          holder=3 pid=4 viewers=0 sh \\x1b[2J\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(listing_line(listing_row("ab", c.record, c.alive)), c.line);
}

TEST(ListRows, OnlyObjectsWithHolderPidAndOrphans) {
  const std::vector<StoredRecord> records = {
      {"a", {{"holder_pid", 1}, {"viewers", 0}}},  // live by the probe below
      {"b", {{"holder_pid", 2}, {"viewers", 0}}},
      {"c", {{"viewers", 0}}},
      {"d", Json::array()},
      {"e", {{"holder_pid", 1}, {"viewers", 2}}},
      {"f", {{"holder_pid", 1}}},
  };
  // Indexing a const record requires the key to exist, and an array throws on a string key.
  // list_rows must therefore drop c and d before it calls the probe.
  auto live = [](const StoredRecord& r, std::string_view) { return r.record["holder_pid"] == 1; };
  auto ids = [](const std::vector<Json>& rows) {
    std::string out;
    for (const Json& r : rows) out += r["id"].get<std::string>();
    return out;
  };
  EXPECT_EQ(ids(list_rows(records, kBoot, false, live)), "abef");
  // b is dead, e has two viewers and f has an unknown count, so its null orphan doesn't pass as
  // true.
  EXPECT_EQ(ids(list_rows(records, kBoot, true, live)), "a");
}

TEST(Survey, LostSessionsOfThisProgramAndExpiry) {
  // A fixed whole second keeps the arithmetic exact, so a and b fall precisely on either side of
  // the expiry limit.
  const double now = 2'000'000'000.0;
  auto lost = [&](double at) {
    return Json{{"holder_pid", 5}, {"holder", "ovix-hold 0.1.0"}, {"cwd", "/d"}, {"last_seen", at}};
  };
  Json exited = lost(now);
  exited["state"] = "exited";
  Json swift = lost(now);
  swift["holder"] = "mox-hold (swift)";
  Json no_holder = lost(now);
  no_holder.erase("holder");
  // Thirty days old on purpose: a record without a holder_pid must be left out of the expired list
  // as well as the rows.
  Json no_pid = lost(now - 30 * 86400);
  no_pid.erase("holder_pid");
  // With last_seen gone no time is left at all, so its age is unknown and it is kept.
  Json timeless = lost(0);
  timeless.erase("last_seen");
  Json live_one = lost(now);
  live_one["holder_pid"] = 6;

  const std::vector<StoredRecord> records = {
      {"a", lost(now - kLostExpirySecs)},      // exactly 14 days: kept
      {"b", lost(now - kLostExpirySecs - 1)},  // one second more: expired
      {"c", exited}, {"d", swift}, {"e", no_holder}, {"f", no_pid}, {"g", timeless},
      {"h", live_one}, {"i", Json("not an object")},
      {"j", lost(-5)},  // a time before the epoch never expires
  };
  auto live = [](const StoredRecord& r, std::string_view) { return r.record["holder_pid"] == 6; };
  const Survey got = survey_sessions(records, kBoot, now, live, only_d);
  std::string ids;
  for (const Json& r : got.rows) ids += r["id"].get<std::string>();
  // Rows keep the order of the records; cmp_lost_at would have put g, which has no time, after j.
  // The exited, live and foreign sessions appear in neither list.
  EXPECT_EQ(ids, "agj");
  EXPECT_EQ(got.expired, std::vector<std::string>{"b"});
}

// Crew is padded to 10, the tool to 8 and the lost word to 7. The tool column shows the source, or
// the lane when there is none, as "raw" in the second record. A null reason prints as "resumable",
// and a crew that isn't a string leaves its column blank.
TEST(RecoveryLine, Format) {
  const Json lane = {{"holder_pid", 5}, {"crew", "C"}, {"cwd", "/d"}, {"lane", "agent"},
                     {"source", "codex"}, {"boot_id", kOldBoot}, {"dismissed", true}};
  EXPECT_EQ(recovery_line(recovery_row("ab", lane, kBoot, only_d)),
            "ab C          codex    restart no_session_id (dismissed) /d\n");
  const Json raw = {{"holder_pid", 5}, {"crew", 7}, {"cwd", "/d"}, {"boot_id", kBoot}};
  EXPECT_EQ(recovery_line(recovery_row("cd", raw, kBoot, only_d)),
            "cd            raw      crash   resumable /d\n");
  const Json long_source = {
      {"holder_pid", 5}, {"crew", "C"}, {"cwd", "/x"}, {"source", "a-long-tool"}};
  EXPECT_EQ(recovery_line(recovery_row("ef", long_source, kBoot, only_d)),
            "ef C          a-long-tool unknown cwd_missing /x\n");
}

}  // namespace
}  // namespace ovix
