#include "core/activity/lane_stream.h"
#include "test_paths.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Kind = AgentStream::Kind;

// Applies each line in turn.
LaneStream feed(const std::vector<std::string>& lines, LaneStream stream = {}) {
  for (const std::string& line : lines) stream.push(line);
  return stream;
}

std::vector<std::string> ids(const LaneStream& s) {
  std::vector<std::string> out;
  for (const auto& item : s.items()) out.push_back(item.id);
  return out;
}

const std::string kTs = R"("ts":"2026-12-17T10:00:00.250Z")";

TEST(LaneStream, SeqDropsRepeatsAndReplaysChangeNothing) {
  const std::vector<std::string> log = {
      R"({"seq":1,"type":"session_start","cwd":"/w","source":"claude",)" + kTs + "}",
      R"({"seq":2,"type":"user_message","content":"hi",)" + kTs + "}",
      R"({"seq":3,"type":"assistant_text","delta":"Hel"})",
      R"({"seq":4,"type":"assistant_text","delta":"lo"})",
      R"({"seq":5,"type":"turn_complete","model":"opus","stop":"end_turn"})",
  };
  LaneStream s = feed(log);
  EXPECT_EQ(ids(s), (std::vector<std::string>{"e2", "e3"}));
  EXPECT_EQ(s.items()[1].text, "Hello");
  EXPECT_EQ(s.state(), "idle");
  EXPECT_EQ(s.model(), "opus");
  EXPECT_EQ(s.cwd(), "/w");
  EXPECT_EQ(s.lastSeq(), 5);
  ASSERT_TRUE(s.items()[0].at.has_value());
  EXPECT_DOUBLE_EQ(*s.items()[0].at, 1797501600.25);
  const auto before = s.items();
  const std::uint64_t stamp = s.viewStamp();

  // The same lines again, and a repeat of the last seq with another source: nothing changes.
  s = feed(log, s);
  s.push(R"({"seq":5,"type":"error","message":"late","source":"other"})");
  EXPECT_EQ(s.items(), before);
  EXPECT_EQ(s.source(), "claude");
  EXPECT_EQ(s.viewStamp(), stamp);

  // A line with seq 0 or none is applied each time and leaves lastSeq; not JSON is ignored.
  s = feed({R"({"seq":0,"type":"error","message":"a"})", R"({"type":"error","message":"b"})",
            "not json", "[1,2]", R"({"seq":"9","type":"error","message":"c"})"},
           s);
  EXPECT_EQ(ids(s), (std::vector<std::string>{"e2", "e3", "x0", "x0", "x0"}));
  EXPECT_EQ(s.lastSeq(), 5);
  EXPECT_GT(s.viewStamp(), stamp);
}

TEST(LaneStream, TextRunsSplitOnlyWhereTheyShould) {
  // A tool result or a permission response between deltas keeps one SAYS item.
  LaneStream s = feed({
      R"({"seq":1,"type":"assistant_text","delta":"a"})",
      R"({"seq":2,"type":"tool_result","id":"nobody","output":"x"})",
      R"({"seq":3,"type":"permission_prompt_response","id":"nobody","response":"allow"})",
      R"({"seq":4,"type":"assistant_text","delta":"b"})",
  });
  ASSERT_EQ(s.items().size(), 1u);
  EXPECT_EQ(s.items()[0].text, "ab");
  EXPECT_EQ(s.state(), "working");

  const std::vector<std::string> splitters = {
      R"({"type":"tool_call_proposed"})",  // no call id: nothing added, but the run closes
      R"({"type":"permission_prompt"})",
      R"({"type":"user_message"})",
      R"({"type":"error","message":""})",
      R"({"type":"turn_complete"})",
      R"({"type":"user_message","content":"[Request interrupted by user for tool use]"})",
  };
  for (const std::string& splitter : splitters) {
    LaneStream t = feed({R"({"type":"assistant_text","delta":"a"})", splitter,
                         R"({"type":"assistant_text","delta":"b"})"});
    std::vector<std::string> texts;
    for (const auto& item : t.items()) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"})) << splitter;
  }
  LaneStream e = feed({R"({"type":"assistant_text","delta":"a"})"});
  e.echo("next", 1.0);
  e.push(R"({"type":"assistant_text","delta":"b"})");
  EXPECT_EQ(e.items().size(), 3u);
}

