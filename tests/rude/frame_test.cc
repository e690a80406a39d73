/*
 * Checks a byte framing made of a kind byte, a four-byte payload length with the highest byte
 * first, and the payload, together with the strict reading of JSON payloads. The helpers build
 * wire bytes by hand, so encoder and decoder are each held to the layout and not just to each
 * other. A decoder takes a stream in pieces of any size, returns the frames each piece completes
 * and keeps the rest in its buffer, so a stream needs its own decoder and its pieces in order. The
 * capped variant also refuses a frame by its announced length.
 */
#include "rude/frame.h"

#include <gtest/gtest.h>

namespace ovix {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// Each cast keeps the low eight bits of the shifted length, so 300, or 0x012C, becomes 00 00 01
// 2C. The length need not match any payload, which lets tests announce bytes they never send.
std::string header(char kind, std::uint32_t length) {
  return std::string{kind, static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                     static_cast<char>(length >> 8), static_cast<char>(length)};
}

std::string wire(char kind, const std::string& payload) {
  return header(kind, static_cast<std::uint32_t>(payload.size())) + payload;
}

// A stream with every shape that matters: empty payloads, an unknown kind, payload bytes that
// look like headers, and a payload long enough for its length to use more than one byte.
const std::vector<Frame> kStreamFrames = {
    {'j', R"({"op":"hello"})"}, {'i', ""},
    {'o', "\x6A\x00\x00\x00\x02{}"s}, {'Z', "unknown kind"},
    {'e', std::string(300, 'x')}, {'o', ""},
};

// The frames follow each other without separators, 363 bytes in total. The third payload is itself
// a complete 'j' frame, so a decoder that searched for headers instead of counting payload bytes
// would return one frame too many.
std::string stream_bytes() {
  std::string bytes;
  for (const auto& f : kStreamFrames) bytes += wire(static_cast<char>(f.kind), f.payload);
  return bytes;
}

// The cuts are ascending offsets within bytes, and the remainder after the last one is pushed too,
// so n cuts make n + 1 pushes. Two equal cuts push an empty piece. A cut below the previous one
// would wrap the unsigned subtraction and push bytes twice.
std::vector<Frame> push_pieces(FrameDecoder& decoder, const std::string& bytes,
                               const std::vector<std::size_t>& cuts) {
  std::vector<Frame> frames;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    for (auto& f : decoder_push(decoder, std::string_view(bytes).substr(from, cut - from))) {
      frames.push_back(std::move(f));
    }
    from = cut;
  }
  for (auto& f : decoder_push(decoder, std::string_view(bytes).substr(from))) {
    frames.push_back(std::move(f));
  }
  return frames;
}

TEST(DecoderPush, WholeStreamInOnePush) {
  FrameDecoder decoder;
  EXPECT_EQ(decoder_push(decoder, stream_bytes()), kStreamFrames);
  // The stream ends with an empty payload, so this also shows that such a frame is returned as
  // soon as its header is complete.
  EXPECT_TRUE(decoder.buffer.empty());
}

// The range includes 0 and the full size, so an empty first or last push is covered as well. Each
// split gets a fresh decoder, so bytes left by one cannot affect the next.
TEST(DecoderPush, EverySplitDecodesTheSame) {
  const std::string bytes = stream_bytes();
  for (std::size_t a = 0; a <= bytes.size(); ++a) {
    FrameDecoder decoder;
    ASSERT_EQ(push_pieces(decoder, bytes, {a}), kStreamFrames) << "split at " << a;
    ASSERT_TRUE(decoder.buffer.empty());
  }
  // Three pieces, with the second cut anywhere in the few bytes around each frame boundary.
  for (std::size_t a = 0; a <= bytes.size(); a += 7) {
    // The middle piece is 0 to 40 bytes long, enough to hold the first three frames, which take 19
    // + 5 + 12 = 36 bytes.
    for (std::size_t b = a; b <= std::min(bytes.size(), a + 40); ++b) {
      FrameDecoder decoder;
      ASSERT_EQ(push_pieces(decoder, bytes, {a, b}), kStreamFrames) << a << "," << b;
    }
  }
}

TEST(DecoderPush, OneByteAtATime) {
  const std::string bytes = stream_bytes();
  std::vector<std::size_t> cuts;
  // Stops before the full size because push_pieces sends the last byte as the remainder.
  for (std::size_t i = 1; i < bytes.size(); ++i) cuts.push_back(i);
  FrameDecoder decoder;
  EXPECT_EQ(push_pieces(decoder, bytes, cuts), kStreamFrames);
}

