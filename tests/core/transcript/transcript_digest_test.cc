#include "core/transcript/transcript_digest.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace mox::TranscriptDigest {
namespace {

constexpr std::string_view kHome = "/Users/dev";

TEST(TranscriptDigest, GoldenFixture) {
  std::string out;
  std::int64_t scrubbed = 0;
  for (const std::string& line : test::split_lines(test::fixture("digest_transcript.jsonl"))) {
    const Counted c = counted(line, kHome);
    for (const std::string& l : c.lines) out += l + "\n";
    scrubbed += c.scrubbed;
    EXPECT_EQ(lines(line, kHome), c.lines);
  }
  EXPECT_EQ(out, test::fixture("digest_transcript.golden"));
  EXPECT_EQ(scrubbed, 2);
}

TEST(TranscriptDigest, ProseIsCutByCharacters) {
  // 5000 characters, each an e with a combining accent (two scalars, three bytes).
  std::string prose;
  for (int i = 0; i < 5000; ++i) prose += "e\xCC\x81";
  const nlohmann::json entry = {{"type", "assistant"}, {"message", {{"content", prose}}}};
  const Counted c = counted(entry.dump(), "");
  ASSERT_EQ(c.lines.size(), 1u);
  const nlohmann::json line = nlohmann::json::parse(c.lines[0]);
  EXPECT_EQ(line["cut"], 5000);
  EXPECT_EQ(line["text"].get<std::string>().size(), 4000u * 3);
  EXPECT_FALSE(line.contains("scrubbed"));

  const nlohmann::json exact = {{"type", "user"}, {"message", {{"content", std::string(4000, 'x')}}}};
  EXPECT_FALSE(nlohmann::json::parse(counted(exact.dump(), "").lines[0]).contains("cut"));
}

TEST(TranscriptDigest, HugeProseIsRedactedAsFarAsTheScanLimit) {
  const std::string secret = "token=abcdefghijklmnopqrstuvwxyz";
  const std::string text = secret + " " + std::string(scanLimit, 'w') + " " + secret;
  const nlohmann::json entry = {{"type", "user"}, {"message", {{"content", text}}}};
  const Counted c = counted(entry.dump(), "");
  ASSERT_EQ(c.lines.size(), 1u);
  const nlohmann::json line = nlohmann::json::parse(c.lines[0]);
  EXPECT_EQ(line["cut"], text.size());  // the full length, in characters
  EXPECT_EQ(line["scrubbed"], 1);       // the second secret lies beyond the limit
  EXPECT_EQ(line["text"].get<std::string>().substr(0, 31), "[redacted:high-entropy-secret] ");
}

// A long secret that collapses into its placeholder brings what the scan cut into the text that
// is sent: the cut must not leave the first characters of the next secret there.
TEST(TranscriptDigest, TheScanCutNeverLeavesTheStartOfASecret) {
  const std::string jwt = "eyJ" + std::string(8000, 'a') + ".eyJ" + std::string(8000, 'b');
  const std::string key = "sk-ant-api03-" + std::string(40, 'K');
  for (const std::size_t scan : {std::size_t{16010}, std::size_t{16020}, std::size_t{16030}}) {
    SCOPED_TRACE(scan);
    const std::string text = jwt + " " + key + " " + std::string(5000, 'w');
    const auto line = proseLine("", "assistant", text, "", scan);
    ASSERT_TRUE(line.has_value());
    const std::string sent = line->object["text"].get<std::string>();
    EXPECT_EQ(sent, "[redacted:jwt] ");
    EXPECT_EQ(line->object["cut"], text.size());
  }
  // So does the cut to 4000 characters.
  const std::string text = std::string(3990, 'x') + " sk-ant-abc and more";
  const auto line = proseLine("", "assistant", text, "", scanLimit);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->object["text"], std::string(3990, 'x') + " ");
  EXPECT_EQ(line->object["cut"], text.size());
}

TEST(TranscriptDigest, Summaries) {
  using J = nlohmann::json;
  struct Case {
    std::string name;
    J input;
    std::string out;
  } cases[] = {
      {"Read", {{"file_path", "/Users/dev/a.c"}}, "Read: ~/a.c"},
      {"Read", {{"file_path", "/Users/devtools/a.c"}}, "Read: /Users/devtools/a.c"},
      {"Read", {{"file_path", "/Users/dev"}}, "Read: ~"},
      {"Read", {{"file_path", "/x/Users/dev/a"}}, "Read: /x/Users/dev/a"},
      {"Bash", {{"command", "ls"}, {"description", 7}}, "Bash"},
      {"Bash", {{"description", "a\nb"}, {"file_path", "/f"}}, "Bash: a b"},
      {"Grep", {{"pattern", "fo+"}, {"path", "/p"}}, "Grep: /p"},
      {"WebFetch", {{"url", "https://h/p#frag?x"}}, "WebFetch: https://h/p"},
      {"Agent", {{"subagent_type", "explorer"}}, "Agent: explorer"},
      {"X", {{"description", std::string(130, 'd')}}, "X: " + std::string(120, 'd')},
      {"X", J::object(), "X"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.name, c.input, kHome), c.out) << c.input.dump();
  EXPECT_EQ(summary("Read", {{"file_path", "/Users/dev/a.c"}}, ""), "Read: /Users/dev/a.c");
}

TEST(TranscriptDigest, HelpersShared) {
  EXPECT_EQ(timeOfDay("2025-03-01T14:05:09.123Z"), "14:05:09");
  EXPECT_EQ(timeOfDay("2025-03-01T14:05"), "14:05");
  EXPECT_EQ(timeOfDay("short"), "");
  EXPECT_EQ(shortenHome("/Users/dev/a and /Users/dev/b, /Users/dev", "/Users/dev"), "~/a and ~/b, /Users/dev");
  EXPECT_EQ(shortenHome("/Users/dev/a", ""), "/Users/dev/a");
}

}  // namespace
}  // namespace mox::TranscriptDigest
