// Signals, marks, gates and gate answers in the holder's state, its log and its viewers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "hold/holder/marks.h"
#include "hold/holder/state_fixture.h"

namespace ovix::test {
namespace {

using nlohmann::json;

// Wraps a JSON object as a mark, so that a test can call handle_mark directly, without the escape
// sequence that read_output has to scan first.
SessionMark mark(json object) { return SessionMark{std::move(object)}; }

// Holds no `at`, which the holder adds itself when it keeps the gate. With expires_in at 900 the
// gate stays open through a test; the expiry test sets it to 0. The log lines expected below rely
// on the default tool, lint.
json gate_json(const std::string& id, const std::string& tool = "lint") {
  return {{"v", 1}, {"id", id}, {"kind", "gate"}, {"tool", tool}, {"title", "t"},
          {"severity", "warn"}, {"expires_in", 900}};
}

// Tests reach the state in two ways: read_output scans raw terminal bytes, which covers
// recognising and dropping marks, while handle_mark takes a mark already built. Both end in the
// same terminal, log and viewers.
class Marks : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    // Accepted answers are written as files in this folder, named by gate id, so it has to exist
    // before any gate is answered.
    term().marks_dir = dir + "/ab12.marks";
    ASSERT_EQ(::mkdir(term().marks_dir.c_str(), 0700), 0);
  }

  // Keeps the order of the terminal's gates, so the tests can check newest first as well as
  // membership.
  std::vector<std::string> gate_ids() {
    std::vector<std::string> ids;
    for (const Gate& g : term().gates) ids.push_back(g.mark["id"]);
    return ids;
  }

  // Scans `bytes` as one pseudo-terminal read and handles what it yields.
  void read_output(std::string_view bytes) { handle_output_signals(state, term(), bytes); }
};

TEST_F(Marks, BellsNotificationsAndOtherStrings) {
  // The literals are split because a hex escape takes every hex digit after it: "\x07b" would be
  // the single character 0x7b, not a bell and a b. The three bells set attention but leave one
  // "bell" line.
  read_output("a\x07" "b\x07\x07");
  EXPECT_TRUE(term().attention);
  // OSC 0 comes twice and is logged once, as first seen. A string with no number before its
  // semicolon is recorded as -1.
  read_output("\x1b]0;title\x07\x1b]0;again\x07\x1b];x\x07");
  // The 9;4 string leaves no notify line, and is ended by ESC and a backslash instead of a bell.
  // OSC 99 without text still logs, with an empty text, and the leading "notify;" of OSC 777 is
  // cut from what is logged.
  read_output("\x1b]9;build done\x07\x1b]9;4;1;50\x1b\\\x1b]99\x07\x1b]777;notify;T;body\x07");
  read_output("\x1b]9;" + std::string(200, 'n') + "\x07");
  // The line break is logged as a backslash and an n. Written raw, the rest of the text would
  // stand in the log as a line of its own and read like one from the holder.
  read_output("\x1b]9;line\n12:00:00.000 kill requested by viewer 1\x07");
  EXPECT_EQ(term().signals, (std::set<std::int64_t>{-1, 0, 9, 99, 777}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "bell",
                             "osc 0 (first seen)",
                             "osc -1 (first seen)",
                             "notify osc=9 text=build done",
                             "notify osc=99 text=",
                             "notify osc=777 text=T;body",
                             "notify osc=9 text=" + std::string(160, 'n'),
                             "notify osc=9 text=line\\n12:00:00.000 kill requested by viewer 1",
                         }));
}

// A program printing notifications in a loop: the first hundred lines of the second are written,
// the rest counted in one line once the second is over.
TEST_F(Marks, SignalLinesAreRationed) {
  std::string burst;
  for (int i = 0; i < 150; ++i) burst += "\x1b]9;n" + std::to_string(i) + "\x07";
  read_output(burst);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), kSignalLinesPerSecond);
  EXPECT_EQ(lines.front(), "notify osc=9 text=n0");
  EXPECT_EQ(lines.back(), "notify osc=9 text=n99");
  // The clock is a field of the state, so the second is ended by setting it rather than by
  // waiting. The count of 150 - 100 = 50 is then written by holder_log_owed, with no further
  // signal needed.
  state.now.mono = Monotonic::now() + std::chrono::seconds(1);
  holder_log_owed(state);
  lines = log_lines();
  EXPECT_EQ(lines.back(), "50 signal lines not logged");
  EXPECT_EQ(term().signals, (std::set<std::int64_t>{9}));
}