// A complete header whose payload has not arrived stays in the buffer with whatever follows it; it
// is not consumed early. The s suffix matters in these literals: without it the string would end
// at the first zero byte.
TEST(DecoderPush, KeepsOnlyTheUnfinishedTail) {
  struct Case {
    const char* name;
    std::string push;
    std::size_t frames;
    std::string kept;
  } cases[] = {
      {"nothing", "", 0, ""},
      {"four header bytes", "j\0\0\0"s, 0, "j\0\0\0"s},
      {"header only", header('o', 3), 0, header('o', 3)},
      {"two frames and three bytes", wire('j', "{}") + wire('i', "") + "o\0\0"s, 2, "o\0\0"s},
      {"empty frame", header('i', 0), 1, ""},
  };
  for (const auto& c : cases) {
    FrameDecoder decoder;
    EXPECT_EQ(decoder_push(decoder, c.push).size(), c.frames) << c.name;
    EXPECT_EQ(decoder.buffer, c.kept) << c.name;
  }
}

TEST(DecoderPush, KeptBytesCompleteOnTheNextPush) {
  FrameDecoder decoder;
  const std::string frame = wire('o', "hello");
  EXPECT_TRUE(decoder_push(decoder, frame.substr(0, 4)).empty());
  // This push carries the last six bytes of one frame and the first two of the next, so finishing
  // a kept frame must not lose what follows it.
  EXPECT_EQ(decoder_push(decoder, frame.substr(4) + frame.substr(0, 2)),
            (std::vector<Frame>{{'o', "hello"}}));
  EXPECT_EQ(decoder.buffer, frame.substr(0, 2));
}

// The header announces almost 4 GiB, but the buffer may grow only with bytes that arrive, here 5 +
// 65536. The capacity limit of 1 MiB leaves room for ordinary string growth but not for a
// reservation based on the header.
TEST(DecoderPush, HugeAnnouncedLengthWaitsWithoutAllocatingIt) {
  FrameDecoder decoder;
  EXPECT_TRUE(decoder_push(decoder, header('o', 0xFFFFFFFF)).empty());
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(decoder_push(decoder, std::string(4096, 'x')).empty());
  }
  EXPECT_EQ(decoder.buffer.size(), 5u + 16 * 4096);
  EXPECT_LT(decoder.buffer.capacity(), 1u << 20);
}

TEST(EncodeFrame, LaysOutKindLengthPayload) {
  EXPECT_EQ(encode_frame('i', ""), "i\0\0\0\0"s);
  EXPECT_EQ(encode_frame('o', "hi"), "o\0\0\0\2hi"s);
  // The size is 66051, chosen here so that the length bytes 01 02 03 differ and a swapped order
  // would show.
  const std::string big(0x010203, 'z');
  EXPECT_EQ(encode_frame('e', big), "e\0\x01\x02\x03"s + big);
}

// A value that cannot be written as JSON text is sent as {}, so the frame stays well formed. The
// length counts the bytes of the serialised text: {"a":2,"b":1} has 13, hence 0x0D.
TEST(JsonFrame, Bytes) {
  json b_then_a;
  b_then_a["b"] = 1;
  b_then_a["a"] = 2;
  struct Case {
    const char* name;
    json value;
    std::string bytes;
  } cases[] = {
      {"empty object", json::object(), "\x6A\x00\x00\x00\x02\x7B\x7D"s},
      {"keys sorted", b_then_a, "j\0\0\0\x0D"s + R"({"a":2,"b":1})"},
      {"solidus raw", json{{"p", "a/b"}}, "j\0\0\0\x0B"s + R"({"p":"a/b"})"},
      {"U+001F escaped", json{{"c", "\x1f"}}, "j\0\0\0\x0E"s + R"({"c":"\u001f"})"},
      {"float keeps point", json{{"t", 5.0}}, "j\0\0\0\x09"s + R"({"t":5.0})"},
      {"not UTF-8 gives {}", json{{"s", "\xff"}}, "j\0\0\0\x02{}"s},
      {"binary gives {}", json{{"b", json::binary({1, 2})}}, "j\0\0\0\x02{}"s},
  };
  for (const auto& c : cases) EXPECT_EQ(json_frame(c.value), c.bytes) << c.name;
}

// With over 200000 bytes of payload the length needs three bytes, and the plain decoder applies no
// cap to it.
TEST(JsonFrame, LargeValueRoundTrips) {
  const json value = {{"op", "say"}, {"text", std::string(200000, 'q')}};
  FrameDecoder decoder;
  const auto frames = decoder_push(decoder, json_frame(value));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].kind, kFrameJson);
  EXPECT_EQ(read_json_object(frames[0].payload), value);
}

