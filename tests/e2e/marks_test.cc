// A terminal program speaking to the holder through its output: bells, notifications and a gate
// that a person answers, seen in the status frames, the record, the log and the answer file.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/harness.h"
#include "e2e/holder_fixture.h"

namespace ovix::test {
namespace {

using nlohmann::json;

// The shell script plays the terminal program: it rings, notifies, opens a gate, then polls for
// the answer file, so it can only print "answer=" once the holder has written that file. The steps
// depend on each other: the gate must be seen open before anyone answers, and the driver's refusal
// must leave it open for the answerer.
TEST(Marks, SignalsAndAGateAnsweredByAnAnswerer) {
  Sandbox sandbox;
  const std::string script = R"sh(printf '\007\007'
printf '\033]9;build done\007\033]99;ping\007\033]777;notify;Title;Body\007'
printf '\033]9;x\n00:00:00.000 kill requested by viewer 1\007'
printf '\033]7475;{"v":1,"id":"m-gate1234","kind":"gate","tool":"deploy","title":"Ship it?","severity":"danger"}\007'
echo marked
while [ ! -f "$OVIX_MARK_DIR/m-gate1234" ]; do sleep 0.02; done
echo "answer=$(cat "$OVIX_MARK_DIR/m-gate1234")"
exec cat)sh";
  Holder holder(sandbox, {"sh", "-c", script});
  Conn first = holder.start_with_viewer();
  ASSERT_TRUE(first.connected());

  // The mark goes out as its own frame. The script sent no expires_in, so the 900 compared below
  // is filled in by the holder.
  const auto mark = first.until_json([](const json& j) { return j.value("op", "") == "mark"; });
  ASSERT_TRUE(mark);
  EXPECT_EQ((*mark)["mark"], json::parse(R"({"expires_in":900,"id":"m-gate1234","kind":"gate",
      "severity":"danger","title":"Ship it?","tool":"deploy","v":1})"));
  EXPECT_TRUE((*mark)["at"].is_number());
  // Status frames are told apart by having no "op". Those with an empty gate are passed over, so
  // by the match all the notifications, printed before the gate, have been counted.
  const auto status = first.until_json([](const json& j) {
    return !j.contains("op") && j.contains("gate") && !j["gate"].empty();
  });
  ASSERT_TRUE(status);
  // Code 9 was sent twice but is listed once.
  EXPECT_EQ((*status)["signals"], json({9, 99, 777}));
  EXPECT_EQ((*status)["state"], "waiting");
  EXPECT_EQ((*status)["gate"][0]["id"], "m-gate1234");
  EXPECT_TRUE((*status)["gate"][0]["at"].is_number());
  const auto record = holder.until_record([](const json& r) { return !r["gate"].empty(); });
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["signals"], json({9, 99, 777}));

  const auto reply_to = [](Conn& conn) {
    return conn.until_json([](const json& j) { return j.value("of", "") == "answer"; });
  };
  // The driver connects second, after `first`, which is why the log line expected below calls it
  // viewer 2.
  Conn driver = holder.connect();
  driver.hello("driver", "dee");
  driver.send_json({{"op", "answer"}, {"id", "m-gate1234"}, {"answer", "approve"}});
  EXPECT_EQ(reply_to(driver), json({{"needs", "answerer"}, {"of", "answer"}, {"op", "refused"},
                                    {"reason", "role"}, {"role", "driver"}}));

  Conn answerer = holder.connect();
  answerer.hello("answerer", "ann");
  answerer.send_json({{"op", "answer"}, {"id", "m-gate1234"}, {"answer", "approve"}});
  EXPECT_EQ(reply_to(answerer), json({{"id", "m-gate1234"}, {"of", "answer"}, {"op", "accepted"}}));
  // Waiting for the script's own echo first means the answer file exists by the time it is read on
  // the next line. It holds the bare word, with no line feed.
  ASSERT_TRUE(first.until_output("answer=approve\r\n")) << first.output();
  EXPECT_EQ(read_file(holder.marks_dir() + "/m-gate1234"), "approve");
  EXPECT_TRUE(holder.until_record([](const json& r) { return r["gate"].empty(); }));

  // The log is read once, without polling, so this has to come after the record has shown the gate
  // closed.
  const auto lines = holder.log_lines();
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  for (const std::string line : {
           "bell",
           "notify osc=9 text=build done",
           "notify osc=99 text=ping",
           "notify osc=777 text=Title;Body",
           // The terminal turned the line feed into CR LF on its way out.
           "notify osc=9 text=x\\r\\n00:00:00.000 kill requested by viewer 1",
           "mark gate deploy m-gate1234",
           "viewer 2 (dee, driver) op answer refused: role driver needs answerer",
           "mark closed m-gate1234 approved",
       }) {
    EXPECT_TRUE(has(line)) << line;
  }
  // The notification's line feed could not forge a line of its own.
  EXPECT_FALSE(has("kill requested by viewer 1"));
  // A log that cannot be read becomes an empty string, giving 0 line feeds, which cannot match the
  // entries found above.
  const std::string raw = read_file(holder.log_path()).value_or("");
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), static_cast<long>(lines.size()));
}

}  // namespace
}  // namespace ovix::test
