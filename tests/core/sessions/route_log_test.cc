/*
 * Tests the log of routing choices and the judgement of whether they took effect. Rows are
 * appended as single JSON lines and read back leniently, and the sent rows of one session are
 * reduced to the chosen model and effort. Separately, a transcript is reduced to what last
 * answered, and the verdict compares the two. Because several processes may append to one file,
 * the tests also cover concurrent writers, damaged lines and reading in blocks. The last test runs
 * the whole path from file to verdict.
 */
#include "core/sessions/route_log.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/files.h"
#include "temp_dir.h"

namespace mox::RouteLog {
namespace {

using Json = nlohmann::json;

constexpr double kMay1 = 1777627800.0;  // 2026-05-01T09:30:00Z

// The slashes in the tab and runner exercise escaping, and the quarter second survives the log's
// millisecond format exactly, so rows can be compared for equality.
Row sample() {
  return Row{kMay1 + 0.25, "mbp",   "s-1",    4242, "tab/2", "lane/claude",
             Dial::model,  "opus",  "sonnet", "picker", "sent"};
}

// One line of the log as the front ends' own writer gave it, with the members to change.
std::string lineWith(const Json& changes) {
  Json doc = Json::parse(line(sample()));
  for (const auto& [key, value] : changes.items()) {
    // A null change means that the key is removed, so this helper cannot produce a member whose
    // value is null.
    if (value.is_null()) {
      doc.erase(key);
    } else {
      doc[key] = value;
    }
  }
  // The JSON library leaves slashes unescaped here, so the parser also meets a form that line()
  // does not write.
  return doc.dump();
}

TEST(RouteLog, LineIsCompactSortedAndEscaped) {
  // Keys are in alphabetical order, and a slash is written with a backslash before it.
  EXPECT_EQ(line(sample()),
            R"({"at":"2026-05-01T09:30:00.250Z","dial":"model","host":"mbp","outcome":"sent",)"
            R"("pid":4242,"previous":"sonnet","runner":"lane\/claude","schema":"mox.route.v1",)"
            R"("session_id":"s-1","source":"picker","tab":"tab\/2","value":"opus"})");

  // Without a previous value the key is left out; an empty one is written; empty texts stay "".
  Row bare{kMay1, "", "", -1, "", "", Dial::effort, "", std::nullopt, "", ""};
  EXPECT_EQ(line(bare),
            R"({"at":"2026-05-01T09:30:00.000Z","dial":"effort","host":"","outcome":"",)"
            R"("pid":-1,"runner":"","schema":"mox.route.v1","session_id":"","source":"",)"
            R"("tab":"","value":""})");
  // The eleven keys are the schema and ten row members; previous would be the twelfth.
  EXPECT_EQ(Json::parse(line(bare)).size(), 11u);
  bare.previous = "";
  EXPECT_EQ(Json::parse(line(bare)).at("previous"), "");

  // Control characters and quotes are escaped; bytes that are not UTF-8 are repaired, not lost.
  bare.value = "a\"b\n\x01";
  bare.tab = "x\xFFy";
  const Json doc = Json::parse(line(bare));
  EXPECT_EQ(doc.at("value"), "a\"b\n\x01");
  // The three bytes are the UTF-8 form of U+FFFD, which takes the place of the one bad byte.
  EXPECT_EQ(doc.at("tab"), "x\xEF\xBF\xBDy");
}

TEST(RouteLog, RowsReadBackUnchanged) {
  Row row = sample();
  // The empty previous value here and the absent one in the next row must stay different after a
  // round trip.
  Row other{kMay1 + 1.5, "h", "s-2", 0, "", "a/b/c", Dial::effort, "high", "", "x", "failed"};
  Row none = other;
  none.previous.reset();
  const std::string text = line(row) + "\n" + line(other) + "\n" + line(none) + "\n";
  EXPECT_EQ(parse(text), (std::vector<Row>{row, other, none}));
}

TEST(RouteLog, BadLinesAreSkippedAndTheOthersRead) {
  const std::string good = line(sample());
  std::string notUtf8 = lineWith({{"tab", "TAB"}});
  // The bytes are put in after the line is made, because the JSON library throws when asked to
  // write invalid UTF-8. 0xC3 announces a second byte that "(" cannot be.
  notUtf8.replace(notUtf8.find("TAB"), 3, "\xC3(");
  struct Case {
    const char* what;
    std::string line;
  };
  // Schema, time, session id, dial and value are required, so a fault in one of them costs the
  // whole line. The object must also be all there is on the line, neither wrapped in an array nor
  // followed by more text.
  const Case skipped[] = {
      {"no fraction of a second", lineWith({{"at", "2026-05-01T09:30:00Z"}})},
      {"dial in other letter case", lineWith({{"dial", "Model"}})},
      {"another schema", lineWith({{"schema", "mox.route.v2"}})},
      {"schema missing", lineWith({{"schema", nullptr}})},
      {"session id not a string", lineWith({{"session_id", 7}})},
      {"value missing", lineWith({{"value", nullptr}})},
      {"value an object", lineWith({{"value", {{"a", 1}}}})},
      {"at not a date", lineWith({{"at", "yesterday"}})},
      {"a JSON array", "[" + good + "]"},
      {"a bare string", "\"mox.route.v1\""},
      {"plain text", "routed opus to s-1"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"not UTF-8", notUtf8},
      {"text after the object", good + " garbage"},
  };
  for (const Case& c : skipped) {
    // Each bad line stands between two good ones, with an empty line after it and no line feed at
    // the end. A count of two shows that the fault did not spread to its neighbours.
    const std::string text = good + "\n" + c.line + "\n\n" + good;
    EXPECT_EQ(parse(text).size(), 2u) << c.what;
  }

  // A line of 10 MB reads like any other, and so do its neighbours (read from a file, a block at
  // a time, the way the log is read). The long value is spliced in: only reading is timed here.
  std::string huge = line(sample());
  // The search is for the escaped form of the runner, which is 12 characters long with its
  // backslash; 10 << 20 is 10485760 bytes.
  huge.replace(huge.find("lane\\/claude"), 12, std::string(10 << 20, 'r'));
  ovix::test::TempDir dir;
  const std::string file = dir / "routes.jsonl";
  { std::ofstream(file) << good << "\n" << huge << "\n" << good; }
  // The stream went out of scope just before, so its contents are flushed and the file is
  // complete.
  const auto rows = read(file);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0] == sample() && rows[2] == sample());
  EXPECT_EQ(rows[1].runner.size(), 10u << 20);
}

