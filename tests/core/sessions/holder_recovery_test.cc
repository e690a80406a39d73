/*
 * Checks the reading of what the holder prints and leaves behind. rows() turns a JSON array into
 * lost sessions, holderAlive() judges a record against the boot time and a process probe, and
 * outcome() with line() turns the status and output of a recover call into a result and its
 * display text. The larger tests are tables: a case pairs an input with the expected value, and
 * one loop runs them all. No holder needs to run, as the JSON is given as text and holderAlive()
 * gets a stub probe.
 */
#include "core/sessions/holder_recovery.h"

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "base/pid.h"

namespace mox::holder_recovery_test {
namespace {

using namespace HolderRecovery;
using Json = nlohmann::json;

// A row as the holder prints it, with every key.
const char* const kFullRow = R"({
  "agent_session_id": "4f1c-77", "command": ["codex", "app-server"], "created_at": 1714000000,
  "crew": "LANES", "cwd": "/src/app", "dismissed": false, "effort": "high", "holder": "ovix-hold 0.1.0",
  "id": "ab12", "lane": "agent", "lost": "restart", "lost_at": 1714000100.5, "mode": "plan",
  "model": "gpt-5", "reason": null, "recover": ["ovix-hold", "recover", "ab12"], "resumable": true,
  "source": "codex"})";

// One row element from the full row with some keys replaced (null: the key removed).
std::string row_with(const Json& changes) {
  Json row = Json::parse(kFullRow);
  for (const auto& [key, value] : changes.items()) {
    // A row without "lost" makes rows() refuse the whole answer, while "lost": null is readable
    // and means unknown. So null is stored for this key, and removes the key in all other cases:
    // {"crew", nullptr} gives a row with no crew.
    if (value.is_null() && key != "lost") {
      row.erase(key);
    } else {
      row[key] = value;
    }
  }
  return row.dump();
}

// want sets nothing for created_at, recover or the null reason; their presence must not spoil the
// row.
TEST(HolderRows, ReadsEveryFieldOfAFullRow) {
  const auto got = rows(std::string("[") + kFullRow + "]");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  Row want;
  want.id = "ab12";
  want.crew = "LANES";
  want.cwd = "/src/app";
  want.lane = "agent";
  want.source = "codex";
  want.agentSessionId = "4f1c-77";
  want.command = {"codex", "app-server"};
  want.lost = Lost::restart;
  want.lostAt = 1714000100.5;
  want.model = "gpt-5";
  want.mode = "plan";
  want.effort = "high";
  want.dismissed = false;
  want.resumable = true;
  want.holder = "ovix-hold 0.1.0";
  EXPECT_EQ((*got)[0], want);

  // The copy may differ in the flag alone: with the flag set back it must equal the original.
  Row dismissed = want.dismissedCopy();
  EXPECT_TRUE(dismissed.dismissed);
  dismissed.dismissed = false;
  EXPECT_EQ(dismissed, want);
}

