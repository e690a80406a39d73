#include "core/transcript/remote_follow.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "../../temp_dir.h"
#include "base/files.h"

namespace mox::RemoteFollow {
namespace {

using Json = nlohmann::json;

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::remove(path);
  ASSERT_TRUE(ovix::files::append_line(path, bytes));
}

TEST(RemoteFollow, StartOffset) {
  ovix::test::TempDir dir;
  const std::string path = dir / "t.jsonl";
  struct Case {
    std::string bytes;
    int lines;
    std::uint64_t at;
  } cases[] = {
      {"a\nb\nc\n", 1, 4},
      {"a\nb\nc\n", 2, 2},
      {"a\nb\nc\n", 5, 0},
      {"a\nb\nc", 1, 4},
      {"a\nb\nc", 0, 4},    // clamped to 1
      {"a\nb\nc", -9, 4},
      {"\n\n\n", 1, 2},
      {"x", 1, 0},
  };
  for (const auto& c : cases) {
    write_file(path, c.bytes);
    EXPECT_EQ(startOffset(path, c.lines), c.at) << testing::PrintToString(c.bytes) << " " << c.lines;
  }
  write_file(path, "");
  EXPECT_EQ(startOffset(path, 1), 0u);
  EXPECT_EQ(startOffset(dir / "missing", 1), 0u);

  // Across the 256 KiB chunks read backwards: 3000 lines of 200 bytes.
  std::string big;
  for (int i = 0; i < 3000; ++i) big += std::string(199, 'a' + i % 26) + "\n";
  write_file(path, big);
  EXPECT_EQ(startOffset(path, 2000), 1000u * 200);
  EXPECT_EQ(startOffset(path, 1), 2999u * 200);
  EXPECT_EQ(startOffset(path, 99999), 1000u * 200);  // at most 2000 lines
}

TEST(RemoteFollow, ReadsCompleteLinesFromACursor) {
  ovix::test::TempDir dir;
  const std::string path = dir / "t.jsonl";
  write_file(path, "a\n\nb\nc");
  auto b = read(path, 0, 1 << 20);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, (Batch{{"a", "b"}, 5, {0, 3}}));

  // The partial line is read again once it is complete; the file grew meanwhile.
  ASSERT_TRUE(ovix::files::append_line(path, "\nd\n"));
  b = read(path, b->next, 1 << 20);
  EXPECT_EQ(*b, (Batch{{"c", "d"}, 9, {5, 7}}));

  // At the end, and past it (a file cut short under the cursor): an empty batch at the cursor.
  EXPECT_EQ(*read(path, 9, 1 << 20), (Batch{{}, 9, {}}));
  write_file(path, "x\n");
  EXPECT_EQ(*read(path, 9, 1 << 20), (Batch{{}, 9, {}}));
  EXPECT_EQ(*read(path, 0, 1 << 20), (Batch{{"x"}, 2, {0}}));

  EXPECT_FALSE(read(dir / "missing", 0, 1 << 20).has_value());
  EXPECT_FALSE(read(path, ~std::uint64_t{0}, 1 << 20).has_value());
  EXPECT_EQ(*read(path, 0, 0), (Batch{{}, 0, {}}));
  EXPECT_EQ(*read(path, 0, -5), (Batch{{}, 0, {}}));
}

TEST(RemoteFollow, AFileReplacedBetweenReadsIsReadAsItIsNow) {
  ovix::test::TempDir dir;
  const std::string path = dir / "t.jsonl";
  write_file(path, "one\ntwo\n");
  auto b = read(path, 0, 1 << 20);
  EXPECT_EQ(b->next, 8u);
  // A new file under the same name (as a rotation leaves it): reading from 0 gives its lines.
  const std::string fresh = dir / "fresh";
  write_file(fresh, "three\n");
  ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
  EXPECT_EQ(*read(path, b->next, 1 << 20), (Batch{{}, 8, {}}));
  EXPECT_EQ(*read(path, 0, 1 << 20), (Batch{{"three"}, 6, {0}}));
}

TEST(RemoteFollow, ALongLineGrowsTheReadAndIsElided) {
  ovix::test::TempDir dir;
  const std::string path = dir / "t.jsonl";
  const std::string blob(3 << 20, 'Z');
  const std::string line = "{\"type\":\"image\",\"data\":\"" + blob + "\",\"note\":\"x\"}";
  write_file(path, line + "\nnext\n");
  const auto b = read(path, 0, 1 << 20);
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->lines.size(), 2u);
  EXPECT_EQ(b->lines[0], "{\"type\":\"image\",\"data\":\"elided:" + std::to_string(blob.size()) + "\",\"note\":\"x\"}");
  EXPECT_EQ(b->lines[1], "next");
  EXPECT_EQ(b->starts, (std::vector<std::uint64_t>{0, line.size() + 1}));
}

