#include "core/text/url_card.h"

#include <cstdint>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unicode/uchar.h>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/percent.h"
#include "base/text/regex.h"
#include "base/utf8.h"

namespace mox::URLCard {
namespace {

constexpr std::size_t kPageChars = 524288;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower` (lower-case ASCII) stands at `pos`, in any letter case. For these words (meta,
// title, property, name, content) ICU's case-insensitive matching takes nothing beyond ASCII:
// no other character folds to one of their letters.
bool at_folded(std::string_view text, std::size_t pos, std::string_view lower) {
  if (pos > text.size() || text.size() - pos < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (lower_ascii(text[pos + i]) != lower[i]) return false;
  }
  return true;
}

std::size_t find_folded(std::string_view text, std::string_view lower, std::size_t from) {
  const char first[] = {lower[0], static_cast<char>(lower[0] >= 'a' && lower[0] <= 'z'
                                                        ? lower[0] - 'a' + 'A'
                                                        : lower[0]),
                        '\0'};
  for (std::size_t at = text.find_first_of(first, from); at != std::string_view::npos;
       at = text.find_first_of(first, at + 1)) {
    if (at_folded(text, at, lower)) return at;
  }
  return std::string_view::npos;
}

char32_t scalar(std::string_view text, std::size_t pos, std::size_t& len) {
  char32_t c;
  len = ovix::text::scalar_at(text, pos, c);
  return c;
}

// ICU's \w: Alphabetic, marks, decimal digits, connector punctuation, ZWNJ and ZWJ.
bool is_word(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  const auto u = static_cast<UChar32>(c);
  if (c == 0x200C || c == 0x200D || u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int type = u_charType(u);
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
         type == U_COMBINING_SPACING_MARK || type == U_DECIMAL_DIGIT_NUMBER ||
         type == U_CONNECTOR_PUNCTUATION;
}

// ICU's \b after a word character, at `pos`: the end of the text, or a character that is
// neither a word character nor one that \b looks through (a grapheme extender or a format
// character).
bool word_ends_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return true;
  std::size_t len;
  const char32_t c = scalar(text, pos, len);
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND) || u_charType(u) == U_FORMAT_CHAR) return false;
  return !is_word(c);
}

// Past a run of ICU's \s (White_Space).
std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t len;
    if (!ovix::text::is_white_space_or_line_end(scalar(text, pos, len))) break;
    pos += len;
  }
  return pos;
}

// Past a run of [\w:.-].
std::size_t skip_key(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t len;
    const char32_t c = scalar(text, pos, len);
    if (!is_word(c) && c != ':' && c != '.' && c != '-') break;
    pos += len;
  }
  return pos;
}

// The first capture of "(?:property|name)\s*=\s*[\"']?([\w:.-]+)" in a tag. The optional quote
// decides nothing by backtracking: the key's characters hold no quote.
std::optional<std::string_view> meta_key(std::string_view tag) {
  for (std::size_t i = 0; i < tag.size(); ++i) {
    std::size_t p;
    if (at_folded(tag, i, "property")) {
      p = i + 8;
    } else if (at_folded(tag, i, "name")) {
      p = i + 4;
    } else {
      continue;
    }
    p = skip_space(tag, p);
    if (p >= tag.size() || tag[p] != '=') continue;
    p = skip_space(tag, p + 1);
    if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) ++p;
    const std::size_t end = skip_key(tag, p);
    if (end > p) return tag.substr(p, end - p);
  }
  return std::nullopt;
}

// The first capture of "content\s*=\s*<q>([^<q>]*)<q>" in a tag. Once a candidate's opening
// quote has no closing one after it, no later candidate (whose opening quote would be one) can
// match either.
std::optional<std::string_view> meta_content(std::string_view tag, char quote) {
  for (std::size_t i = find_folded(tag, "content", 0); i != std::string_view::npos;
       i = find_folded(tag, "content", i + 1)) {
    std::size_t p = skip_space(tag, i + 7);
    if (p >= tag.size() || tag[p] != '=') continue;
    p = skip_space(tag, p + 1);
    if (p >= tag.size() || tag[p] != quote) continue;
    const std::size_t close = tag.find(quote, p + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return tag.substr(p + 1, close - p - 1);
  }
  return std::nullopt;
}

using Meta = std::map<std::string, std::string>;

// Every "<meta\b[^>]*>" in page order. A "<meta" with no ">" after it ends the scan: no later
// one has a ">" after it either.
Meta read_meta(std::string_view page) {
  Meta meta;
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = find_folded(page, "<meta", pos);
    if (lt == std::string_view::npos) break;
    if (!word_ends_at(page, lt + 5)) {
      pos = lt + 1;
      continue;
    }
    const std::size_t gt = page.find('>', lt + 5);
    if (gt == std::string_view::npos) break;
    const std::string_view tag = page.substr(lt, gt + 1 - lt);
    pos = gt + 1;
    const std::optional<std::string_view> key = meta_key(tag);
    if (!key) continue;
    std::optional<std::string_view> value = meta_content(tag, '"');
    if (!value) value = meta_content(tag, '\'');
    if (!value) continue;
    meta.emplace(ovix::text::to_lower(*key), unescape(*value));
  }
  return meta;
}

// The title element's text, found by plain search (never by a pattern, whose search from every
// unclosed "<title" to the end of the page would take time in the square of its length).
std::optional<std::string> title_element(std::string_view page) {
  const std::size_t open = find_folded(page, "<title", 0);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t gt = page.find('>', open + 6);
  if (gt == std::string_view::npos) return std::nullopt;
  const std::size_t close = find_folded(page, "</title>", gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return unescape(page.substr(gt + 1, close - gt - 1));
}

const std::string* first_of(const Meta& meta, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    if (auto it = meta.find(std::string(k)); it != meta.end()) return &it->second;
  }
  return nullptr;
}

// White space runs (line ends included) made single spaces, ends dropped, cut to `max`
// characters.
std::string cleaned(std::string_view text, std::size_t max) {
  std::string out;
  bool pending_space = false;
  ovix::text::for_each_scalar(text, [&](char32_t c, std::size_t pos, std::size_t len) {
    if (ovix::text::is_white_space_or_line_end(c)) {
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += text.substr(pos, len);
  });
  return std::string(ovix::text::grapheme_prefix(out, max));
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) return;
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at);
    out += to;
    at = hit + from.size();
  }
  out.append(text, at);
  text = std::move(out);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The scalar a numeric reference's digits name; nothing when they do not read in their base,
// exceed 32 bits, or name a surrogate or a value beyond U+10FFFF.
std::optional<char32_t> reference_value(std::string_view digits, bool hex) {
  std::uint64_t value = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (hex) {
      d = static_cast<unsigned>(lower_ascii(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + d;
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

bool is_public_v4(const unsigned char* b) {
  const unsigned a = b[0], s = b[1], c = b[2];
  if (a == 0 || a == 10 || a == 127) return false;
  if (a == 100 && s >= 64 && s <= 127) return false;
  if (a == 169 && s == 254) return false;
  if (a == 172 && s >= 16 && s <= 31) return false;
  if (a == 192 && s == 168) return false;
  if (a == 192 && s == 0 && (c == 0 || c == 2)) return false;
  if (a == 198 && (s == 18 || s == 19)) return false;
  if (a == 198 && s == 51 && c == 100) return false;
  if (a == 203 && s == 0 && c == 113) return false;
  if (a >= 224) return false;
  return true;
}

}  // namespace

std::optional<std::string> encode(const Card& card) {
  const nlohmann::json j = {{"url", card.url},       {"host", card.host},
                            {"title", card.title},   {"description", card.description},
                            {"site", card.site},     {"image", card.image}};
  return ovix::json::write(j, ovix::json::kLibrary);
}

std::optional<Card> decode(std::string_view json) {
  const std::optional<nlohmann::json> object = ovix::json::parse_object(json);
  if (!object) return std::nullopt;
  Card card;
  const std::pair<std::string_view, std::string*> fields[] = {
      {"url", &card.url},   {"host", &card.host}, {"title", &card.title},
      {"description", &card.description}, {"site", &card.site}, {"image", &card.image}};
  for (const auto& [key, slot] : fields) {
    const std::string* value = ovix::json::text_field(*object, key);
    if (value == nullptr) return std::nullopt;
    *slot = *value;
  }
  return card;
}

std::optional<std::string> firstURL(std::string_view text) {
  static const ovix::text::Regex link =
      ovix::text::Regex::fixed(R"(https?://[^\s<>"'`]+)", ovix::text::Regex::kCaseInsensitive);
  const std::optional<ovix::text::RegexMatch> m = link.first(text);
  if (!m) return std::nullopt;
  std::string_view found = m->group(text, 0);
  while (!found.empty() && std::string_view(".,;:!?)]}>").find(found.back()) != std::string_view::npos) {
    found.remove_suffix(1);
  }
  if (!ovix::text::has_graphemes(found, 11) || ovix::text::has_graphemes(found, 2001)) {
    return std::nullopt;
  }
  return ovix::utf8::lossy(found);
}

