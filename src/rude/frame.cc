#include "rude/frame.h"

#include <cstring>

#include "base/json_strict.h"
#include "base/json_writer.h"

namespace ovix {

namespace {

// Payload length announced by the header at `p` (which has at least kFrameHeaderSize bytes).
std::uint64_t announced_length(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint64_t{b[1]} << 24) | (std::uint64_t{b[2]} << 16) | (std::uint64_t{b[3]} << 8) |
         std::uint64_t{b[4]};
}

// The frame around a payload known to fit the length field.
std::string frame_of(std::uint8_t kind, std::string_view payload) {
  const auto header = frame_header(kind, payload.size());
  std::string out(kFrameHeaderSize + payload.size(), '\0');
  std::memcpy(out.data(), header.data(), kFrameHeaderSize);
  if (!payload.empty()) std::memcpy(out.data() + kFrameHeaderSize, payload.data(), payload.size());
  return out;
}

struct Scan {
  std::size_t consumed = 0;  // bytes of whole frames taken from the front
  bool over_cap = false;     // stopped at a header announcing more than the cap
};

// Takes every whole frame from the front of `data`, appending them to `frames`.
Scan take_frames(std::string_view data, std::uint64_t cap, std::vector<Frame>& frames) {
  Scan scan;
  std::size_t p = 0;
  while (data.size() - p >= kFrameHeaderSize) {
    const std::uint64_t length = announced_length(data.data() + p);
    if (length > cap) {
      scan.over_cap = true;
      break;
    }
    if (data.size() - p - kFrameHeaderSize < length) break;
    frames.push_back(Frame{static_cast<std::uint8_t>(data[p]),
                           std::string(data.substr(p + kFrameHeaderSize, length))});
    p += kFrameHeaderSize + length;
  }
  scan.consumed = p;
  return scan;
}

// One push: frames are read straight from `bytes` when nothing is pending (the common case of a
// read that holds whole frames, which then costs no copy into the buffer); otherwise the bytes
// join the pending ones first. Either way the buffer is compacted at most once.
Scan push(FrameDecoder& decoder, std::string_view bytes, std::uint64_t cap,
          std::vector<Frame>& frames) {
  std::string& buffer = decoder.buffer;
  if (buffer.empty()) {
    const Scan scan = take_frames(bytes, cap, frames);
    buffer.assign(bytes.substr(scan.consumed));
    return scan;
  }
  buffer.append(bytes);
  const Scan scan = take_frames(buffer, cap, frames);
  // A push that completes no frame moves no bytes.
  if (scan.consumed > 0) buffer.erase(0, scan.consumed);
  // A connection that once sent a large frame should not hold its memory while idle.
  constexpr std::size_t kIdleKeep = 64 * 1024;
  if (buffer.empty() && buffer.capacity() > kIdleKeep) std::string().swap(buffer);
  return scan;
}

}  // namespace

std::array<char, kFrameHeaderSize> frame_header(std::uint8_t kind, std::size_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  return {static_cast<char>(kind), static_cast<char>(n >> 24), static_cast<char>(n >> 16),
          static_cast<char>(n >> 8), static_cast<char>(n)};
}

std::optional<std::string> encode_frame(std::uint8_t kind, std::string_view payload) {
  if (payload.size() > kFrameMaxPayload) return std::nullopt;
  return frame_of(kind, payload);
}

std::string json_frame(const nlohmann::json& value) {
  // The text is written into a scratch string that is reused from call to call, so that the frame
  // itself is allocated once at its final size. The holder has one thread; the scratch is per
  // thread all the same, and a large one is let go rather than kept for the process's life.
  constexpr std::size_t kScratchKeep = 64 * 1024;
  thread_local std::string scratch;
  scratch.clear();
  const bool written = json::append(scratch, value, json::kHolder) &&
                       scratch.size() <= kFrameMaxPayload;
  std::string frame = frame_of(kFrameJson, written ? std::string_view(scratch) : "{}");
  if (scratch.capacity() > kScratchKeep) std::string().swap(scratch);
  return frame;
}

std::vector<Frame> decoder_push(FrameDecoder& decoder, std::string_view bytes) {
  std::vector<Frame> frames;
  push(decoder, bytes, kFrameMaxPayload, frames);
  return frames;
}

CappedPush decoder_push_capped(FrameDecoder& decoder, std::string_view bytes, std::uint32_t cap) {
  CappedPush result;
  std::string& buffer = decoder.buffer;
  // A decoder that refused a header keeps only that header; it takes nothing more.
  if (buffer.size() >= kFrameHeaderSize && announced_length(buffer.data()) > cap) {
    result.over_cap = true;
    return result;
  }
  const Scan scan = push(decoder, bytes, cap, result.frames);
  if (scan.over_cap) {
    // The refused header is now at the front; what followed it is of no use.
    buffer.resize(kFrameHeaderSize);
    buffer.shrink_to_fit();
    result.over_cap = true;
  }
  return result;
}

std::optional<nlohmann::json> read_json_value(std::string_view text) {
  return json::parse_last_wins(text);
}

std::optional<nlohmann::json> read_json_object(std::string_view payload) {
  auto value = read_json_value(payload);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

}  // namespace ovix