// A line of which more than the bound is buffered without its line break is skipped; one that
// fits in twice the bound is delivered. With a budget of 1/64 of the bound the buffer grows
// 1, 2, 4 ... 64 and then 128 sixty-fourths: the 64 MiB bound and 1 MiB budget of the listener,
// scaled down to 64 KiB and 1 KiB.
TEST(RemoteFollow, HugeLinesAreDeliveredOrSkipped) {
  ovix::test::TempDir dir;
  const std::string path = dir / "t.jsonl";
  const std::size_t k = 1024;
  const std::size_t bound = 64 * k;
  write_file(path, std::string(100 * k, 'L') + "\nshort\n");
  auto b = readBounded(path, 0, 1024, bound);
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->lines.size(), 2u);
  EXPECT_EQ(b->lines[0].size(), 100 * k);
  EXPECT_EQ(b->lines[1], "short");

  write_file(path, std::string(200 * k, 'L') + "\nshort\n");
  b = readBounded(path, 0, 1024, bound);
  EXPECT_EQ(*b, (Batch{{}, 200 * k + 1, {}}));
  EXPECT_EQ(*readBounded(path, b->next, 1024, bound), (Batch{{"short"}, 200 * k + 7, {200 * k + 1}}));

  // Until its line break is written, every read returns the empty batch at the same cursor.
  write_file(path, "ok\n" + std::string(200 * k, 'L'));
  EXPECT_EQ(*readBounded(path, 3, 1024, bound), (Batch{{}, 3, {}}));
  // That read took its whole budget, and says so.
  EXPECT_EQ(*readBounded(path, 0, 1024, bound), (Batch{{"ok"}, 3, {0}, true}));
}

TEST(RemoteFollow, Elide) {
  const std::string big(20, 'B');
  EXPECT_EQ(elide("{\"data\":\"" + big + "\"}", 10), "{\"data\":\"elided:20\"}");
  EXPECT_EQ(elide("{\"data\":\"" + big + "\"}", 40), "{\"data\":\"" + big + "\"}");
  EXPECT_EQ(elide("{\"data\":\"short\",\"data\":\"" + big + "\"}", 10),
            "{\"data\":\"short\",\"data\":\"elided:20\"}");
  EXPECT_EQ(elide("{\"data\":\"" + big, 10), "{\"data\":\"" + big);  // no closing quote: kept
  EXPECT_EQ(elide("{\"data\":\"" + big + "\\\"x\"}", 10), "{\"data\":\"elided:21\"x\"}");
  EXPECT_EQ(elide(big + big, 10), big + big);
}

TEST(RemoteFollow, NamesOfFollowedFiles) {
  EXPECT_EQ(transcriptName("/s/1a2b.events.jsonl"), "1a2b.events");
  EXPECT_EQ(transcriptName("/p/7f3e-a1.jsonl"), "7f3e-a1");
  EXPECT_EQ(transcriptName("plain"), "plain");
  EXPECT_EQ(transcriptName("/p/.hidden"), ".hidden");
  EXPECT_TRUE(isEventsFile("/s/x.events.jsonl"));
  EXPECT_FALSE(isEventsFile("/s/x.jsonl"));
}

class TranscriptPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_ + "/.claude/projects");
    std::filesystem::create_directories(home_ + "/Library/Application Support/Mox/sessions");
  }
  std::string project(const std::string& folder) {
    const std::string p = home_ + "/.claude/projects/" + folder;
    std::filesystem::create_directories(p);
    return p;
  }
  std::optional<std::string> path_of(const Json& record, const ClaudeRecord& claude = nullptr) {
    return transcriptPath(record, home_, claude);
  }

  ovix::test::TempDir dir_;
  std::string home_ = dir_ / "home";
};