Fields parse(std::string_view html) {
  const std::string_view head = ovix::text::grapheme_prefix(html, kPageChars);
  std::string storage;
  std::string_view page = head;
  if (!ovix::utf8::is_valid(head)) {
    storage = ovix::utf8::lossy(head);
    page = storage;
  }
  const Meta meta = read_meta(page);
  Fields f;
  if (const std::string* t = first_of(meta, {"og:title", "twitter:title"})) {
    f.title = cleaned(*t, 200);
  } else if (const std::optional<std::string> element = title_element(page)) {
    f.title = cleaned(*element, 200);
  }
  if (const std::string* d = first_of(meta, {"og:description", "twitter:description", "description"})) {
    f.description = cleaned(*d, 300);
  }
  if (const std::string* s = first_of(meta, {"og:site_name"})) f.site = cleaned(*s, 60);
  if (const std::string* i = first_of(meta, {"og:image", "og:image:url", "twitter:image"})) {
    f.image = std::string(ovix::text::trim(*i, ovix::text::Trim::white_space));
  }
  return f;
}

std::string unescape(std::string_view s) {
  std::string text(s);
  static constexpr std::pair<std::string_view, std::string_view> kPlain[] = {
      {"&amp;", "&"},   {"&lt;", "<"},    {"&gt;", ">"},     {"&quot;", "\""},
      {"&#39;", "'"},   {"&#x27;", "'"},  {"&apos;", "'"},   {"&nbsp;", " "},
  };
  for (const auto& [from, to] : kPlain) replace_all(text, from, to);
  if (text.find("&#") == std::string::npos) return text;

  // "&#(x?)([0-9a-fA-F]+);": after "&#" an optional "x" (taken when hexadecimal digits follow
  // it), the longest run of hexadecimal digits, and ";".
  std::string out;
  std::size_t at = 0;
  std::size_t i = text.find("&#");
  while (i != std::string::npos) {
    std::size_t p = i + 2;
    const bool hex = p + 1 < text.size() && text[p] == 'x' && is_hex_digit(text[p + 1]);
    if (hex) ++p;
    std::size_t end = p;
    while (end < text.size() && is_hex_digit(text[end])) ++end;
    if (end == p || end >= text.size() || text[end] != ';') {
      i = text.find("&#", i + 1);
      continue;
    }
    if (const std::optional<char32_t> c = reference_value(std::string_view(text).substr(p, end - p), hex)) {
      out.append(text, at, i - at);
      ovix::utf8::append(out, *c);
      at = end + 1;
    }
    i = text.find("&#", end + 1);
  }
  out.append(text, at);
  return out;
}