TEST(LaneStream, EchoConfirmedInPlace) {
  LaneStream s;
  s.echo("fix the build", 1797501600.9876);
  ASSERT_EQ(s.items().size(), 1u);
  EXPECT_EQ(s.items()[0].id, "echo0-1797501600987");
  EXPECT_EQ(s.state(), "working");
  s.push(R"({"seq":7,"type":"user_message","content":"fix the build"})");
  ASSERT_EQ(s.items().size(), 1u);
  EXPECT_EQ(s.items()[0].id, "e7");
  EXPECT_EQ(s.items()[0].kind, Kind::sarn);

  s.echo("one thing", 2.0);
  s.push(R"({"seq":8,"type":"user_message","content":"another"})");
  EXPECT_EQ(ids(s), (std::vector<std::string>{"e7", "echo1-2000", "e8"}));

  // The interruption notice adds nothing and keeps the state.
  LaneStream idle;
  idle.push(R"({"type":"user_message","content":"[Request interrupted by user]"})");
  EXPECT_TRUE(idle.items().empty());
  EXPECT_EQ(idle.state(), "idle");
  // A stamp without a fraction gives no time; an empty error adds nothing, state kept.
  idle.push(R"({"type":"user_message","content":"x","ts":"2026-12-17T10:00:00Z"})");
  EXPECT_FALSE(idle.items()[0].at.has_value());
  idle.push(R"({"type":"error","message":""})");
  EXPECT_EQ(idle.items().size(), 1u);
  EXPECT_EQ(idle.state(), "working");
}

TEST(LaneStream, QuestionsAndPermissions) {
  LaneStream s = feed({
      R"({"seq":1,"type":"tool_call_proposed","call":{"id":"q1","name":"AskUserQuestion","args":{"questions":[{"question":"Which?","options":[{"label":"Red"},{"nolabel":1},{"label":"Blue"}]}]}}})",
      R"({"seq":2,"type":"permission_prompt","id":"q1","pending":{"request_id":"r1","kind":"question","answers":["1","2"]}})",
  });
  ASSERT_EQ(s.items().size(), 1u);  // the question's own item takes the request
  const auto& ask = s.items()[0];
  EXPECT_EQ(ask.tag, "ASK");
  EXPECT_EQ(ask.text, "Which?");
  EXPECT_EQ(ask.options, (std::vector<std::string>{"Red", "Blue"}));
  EXPECT_EQ(ask.answers, (std::vector<std::string>{"Red", "Blue"}));  // no options offered: its own
  ASSERT_NE(s.pending(), nullptr);
  EXPECT_EQ(s.pending()->id, "q1");
  EXPECT_EQ(s.state(), "waiting");

  // Answered by value: the shown answer is the label at the value's place.
  LaneStream byValue = feed({
      R"({"seq":1,"type":"tool_call_proposed","call":{"id":"q1","name":"AskUserQuestion","args":{"questions":[{"question":"Which?","options":[{"label":"Red"},{"label":"Blue"}]}]}}})",
      R"({"seq":2,"type":"permission_prompt","id":"q1","pending":{"request_id":"r1","kind":"question","options":["1","2"]}})",
  });
  EXPECT_EQ(byValue.items()[0].options, (std::vector<std::string>{"1", "2"}));
  const std::uint64_t stamp = byValue.viewStamp();
  byValue.answered("r1", "2");
  EXPECT_EQ(byValue.items()[0].answer, "2");  // options were replaced by the prompt's
  EXPECT_EQ(byValue.pending(), nullptr);
  EXPECT_EQ(byValue.state(), "working");
  EXPECT_EQ(byValue.viewStamp(), stamp + 1);

  s.answered("r1", "2");
  EXPECT_EQ(s.items()[0].answer, "2");  // a value that is no answer is shown as it is
  // The tool's result replaces the answer with what the result says, which may be nothing.
  s.push(R"({"seq":3,"type":"tool_result","id":"q1","output":{"content":[{"type":"text","text":"\"Which?\"=\"Red\""}]}})");
  EXPECT_EQ(s.items()[0].answer, "Red");
  s.push(R"({"seq":4,"type":"tool_result","id":"q1","output":"no answer here"})");
  EXPECT_FALSE(s.items()[0].answer.has_value());
  EXPECT_EQ(s.items()[0].detail, "no answer here");

  // A permission for a known tool shows the tool; for an unknown one the pattern, else a word.
  LaneStream p = feed({
      R"({"seq":1,"type":"tool_call_proposed","call":{"id":"t1","name":"Bash","args":{"command":"rm -rf build"}}})",
      R"({"seq":2,"type":"permission_prompt","id":"t1","pending":{"request_id":"p1","answers":["allow","deny"],"options":["Allow","Deny"]}})",
      R"x({"seq":3,"type":"permission_prompt","id":"zz","proposed_pattern":"Bash(ls:*)","pending":{"request_id":"p2","answers":["allow"]}})x",
      R"({"seq":4,"type":"permission_prompt","pending":{"request_id":"p3","answers":["allow",1]}})",
  });
  ASSERT_EQ(p.items().size(), 4u);
  EXPECT_EQ(p.items()[1].id, "permit-p1");
  EXPECT_EQ(p.items()[1].text, "BASH \u00B7 rm -rf build");
  EXPECT_EQ(p.items()[1].options, (std::vector<std::string>{"Allow", "Deny"}));
  EXPECT_EQ(p.items()[2].text, "Bash(ls:*)");
  EXPECT_EQ(p.items()[2].options, (std::vector<std::string>{"allow"}));
  EXPECT_EQ(p.items()[3].text, "permission");
  EXPECT_TRUE(p.items()[3].answers.empty());  // not all strings
  EXPECT_EQ(p.pending()->id, "permit-p3");

  // The response for t1 closes its permit and the permit bound to no tool (p3), not p2 (bound
  // to "zz"); the response is the answer.
  p.push(R"({"seq":5,"type":"permission_prompt_response","id":"t1","response":"allow"})");
  EXPECT_FALSE(p.items()[1].open);
  EXPECT_EQ(p.items()[1].answer, "allow");
  EXPECT_TRUE(p.items()[2].open);
  EXPECT_FALSE(p.items()[3].open);
  EXPECT_TRUE(p.items()[0].open);  // the running tool is not an ask
  EXPECT_EQ(p.pending()->id, "permit-p2");
  EXPECT_EQ(p.state(), "waiting");
  p.push(R"({"seq":6,"type":"tool_result","id":"zz"})");
  EXPECT_EQ(p.pending(), nullptr);
  EXPECT_EQ(p.state(), "working");

  // Answered by value: the shown answer is the option at the value's place in the answers.
  LaneStream q = feed({
      R"({"seq":1,"type":"permission_prompt","id":"t9","pending":{"request_id":"p9","answers":["allow","deny"],"options":["Allow once","Deny"]}})",
  });
  q.answered("p9", "deny");
  EXPECT_EQ(q.items()[0].answer, "Deny");
  q.push(R"({"seq":2,"type":"permission_prompt_response","id":"t9","response":"allow"})");
  EXPECT_EQ(q.items()[0].answer, "Deny");  // an answer given is kept
}

