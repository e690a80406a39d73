/*
 * Checks the byte form of terminal frames and the decoder that reads them back. A frame is a type
 * byte, a four-byte big-endian length and the payload; json() and typed() build on frame().
 * Decoder keeps an unfinished frame in its state between pushes, so the order of pushes matters.
 */
#include "core/access/term_rude.h"

#include <gtest/gtest.h>

namespace mox::TermRude {
namespace {

using namespace std::string_literals;

TEST(TermRude, FramesAreTheHoldersBytes) {
  EXPECT_EQ(frame('j', ""), "\x6A\0\0\0\0"s);
  // 300 is 0x012C, so the length bytes are 00 00 01 2C, highest first.
  EXPECT_EQ(frame('o', std::string(300, 'x')), "o\0\0\x01\x2C"s + std::string(300, 'x'));
  EXPECT_EQ(frame('i', "ab"), *ovix::encode_frame('i', "ab"));
  EXPECT_EQ(json(nlohmann::json::object()), "j\0\0\0\x02{}"s);
  // Keys come out sorted, 2.0 is written as 2, and slashes are escaped.
  EXPECT_EQ(json({{"path", "/a/b"}, {"b", 2.0}, {"a", 1}}),
            frame('j', R"({"a":1,"b":2,"path":"\/a\/b"})"));
  // A text that is not UTF-8 cannot be written: the payload is "{}".
  EXPECT_EQ(json({{"bad", "\xFF"}}), "j\0\0\0\x02{}"s);
  EXPECT_EQ(typed("ls -l"), (std::vector<std::string>{frame('i', "ls -l"), frame('i', "\r")}));
  EXPECT_EQ(typed(""), (std::vector<std::string>{frame('i', ""), frame('i', "\r")}));
}

TEST(TermRude, DecoderWaitsForWholeFrames) {
  const std::string one = frame('o', "hello");
  Decoder decoder;
  // Stops one byte short of the end, so no push here completes the frame.
  for (std::size_t i = 0; i + 1 < one.size(); ++i) {
    EXPECT_TRUE(decoder.push(one.substr(i, 1)).empty()) << i;
  }
  const auto last = decoder.push(one.substr(one.size() - 1));
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0], (ovix::Frame{'o', "hello"}));

  // The third header is cut after three of its five bytes; they stay in the buffer, and the next
  // push supplies the rest of the length, 1, and the payload "z".
  const auto two = decoder.push(frame('j', "{}") + frame('e', "") + "o\0\0"s);
  EXPECT_EQ(two, (std::vector<ovix::Frame>{{'j', "{}"}, {'e', ""}}));
  EXPECT_EQ(decoder.state.buffer, "o\0\0"s);
  EXPECT_EQ(decoder.push("\0\x01z"s), (std::vector<ovix::Frame>{{'o', "z"}}));

  // A live connection refuses an announced length past its cap.
  Decoder capped;
  // The header announces 0x01000000, or 16777216 bytes, against a cap of 1024. It is refused
  // before any payload arrives, and the whole frame ahead of it is still delivered.
  const auto refused = capped.pushCapped(frame('j', "{}") + "o\x01\0\0\0"s, 1024);
  EXPECT_TRUE(refused.over_cap);
  EXPECT_EQ(refused.frames, (std::vector<ovix::Frame>{{'j', "{}"}}));
}

}  // namespace
}  // namespace mox::TermRude
