#include "core/transcript/transcript_orient.h"

#include <gtest/gtest.h>

#include "core/transcript/transcript_digest.h"
#include "fixtures.h"

namespace mox::TranscriptOrient {
namespace {

constexpr std::string_view kHome = "/Users/dev";

std::string complete_part(const std::string& raw) { return raw.substr(0, raw.rfind('\n') + 1); }

struct Golden {
  const char* name;
  int lines;
  std::string summary;
  std::int64_t digest_lines;
  std::int64_t scrubbed;
};

TEST(TranscriptOrient, GoldenFixtures) {
  const Golden cases[] = {
      {"orient_numbered", 400, "projected", 3, 0},
      {"orient_markdown", 400, "projected", 0, 1},
      {"orient_none", 2, "none", 2, 0},
      {"orient_unstructured", 400, "unstructured", 1, 0},
  };
  for (const Golden& g : cases) {
    SCOPED_TRACE(g.name);
    const std::string raw = test::fixture(std::string(g.name) + ".jsonl");
    const Result r = project(raw, kHome, "1a2b3c4d", "sess", g.lines);
    ASSERT_GE(r.frames.size(), 2u);
    std::string body;
    for (std::size_t i = 0; i + 1 < r.frames.size(); ++i) body += r.frames[i];
    EXPECT_EQ(body, test::fixture(std::string(g.name) + ".golden"));
    const std::size_t next = complete_part(raw).size();
    EXPECT_EQ(r.frames.back(), "{\"at\":" + std::to_string(next) + ",\"op\":\"cursor\"}\n");
    EXPECT_EQ(r.next, next);
    EXPECT_EQ(r.summary, g.summary);
    EXPECT_EQ(r.digestLines, g.digest_lines);
    EXPECT_EQ(r.scrubbed, g.scrubbed);
  }
}

TEST(TranscriptOrient, LinesAreClampedAndAnInputWithoutBreaksHasNothing) {
  const std::string raw = "{\"type\":\"user\",\"message\":{\"content\":\"a\"}}\n"
                          "{\"type\":\"user\",\"message\":{\"content\":\"b\"}}\n";
  const Result zero = project(raw, "", "i", "t", 0);
  ASSERT_EQ(zero.frames.size(), 3u);  // header, the last line, cursor
  EXPECT_EQ(zero.frames[1], "{\"t\":\"\",\"text\":\"b\",\"who\":\"user\"}\n");

  const Result none = project("{\"type\":\"user\"", "", "i", "t", 5);
  EXPECT_EQ(none.next, 0u);
  EXPECT_EQ(none.frames.back(), "{\"at\":0,\"op\":\"cursor\"}\n");
}

TEST(TranscriptOrient, ASectionIsCutInCodePoints) {
  std::string body;
  for (int i = 0; i < 2500; ++i) body += "\xC3\xA9";  // é, one code point, two bytes
  const Out out = project(Section{"Current Work", Form::numbered, {body}}, "");
  ASSERT_TRUE(out.frame.has_value());
  EXPECT_EQ((*out.frame)["section"], "current work");
  EXPECT_EQ((*out.frame)["cut"], 2500);
  EXPECT_EQ((*out.frame)["text"].get<std::string>().size(), 4000u);

  // Beyond the scan limit a body is not redacted further, and its full length is reported.
  const std::string secret = "password=abcdefghijklmnopqrstuvwxyz";
  const Out huge = project(Section{"Current Work", Form::numbered,
                                   {secret + " " + std::string(TranscriptDigest::scanLimit, 'w') + " " + secret}}, "");
  EXPECT_EQ((*huge.frame)["cut"], TranscriptDigest::scanLimit + 2 * secret.size() + 2);
  EXPECT_EQ((*huge.frame)["scrubbed"], 1);

  EXPECT_EQ((*project(Section{"Errors and fixes", Form::numbered, {"x"}}, "").frame)["section"], "errors");
  EXPECT_EQ((*project(Section{"Optional Next Step", Form::numbered, {"x"}}, "").frame)["section"],
            "optional next step");
  const Out unknown = project(Section{" Random /Users/dev/x ", Form::freeform, {"x"}}, kHome);
  EXPECT_FALSE(unknown.frame.has_value());
  EXPECT_EQ(unknown.title, "Random ~/x");
}

TEST(TranscriptOrient, HeadingLines) {
  struct Case {
    std::string line;
    std::optional<std::string> numbered_title;
    std::optional<std::pair<std::string, bool>> marked_title;
  } cases[] = {
      {"1. Primary Request and Intent:", "Primary Request and Intent", std::nullopt},
      {"12.\tTitle here:   ", "Title here", std::nullopt},
      {"1. Title: more", std::nullopt, std::nullopt},
      {"1. No colon", std::nullopt, std::nullopt},
      {"1.Title:", std::nullopt, std::nullopt},
      {"1.  x:", " x", std::nullopt},     // a short title takes in white space, not the first
      {"1. x:", std::nullopt, std::nullopt},
      {"1.\x0BTitle:", std::nullopt, std::nullopt},  // a vertical tab ends the run
      {"a. Title:", std::nullopt, std::nullopt},
      {"## 1. Current Work", std::nullopt, std::make_pair(std::string("Current Work"), true)},
      {"## 1.  ", std::nullopt, std::make_pair(std::string(""), true)},
      {"# Summary", std::nullopt, std::make_pair(std::string("Summary"), false)},
      {"####   x", std::nullopt, std::make_pair(std::string(" x"), false)},
      {"## x", std::nullopt, std::nullopt},
      {"##### Deep", std::nullopt, std::nullopt},
      {"#NoSpace", std::nullopt, std::nullopt},
      {"## " + std::string(81, 'a'), std::nullopt, std::nullopt},
      {"## " + std::string(80, 'a'), std::nullopt, std::make_pair(std::string(80, 'a'), false)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbered(c.line), c.numbered_title) << c.line;
    EXPECT_EQ(marked(c.line), c.marked_title) << c.line;
  }
}

TEST(TranscriptOrient, SectionsSkipFencesAndReminders) {
  const auto found = sections(
      "preamble\r\n1. First:\r\n```\n2. Inside Fence:\n```\n<system-reminder>2. Inside:\n"
      "3. Still Inside:</system-reminder>\n4. Second:\nbody\n  If you need specific details\n5. Never:");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].title, "First");
  EXPECT_EQ(found[0].body, (std::vector<std::string>{"```", "2. Inside Fence:", "```",
                                                     "<system-reminder>2. Inside:",
                                                     "3. Still Inside:</system-reminder>"}));
  EXPECT_EQ(found[1].title, "Second");
  EXPECT_EQ(found[1].body, (std::vector<std::string>{"body"}));
}