TEST(RouteLog, ReadTakesEveryLineWhereverTheBlocksEnd) {
  // Lines of many lengths, lines that are no rows, empty lines and a last line without its line
  // feed, read in blocks of every size from 1 byte up: always what parsing the text gives.
  std::string text;
  for (int i = 0; i < 40; ++i) {
    Row row = sample();
    row.pid = i;
    // The lengths jump around instead of growing steadily: row 13 has 91 characters and row 14 has
    // one, since 98 % 97 is 1. Line ends thus fall at irregular places within the blocks.
    row.tab = std::string(static_cast<std::size_t>(i * 7 % 97), 't');
    text += line(row) + (i % 10 == 0 ? "\nnot a row\n\n" : "\n");
  }
  text += line(sample());
  const auto expected = parse(text);
  // Forty rows from the loop and the unterminated last one. Without this check, a parser that
  // dropped rows could still agree with a reader that dropped the same ones.
  ASSERT_EQ(expected.size(), 41u);
  ovix::test::TempDir dir;
  const std::string file = dir / "routes.jsonl";
  { std::ofstream(file) << text; }
  // A size of zero must work as well. At one byte every line spans many blocks, 255 to 257 lie
  // around a power of two, and the largest block holds the whole file.
  for (std::size_t block : {0, 1, 2, 3, 7, 64, 255, 256, 257, 1000, 4096, 1 << 20}) {
    EXPECT_EQ(read(file, block), expected) << "blocks of " << block;
  }
}