// Endless different OSC numbers and verdict tools leave a bounded state: the first 256 numbers
// (notification numbers always), the 64 tools with the latest verdicts.
TEST_F(Marks, WhatTheOutputLeavesIsBounded) {
  std::string others;
  for (int n = 1000; n < 1300; ++n) others += "\x1b]" + std::to_string(n) + ";x\x07";
  read_output(others);
  read_output("\x1b]9;note\x07\x1b]99;note\x07\x1b]5;x\x07");
  EXPECT_EQ(term().signals.size(), kMaxOtherSignals + 2);
  // Numbers 1000 to 1255 fill the 256 places, so 1256 is the first left out. 9 and 99 arrive after
  // that and are still kept, being notification numbers, while 5 is not.
  const auto kept = [&](std::int64_t n) { return term().signals.contains(n); };
  EXPECT_TRUE(kept(1000) && kept(1255) && !kept(1256));
  EXPECT_TRUE(kept(9) && kept(99) && !kept(5));

  // Each verdict arrives a second after the one before.
  const auto verdict = [this](int tool) {
    // Every call moves the state's clock, so the order of the calls decides which verdict is the
    // latest.
    state.now.wall += 1;
    return mark({{"v", 1}, {"id", "m-verdict1"}, {"kind", "verdict"},
                 {"tool", "t" + std::to_string(tool)}, {"title", "t"}, {"verdict", "unmeasured"}});
  };
  for (int tool = 0; tool < 64; ++tool) handle_mark(state, verdict(tool));
  handle_mark(state, verdict(0));  // t0 is now the latest, t1 the oldest
  // A 65th tool pushes out the one whose verdict is oldest. That is t1, because t0 was renewed
  // just before; going by first arrival would have dropped t0.
  handle_mark(state, verdict(64));
  EXPECT_EQ(term().verdicts.size(), kMaxVerdictTools);
  const auto has = [&](const char* tool) { return term().verdicts.contains(tool); };
  EXPECT_TRUE(has("t0") && has("t64") && !has("t1"));
}

// Several marks in one read: a frame for each, and one refreshed status after them all.
TEST_F(Marks, OneRefreshForTheMarksOfARead) {
  const auto viewer = add_viewer();
  std::string marks;
  for (int i = 1; i <= 5; ++i) {
    marks += "\x1b]7475;" + gate_json("m-gate000" + std::to_string(i)).dump() + "\x07";
  }
  read_output(marks);
  std::vector<std::string> seen;
  for (const json& j : replies(viewer)) {
    // A status frame carries no `op`, which tells it apart from a mark frame.
    seen.push_back(j.contains("op") ? j["op"].get<std::string>() : "status");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"mark", "mark", "mark", "mark", "mark", "status"}));
  // The record file on disk lists the five open gates too, not only the state in memory.
  EXPECT_EQ(json::parse(files::read_all(state.record_path).value())["gate"].size(), 5u);
}

TEST_F(Marks, DroppedMarksAreLoggedOnly) {
  // One mark for each reason to drop: a version other than 1, text that is not JSON, and a byte
  // that is not valid UTF-8. Only the first can be read far enough to name its tool in the log.
  read_output("\x1b]7475;{\"v\":2,\"tool\":\"lint\"}\x07\x1b]7475;nope\x07\x1b]7475;\xff\x07");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"mark dropped: schema lint", "mark dropped: parse",
                                                   "mark dropped: utf8"}));
  EXPECT_TRUE(term().gates.empty());
}

