#include "listen/frame_cursor.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rude/frame.h"

namespace mox::frame_cursor_test {
namespace {

// Three frames back to back: an empty payload, a short one, and one whose length needs every byte
// of the header.
std::string stream(std::vector<std::size_t>& ends) {
  std::string bytes;
  for (const std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{0x010203}}) {
    bytes += *ovix::encode_frame('o', std::string(length, 'x'));
    ends.push_back(bytes.size());
  }
  return bytes;
}

// However the stream is cut into two reads, the cursor is at a boundary exactly at the end of a
// frame, and toBoundary() names the end of the frame under way.
TEST(FrameCursor, EverySplitFindsTheSameBoundaries) {
  std::vector<std::size_t> ends;
  const std::string bytes = stream(ends);
  // Every cut through the first two frames and the third one's header, a few in its payload.
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 0; cut <= ends[1] + ovix::kFrameHeaderSize + 1; ++cut) cuts.push_back(cut);
  for (std::size_t back = 0; back <= 2; ++back) cuts.push_back(bytes.size() - back);
  cuts.push_back(bytes.size() / 2);
  for (const std::size_t cut : cuts) {
    FrameCursor cursor;
    cursor.advance(std::string_view(bytes).substr(0, cut));
    const bool atEnd = cut == 0 || std::find(ends.begin(), ends.end(), cut) != ends.end();
    ASSERT_EQ(cursor.atBoundary(), atEnd) << cut;
    const std::string_view rest = std::string_view(bytes).substr(cut);
    const std::size_t toEnd = atEnd ? 0 : *std::upper_bound(ends.begin(), ends.end(), cut) - cut;
    EXPECT_EQ(cursor.toBoundary(rest), toEnd) << cut;
    // Asking does not move the cursor.
    cursor.advance(rest);
    EXPECT_TRUE(cursor.atBoundary()) << cut;
  }
}

TEST(FrameCursor, ABoundaryBeyondTheBytesTakesThemAll) {
  const std::string frame = *ovix::encode_frame('o', "hello");
  FrameCursor cursor;
  cursor.advance(std::string_view(frame).substr(0, 2));  // inside the header
  EXPECT_FALSE(cursor.atBoundary());
  EXPECT_EQ(cursor.toBoundary(std::string_view(frame).substr(2, 4)), 4u);
  EXPECT_EQ(cursor.toBoundary(std::string_view(frame).substr(2)), frame.size() - 2);
}

}  // namespace
}  // namespace mox::frame_cursor_test