TEST(RouteLog, LenientMembers) {
  struct Case {
    const char* what;
    Json changes;
    Row expected;
  };
  const Row base = sample();
  // Builds an expected row as a copy of the sample with one change, so a case shows only what
  // differs.
  auto with = [&](auto change) {
    Row r = base;
    change(r);
    return r;
  };
  // These members are optional, so a bad one falls back without losing the row. A pid must be a
  // whole number that fits in a signed 64-bit integer, or it becomes 0: 12.0 is accepted, 1.5 and
  // true are not, and 2^63 is one too large while -2^63 just fits. Bad texts become empty, and a
  // bad previous value becomes absent. With its offset, 11:30 at +02:00 is the same instant as
  // 09:30Z.
  const Case cases[] = {
      {"pid a string", {{"pid", "4242"}}, with([](Row& r) { r.pid = 0; })},
      {"pid missing", {{"pid", nullptr}}, with([](Row& r) { r.pid = 0; })},
      {"pid true", {{"pid", true}}, with([](Row& r) { r.pid = 0; })},
      {"pid with a fraction", {{"pid", 1.5}}, with([](Row& r) { r.pid = 0; })},
      {"pid a whole float", {{"pid", 12.0}}, with([](Row& r) { r.pid = 12; })},
      {"pid beyond 64 bits", {{"pid", 1e300}}, with([](Row& r) { r.pid = 0; })},
      {"pid 2^63", {{"pid", std::uint64_t{1} << 63}}, with([](Row& r) { r.pid = 0; })},
      {"pid -2^63", {{"pid", INT64_MIN}}, with([](Row& r) { r.pid = INT64_MIN; })},
      {"host missing", {{"host", nullptr}}, with([](Row& r) { r.host = ""; })},
      {"tab a number", {{"tab", 3}}, with([](Row& r) { r.tab = ""; })},
      {"runner an array", {{"runner", {1, 2}}}, with([](Row& r) { r.runner = ""; })},
      {"source null", {{"source", nullptr}}, with([](Row& r) { r.source = ""; })},
      {"outcome an object", {{"outcome", {{"sent", true}}}}, with([](Row& r) { r.outcome = ""; })},
      {"previous not a string", {{"previous", false}}, with([](Row& r) { r.previous.reset(); })},
      {"unknown keys", {{"extra", {{"pid", 1}, {"host", "x"}}}}, base},
      {"an offset instead of Z", {{"at", "2026-05-01T11:30:00.250+02:00"}}, base},
  };
  for (const Case& c : cases) {
    const auto rows = parse(lineWith(c.changes));
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0], c.expected) << c.what;
  }

  // A key given twice keeps its last value, whatever its type.
  const auto twice = parse(R"({"schema":"mox.route.v1","at":"2026-05-01T09:30:00.250Z",)"
                           R"("session_id":"s","dial":"model","value":"v","host":"a","host":"b",)"
                           R"("pid":3,"pid":"x"})");
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].host, "b");
  EXPECT_EQ(twice[0].pid, 0);
}