TEST_F(Marks, GatesAreKeptNewestFirstAtMostEight) {
  const auto viewer = add_viewer();
  // The ninth gate pushes out the oldest, m-gate0001.
  for (int i = 1; i <= 9; ++i) handle_mark(state, mark(gate_json("m-gate000" + std::to_string(i))));
  EXPECT_EQ(gate_ids(), (std::vector<std::string>{"m-gate0009", "m-gate0008", "m-gate0007", "m-gate0006",
                                                  "m-gate0005", "m-gate0004", "m-gate0003", "m-gate0002"}));
  // A gate with an open gate's id replaces it and comes first.
  handle_mark(state, mark(gate_json("m-gate0005", "fmt")));
  EXPECT_EQ(gate_ids().front(), "m-gate0005");
  EXPECT_EQ(term().gates.size(), 8u);
  EXPECT_EQ(term().gates.front().mark["tool"], "fmt");
  EXPECT_TRUE(term().gates.front().mark.contains("at"));
  handle_mark(state, mark({{"v", 1}, {"id", "m-gate0005"}, {"kind", "gate_closed"}, {"outcome", "abandoned"}}));
  // Closing a gate that is not open leaves the list at seven, yet it is logged and sent to viewers
  // like any other mark.
  handle_mark(state, mark({{"v", 1}, {"id", "m-notopen1"}, {"kind", "gate_closed"}, {"outcome", "approved"}}));
  EXPECT_EQ(term().gates.size(), 7u);
  // Viewers got one frame per mark, with `at` beside the mark, and the refreshed status.
  int marks = 0;
  for (const json& j : replies(viewer)) {
    if (j.value("op", "") != "mark") continue;
    ++marks;
    EXPECT_TRUE(j["at"].is_number_float());
    EXPECT_FALSE(j["mark"].contains("at"));
  }
  // Nine gates, one replacement and two closings make twelve.
  EXPECT_EQ(marks, 12);
  const auto lines = log_lines();
  EXPECT_EQ(lines.front(), "mark gate lint m-gate0001");
  EXPECT_EQ(lines[lines.size() - 2], "mark closed m-gate0005 abandoned");
  EXPECT_EQ(lines.back(), "mark closed m-notopen1 approved");
}

TEST_F(Marks, VerdictsPerToolAndNothingKeptAfterTheExit) {
  const json verdict = {{"v", 1}, {"id", "m-verdict1"}, {"kind", "verdict"}, {"tool", "tests"},
                        {"title", "t"}, {"verdict", "unmeasured"}};
  handle_mark(state, mark(verdict));
  json second = verdict;
  second["verdict"] = "match";
  second["falsifier"] = "f";
  // A later verdict of the same tool replaces the earlier one, so three verdicts leave two
  // entries.
  handle_mark(state, mark(second));
  json other = verdict;
  other["tool"] = "lint";
  handle_mark(state, mark(other));
  ASSERT_EQ(term().verdicts.size(), 2u);
  EXPECT_EQ(term().verdicts["tests"]["verdict"], "match");
  EXPECT_EQ(log_lines().back(), "mark verdict lint unmeasured");

  // Once an exit code is set, handling a mark also clears the two verdicts kept before. The mark
  // itself is still logged.
  term().exit_code = 0;
  handle_mark(state, mark(gate_json("m-afterexit")));
  EXPECT_TRUE(term().gates.empty());
  EXPECT_TRUE(term().verdicts.empty());
  EXPECT_EQ(log_lines().back(), "mark gate lint m-afterexit");
}