TEST(LaneStream, CancelledTurnClosesEverything) {
  LaneStream s = feed({
      R"({"seq":1,"type":"tool_call_proposed","call":{"id":"t1","name":"Bash","args":{"command":"sleep 100"}}})",
      R"({"seq":2,"type":"permission_prompt","id":"t1","pending":{"request_id":"p1","answers":["allow"]}})",
      R"({"seq":3,"type":"turn_complete","stop":"cancelled"})",
  });
  ASSERT_EQ(s.items().size(), 3u);
  EXPECT_EQ(s.items()[2].id, "c3");
  EXPECT_EQ(s.items()[2].tag, "^C");
  EXPECT_EQ(s.items()[2].text, "INTERRUPTED \u2014 the turn was cancelled");
  for (const auto& item : s.items()) EXPECT_FALSE(item.open) << item.id;
  EXPECT_FALSE(s.items()[1].answer.has_value());
  EXPECT_EQ(s.pending(), nullptr);
  EXPECT_EQ(s.state(), "idle");
}

TEST(LaneStream, ResultText) {
  using Json = nlohmann::json;
  struct Case {
    const char* output;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"({"content":"c","stdout":"s"})", "c"},
      {R"({"content":[{"type":"image"},{"text":""},{"text":"later"}]})", ""},
      {R"({"content":[{"type":"image"}],"stdout":"s"})", std::nullopt},
      {R"({"content":[1],"stdout":"s"})", "s"},
      {R"({"stdout":5})", std::nullopt},
      {"[\"a\"]", std::nullopt},
      {"7", std::nullopt},
  };
  for (const Case& c : cases) {
    const Json output = Json::parse(c.output);
    EXPECT_EQ(LaneStream::resultText(&output), c.want) << c.output;
  }
  EXPECT_EQ(LaneStream::resultText(nullptr), std::nullopt);
}

}  // namespace
}  // namespace mox