const VideoService& videoService() {
  static const VideoService service{
      {"youtube.com", "www.youtube.com", "m.youtube.com", "music.youtube.com", "youtu.be"},
      "www.youtube.com"};
  return service;
}

std::optional<URL> youtubeOEmbed(std::string_view link, const VideoService& service) {
  const std::optional<URL> url = URL::parse(link);
  if (!url || !url->host) return std::nullopt;
  const std::string host = ovix::text::to_lower(*url->host);
  bool known = false;
  for (const std::string& h : service.hosts) known = known || h == host;
  if (!known) return std::nullopt;
  return URL::parse("https://" + service.endpointHost + "/oembed?format=json&url=" +
                    ovix::text::percent_encode(link, ovix::text::PercentSet::alphanumerics));
}

std::optional<std::string> imageExt(std::string_view data) {
  const std::string_view b = data.substr(0, 12);
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return "png";
  if (b.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "gif";
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  return std::nullopt;
}

bool isPublic(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return isPublicV6(host);
  // Digits and dots only, as inet_pton reads them: exactly four decimal pieces of 0 to 255
  // without leading zeros. Shorthands ("127.1"), other bases ("0x7f.1") and anything with a
  // name in it are no address, and so not public.
  if (host.empty() || host.size() > 15) return false;
  for (char c : host) {
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  }
  in_addr address{};
  if (::inet_pton(AF_INET, std::string(host).c_str(), &address) != 1) return false;
  return is_public_v4(reinterpret_cast<const unsigned char*>(&address.s_addr));
}

bool isPublicV6(std::string_view host) {
  host = host.substr(0, host.find('%'));
  in6_addr address{};
  if (host.empty() || host.size() > INET6_ADDRSTRLEN ||
      ::inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1) {
    return false;
  }
  const unsigned char* b = address.s6_addr;
  if (b[0] == 0xFC || b[0] == 0xFD) return false;
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;
  if (b[0] == 0xFF) return false;
  if (b[0] == 0xFE && b[1] >= 0x80 && b[1] <= 0xBF) return false;
  bool mapped = b[10] == 0xFF && b[11] == 0xFF;
  for (int i = 0; i < 10; ++i) mapped = mapped && b[i] == 0;
  if (mapped) return is_public_v4(b + 12);
  return (b[0] >> 5) == 1;
}

}  // namespace mox::URLCard