TEST(TranscriptOrient, PathsAndPieces) {
  std::string many;
  for (int i = 0; i < 45; ++i) many += "dir/f" + std::to_string(i) + ". ";
  const auto p = paths(many + "dir/f1 /Users/dev/x.", kHome);
  ASSERT_EQ(p.size(), 40u);
  EXPECT_EQ(p.front(), "dir/f0");
  EXPECT_EQ(p.back(), "dir/f39");
  EXPECT_EQ(paths("a/b a/b /Users/dev/c.txt... ghp_aaaaaaaaaaaaaaaaaaaaaaaa/x \xD9\xA3/\xC3\xA9", kHome),
            (std::vector<std::string>{"a/b", "~/c.txt", "\xD9\xA3/\xC3\xA9"}));
  EXPECT_EQ(unfence({"a", " ```py", "code", "```", "b", "```", "never closed"}), "a\n[code omitted]\nb\n[code omitted]");
  EXPECT_EQ(normalise("  Errors (and Fixes)"), "errors");
  EXPECT_EQ(prefix("\xC3\xA9\xC3\xA9x", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(startOfLast("a\nb\nc\n", 1), 4u);
  EXPECT_EQ(startOfLast("a\nb\nc\n", 5), 0u);
  EXPECT_EQ(startOfLast("a\nb\nc", 1), 4u);
  EXPECT_EQ(startOfLast("", 1), 0u);
  EXPECT_EQ(json({{"a", "x/y"}}), "{\"a\":\"x\\/y\"}\n");
  EXPECT_EQ(json({{"bad", "\xFF"}}), "\n");
}

}  // namespace
}  // namespace mox::TranscriptOrient