TEST(RouteLog, AppendMakesTheFolderAndOnlyEverAdds) {
  ovix::test::TempDir dir;
  const std::string file = dir / "Library/Logs/Mox/routes.jsonl";
  // None of the folders in this path exist yet, so the append has to create them first.
  append(sample(), file);
  EXPECT_EQ(ovix::files::read_all(file), line(sample()) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "Library/Logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask can only be read by setting it, so it is set to zero and put back at once. The file's
  // mode is expected to be 0644 less whatever bits the mask removes.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);

  // A file whose last line was cut short is appended to, never rewritten: the cut line stays
  // (and is skipped on reading), the row after it reads.
  {
    std::ofstream out(file, std::ios::app);
    out << "{\"at\":\"2026";
    out << "\n";
  }
  Row second = sample();
  second.value = "haiku";
  append(second, file);
  const auto rows = read(file);
  // Exact equality also shows that the first row was not changed by the second append.
  EXPECT_EQ(rows, (std::vector<Row>{sample(), second}));

  // A link in the file's place is not followed; the row is lost, the link's target untouched.
  const std::string target = dir / "target";
  { std::ofstream(target) << "kept\n"; }
  const std::string link = dir / "link.jsonl";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  append(sample(), link);
  EXPECT_EQ(ovix::files::read_all(target), "kept\n");

  // A folder that others may write to is no place for our log: nothing is written there.
  const std::string shared = dir / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  // The mode given to mkdir is reduced by the process's mask, so the write bits for others need a
  // chmod of their own.
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  append(sample(), shared + "/routes.jsonl");
  // An absent result, not an empty text, shows that the file was not even created.
  EXPECT_FALSE(ovix::files::read_all(shared + "/routes.jsonl").has_value());

  // Nothing to read gives no rows.
  EXPECT_TRUE(read(dir / "missing.jsonl").empty());
  // A folder in place of the file reads as no rows.
  EXPECT_TRUE(read(dir.path()).empty());
}

TEST(RouteLog, TwoProcessesAppendingLoseNothing) {
  ovix::test::TempDir dir;
  const std::string file = dir / "routes.jsonl";
  constexpr int kEach = 1000;
  auto appendAll = [&](const std::string& session) {
    for (int i = 0; i < kEach; ++i) {
      Row row = sample();
      row.sessionId = session;
      row.pid = i;
      // Runner lengths from 0 to 299 make the lines differ in size, so a line written over or into
      // another would not fit neatly and would show as a missing row.
      row.runner = std::string(static_cast<std::size_t>(i % 300), 'x');  // lines of many lengths
      append(row, file);
    }
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, which runs no destructors or exit handlers, so neither the
    // temporary folder's cleanup nor the test framework's reporting happens a second time.
    appendAll("child");
    ::_exit(0);
  }
  appendAll("parent");
  int status = 0;
  // The child has to be finished before the file is read, or its last rows might not be there yet.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const auto rows = read(file);
  // Lines that ran together would be skipped by the reader and lower this count.
  EXPECT_EQ(rows.size(), 2u * kEach);
  std::set<std::pair<std::string, std::int64_t>> seen;
  for (const Row& row : rows) seen.insert({row.sessionId, row.pid});
  // The pid is the loop counter, so every pair of session and pid is unique; this shows that no
  // row stands in twice for a lost one.
  EXPECT_EQ(seen.size(), 2u * kEach);
}

TEST(RouteLog, Chosen) {
  auto row = [](double at, std::string session, Dial dial, std::string value,
                std::string outcome = "sent") {
    return Row{at, "h", std::move(session), 1, "", "", dial, std::move(value), std::nullopt,
               "", std::move(outcome)};
  };
  EXPECT_EQ(chosen({}, "s"), Chosen{});

  // The later row in the list wins the value; the latest time wins the time.
  const std::vector<Row> rows = {
      row(200, "s", Dial::model, "opus"),
      row(100, "s", Dial::model, "sonnet"),
      row(150, "s", Dial::effort, "high"),
      row(900, "s", Dial::model, "haiku", "Sent"),
      row(901, "s", Dial::effort, "low", "failed"),
      row(902, "other", Dial::model, "haiku"),
      row(903, "S", Dial::model, "haiku"),
  };
  // Sonnet is stamped 100 and opus 200, but sonnet comes later in the list and wins, while the
  // time is still 200. The rows at 900 and 901 do not count because their outcome is not exactly
  // "sent", and session "S" is another session.
  EXPECT_EQ(chosen(rows, "s"), (Chosen{"sonnet", "high", 200.0}));
  EXPECT_EQ(chosen(rows, "other"), (Chosen{"haiku", std::nullopt, 902.0}));
  EXPECT_EQ(chosen(rows, "nobody"), Chosen{});
  // An empty outcome is not "sent", so the row leaves no value and no time behind.
  EXPECT_EQ(chosen({row(5, "s", Dial::effort, "max", "")}, "s"), Chosen{});
}

TEST(RouteLog, HostNameAndPath) {
  // One ".local" at the end is removed, in lower case only; a second one stays, and a name that is
  // nothing else becomes empty.
  EXPECT_EQ(hostNameFrom("mbp.local"), "mbp");
  EXPECT_EQ(hostNameFrom("mbp.LOCAL"), "mbp.LOCAL");
  EXPECT_EQ(hostNameFrom("mbp.lan"), "mbp.lan");
  EXPECT_EQ(hostNameFrom(".local"), "");
  EXPECT_EQ(hostNameFrom("a.local.local"), "a.local");
  EXPECT_FALSE(hostName().ends_with(".local"));
  EXPECT_EQ(path("/home/ann"), "/home/ann/Library/Logs/Mox/routes.jsonl");
}

// ---------------------------------------------------------------------------------------------
// What ran, and the verdict.

using TranscriptRows = std::vector<AgentStream::Row>;

// A transcript of these lines, read as the front end reads one.
TranscriptRows rowsOf(std::initializer_list<const char*> lines) {
  std::string jsonl;
  for (const char* l : lines) jsonl.append(l).append("\n");
  return AgentStream::rows(jsonl);
}

// The effort stands beside the message and the model inside it. The time is one minute after
// kMay1, which the cases below rely on as answerAt.
constexpr const char* kAnswerOpus =
    R"({"type":"assistant","timestamp":"2026-05-01T09:31:00.000Z","effort":"high",)"
    R"("message":{"model":"claude-opus-4-1-20250805"}})";

TEST(RouteLogRan, TheLastAnswerAndItsRequest) {
  // Requests alone give nothing.
  EXPECT_EQ(ran(rowsOf({R"({"type":"api-request","timestamp":"2026-05-01T09:30:00.000Z",)"
                        R"("params":{"output_config":{"effort":"high"}}})"})),
            Ran{});
  EXPECT_EQ(ran({}), Ran{});

  const double answerAt = kMay1 + 60;
  struct Case {
    const char* what;
    TranscriptRows rows;
    Ran expected;
  };
  // Ran holds the model, the effort, the answer's time and the effort of its request. The last
  // usable answer in file order is taken, then the latest request not after it: of requests at
  // 09:30, 09:31 and 09:35 for an answer at 09:31, the middle one. Rows to be passed over are
  // stamped after the good answer or placed behind it, so they would win if they were counted. A
  // time without a fraction of a second is not readable.
  const Case cases[] = {
      {"one answer", rowsOf({kAnswerOpus}),
       Ran{"claude-opus-4-1-20250805", "high", answerAt, std::nullopt}},
      {"a synthetic, an empty and a numeric model are passed over",
       rowsOf({kAnswerOpus,
               R"({"type":"assistant","timestamp":"2026-05-01T09:32:00.000Z","message":{"model":"<synthetic>"}})",
               R"({"type":"assistant","timestamp":"2026-05-01T09:32:00.000Z","message":{"model":""}})",
               R"({"type":"assistant","timestamp":"2026-05-01T09:32:00.000Z","message":{"model":4}})",
               R"({"type":"assistant","timestamp":"2026-05-01T09:32:00.000Z","message":"claude-x"})"}),
       Ran{"claude-opus-4-1-20250805", "high", answerAt, std::nullopt}},
      {"an answer without a readable time is passed over",
       rowsOf({kAnswerOpus,
               R"({"type":"assistant","timestamp":"2026-05-01T09:32:00Z","message":{"model":"m"}})",
               R"({"type":"assistant","message":{"model":"m"}})"}),
       Ran{"claude-opus-4-1-20250805", "high", answerAt, std::nullopt}},
      {"perTurnEffort stands in for a missing or empty effort",
       rowsOf({R"({"type":"assistant","timestamp":"2026-05-01T09:31:00.000Z","effort":"",)"
               R"("perTurnEffort":"max","message":{"model":"m"}})"}),
       Ran{"m", "max", answerAt, std::nullopt}},
      {"the last answer wins over an earlier-stamped one",
       rowsOf({R"({"type":"assistant","timestamp":"2026-05-01T09:40:00.000Z","message":{"model":"late"}})",
               kAnswerOpus}),
       Ran{"claude-opus-4-1-20250805", "high", answerAt, std::nullopt}},
      {"a request at the answer's time counts, a later one does not",
       rowsOf({R"({"type":"api-request","timestamp":"2026-05-01T09:30:00.000Z","params":{"output_config":{"effort":"low"}}})",
               R"({"type":"api-request","timestamp":"2026-05-01T09:31:00.000Z","params":{"output_config":{"effort":"medium"}}})",
               kAnswerOpus,
               R"({"type":"api-request","timestamp":"2026-05-01T09:35:00.000Z","params":{"output_config":{"effort":"max"}}})"}),
       Ran{"claude-opus-4-1-20250805", "high", answerAt, "medium"}},
      {"of two requests at the same time the first counts, even without an effort",
       rowsOf({R"({"type":"api-request","timestamp":"2026-05-01T09:30:30.000Z","params":{"output_config":{}}})",
               R"({"type":"api-request","timestamp":"2026-05-01T09:30:30.000Z","params":{"output_config":{"effort":"low"}}})",
               kAnswerOpus}),
       Ran{"claude-opus-4-1-20250805", "high", answerAt, std::nullopt}},
      {"a request without a readable time is not one",
       rowsOf({R"({"type":"api-request","timestamp":"2026-05-01T09:30:00.000Z","params":{"output_config":{"effort":"low"}}})",
               R"({"type":"api-request","params":{"output_config":{"effort":"max"}}})",
               R"({"type":"api-request","timestamp":"soon","params":{"output_config":{"effort":"max"}}})",
               R"({"type":7,"timestamp":"2026-05-01T09:30:59.000Z"})", kAnswerOpus}),
       Ran{"claude-opus-4-1-20250805", "high", answerAt, "low"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ran(c.rows), c.expected) << c.what;
}

TEST(RouteLogRan, ModelMatches) {
  struct Case {
    const char* chosen;
    std::optional<std::string> ran;
    bool matches;
  };
  // Letter case is ignored, and there are three ways to match. A short name needs "claude-" before
  // it and a hyphen with more after it, so "claude-opus" alone fails. A full claude name may
  // continue only with a hyphen, so claude-opus-4 accepts 4-1 but not 45. An equal name matches
  // whatever its family, which is the only way for gpt-5.
  const Case cases[] = {
      {"opus", "claude-opus-4-1-20250805", true},
      {"Opus", "CLAUDE-OPUS-4", true},
      {"opus", "opus", true},
      {"opus", "claude-opus", false},
      {"opus", "claude-opusx-4", false},
      {"opus", std::nullopt, false},
      {"claude-opus-4", "claude-opus-4", true},
      {"claude-opus-4", "claude-opus-4-1", true},
      {"claude-opus-4", "claude-opus-45", false},
      {"Claude-Opus-4", "claude-opus-4-1", true},
      {"gpt-5", "gpt-5", true},
      {"gpt-5", "gpt-5-codex", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modelMatches(c.chosen, c.ran), c.matches) << c.chosen << " / " << c.ran.value_or("-");
  }
}

TEST(RouteLogRan, Verdict) {
  // The answer has to come strictly after the choice to be judged, hence a second time one minute
  // later.
  const double choice = kMay1;
  const double later = kMay1 + 60;
  struct Case {
    const char* what;
    Chosen chosen;
    Ran ran;
    Judgement expected;
  };
  using V = Verdict;
  // The times are settled first: without a choice time the verdict is unchosen, and without a
  // later answer it is pending. Then the model, the effort and the effort label are compared in
  // that order, the label being the answer's effort against its request's, even if no effort was
  // chosen. A difference outranks a missing value, and a missing value outranks agreement. In the
  // last case gpt-5 is not opus, high is not max, and high is not low, so all three are listed.
  const Case cases[] = {
      {"nothing chosen", Chosen{"opus", std::nullopt, std::nullopt}, Ran{"claude-opus-4", "high", later, "high"},
       {V::unchosen, {}}},
      {"no answer yet", Chosen{"opus", std::nullopt, choice}, Ran{}, {V::pending, {}}},
      {"an answer at the very time of the choice", Chosen{"opus", std::nullopt, choice},
       Ran{"claude-opus-4", std::nullopt, choice, std::nullopt}, {V::pending, {}}},
      {"model and effort agree", Chosen{"opus", "high", choice},
       Ran{"claude-opus-4-1", "high", later, "high"}, {V::agrees, {}}},
      {"default is not compared", Chosen{"default", std::nullopt, choice},
       Ran{std::nullopt, std::nullopt, later, std::nullopt}, {V::agrees, {}}},
      {"default with any model", Chosen{"default", std::nullopt, choice},
       Ran{"gpt-5", "low", later, "low"}, {V::agrees, {}}},
      {"another model, no effort: the difference outranks", Chosen{"opus", "high", choice},
       Ran{"claude-sonnet-4", std::nullopt, later, std::nullopt}, {V::differs, {"model"}}},
      {"a chosen effort with none recorded", Chosen{"opus", "high", choice},
       Ran{"claude-opus-4", std::nullopt, later, std::nullopt}, {V::unknown, {}}},
      {"no model recorded", Chosen{"opus", std::nullopt, choice},
       Ran{std::nullopt, "high", later, std::nullopt}, {V::unknown, {}}},
      {"effort compared exactly", Chosen{std::nullopt, "high", choice},
       Ran{"m", "High", later, std::nullopt}, {V::differs, {"effort"}}},
      {"label differs though only a matching model was chosen", Chosen{"opus", std::nullopt, choice},
       Ran{"claude-opus-4", "high", later, "low"}, {V::differs, {"effort_label"}}},
      {"all three, in order", Chosen{"opus", "max", choice}, Ran{"gpt-5", "high", later, "low"},
       {V::differs, {"model", "effort", "effort_label"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict(c.chosen, c.ran), c.expected) << c.what;
  EXPECT_EQ(rawValue(V::differs), "differs");
  EXPECT_EQ(rawValue(V::unchosen), "unchosen");
}

TEST(RouteLogRan, FromLogToVerdict) {
  // The log and the transcript as the front end would hand them over.
  ovix::test::TempDir dir;
  // The log's usual path is built under the temporary folder, so the real log in the home folder
  // is not touched.
  const std::string file = RouteLog::path(dir.path());
  Row model{kMay1, "mbp", "s-1", 1, "", "", Dial::model, "opus", std::nullopt, "", "sent"};
  Row effort{kMay1 + 1, "mbp", "s-1", 1, "", "", Dial::effort, "low", "high", "", "sent"};
  append(model, file);
  append(effort, file);
  // Each row sets one dial, and the result joins them: opus from the first, low from the second,
  // and the second's later time.
  const Chosen choice = chosen(read(file), "s-1");
  EXPECT_EQ(choice, (Chosen{"opus", "low", kMay1 + 1}));
  // The answer comes 59 seconds after the choice and its model matches opus, but it ran with high
  // where low was chosen. The transcript holds no request, so there is no label to compare.
  EXPECT_EQ(verdict(choice, ran(rowsOf({kAnswerOpus}))), (Judgement{Verdict::differs, {"effort"}}));
}

}  // namespace
}  // namespace mox::RouteLog
