/*
 * Converts between bytes and Base64 text by packing three bytes, or four characters, into the low
 * 24 bits of one integer. encode() and decode() share one alphabet, with a reverse table built
 * from it at compile time, so the two directions cannot drift apart. decode() gives up at the
 * first bad group and returns no partial output.
 */
#include "core/approvals/base64.h"

#include <array>
#include <cstdint>

namespace mox::Base64 {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each byte in the alphabet, -1 for every other byte.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return values;
}();

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The single byte "M" (0x4D) gives v = 0x4D0000, whose top two sextets are 19 and 16, so the
    // text is "TQ==".
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with("=")) {
    padding = 1;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t data_chars = last ? 4 - padding : 4;
    uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      v <<= 6;
      if (k >= data_chars) continue;  // a padding "=" of the last group
      const int8_t value = kValues[static_cast<unsigned char>(text[i + k])];
      // This also refuses a misplaced "=", which is not in the alphabet; "====" fails at its first
      // character.
      if (value < 0) return std::nullopt;
      v |= static_cast<uint32_t>(value);
    }
    out += static_cast<char>(v >> 16 & 0xFF);
    if (data_chars == 2) {
      // Without this, "TR==" (v = 0x4D1000) would decode to the same byte as "TQ==" (v =
      // 0x4D0000).
      if ((v & 0xFFFF) != 0) return std::nullopt;  // bits left over must be zero
      continue;
    }
    out += static_cast<char>(v >> 8 & 0xFF);
    if (data_chars == 3) {
      if ((v & 0xFF) != 0) return std::nullopt;
      continue;
    }
    out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace mox::Base64
