/*
 * Escapes text for use in URLs and reads escaped text back. Encoding goes scalar by scalar and
 * keeps or escapes whole UTF-8 sequences. Decoding goes byte by byte and checks the UTF-8 at the
 * end, because one character can be spread over several escapes.
 */
#include "base/text/percent.h"

#include "base/hex.h"
#include "base/text/char_class.h"
#include "base/utf8.h"

namespace ovix::text {
namespace {

bool allowed_in(char32_t c, PercentSet set) {
  // This set reaches beyond ASCII, so it is settled before the cut at 0x80.
  if (set == PercentSet::alphanumerics) return is_alphanumeric(c);
  if (is_ascii_alphanumeric(c)) return true;
  if (c >= 0x80) return false;
  std::string_view extra;
  switch (set) {
    case PercentSet::url_path:
      extra = "!$&'()*+,-./:=@_~";
      break;
    case PercentSet::url_query:
    case PercentSet::url_fragment:
      extra = "!$&'()*+,-./:;=?@_~";
      break;
    case PercentSet::url_component:
      extra = "-._~";
      break;
    case PercentSet::alphanumerics:
      break;
  }
  return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string percent_encode(std::string_view text, PercentSet allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for_each_scalar(text, [&](char32_t c, std::size_t at, std::size_t len) {
    // An ill-formed byte reads as U+FFFD, which no set allows: it is escaped byte for byte.
    if (allowed_in(c, allowed) && utf8::sequence_at(text, at) == len) {
      out.append(text.substr(at, len));
      return;
    }
    for (std::size_t i = at; i < at + len; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      out.push_back('%');
      // High four bits first: "é" is the bytes C3 A9 and becomes "%C3%A9".
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  });
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "+" is copied as it is, not turned into a space.
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: for "%4", i + 2 is 2, the size, and the text is
    // refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Well-formed escapes can still give broken text: "%C3" alone is a lead byte without its
  // continuation.
  if (!utf8::is_valid(out)) return std::nullopt;
  return out;
}

}  // namespace ovix::text
