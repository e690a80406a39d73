/*
 * Checks how full a model's context window is reported to be. The used tokens come from a usage
 * object, or from the newest transcript line that has a usable one; the window comes from the
 * session's status file, or else from the model name and the token count. Tests that need status
 * files use a fixture with its own temporary folder, and the rest call the static functions
 * directly. Bad input must fall back or give nullopt.
 */
#include "core/transcript/context_gauge.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Json = nlohmann::json;

const Json kUsage = {{"input_tokens", 10}, {"cache_creation_input_tokens", 2000}, {"cache_read_input_tokens", 150000}};

std::string line(const Json& usage, const char* model = "claude-x", const char* session = "s-1") {
  Json d = {{"type", "assistant"}, {"message", {{"usage", usage}, {"model", model}}}};
  if (session != nullptr) d["sessionId"] = session;
  return d.dump();
}

class StatusDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/mox-ctx-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // next read. Writing a name again replaces its content, which the tests use to change s-1.json.
  void write(const std::string& name, const std::string& bytes) { std::ofstream(dir_ + "/" + name) << bytes; }
  std::string dir_;
};

TEST(ContextGauge, FromUsage) {
  const auto gauge = ContextGauge::from(kUsage, "claude-x");
  // 10 + 2000 + 150000 = 152010.
  EXPECT_EQ(gauge, (ContextGauge{152010, 200000, false}));
  EXPECT_DOUBLE_EQ(gauge->fraction(), 0.76005);
  EXPECT_EQ(ContextGauge::from(kUsage, "claude-x[1m]"), (ContextGauge{152010, 1000000, true}));
  EXPECT_EQ(ContextGauge::from(kUsage, std::nullopt), (ContextGauge{152010, 200000, false}));
  // Exactly 200000 tokens still fit the smaller window; one more, in the next check, moves the
  // gauge to 1000000.
  EXPECT_EQ(ContextGauge::from({{"input_tokens", 200000}}, "m"), (ContextGauge{200000, 200000, false}));
  EXPECT_EQ(ContextGauge::from({{"input_tokens", 200000}, {"cache_read_input_tokens", 1}}, "m"),
            (ContextGauge{200001, 1000000, true}));
  // None of these adds up to a positive count: output tokens are not counted, strings and booleans
  // are no numbers, and 0.9 is cut to 0.
  for (const Json& none : {Json{{"output_tokens", 500}}, Json::object(), Json{{"input_tokens", "12"}},
                           Json{{"input_tokens", true}}, Json{{"input_tokens", 0.9}}, Json{{"input_tokens", -5}}}) {
    EXPECT_EQ(ContextGauge::from(none, "m"), std::nullopt) << none.dump();
  }
  EXPECT_EQ(ContextGauge::from({{"input_tokens", 12.7}}, "m")->used, 12);
  // Numbers past the 64-bit range saturate rather than wrap.
  EXPECT_EQ(ContextGauge::from({{"input_tokens", 1e300}, {"cache_read_input_tokens", 1e300}}, "m")->used, INT64_MAX);
}

TEST(ContextGauge, Fraction) {
  EXPECT_EQ((ContextGauge{250000, 200000, true}).fraction(), 1.0);
  // A window of zero or less gives 0.0 instead of a division.
  EXPECT_EQ((ContextGauge{5, 0, true}).fraction(), 0.0);
  EXPECT_EQ((ContextGauge{5, -1, true}).fraction(), 0.0);
}

TEST(ContextGauge, StatusWindow) {
  EXPECT_EQ(ContextGauge::statusWindow(R"({"context_window":{"context_window_size":400000}})"), 400000);
  EXPECT_EQ(ContextGauge::statusWindow(R"({"context_window":{"context_window_size":400000.9}})"), 400000);
  for (const char* none : {R"({"context_window":{"context_window_size":0}})", R"({"context_window":{"context_window_size":"400000"}})",
                           R"({"context_window":400000})", "not json", "", "[]"}) {
    EXPECT_EQ(ContextGauge::statusWindow(none), std::nullopt) << none;
  }
}

