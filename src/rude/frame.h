// Frames: the one format of every byte on a holder's socket, spoken by the holder, its client
// verbs and the listener that relays remote viewers.
//
//   offset 0  1 byte   kind     'j' JSON object, 'o' terminal output, 'i' keyboard input,
//                               'e' agent event; receivers skip kinds they do not handle
//   offset 1  4 bytes  length   unsigned, big-endian, 0 to 4,294,967,295
//   offset 5  length   payload
//
// Frames follow one another with nothing between them. A FrameDecoder belongs to one connection
// and is used from one thread at a time; nothing here locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovix {

inline constexpr std::uint8_t kFrameJson = 0x6A;    // 'j'
inline constexpr std::uint8_t kFrameOutput = 0x6F;  // 'o'
inline constexpr std::uint8_t kFrameInput = 0x69;   // 'i'
inline constexpr std::uint8_t kFrameEvent = 0x65;   // 'e'

inline constexpr std::size_t kFrameHeaderSize = 5;
inline constexpr std::uint64_t kFrameMaxPayload = 0xFFFFFFFFu;

// The largest payload a connection may announce (16 MiB). Nothing the holder or its peers send
// comes near it (output is framed per read of at most 64 KiB, a replay is at most 1 MiB), so a
// larger announcement is a broken or hostile peer: its connection is closed.
inline constexpr std::uint32_t kConnectionFrameCap = 16u << 20;

struct Frame {
  std::uint8_t kind = 0;
  std::string payload;  // owned bytes, possibly empty

  bool operator==(const Frame&) const = default;
};

// Reassembly state of one connection. Between pushes `buffer` holds only the bytes that do not
// yet form a whole frame: a partial header, or a header and part of its payload.
struct FrameDecoder {
  std::string buffer;
};

// The five header bytes of a frame of `kind` whose payload is `length` bytes (at most
// kFrameMaxPayload). Senders that write the payload from where it lies put this in front of it.
std::array<char, kFrameHeaderSize> frame_header(std::uint8_t kind, std::size_t length);

// The complete frame of `kind` around `payload`, allocated once at its final size; nothing when
// the payload is too long for the 32-bit length field. Senders of 'o', 'i' and 'e' frames use it.
std::optional<std::string> encode_frame(std::uint8_t kind, std::string_view payload);

// The complete 'j' frame of `value`, written in the holder's JSON style. A value that has no JSON
// text (a string that is not UTF-8, a binary value) gives the payload "{}" instead: a sender
// never has to handle a failure here.
std::string json_frame(const nlohmann::json& value);

// Feeds the bytes of one read (possibly none) and returns every frame they complete, in arrival
// order; the frames own copies of their payloads. The kind byte is not looked at and the length
// is not limited: a header announcing any length makes the decoder wait for it, allocating
// nothing for it in advance. Callers that serve a connection use decoder_push_capped.
std::vector<Frame> decoder_push(FrameDecoder& decoder, std::string_view bytes);

struct CappedPush {
  std::vector<Frame> frames;  // the frames completed before any over-cap header, in order
  bool over_cap = false;      // a header announced more than the cap: close the connection
};

// decoder_push for a connection: the same frames, but a header that announces more than `cap`
// payload bytes stops decoding and reports over_cap. Nothing of the announced size is allocated,
// the bytes after that header are dropped, and every later push on this decoder reports over_cap
// again without keeping what it is given.
CappedPush decoder_push_capped(FrameDecoder& decoder, std::string_view bytes,
                               std::uint32_t cap = kConnectionFrameCap);

// Reads the payload of a 'j' (or 'e') frame: exactly one JSON object, with only JSON whitespace
// (space, tab, line feed, carriage return) around it. Nothing for anything else: another kind of
// value, trailing bytes, a byte-order mark, invalid UTF-8, nesting deeper than json::kMaxDepth.
// A repeated key keeps its last value.
std::optional<nlohmann::json> read_json_object(std::string_view payload);

// One JSON value of any kind with only JSON whitespace around it, or nothing. The reader under
// read_json_object, for texts that may hold other values.
std::optional<nlohmann::json> read_json_value(std::string_view text);

}  // namespace ovix
