/*
 * Checks a text strictly against the URI grammar and keeps its scheme and host. AbsoluteURI::parse
 * requires a scheme, then peels off the fragment, the query and the authority, testing each
 * against the characters it may hold; the first misfit ends the parse with nothing. Nothing is
 * encoded or decoded on the way: the text is kept as given, and only the scheme is changed, to
 * lower case.
 */
#include "core/comms/absolute_uri.h"

namespace mox {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether every character of `part` is unreserved, a sub-delimiter, one of `extra`, or the
// start of a well-formed percent escape.
bool all_of_class(std::string_view part, std::string_view extra) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '%') {
      if (i + 2 >= part.size()) return false;
      if (!is_hex(part[i + 1]) || !is_hex(part[i + 2])) return false;
      i += 2;
    } else if (!is_unreserved(c) && !is_sub_delim(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool is_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return false;
  for (char c : s) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// "[" IPv6address or IPvFuture "]", read loosely inside: an IPv6 address of hexadecimal
// digits, ":" and "." (for an embedded IPv4 address), or "v" hex "." and what IPvFuture allows.
bool is_ip_literal(std::string_view s) {
  if (s.size() < 3 || s.front() != '[' || s.back() != ']') return false;
  const std::string_view inner = s.substr(1, s.size() - 2);
  if (inner[0] == 'v' || inner[0] == 'V') {
    const std::size_t dot = inner.find('.');
    // At least one hexadecimal digit must stand between the "v" and the dot, and something must
    // follow the dot: "v1.a" fits, "v.a" and "v1." do not.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == inner.size()) return false;
    for (std::size_t i = 1; i < dot; ++i) {
      if (!is_hex(inner[i])) return false;
    }
    const std::string_view rest = inner.substr(dot + 1);
    // all_of_class lets percent escapes through, which IPvFuture does not allow, so they are
    // excluded separately.
    return rest.find('%') == std::string_view::npos && all_of_class(rest, ":");
  }
  if (inner.find(':') == std::string_view::npos) return false;
  for (char c : inner) {
    if (!is_hex(c) && c != ':' && c != '.') return false;
  }
  return true;
}

// authority = [ userinfo "@" ] host [ ":" port ]; answers the host, or nothing.
std::optional<std::string> authority_host(std::string_view authority) {
  // Splitting at the last "@" leaves an earlier one in the user information, where it is refused:
  // "a@b@h" gives nothing, "a:b@h" gives "h".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (!all_of_class(authority.substr(0, at), ":")) return std::nullopt;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
    // The brackets stay part of the host: "[::1]:80" answers "[::1]".
    host = host.substr(0, close + 1);
    if (!is_ip_literal(host)) return std::nullopt;
  } else {
    // The first colon starts the port, so a second one lands among the digits and is refused:
    // "h:1:2" gives nothing. An empty port, as in "h:", passes.
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    if (!all_of_class(host, "")) return std::nullopt;
  }
  for (char c : port) {
    if (!is_digit(c)) return std::nullopt;
  }
  return std::string(host);
}

}  // namespace

std::optional<AbsoluteURI> AbsoluteURI::parse(std::string_view text) {
  const std::size_t colon = text.find(':');
  // The first colon must end a valid scheme, so a relative reference such as "a/b:c" is refused:
  // "a/b" is no scheme.
  if (colon == std::string_view::npos || !is_scheme(text.substr(0, colon))) return std::nullopt;

  std::string_view rest = text.substr(colon + 1);
  // Path, query and fragment characters: pchar (with ":" and "@") and "/"; "?" too after the
  // path. The fragment is everything after the first "#", which may not hold another.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!all_of_class(rest.substr(hash + 1), ":@/?")) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    if (!all_of_class(rest.substr(q + 1), ":@/?")) return std::nullopt;
    rest = rest.substr(0, q);
  }

  AbsoluteURI uri;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    uri.host = authority_host(authority);
    if (!uri.host) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (!all_of_class(rest, ":@/")) return std::nullopt;

  uri.text = std::string(text);
  uri.scheme.reserve(colon);
  for (char c : text.substr(0, colon)) {
    uri.scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return uri;
}

}  // namespace mox
