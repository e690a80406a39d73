#include "core/transcript/transcript_tail.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "../../temp_dir.h"
#include "base/files.h"

namespace mox::TranscriptTail {
namespace {

class Tail : public ::testing::Test {
 protected:
  std::optional<std::string> tail(const std::string& bytes, std::int64_t min_lines, std::uint64_t max_bytes,
                                  std::uint64_t chunk) {
    std::filesystem::remove(path_);
    EXPECT_TRUE(ovix::files::append_line(path_, bytes));
    return read(path_, min_lines, max_bytes, chunk);
  }
  ovix::test::TempDir dir_;
  std::string path_ = dir_ / "t.jsonl";
};

TEST_F(Tail, ReadsBackwardsUntilEnoughLines) {
  // Smaller than one chunk: read whole, its first line kept.
  EXPECT_EQ(tail("a\nb\nc", 1, 1000, 64), "a\nb\nc");
  // A final line break keeps an empty last line.
  EXPECT_EQ(tail("a\nb\n", 1, 1000, 64), "a\nb\n");
  // One chunk of 10 bytes holds five line breaks: more than 2, so it is the only chunk read,
  // and its partial first line is dropped.
  EXPECT_EQ(tail("0000000000xx\nl2\nl3\nl4\nl5\n", 2, 1000, 10), "l3\nl4\nl5\n");
  // Chunks of 4: the position walks back until more than 1 line break was seen.
  EXPECT_EQ(tail("first\nsecond\nthird\n", 1, 1000, 4), "third\n");
  // A chunk without any line break is kept whole when the budget stops the read.
  EXPECT_EQ(tail("abcdefghij", 5, 3, 4), "ghij");
  // The budget is checked before each chunk: up to maxBytes + chunk - 1 bytes are read.
  EXPECT_EQ(tail("x\n123456789\n", 10, 2, 4), "");
  // (the first line read counts as partial even when a line break happens to precede it)
  EXPECT_EQ(tail("1\n2\n3\n4\n5\n6\n", 100, 5, 3), "5\n6\n");
}

TEST_F(Tail, EdgesGiveEmptyOrNothing) {
  EXPECT_EQ(tail("", 1, 100, 10), "");
  EXPECT_EQ(tail("a\nb\n", -1, 100, 10), "");
  EXPECT_EQ(tail("a\nb\n", 1, 0, 10), "");
  EXPECT_EQ(tail("a\nb\n", 1, 100, 0), "b\n");  // a chunk of 0 counts as 1
  EXPECT_FALSE(read(dir_ / "missing", 1, 100, 10).has_value());
  EXPECT_EQ(tail("ok\xFF\n", 1, 100, 10), "ok\xEF\xBF\xBD\n");
}

TEST_F(Tail, LinesWithHugeDataAreShortened) {
  const std::string big(450000, 'Q');
  const std::string line = "{\"type\":\"image\",\"source\":{\"data\":\"" + big + "\"}," + std::string(50000, ' ') + "\"x\":1}";
  EXPECT_EQ(tail(line + "\n", 1, 1 << 22, 1 << 16),
            "{\"type\":\"image\",\"source\":{\"data\":\"\"}," + std::string(50000, ' ') + "\"x\":1}\n");
  const std::string exact(400000, 'Q');
  const std::string kept = "{\"data\":\"" + exact + "\"}" + std::string(10, ' ');
  EXPECT_EQ(tail(kept, 1, 1 << 22, 1 << 16), kept);
  const std::string plain(500000, 'p');
  EXPECT_EQ(tail(plain, 1, 1 << 22, 1 << 16), plain);
  const std::string open = "{\"data\":\"" + big;
  EXPECT_EQ(tail(open, 1, 1 << 22, 1 << 16), open);
  EXPECT_EQ(elide("{\"data\":\"abc\"}", 2), "{\"data\":\"\"}");
}

}  // namespace
}  // namespace mox::TranscriptTail