TEST_F(TranscriptPaths, EventLogsOfOtherLanes) {
  const std::string sessions = home_ + "/Library/Application Support/Mox/sessions";
  ASSERT_TRUE(ovix::files::append_line(sessions + "/ab12.events.jsonl", ""));
  EXPECT_EQ(path_of({{"lane", "agent"}, {"source", "grok"}, {"events_file", "ab12.events.jsonl"}}),
            sessions + "/ab12.events.jsonl");
  EXPECT_EQ(path_of({{"lane", "agent"}, {"source", "grok"}, {"events_file", "x/ab12.events.jsonl"}}), std::nullopt);
  EXPECT_EQ(path_of({{"lane", "agent"}, {"source", "codex"}, {"events_file", ".."}}), std::nullopt);
  EXPECT_EQ(path_of({{"lane", "agent"}, {"source", "codex"}, {"events_file", "none.events.jsonl"}}), std::nullopt);
  EXPECT_EQ(path_of({{"lane", "agent"}, {"source", "sorl"}, {"events_file", 5}}), std::nullopt);
}

TEST_F(TranscriptPaths, ClaudeLanesAndTerminalSessions) {
  project("-Users-dev-web-app");
  const Json lane = {{"lane", "agent"}, {"agent_session_id", "7f3e-a1"}, {"cwd", "/Users/dev/web.app"}};
  EXPECT_EQ(path_of(lane), home_ + "/.claude/projects/-Users-dev-web-app/7f3e-a1.jsonl");
  // "source" of another type counts as claude.
  Json other = lane;
  other["source"] = 3;
  EXPECT_EQ(path_of(other), path_of(lane));

  const ClaudeRecord claude = [](std::int64_t pid) -> std::optional<Json> {
    if (pid != 4242) return std::nullopt;
    return Json{{"sessionId", "7f3e-a1"}, {"cwd", "/Users/dev/web.app"}};
  };
  EXPECT_EQ(path_of({{"pid", 4242}}, claude), path_of(lane));
  EXPECT_EQ(path_of({{"pid", 4242.0}}, claude), path_of(lane));
  EXPECT_EQ(path_of({{"pid", 7}}, claude), std::nullopt);   // no agent session record
  EXPECT_EQ(path_of({{"pid", "4242"}}, claude), std::nullopt);
  EXPECT_EQ(path_of({{"lane", "terminal"}}, claude), std::nullopt);
}

TEST_F(TranscriptPaths, SessionIdsThatCouldLeaveTheFolderMakeNoPath) {
  project("-Users-dev-app");
  for (const std::string id : {"../../etc/passwd", "a/b", "..", "a b", "7f3e_1", ""}) {
    EXPECT_EQ(path_of({{"lane", "agent"}, {"agent_session_id", id}, {"cwd", "/Users/dev/app"}}), std::nullopt) << id;
  }
}

TEST_F(TranscriptPaths, TheSessionJoinFolderIsTriedSecond) {
  // "/Users/dev/my_app 2": the first rule keeps "_" and the blank, the second makes them "-".
  const Json lane = {{"lane", "agent"}, {"agent_session_id", "s1"}, {"cwd", "/Users/dev/my_app 2"}};
  EXPECT_EQ(path_of(lane), std::nullopt);  // neither folder exists
  project("-Users-dev-my-app-2");
  EXPECT_EQ(path_of(lane), home_ + "/.claude/projects/-Users-dev-my-app-2/s1.jsonl");
  project("-Users-dev-my_app 2");
  EXPECT_EQ(path_of(lane), home_ + "/.claude/projects/-Users-dev-my_app 2/s1.jsonl");
}

TEST_F(TranscriptPaths, LinksOutOfTheProjectsFolderAreRefused) {
  const std::string outside = dir_ / "elsewhere";
  std::filesystem::create_directories(outside);
  ASSERT_TRUE(ovix::files::append_line(outside + "/secret", "key\n"));
  std::filesystem::create_directory_symlink(outside, home_ + "/.claude/projects/-Users-dev-linked");
  EXPECT_EQ(path_of({{"lane", "agent"}, {"agent_session_id", "s1"}, {"cwd", "/Users/dev/linked"}}), std::nullopt);

  const std::string folder = project("-Users-dev-app");
  std::filesystem::create_symlink(outside + "/secret", folder + "/s2.jsonl");
  EXPECT_EQ(path_of({{"lane", "agent"}, {"agent_session_id", "s2"}, {"cwd", "/Users/dev/app"}}), std::nullopt);
  // A link that stays inside is followed as before.
  ASSERT_TRUE(ovix::files::append_line(folder + "/real.jsonl", ""));
  std::filesystem::create_symlink(folder + "/real.jsonl", folder + "/s3.jsonl");
  EXPECT_EQ(path_of({{"lane", "agent"}, {"agent_session_id", "s3"}, {"cwd", "/Users/dev/app"}}),
            folder + "/s3.jsonl");
}

}  // namespace
}  // namespace mox::RemoteFollow