TEST_F(Marks, AnsweringAGate) {
  const auto answerer = add_viewer(Role::answerer);
  handle_mark(state, mark(gate_json("m-answerme")));
  // Takes the frames the gate caused out of the way, so that last_reply sees only what the answers
  // bring.
  replies(answerer);
  const auto last_reply = [&] {
    json last;
    for (json& j : replies(answerer)) {
      // Status frames are skipped, and of the frames with an `op` the last one counts, so an
      // accepted answer's reply must follow any mark frame about the closing.
      if (j.contains("op")) last = std::move(j);
    }
    return last;
  };

  gate_answer(state, answerer, {{"op", "answer"}, {"id", "m-answerme"}, {"answer", "maybe"}});
  EXPECT_EQ(last_reply(), json({{"of", "answer"}, {"op", "refused"}, {"reason", "answer must be approve or reject"}}));
  // Both the id and the answer are wrong here: the missing gate is reported, so the gate is looked
  // up before the answer is checked.
  gate_answer(state, answerer, {{"op", "answer"}, {"id", "m-other123"}, {"answer", "maybe"}});
  EXPECT_EQ(last_reply(), json({{"of", "answer"}, {"op", "refused"}, {"reason", "no open gate"}}));
  gate_answer(state, answerer, {{"op", "answer"}, {"id", "m-answerme"}, {"answer", "approve"}});
  EXPECT_EQ(last_reply(), json({{"id", "m-answerme"}, {"of", "answer"}, {"op", "accepted"}}));
  const std::string file = term().marks_dir + "/m-answerme";
  EXPECT_EQ(files::read_all(file), "approve");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(term().gates.empty());
  // The first answer closed the gate, so repeating it finds none.
  gate_answer(state, answerer, {{"op", "answer"}, {"id", "m-answerme"}, {"answer", "approve"}});
  EXPECT_EQ(last_reply(), json({{"of", "answer"}, {"op", "refused"}, {"reason", "no open gate"}}));

  // A file of that name already there: refused, nothing overwritten, the gate stays open.
  handle_mark(state, mark(gate_json("m-answerme")));
  gate_answer(state, answerer, {{"op", "answer"}, {"id", "m-answerme"}, {"answer", "reject"}});
  EXPECT_EQ(last_reply(), json({{"of", "answer"}, {"op", "refused"}, {"reason", "answer file: File exists"}}));
  EXPECT_EQ(files::read_all(file), "approve");
  EXPECT_EQ(term().gates.size(), 1u);

  const auto lines = log_lines();
  // Looks for each line anywhere in the log; their order is not checked.
  for (const std::string line : {"viewer 1 (answerer) op answer refused: answer must be approve or reject",
                                 "viewer 1 (answerer) op answer refused: no open gate",
                                 "mark closed m-answerme approved",
                                 "viewer 1 (answerer) op answer refused: answer file: File exists"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(Marks, AnExpiredGateCannotBeAnswered) {
  const auto tool = add_viewer();
  json gate = gate_json("m-shortone");
  // A lifetime of zero has run out already when the answer comes, without moving the clock. The
  // refusal reads the same as for an unknown gate, and no answer file is left.
  gate["expires_in"] = 0;
  handle_mark(state, mark(gate));
  gate_answer(state, tool, {{"op", "answer"}, {"id", "m-shortone"}, {"answer", "approve"}});
  EXPECT_EQ(log_lines().back(), "viewer 1 op answer refused: no open gate");
  EXPECT_NE(::access((term().marks_dir + "/m-shortone").c_str(), F_OK), 0);
}

// The answer file is written only inside the marks folder itself: a folder replaced by a link,
// or an id that is no mark id, is refused before anything is created.
TEST_F(Marks, AnswerFilesFollowNoLinkAndNoBadId) {
  const std::string elsewhere = dir + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  const std::string link = dir + "/link.marks";
  ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
  EXPECT_TRUE(!write_answer_file(link, "m-12345678", "approve").ok());
  EXPECT_NE(::access((elsewhere + "/m-12345678").c_str(), F_OK), 0);
  // Here the folder is real and the link is the file's own name, pointing to a target that does
  // not exist. Following it would create that target.
  ASSERT_EQ(::symlink((elsewhere + "/target").c_str(), (term().marks_dir + "/m-linkedid").c_str()), 0);
  EXPECT_TRUE(!write_answer_file(term().marks_dir, "m-linkedid", "approve").ok());
  EXPECT_NE(::access((elsewhere + "/target").c_str(), F_OK), 0);
  // Seven characters after "m-" are too few, where eight pass elsewhere. "m-1234567." has eight,
  // so it is the dot that rules it out, and a slash is refused before or after a good id.
  for (const char* id : {"../m-12345678", "m-1234567", "m-12345678/x", "m-1234567.", ""}) {
    EXPECT_TRUE(!write_answer_file(term().marks_dir, id, "approve").ok()) << id;
  }
  // The same folder takes a well-formed id, with capitals and digits, so the refusals above come
  // from the ids and the link.
  EXPECT_TRUE(write_answer_file(term().marks_dir, "m-ABCdef789", "reject").ok());
  EXPECT_EQ(files::read_all(term().marks_dir + "/m-ABCdef789"), "reject");
}

}  // namespace
}  // namespace ovix::test
