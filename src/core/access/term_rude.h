// The workspace's side of the holder's frame format: the listener writes its hello and its
// `granted` and `refused` frames with it, and the front ends read a holder's output and type into
// it. It is a thin face over the holder's own codec (rude/frame.h), so both sides make the same
// bytes: a kind byte, a 4-byte big-endian length, the payload.
//
// The only difference is the JSON text of a 'j' frame: the workspace writes it in the library's
// style ("/" as "\/", keys sorted), which the holder reads like any JSON.
//
// Pure; a Decoder belongs to one connection and is used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rude/frame.h"

namespace mox::TermRude {

// The frame of `kind` around `payload`. A payload over 4,294,967,295 bytes has no frame: the
// result is then empty.
std::string frame(std::uint8_t kind, std::string_view payload);

// One 'j' frame of the object, written compactly with sorted keys and "/" as "\/"; an object that
// cannot be written (a text that is not UTF-8) gives the payload "{}".
std::string json(const nlohmann::json& object);

// Two 'i' frames: the text's bytes, then a single carriage return. Sent together they type the
// text and press Return.
std::vector<std::string> typed(std::string_view text);

// Reassembles frames from the bytes of a connection, read in pieces of any size.
struct Decoder {
  ovix::FrameDecoder state;

  // Every frame completed by `bytes`, in arrival order. The length a header announces is
  // waited for however large it is.
  std::vector<ovix::Frame> push(std::string_view bytes);

  // The same for a live connection: a header that announces more than `cap` payload bytes stops
  // decoding and reports over_cap, and the connection is to be closed.
  ovix::CappedPush pushCapped(std::string_view bytes,
                              std::uint32_t cap = ovix::kConnectionFrameCap);
};

}  // namespace mox::TermRude
