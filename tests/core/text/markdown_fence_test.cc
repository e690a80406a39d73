/*
 * Tests reading fenced code blocks from a list of lines: whether a line is a fence, how fences
 * pair up into blocks, and what lies between them. A block holds line numbers and not the text, so
 * body and lineCount need the list again.
 */
#include "core/text/markdown_fence.h"

#include <gtest/gtest.h>

namespace mox::MarkdownFence {
namespace {

using Lines = std::vector<std::string>;

TEST(MarkdownFence, FenceLines) {
  struct Case {
    std::string line;
    std::optional<Fence> fence;
  };
  // A fence holds its character, the length of its run and the first word of the info text, in the
  // case it was written.
  const std::vector<Case> cases = {
      {"``", {}},
      {"```", Fence{'`', 3, ""}},
      {" \t  ```", Fence{'`', 3, ""}},
      {"```python title", Fence{'`', 3, "python"}},
      {"``` Python\t", Fence{'`', 3, "Python"}},
      {"`````rust", Fence{'`', 5, "rust"}},
      {"~~~ a`b c", Fence{'~', 3, "a`b"}},  // a tilde fence takes any info text
      {"``` a`b", {}},                       // a grave fence may not
      {"```\u0301", {}},                     // the third accent is joined by a mark
      {"````\u0301", {}},                    // ... and then sits in the info text
      {"~~~~\u0301x", Fence{'~', 3, "~\u0301x"}},
      {"x```", {}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(fence(c.line), c.fence) << c.line;
}

TEST(MarkdownFence, Blocks) {
  struct Case {
    const char* name;
    Lines lines;
    std::vector<Block> blocks;
  };
  // A block gives its opening and closing line, label, character and run length. A closer needs
  // the same character, at least the same length and no label, so "~~~~" closes "~~~".
  const std::vector<Case> cases = {
      {"no lines", {}, {}},
      {"two blocks", {"```sh", "ls", "```", "text", "~~~", "a", "~~~~"},
       {{0, 2, "sh", '`', 3}, {4, 6, "", '~', 3}}},
      {"a longer opener needs a closer as long",
       {"````", "```", "`````"}, {{0, 2, "", '`', 4}}},
      {"a labelled fence inside is content", {"```", "```js", "```"}, {{0, 2, "", '`', 3}}},
      {"grave accents do not close a tilde block", {"~~~", "```", "~~~"}, {{0, 2, "", '~', 3}}},
      {"an unclosed block swallows later fences", {"a", "```go", "x", "```js", "y"},
       {{1, std::nullopt, "go", '`', 3}}},
      {"empty block", {"```", "```"}, {{0, 1, "", '`', 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blocks(c.lines), c.blocks);
  }
}

TEST(MarkdownFence, BodyAndLineCount) {
  const Lines lines = {"```", "```", "intro", "```py", "a", "", "b", "```", "~~~", "tail", "end"};
  const std::vector<Block> found = blocks(lines);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].body(lines), "");
  EXPECT_EQ(found[0].lineCount(lines), 0);
  EXPECT_EQ(found[1].body(lines), "a\n\nb");
  EXPECT_EQ(found[1].lineCount(lines), 3);
  EXPECT_EQ(found[2].close, std::nullopt);
  EXPECT_EQ(found[2].body(lines), "tail\nend");
  EXPECT_EQ(found[2].lineCount(lines), 2);
  // A list shorter than the one the block came from is not read past its end.
  EXPECT_EQ(found[1].body({"```", "x"}), "");
  // A block made by hand may hold any numbers. Taking 1 from this closing line would overflow, so
  // the bounds have to be checked before any arithmetic.
  const Block odd{-5, INT64_MIN, "", '`', 3};
  EXPECT_EQ(odd.lineCount(lines), 0);
  EXPECT_EQ(odd.body(lines), "");
}

}  // namespace
}  // namespace mox::MarkdownFence