// Damage to the answer itself gives no list at all, even when an earlier row was good. An element
// that is no object and a row lacking "lost" both count as such damage, unlike the bad fields
// tested below.
TEST(HolderRows, AnswersThatAreRefusedWhole) {
  const char* refused[] = {
      "",
      "not json",
      "{}",
      R"({"rows":[]})",
      "[\"ab12\"]",
      "[[]]",
      "[null]",
      ("[{\"id\":\"ab12\",\"cwd\":\"/\",\"lane\":\"raw\",\"lost_at\":1,\"lost\":\"crash\"},"
       "{\"id\":\"cd34\",\"cwd\":\"/\",\"lane\":\"raw\",\"lost_at\":1}]"),  // the second lacks "lost"
      "[{\"lost\":\"crash\"}",                                              // cut short
      "[{\"lost\":\"cr\xff\"}]",                                            // not UTF-8
      "\xEF\xBB\xBF[]",                                                     // a byte-order mark
  };
  for (const char* bytes : refused) EXPECT_FALSE(rows(bytes)) << bytes;

  // An empty array is a valid answer, so the optional holds an empty list. That keeps "nothing to
  // recover" apart from "could not be read".
  const auto empty = rows(" [ ]\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// A bad value in an optional field reads as absent, empty, false or unknown and the row stays. A
// bad id, cwd, lane or lost_at drops that one row and leaves its neighbours.
TEST(HolderRows, FieldsReadLenientlyAndRowsWithoutTheirKeysAreSkipped) {
  struct Case {
    const char* what;
    Json changes;
    bool kept;
    // Null for dropped rows, which leave nothing to look at; calling an empty std::function would
    // throw.
    std::function<void(const Row&)> check;
  };
  // Flags take booleans and the numbers 1 and 0, so 1.0 is true, while 2 and "true" read as false.
  // An empty crew is kept, but an empty agent_session_id reads as absent. One number inside
  // command empties the whole list instead of dropping just that element.
  const std::vector<Case> cases = {
      {"lost null", {{"lost", nullptr}}, true, [](const Row& r) { EXPECT_EQ(r.lost, Lost::unknown); }},
      {"lost capitalised", {{"lost", "Restart"}}, true,
       [](const Row& r) { EXPECT_EQ(r.lost, Lost::unknown); }},
      {"lost a number", {{"lost", 1}}, true, [](const Row& r) { EXPECT_EQ(r.lost, Lost::unknown); }},
      {"lost crash", {{"lost", "crash"}}, true, [](const Row& r) { EXPECT_EQ(r.lost, Lost::crash); }},
      {"lost unknown", {{"lost", "unknown"}}, true,
       [](const Row& r) { EXPECT_EQ(r.lost, Lost::unknown); }},
      {"empty agent session", {{"agent_session_id", ""}}, true,
       [](const Row& r) { EXPECT_FALSE(r.agentSessionId); }},
      {"agent session a number", {{"agent_session_id", 7}}, true,
       [](const Row& r) { EXPECT_FALSE(r.agentSessionId); }},
      {"empty crew kept", {{"crew", ""}}, true, [](const Row& r) { EXPECT_EQ(r.crew, ""); }},
      {"crew missing", {{"crew", nullptr}}, true, [](const Row& r) { EXPECT_FALSE(r.crew); }},
      {"crew a number", {{"crew", 5}}, true, [](const Row& r) { EXPECT_FALSE(r.crew); }},
      {"command with a number", {{"command", {"codex", 1}}}, true,
       [](const Row& r) { EXPECT_TRUE(r.command.empty()); }},
      {"command a string", {{"command", "codex"}}, true,
       [](const Row& r) { EXPECT_TRUE(r.command.empty()); }},
      {"flags as 1 and 0", {{"dismissed", 1}, {"resumable", 0}}, true,
       [](const Row& r) {
         EXPECT_TRUE(r.dismissed);
         EXPECT_FALSE(r.resumable);
       }},
      {"flags as 1.0", {{"dismissed", 1.0}}, true, [](const Row& r) { EXPECT_TRUE(r.dismissed); }},
      {"no flags: 2 and a string", {{"dismissed", 2}, {"resumable", "true"}}, true,
       [](const Row& r) {
         EXPECT_FALSE(r.dismissed);
         EXPECT_FALSE(r.resumable);
       }},
      {"flags missing", {{"dismissed", nullptr}, {"resumable", nullptr}}, true,
       [](const Row& r) {
         EXPECT_FALSE(r.dismissed);
         EXPECT_FALSE(r.resumable);
       }},
      {"lost_at an integer", {{"lost_at", 1714000100}}, true,
       [](const Row& r) { EXPECT_EQ(r.lostAt, 1714000100.0); }},
      {"optional texts of other types", {{"model", true}, {"mode", 1}, {"effort", Json::array()},
                                         {"reason", Json::object()}, {"holder", 2}, {"source", 3}},
       true,
       [](const Row& r) {
         EXPECT_FALSE(r.model || r.mode || r.effort || r.reason || r.holder || r.source);
       }},
      {"lost_at a string", {{"lost_at", "1714000100"}}, false, nullptr},
      {"lost_at null", {{"lost_at", nullptr}}, false, nullptr},
      {"lost_at a boolean", {{"lost_at", true}}, false, nullptr},
      {"id missing", {{"id", nullptr}}, false, nullptr},
      {"id a number", {{"id", 12}}, false, nullptr},
      {"cwd missing", {{"cwd", nullptr}}, false, nullptr},
      {"lane a number", {{"lane", 1}}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row under test between two good rows: a skipped row leaves the others in order.
    const std::string bytes = "[" + row_with({{"id", "0001"}}) + "," + row_with(c.changes) + "," +
                              row_with({{"id", "0003"}}) + "]";
    const auto got = rows(bytes);
    ASSERT_TRUE(got);
    // This has to stop the test on a mismatch, because index 1 below is the tested row only when
    // all three came back.
    ASSERT_EQ(got->size(), c.kept ? 3u : 2u);
    EXPECT_EQ(got->front().id, "0001");
    EXPECT_EQ(got->back().id, "0003");
    if (c.kept) c.check((*got)[1]);
  }
}

TEST(HolderRows, LostReadsFromItsRawValue) {
  for (Lost lost : {Lost::restart, Lost::crash, Lost::unknown}) {
    EXPECT_EQ(lostFromRaw(rawValue(lost)), lost);
  }
  // Matching is exact, case included. Here a miss is an empty optional; in rows() such a text
  // becomes Lost::unknown.
  EXPECT_FALSE(lostFromRaw("Crash"));
  EXPECT_FALSE(lostFromRaw(""));
}

// A probe that counts its calls and answers as told.
struct Probe {
  bool answer = true;
  std::vector<std::int64_t> asked;
  // The function holds a pointer to this Probe and records into it, so the Probe must outlive the
  // function.
  ovix::PidProbe fn() {
    return [this](std::int64_t pid) {
      asked.push_back(pid);
      return answer;
    };
  }
};

// The boot is compared first, and a mismatch means dead whatever the probe would say: no process
// survives a reboot, and its pid may since have gone to another one. With a matching boot but no
// usable pid, the answer is alive.
TEST(HolderAlive, BootAndPidDecideInThatOrder) {
  // A fraction of .25 is exact in binary, so rounding cannot tip the cases that lie exactly 1.0 or
  // 1.5 seconds away.
  constexpr double kBoot = 1700000000.25;
  struct Case {
    const char* what;
    Json record;
    std::optional<double> bootedAt;
    bool probe_answer;
    bool alive;
    std::vector<std::int64_t> asked;
  };
  // A boot id is split at colons, empty pieces are dropped and the last one is read as seconds:
  // "boottime:1800000000.5::" gives 1800000000.5, far from kBoot, so dead. If that yields no
  // number, the pid decides. An integer pid outside 2 to 2^31 - 1 is dead without a probe, but a
  // value with a fraction, of another type or too large for a signed 64-bit integer counts as no
  // pid, hence alive.
  const std::vector<Case> cases = {
      {"boot 1.5 s off: dead, the probe is not asked",
       {{"boot_id", "boottime:1700000001.750000"}, {"holder_pid", 4242}}, kBoot, true, false, {}},
      {"boot 1.5 s early", {{"boot_id", "boottime:1699999998.750000"}, {"holder_pid", 4242}}, kBoot,
       true, false, {}},
      {"boot exactly 1.0 s off: the probe decides",
       {{"boot_id", "boottime:1700000001.250000"}, {"holder_pid", 4242}}, kBoot, false, false,
       {4242}},
      {"same boot, probe says alive", {{"boot_id", "boottime:1700000000.000000"}, {"holder_pid", 4242}},
       kBoot, true, true, {4242}},
      {"same boot and no holder_pid: alive", {{"boot_id", "boottime:1700000000.000000"}}, kBoot, false,
       true, {}},
      {"holder_pid with a fraction is no integer: alive", {{"holder_pid", 4242.5}}, kBoot, false, true,
       {}},
      {"holder_pid 4242.0 is an integer", {{"holder_pid", 4242.0}}, kBoot, true, true, {4242}},
      {"holder_pid a string", {{"holder_pid", "4242"}}, kBoot, false, true, {}},
      {"holder_pid a boolean", {{"holder_pid", true}}, kBoot, false, true, {}},
      {"no bootedAt: the boot is not compared", {{"boot_id", "boottime:1.000000"}, {"holder_pid", 7}},
       std::nullopt, true, true, {7}},
      {"a boot id without a colon is read whole", {{"boot_id", "1800000000"}, {"holder_pid", 7}}, kBoot,
       true, false, {}},
      {"colons only", {{"boot_id", ":::"}, {"holder_pid", 7}}, kBoot, true, true, {7}},
      {"empty pieces are dropped", {{"boot_id", "boottime:1800000000.5::"}, {"holder_pid", 7}}, kBoot,
       true, false, {}},
      {"last piece no number", {{"boot_id", "boottime:soon"}, {"holder_pid", 7}}, kBoot, true, true,
       {7}},
      {"boot_id not a string", {{"boot_id", 1800000000}, {"holder_pid", 7}}, kBoot, true, true, {7}},
      {"an empty record", Json::object(), kBoot, false, true, {}},
      // Pids that name no process are never probed.
      {"pid 0", {{"holder_pid", 0}}, kBoot, true, false, {}},
      {"pid 1", {{"holder_pid", 1}}, kBoot, true, false, {}},
      {"pid -1", {{"holder_pid", -1}}, kBoot, true, false, {}},
      {"pid 2^40", {{"holder_pid", std::int64_t{1} << 40}}, kBoot, true, false, {}},
      {"pid 2^31", {{"holder_pid", std::int64_t{1} << 31}}, kBoot, true, false, {}},
      {"pid 2^31 - 1", {{"holder_pid", (std::int64_t{1} << 31) - 1}}, kBoot, true, true,
       {(std::int64_t{1} << 31) - 1}},
      // A number beyond 64 bits is no usable process id: alive, as without one.
      {"pid 2^64 - 1", {{"holder_pid", UINT64_MAX}}, kBoot, false, true, {}},
      {"pid 1e300", {{"holder_pid", 1e300}}, kBoot, false, true, {}},
      {"pid 2", {{"holder_pid", 2}}, kBoot, true, true, {2}},
  };
  for (const Case& c : cases) {
    Probe probe{c.probe_answer, {}};
    EXPECT_EQ(holderAlive(c.record, c.bootedAt, probe.fn()), c.alive) << c.what;
    // Catches a probe that was asked needlessly or twice, even where the final answer is right.
    EXPECT_EQ(probe.asked, c.asked) << c.what;
  }
}

TEST(HolderAlive, TheProcessProbe) {
  EXPECT_TRUE(ovix::pid_alive(::getpid()));
  // Pid 1 is the init process and does run, so false for it comes from a rule on the number, not
  // from a lookup. Calls such as kill take 0 and negative numbers as groups of processes, and 2^40
  // does not fit a 32-bit pid.
  for (std::int64_t pid : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{1} << 40,
                           std::int64_t{-4242}}) {
    EXPECT_FALSE(ovix::pid_alive(pid)) << pid;
  }
}

// The status is weighed before the output: status 1 means a missing folder even beside a good
// answer. A status with no meaning of its own, negative ones included, becomes Failed and keeps
// its number.
TEST(HolderOutcome, EveryStatusAndItsLine) {
  struct Case {
    std::int32_t exit;
    const char* out;
    Outcome want;
    const char* line;
  };
  // Under status 0 dismissal wins over an id: {"already":3,"id":"x"} is Dismissed, since the key
  // "already" is enough and its value is kept only if it is text. Otherwise a text id gives
  // Recovered, where resumed picks RESUMED or RESTARTED; 1 counts as true, "yes" does not. With
  // neither, a zero status still ends as Failed.
  const Case cases[] = {
      {0, R"({"dismissed":true})", Dismissed{}, "DISMISSED"},
      {0, R"({"dismissed":1,"id":"ab12"})", Dismissed{}, "DISMISSED"},
      {0, R"({"already":"gone","id":"ab12","ok":true})", Dismissed{"gone"}, "DISMISSED"},
      {0, R"({"already":null})", Dismissed{}, "DISMISSED"},
      {0, R"({"already":3,"id":"x"})", Dismissed{}, "DISMISSED"},
      {0, R"({"dismissed":false,"id":"cd34"})", Recovered{"cd34", false}, "RESTARTED AS cd34"},
      {0, R"({"id":"cd34","resumed":true})", Recovered{"cd34", true}, "RESUMED AS cd34"},
      {0, R"({"id":"cd34","resumed":1})", Recovered{"cd34", true}, "RESUMED AS cd34"},
      {0, R"({"id":"cd34","resumed":"yes"})", Recovered{"cd34", false}, "RESTARTED AS cd34"},
      {0, "", Failed{0, "no id in the holder's answer"}, "RECOVER FAILED (0)"},
      {0, R"({"id":5})", Failed{0, "no id in the holder's answer"}, "RECOVER FAILED (0)"},
      {0, R"(["id"])", Failed{0, "no id in the holder's answer"}, "RECOVER FAILED (0)"},
      {1, R"({"id":"cd34"})", CwdMissing{}, "ITS FOLDER IS GONE"},
      {1, "garbage", CwdMissing{}, "ITS FOLDER IS GONE"},
      {2, "", NoSuchSession{}, "NO SUCH SESSION"},
      {3, R"({"error":"refused","reason":"holder_alive"})", HolderAlive{},
       "STILL RUNNING \u00B7 NOTHING TO RECOVER"},
      {4, "", NoAnswer{}, "THE HOLDER DIDN'T ANSWER"},
      {5, R"({"error":"spawn failed"})", Failed{5, "spawn failed"}, "RECOVER FAILED (5)"},
      {6, "not json", CannotResume{}, "CAN'T RESUME \u00B7 START FRESH IN THE SAME FOLDER?"},
      {6, R"({"reason":"vendor_no_resume"})", CannotResume{"vendor_no_resume"},
       "CAN'T RESUME \u00B7 START FRESH IN THE SAME FOLDER?"},
      {7, "", Failed{7, std::nullopt}, "RECOVER FAILED (7)"},
      {127, R"({"error":7})", Failed{127, std::nullopt}, "RECOVER FAILED (127)"},
      {-1, R"({"error":"killed"})", Failed{-1, "killed"}, "RECOVER FAILED (-1)"},
      {INT32_MIN, "", Failed{INT32_MIN, std::nullopt}, "RECOVER FAILED (-2147483648)"},
  };
  for (const Case& c : cases) {
    const Outcome got = outcome(c.exit, c.out);
    EXPECT_EQ(got, c.want) << c.exit << " " << c.out;
    // For Failed the line shows the status but not the error text, which is found only in the
    // Outcome.
    EXPECT_EQ(line(got), c.line) << c.exit << " " << c.out;
  }
}

}  // namespace
}  // namespace mox::holder_recovery_test
