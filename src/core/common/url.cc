/*
 * Splits a link text into its parts, encoding odd characters rather than refusing them. URL::parse
 * first percent-encodes whatever may not stand in a URL, then cuts off the scheme, the fragment,
 * the query and the authority in that order, and what remains is the path. URL::file builds the
 * same parts from a file path. The host and decodedPath are percent-decoded, falling back to the
 * raw text; the other parts stay encoded.
 */
#include "core/common/url.h"

#include "base/text/percent.h"

namespace mox {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters RFC 3986 lets stand in a URL as they are.
bool may_stand(char c) {
  if (is_alpha(c) || is_digit(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                   // unreserved
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':     // gen-delims
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':    // sub-delims
    case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Keeps an existing escape and encodes a bare percent sign, so encoding a result again changes
// nothing: "a b%2#c#d" becomes "a%20b%252#c%23d".
std::string encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  bool fragment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool escape =
        c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]);
    // A "#" after the one that opens the fragment may not stand in it.
    const bool stray_hash = c == '#' && fragment;
    if (c == '#') fragment = true;
    if (escape || (may_stand(c) && !stray_hash)) {
      out += c;
      continue;
    }
    // Through unsigned char, since a negative char shifted right would index before kHex; byte
    // 0xC3 gives "%C3".
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// The length without the colon, or 0 for no scheme. "a/b:c" stops at the slash and gives 0, while
// "localhost:80" reads as scheme "localhost".
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return 0;
  std::size_t i = 1;
  while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? i : 0;
}

std::string decoded_or_raw(std::string_view text) {
  if (auto d = ovix::text::percent_decode(text)) return *d;
  return std::string(text);
}

// The host of an authority; nothing when its port is not a number.
std::optional<std::string> host_of(std::string_view authority) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 host holds colons itself, so the port is looked for only after the closing bracket:
  // "[::1]:80" gives "::1" and "80".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (char c : port) {
    if (!is_digit(c)) return std::nullopt;
  }
  return decoded_or_raw(host);
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  URL url;
  url.absolute = encoded(text);
  // rest views url.absolute, which must not change until the parts are copied out.
  std::string_view rest = url.absolute;
  if (const std::size_t n = scheme_length(rest); n > 0) {
    url.scheme = std::string(rest.substr(0, n));
    rest.remove_prefix(n + 1);
  }
  // The fragment goes before the query because it may hold a "?": "p#a?b" has fragment "a?b" and
  // no query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    url.host = host_of(rest.substr(0, slash));
    if (!url.host) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  url.path = std::string(rest);
  return url;
}

URL URL::file(std::string_view path) {
  URL url;
  url.scheme = "file";
  // Present but empty, as parse gives for such a text, so hasHost is false.
  url.host = "";
  url.path = ovix::text::percent_encode(path, ovix::text::PercentSet::url_path);
  url.absolute = "file://" + url.path;
  return url;
}

std::string URL::decodedPath() const { return decoded_or_raw(path); }

bool URL::isFile() const {
  if (scheme.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = scheme[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "file"[i]) return false;
  }
  return true;
}

}  // namespace mox