// The cap applies to the announced payload length without the header: 10 passes, and 11 is refused
// from the header alone. Frames completed earlier in the same push are still returned next to
// over_cap, so a caller has to handle both.
TEST(DecoderPushCapped, RefusesOnlyWhatExceedsTheCap) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t frames;
    bool over_cap;
  } cases[] = {
      {"under", wire('o', std::string(9, 'a')), 1, false},
      {"exactly the cap", wire('o', std::string(10, 'a')), 1, false},
      {"one past", header('o', 11), 0, true},
      {"frames before the bad header still arrive",
       wire('j', "{}") + wire('i', "k") + header('o', 0xFFFFFFFF) + "tail", 2, true},
      {"announced length under the cap, not arrived", header('o', 10) + "abc", 0, false},
  };
  for (const auto& c : cases) {
    FrameDecoder decoder;
    const auto result = decoder_push_capped(decoder, c.bytes, 10);
    EXPECT_EQ(result.frames.size(), c.frames) << c.name;
    EXPECT_EQ(result.over_cap, c.over_cap) << c.name;
    // What stays between calls is bounded by one header plus a payload of cap size.
    EXPECT_LE(decoder.buffer.size(), 5u + 10) << c.name;
  }
}

TEST(DecoderPushCapped, StaysRefusedAndKeepsNothingMore) {
  FrameDecoder decoder;
  const std::string bad = header('o', kConnectionFrameCap + 1);
  // The refused header arrives in two pieces, after a pending partial frame.
  const std::string good = wire('j', R"({"op":"kill"})");
  // Six bytes are the header and the first payload byte, so the frame is pending when the next
  // push arrives.
  EXPECT_FALSE(decoder_push_capped(decoder, good.substr(0, 6)).over_cap);
  const auto first = decoder_push_capped(decoder, good.substr(6) + bad.substr(0, 3));
  EXPECT_EQ(first.frames, (std::vector<Frame>{{'j', R"({"op":"kill"})"}}));
  EXPECT_FALSE(first.over_cap);
  // The last two header bytes complete the length and trigger the refusal; the 4096 bytes behind
  // them are dropped.
  const auto second = decoder_push_capped(decoder, bad.substr(3) + std::string(4096, 'x'));
  EXPECT_TRUE(second.over_cap);
  EXPECT_TRUE(second.frames.empty());
  for (int i = 0; i < 4; ++i) {
    // Even a small, well-formed frame is no longer decoded, so going on takes a new decoder.
    const auto later = decoder_push_capped(decoder, wire('i', "more"));
    EXPECT_TRUE(later.over_cap);
    EXPECT_TRUE(later.frames.empty());
  }
  EXPECT_EQ(decoder.buffer, bad);
}

// The verdict comes with the header, so neither side of the limit needs a 16 MiB payload.
TEST(DecoderPushCapped, DefaultCapIsSixteenMiB) {
  FrameDecoder at_cap;
  EXPECT_FALSE(decoder_push_capped(at_cap, header('o', 16u << 20)).over_cap);
  FrameDecoder past_cap;
  EXPECT_TRUE(decoder_push_capped(past_cap, header('o', (16u << 20) + 1)).over_cap);
}

// The whole text must be one object, with nothing around it but spaces, tabs, carriage returns and
// newlines. A zero byte at the end counts as content and is refused. 1e999 follows the grammar but
// is too large for a double.
TEST(ReadJsonObject, ExactlyOneObject) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {" \t\r\n{\"op\":\"say\"} \n", true},
      {"{\"a\":{\"b\":[1,2]}}", true},
      {"", false},
      {"  ", false},
      {"[]", false},
      {"1", false},
      {"\"{}\"", false},
      {"null", false},
      {"{}{}", false},
      {"{} x", false},
      {"{},", false},
      {"{\"a\":1,}", false},
      {"\xEF\xBB\xBF{}", false},          // byte-order mark
      {"\v{}", false},                    // not JSON whitespace
      {"{}\f", false},
      {"/**/{}", false},                  // no comments
      {"{\"a\":\"\xff\"}", false},        // not UTF-8
      {"{\"a\":\"\\ud800\"}", false},     // lone surrogate
      {"{\"a\":NaN}", false},
      {"{\"a\":1e999}", false},
      {"{}\0"s, false},
      {"{}\0{junk"s, false},
      {"{\"a\":\"x\0y\"}"s, false},
  };
  for (const auto& c : cases) {
    // PrintToString escapes zero and other unprintable bytes, so a failing case can be told apart
    // in the log.
    EXPECT_EQ(read_json_object(c.text).has_value(), c.ok) << testing::PrintToString(c.text);
  }
}

// A repeated key is not an error, so code that acts on "op" sees the later value.
TEST(ReadJsonObject, LastDuplicateKeyWins) {
  EXPECT_EQ(read_json_object(R"({"op":"say","op":"kill"})"), (json{{"op", "kill"}}));
}

// Arrays and bare strings are accepted here, unlike in read_json_object, but a second value after
// the first is still refused.
TEST(ReadJsonValue, AnyOneValue) {
  EXPECT_EQ(read_json_value(" [1] "), json::array({1}));
  EXPECT_EQ(read_json_value("\"x\""), json("x"));
  EXPECT_FALSE(read_json_value("1 2").has_value());
}

}  // namespace
}  // namespace ovix