namespace mox {
namespace {

const std::string kLaneFixtures = ovix::test::source_dir() + "/tests/core/activity/fixtures/lane/";

std::vector<std::string> fixtureLines(const std::string& name) {
  std::ifstream in(kLaneFixtures + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a front end shows of an item, and whether it has a time.
struct Shown {
  std::string id;
  Kind kind;
  std::string tag;
  std::string text;
  bool open;
  std::optional<std::string> detail;
  std::optional<std::string> answer;
  std::vector<std::string> options;
  std::vector<std::string> answers;
  std::optional<std::string> requestId;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const LaneStream& s) {
  std::vector<Shown> out;
  for (const auto& i : s.items()) {
    EXPECT_TRUE(i.at.has_value()) << i.id;
    out.push_back({i.id, i.kind, i.tag, i.text, i.open, i.detail, i.answer, i.options, i.answers, i.requestId});
  }
  return out;
}

// A log recorded from a real claude lane of ovix-hold run with the fake claude: a prompt, a
// reply, a shell call behind a permission prompt, a question answered, a second turn cancelled
// while its tool runs.
TEST(LaneStream, RecordedClaudeLane) {
  const std::vector<std::string> log = fixtureLines("claude.events.jsonl");
  ASSERT_EQ(log.size(), 15u);
  LaneStream s;
  s.push(log[0]);
  s.echo("list the files and pick a database", 1797508000.5);
  for (std::size_t i = 1; i < log.size(); ++i) {
    s.push(log[i]);
    if (i == 5) {  // the permission prompt for the shell call
      ASSERT_NE(s.pending(), nullptr);
      EXPECT_EQ(s.pending()->id, "permit-req-1");
      EXPECT_EQ(s.state(), "waiting");
    }
    if (i == 8) {  // the question, waiting on its own item
      ASSERT_NE(s.pending(), nullptr);
      EXPECT_EQ(s.pending()->id, "tu_q");
      s.answered("req-2", "SQLite");
      EXPECT_EQ(s.state(), "working");
    }
  }
  const std::vector<std::string> none;
  const std::vector<std::string> allowDeny = {"allow", "deny"};
  const std::vector<std::string> dbs = {"Postgres", "SQLite"};
  const std::vector<Shown> want = {
      {"e2", Kind::sarn, "SARN", "list the files and pick a database", false, {}, {}, none, none, {}},
      {"e3", Kind::says, "SAYS", "Looking at the files.", false, {}, {}, none, none, {}},
      {"tu_1", Kind::tool, "BASH", "List files", false, "a.txt\nb.txt", {}, none, none, {}},
      {"permit-req-1", Kind::ask, "PERMIT", "BASH \u00B7 List files", false, {}, {}, allowDeny, allowDeny, "req-1"},
      {"tu_q", Kind::ask, "ASK", "Which database?", false,
       "User has answered your questions: \"Which database?\"=\"SQLite\". You can now continue.", "SQLite", dbs, dbs,
       "req-2"},
      {"e11", Kind::says, "SAYS", "SQLite it is.", false, {}, {}, none, none, {}},
      {"e13", Kind::says, "SAYS", "Starting the migration", false, {}, {}, none, none, {}},
      {"tu_2", Kind::tool, "BASH", "sleep 600", false, {}, {}, none, none, {}},
      {"c15", Kind::cmd, "^C", "INTERRUPTED \u2014 the turn was cancelled", false, {}, {}, none, none, {}},
  };
  const std::vector<Shown> got = shown(s);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].tag, want[i].tag);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].open, want[i].open);
    EXPECT_EQ(got[i].detail, want[i].detail);
    EXPECT_EQ(got[i].answer, want[i].answer);
    EXPECT_EQ(got[i].options, want[i].options);
    EXPECT_EQ(got[i].answers, want[i].answers);
    EXPECT_EQ(got[i].requestId, want[i].requestId);
  }
  EXPECT_EQ(s.pending(), nullptr);
  EXPECT_EQ(s.state(), "idle");
  EXPECT_EQ(s.model(), "claude-opus-4-1");
  EXPECT_EQ(s.cwd(), "/home/dev/app");
  EXPECT_EQ(s.source(), "claude");
  EXPECT_EQ(s.lastSeq(), 15);

  // The whole log again changes nothing.
  const auto items = s.items();
  const std::uint64_t stamp = s.viewStamp();
  for (const std::string& line : log) s.push(line);
  EXPECT_EQ(s.items(), items);
  EXPECT_EQ(s.viewStamp(), stamp);
}

}  // namespace
}  // namespace mox