TEST_F(StatusDir, FromTranscriptTail) {
  const Json small = {{"input_tokens", 100}};
  // The newest line that gives a gauge wins; a usage adding up to 0 makes the walk go back.
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(small) + "\n" + line(kUsage) + "\n", dir_), (ContextGauge{152010, 200000, false}));
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(kUsage) + "\n" + line({{"output_tokens", 5}}) + "\n\n", dir_),
            (ContextGauge{152010, 200000, false}));
  // Lines without the quoted key, lines that do not parse and usages that are not objects pass.
  const std::string noise = "{\"type\":\"user\"}\n{\"usage\": broken\n" + Json{{"message", {{"usage", 5}}}}.dump() + "\n" +
                            Json{{"usage", small}}.dump() + "\n";
  // The walk passes all the noise to reach the older line. The last noise line has its usage at
  // the top level, not inside "message", so it does not count.
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(small) + "\n" + noise, dir_), (ContextGauge{100, 200000, false}));
  EXPECT_EQ(ContextGauge::fromTranscriptTail(noise, dir_), std::nullopt);
  EXPECT_EQ(ContextGauge::fromTranscriptTail("", dir_), std::nullopt);

  // The session's status file gives the window, whatever the model says.
  write("s-1.json", R"({"context_window":{"context_window_size":400000}})");
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(kUsage, "claude-x[1m]"), dir_), (ContextGauge{152010, 400000, true}));
  write("s-1.json", R"({"context_window":{"context_window_size":200000}})");
  const auto over = ContextGauge::fromTranscriptTail(line({{"input_tokens", 250000}}), dir_);
  // The status file's window holds even when the usage is above it, so the fraction is capped at
  // 1.0.
  EXPECT_EQ(over, (ContextGauge{250000, 200000, true}));
  EXPECT_EQ(over->fraction(), 1.0);
  write("s-1.json", R"({"context_window":{"context_window_size":0}})");
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(kUsage), dir_), (ContextGauge{152010, 200000, false}));
  write("s-1.json", "{not json");
  // A status file that can't be parsed counts as absent, and the model name decides again.
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(kUsage, "claude-x[1m]"), dir_), (ContextGauge{152010, 1000000, true}));
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(kUsage, "m", nullptr), dir_), (ContextGauge{152010, 200000, false}));
}

TEST_F(StatusDir, StatusFilesAreReadSafely) {
  const std::string good = R"({"context_window":{"context_window_size":400000}})";
  // A session id that is not a plain name never leads outside the folder.
  std::filesystem::create_directory(dir_ + "/inner");
  write("inner/x.json", good);
  write("x.json", good);
  // The file one level up exists and says 400000, so a window of 200000 shows that it was not
  // read.
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(kUsage, "m", "../x"), dir_ + "/inner"), (ContextGauge{152010, 200000, false}));
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(kUsage, "m", "x"), dir_ + "/inner"), (ContextGauge{152010, 400000, true}));
  // A pipe at the path does not hold the reader, and a folder is no status file.
  ASSERT_EQ(::mkfifo((dir_ + "/pipe.json").c_str(), 0600), 0);
  // Nothing writes to the pipe, so a plain blocking open would hang the test here.
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(kUsage, "m", "pipe"), dir_), (ContextGauge{152010, 200000, false}));
  std::filesystem::create_directory(dir_ + "/dir.json");
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(kUsage, "m", "dir"), dir_), (ContextGauge{152010, 200000, false}));
  // A status file far larger than any real one is not read.
  write("big.json", R"({"context_window":{"context_window_size":400000}, "pad": ")" + std::string(2 << 20, 'p') + "\"}");
  // The content is valid JSON with 2 MiB of padding, so its size alone is what rules it out.
  EXPECT_EQ(ContextGauge::fromTranscriptTail(line(kUsage, "m", "big"), dir_), (ContextGauge{152010, 200000, false}));
}

TEST(ContextGauge, Compact) {
  // Thousands are cut, so 999999 gives "999K", while millions are rounded to one decimal. 1250000
  // is an exact tie and goes to the even digit, "1.2M"; 1.95 as a double lies just below the tie,
  // which gives "1.9M". Negative numbers are printed in full.
  struct Case {
    std::int64_t tokens;
    const char* text;
  } cases[] = {{999, "999"},     {1000, "1K"},       {999999, "999K"},     {1000000, "1.0M"}, {1260000, "1.3M"},
               {-5, "-5"},       {0, "0"},           {1250000, "1.2M"},    {1950000, "1.9M"}, {INT64_MAX, "9223372036854.8M"},
               {INT64_MIN, "-9223372036854775808"}};
  for (const Case& c : cases) EXPECT_EQ(ContextGauge::compact(c.tokens), c.text) << c.tokens;
}

TEST(ContextGauge, StatusDirAndSlug) {
  const char* home = std::getenv("HOME");
  EXPECT_EQ(ContextGauge::statusDir(), std::string(home != nullptr ? home : "") + "/Library/Caches/Mox/ctx");
  // Both calls must return a reference to the same string, not a new one.
  EXPECT_EQ(&ContextGauge::statusDir(), &ContextGauge::statusDir());
  EXPECT_EQ(ContextGauge::projectSlug("/a.b/c_d e"), "-a-b-c_d e");
}

}  // namespace
}  // namespace mox
