// MarkdownFence: the fenced code blocks of a Markdown text given as its lines. A fence line is,
// after trimming spaces and tabs (any indentation is accepted), a run of three or more grave
// accents or tildes followed by an info text whose first word is the block's language label; a
// grave-accent fence's info text may not hold a grave accent. A block closes at the first later
// fence line of the same character, a run at least as long and no label; a block never closed
// runs to the end of the text.
//
// Texts are UTF-8 (an ill-formed byte reads as U+FFFD); a fence character joined by a combining
// mark is not a fence character. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::MarkdownFence {

struct Block {
  int64_t open = 0;              // index of the opening fence line
  std::optional<int64_t> close;  // index of the closing fence line; nothing when never closed
  std::string lang;              // first word of the opener's info text, as written; may be ""
  char char_ = '`';              // the fence character, '`' or '~'
  int64_t length = 3;            // the opener's run of fence characters, 3 or more

  // The lines inside the block joined with "\n", and how many they are. `lines` is the list the
  // block was found in; lines missing from a shorter list are taken as absent.
  std::string body(const std::vector<std::string>& lines) const;
  int64_t lineCount(const std::vector<std::string>& lines) const;

  bool operator==(const Block&) const = default;
};

struct Fence {
  char char_ = '`';
  int64_t length = 0;
  std::string lang;
  bool operator==(const Fence&) const = default;
};

// The fence character, run length and label of a fence line; nothing for any other line.
std::optional<Fence> fence(std::string_view line);

// The fenced blocks, in order of their opening lines.
std::vector<Block> blocks(const std::vector<std::string>& lines);

}  // namespace mox::MarkdownFence
